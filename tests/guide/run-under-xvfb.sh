#!/bin/sh
# Runs a test program in a fresh Xvfb on Qt's X11 platform.
# Usage: run-under-xvfb.sh <program> [arguments]; exit 77 = skipped.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run missing: skipped"; exit 77; }
# Starting the search for a free display at a number of its own keeps two
# such tests run in parallel from racing for the same one.
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@"
