#!/bin/sh
# Starts the real program in Xvfb under each of two window managers, waits
# for its form, checks the form's size and the title-bar buttons each window
# manager offers, and that the screenshot is not blank.
#
# metacity honours the form's hints in full: it offers neither minimise nor
# maximise nor resize. openbox keeps its iconify button on every window with
# a title bar whatever the hints say (by its own design), so there only
# maximise and resize must be gone; the hints themselves are checked too.
# Usage: screenshot-test.sh <zelvor> <screenshot.png>; exit 77 = skipped.
program="$1"
shot="$2"
for tool in xvfb-run import xwininfo xprop convert; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool missing: skipped"; exit 77; }
done
managers=""
for wm in metacity openbox; do
  command -v $wm >/dev/null 2>&1 && managers="$managers $wm"
done
[ -n "$managers" ] || { echo "no window manager (metacity, openbox): skipped"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset QT_QPA_PLATFORM

# run_under WM DIR: the form under WM; its xwininfo, xprop and a screenshot in DIR.
run_under() {
  mkdir -p "$2"
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    $1 >"$2/wm.txt" 2>&1 &
    wm=$!
    i=0  # the window manager owns the screen once it has set its check window
    while [ $i -lt 300 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; i=$((i + 1)); done
    LANG=ru_RU.UTF-8 "$3" >"$2/program.txt" 2>&1 &
    pid=$!
    i=0
    while [ $i -lt 300 ] && ! xwininfo -root -tree | grep -q "\"Zelvor - Электронная эмиссия \""; do sleep 0.1; i=$((i + 1)); done
    id=""
    i=0  # framed: the window manager has said what it allows
    while [ $i -lt 100 ]; do
      xwininfo -name "Zelvor - Электронная эмиссия " >"$2/info.txt" 2>&1
      id=$(sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p" "$2/info.txt")
      [ -n "$id" ] && xprop -id "$id" _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS _NET_WM_WINDOW_TYPE >"$2/props.txt" 2>&1 &&
        grep -q "_NET_WM_ACTION_CLOSE" "$2/props.txt" && break
      sleep 0.1
      i=$((i + 1))
    done
    sleep 0.5  # painted
    import -window root "$2/shot.png"
    kill $pid $wm
    wait $pid 2>/dev/null
    exit 0
  ' sh "$1" "$2" "$program" || { echo "xvfb-run failed under $1"; cat "$2"/*.txt; exit 1; }
}

first=""
for wm in $managers; do
  dir="$out/$wm"
  run_under $wm "$dir"
  echo "== $wm"
  cat "$dir/info.txt" "$dir/props.txt"
  grep -q "Width: 485" "$dir/info.txt" && grep -q "Height: 414" "$dir/info.txt" ||
    { echo "$wm: form not shown at its template's size"; cat "$dir/program.txt"; exit 1; }
  actions=$(grep "^_NET_WM_ALLOWED_ACTIONS" "$dir/props.txt")
  case "$actions" in
    *_NET_WM_ACTION_CLOSE*) ;;
    *) echo "$wm: no window manager actions, or no close: $actions"; exit 1 ;;
  esac
  case "$actions" in
    *MAXIMIZE*|*_NET_WM_ACTION_RESIZE*) echo "$wm: the form can be maximised or resized: $actions"; exit 1 ;;
  esac
  if [ "$wm" = metacity ]; then
    case "$actions" in
      *MINIMIZE*) echo "$wm: the form can be minimised: $actions"; exit 1 ;;
    esac
  fi
  # The hints ask for no minimise and no maximise: Motif functions (minimise
  # 8, maximise 16) and decorations (minimise 32, maximise 64).
  motif=$(sed -n "s/^_MOTIF_WM_HINTS([^)]*) = //p" "$dir/props.txt")
  [ -n "$motif" ] || { echo "no Motif hints"; exit 1; }
  flags=$(echo "$motif" | cut -d, -f1); functions=$(echo "$motif" | cut -d, -f2); decorations=$(echo "$motif" | cut -d, -f3)
  [ $((flags & 3)) -eq 3 ] || { echo "Motif hints without functions and decorations: $motif"; exit 1; }
  [ $((functions & 1)) -eq 0 ] && [ $((functions & 24)) -eq 0 ] || { echo "Motif functions allow minimise or maximise: $motif"; exit 1; }
  [ $((decorations & 1)) -eq 0 ] && [ $((decorations & 96)) -eq 0 ] || { echo "Motif decorations show minimise or maximise: $motif"; exit 1; }
  grep -q "_NET_WM_WINDOW_TYPE_DIALOG" "$dir/props.txt" || { echo "not a dialog window"; exit 1; }
  # Not a blank screen: the form's light face and its dark text are both there.
  colours=$(convert "$dir/shot.png" -format "%k" info:)
  echo "$wm screenshot: $colours colours"
  [ "$colours" -gt 8 ] || { echo "$wm: screenshot is blank"; exit 1; }
  [ -n "$first" ] || { first=$wm; cp "$dir/shot.png" "$shot"; }
done
echo "screenshot $shot (under $first)"
