#!/bin/sh
# Runs a test program in a fresh Xvfb on Qt's X11 platform, under a window
# manager when one is installed: metacity, which honours every hint of a
# fixed dialog, else openbox (ZELVOR_WINDOW_MANAGER tells the program which).
# Usage: run-under-xvfb.sh <program> [arguments]; exit 77 = skipped.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run missing: skipped"; exit 77; }
# Starting the search for a free display at a number of its own keeps two
# such tests run in parallel from racing for the same one.
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24" sh -c '
  for name in metacity openbox; do
    command -v $name >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1 && { manager=$name; break; }
  done
  if [ -n "$manager" ]; then
    $manager >/dev/null 2>&1 &
    wm=$!
    i=0  # the window manager owns the screen once it has set its check window
    while [ $i -lt 300 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
      sleep 0.1
      i=$((i + 1))
    done
    export ZELVOR_WINDOW_MANAGER=$manager
  else
    echo "metacity, openbox or xprop missing: no window manager"
  fi
  QT_QPA_PLATFORM=xcb "$@"
  rc=$?
  [ -n "$wm" ] && kill $wm
  exit $rc
' sh "$@"
