#!/bin/sh
# Starts the real program in Xvfb, waits until it reports its shown window,
# takes a screenshot and checks the form is there with its caption.
# Usage: screenshot-test.sh <zelvor> <screenshot.png>; exit 77 = skipped.
program="$1"
shot="$2"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run missing: skipped"; exit 77; }
command -v import >/dev/null 2>&1 || { echo "import (imagemagick) missing: skipped"; exit 77; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  LANG=ru_RU.UTF-8 ZELVOR_PRINT_SHOWN_WINDOW=1 "$1" >"$2" 2>&1 &
  pid=$!
  i=0
  while [ $i -lt 100 ] && ! grep -q "^shown:" "$2"; do sleep 0.1; i=$((i + 1)); done
  import -window root "$3"
  kill $pid
  wait $pid 2>/dev/null
  exit 0
' sh "$program" "$out" "$shot" || { echo "xvfb-run failed"; cat "$out"; exit 1; }
cat "$out"
grep -q "^shown: Zelvor - Электронная эмиссия  | 485x414" "$out" || { echo "form not shown as expected"; exit 1; }
# Not a blank screen: the form's light face and its dark text are both there.
colours=$(convert "$shot" -format "%k" info:)
echo "screenshot $shot: $colours colours"
[ "$colours" -gt 8 ] || { echo "screenshot is blank"; exit 1; }
