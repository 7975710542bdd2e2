#!/bin/sh
# Starts the real program in Xvfb under a window manager (openbox), waits for
# its form, checks the form's size and the title-bar buttons the window
# manager was told to offer, and that the screenshot is not blank.
# Usage: screenshot-test.sh <zelvor> <screenshot.png>; exit 77 = skipped.
program="$1"
shot="$2"
for tool in xvfb-run import xwininfo xprop openbox; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool missing: skipped"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  i=0  # the window manager owns the screen once it has set its check window
  while [ $i -lt 300 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; i=$((i + 1)); done
  LANG=ru_RU.UTF-8 "$1" >"$2/program.txt" 2>&1 &
  pid=$!
  i=0
  while [ $i -lt 300 ] && ! xwininfo -root -tree | grep -q "\"Zelvor - Электронная эмиссия \""; do sleep 0.1; i=$((i + 1)); done
  sleep 0.5  # mapped, framed and painted
  xwininfo -name "Zelvor - Электронная эмиссия " >"$2/info.txt" 2>&1
  id=$(sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p" "$2/info.txt")
  xprop -id "$id" _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS _NET_WM_WINDOW_TYPE >"$2/props.txt" 2>&1
  import -window root "$3"
  kill $pid $wm
  wait $pid 2>/dev/null
  exit 0
' sh "$program" "$out" "$shot" || { echo "xvfb-run failed"; cat "$out"/*.txt; exit 1; }
cat "$out/info.txt" "$out/props.txt"
grep -q "Width: 485" "$out/info.txt" && grep -q "Height: 414" "$out/info.txt" ||
  { echo "form not shown at its template's size"; cat "$out/program.txt"; exit 1; }
# The window manager offers no maximise and no resize for the fixed form.
actions=$(grep "^_NET_WM_ALLOWED_ACTIONS" "$out/props.txt")
case "$actions" in
  *_NET_WM_ACTION_CLOSE*) ;;
  *) echo "no window manager actions, or no close: $actions"; exit 1 ;;
esac
case "$actions" in
  *MAXIMIZE*|*_NET_WM_ACTION_RESIZE*) echo "the form can be maximised or resized: $actions"; exit 1 ;;
esac
# The hints ask for no minimise and no maximise: Motif functions (minimise 8,
# maximise 16) and decorations (minimise 32, maximise 64). Openbox keeps its
# own iconify button on every dialog whatever the hints say.
motif=$(sed -n "s/^_MOTIF_WM_HINTS([^)]*) = //p" "$out/props.txt")
[ -n "$motif" ] || { echo "no Motif hints"; exit 1; }
flags=$(echo "$motif" | cut -d, -f1); functions=$(echo "$motif" | cut -d, -f2); decorations=$(echo "$motif" | cut -d, -f3)
[ $((flags & 3)) -eq 3 ] || { echo "Motif hints without functions and decorations: $motif"; exit 1; }
[ $((functions & 1)) -eq 0 ] && [ $((functions & 24)) -eq 0 ] || { echo "Motif functions allow minimise or maximise: $motif"; exit 1; }
[ $((decorations & 1)) -eq 0 ] && [ $((decorations & 96)) -eq 0 ] || { echo "Motif decorations show minimise or maximise: $motif"; exit 1; }
grep -q "_NET_WM_WINDOW_TYPE_DIALOG" "$out/props.txt" || { echo "not a dialog window"; exit 1; }
# Not a blank screen: the form's light face and its dark text are both there.
colours=$(convert "$shot" -format "%k" info:)
echo "screenshot $shot: $colours colours"
[ "$colours" -gt 8 ] || { echo "screenshot is blank"; exit 1; }
