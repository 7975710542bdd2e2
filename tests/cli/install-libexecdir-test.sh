#!/usr/bin/env bash
# Installs the batch programs (no windows) with a BINDIR and LIBEXECDIR
# other than the defaults and checks that zelvor-cli finds the whole program
# there: the manual and fit are handed over to it.
set -euo pipefail
SOURCE=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$SOURCE" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELVOR_BUILD_TESTS=OFF -DZELVOR_BUILD_BENCH=OFF -DZELVOR_PYTHON=OFF -DZELVOR_BUILD_GUI=OFF \
  -DCMAKE_INSTALL_PREFIX=/opt/zelvor-test -DCMAKE_INSTALL_BINDIR=programs \
  -DCMAKE_INSTALL_LIBEXECDIR=lib/helpers >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }
DESTDIR="$work/root" cmake --install "$work/build" >/dev/null
root=$work/root/opt/zelvor-test
[ -x "$root/lib/helpers/zelvor/zelvor-cli-full" ] || { echo "zelvor-cli-full not under LIBEXECDIR"; exit 1; }
[ ! -e "$root/libexec" ] || { echo "something went to the default libexec"; exit 1; }

# Run from a copy of the tree elsewhere: the path is relative to the program's own folder.
mv "$work/root/opt" "$work/moved"
cli=$work/moved/zelvor-test/programs/zelvor-cli
fail=0
expect() {
  local what=$1 status=$2; shift 2
  local got=0
  "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAILED: $what: exit $got, expected $status"; cat "$work/err"; fail=1
  else
    echo "ok: $what"
  fi
}
expect "--help is handed over" 0 "$cli" --help
grep -q "fit W, Ef, phase and Eo" "$work/out" || { echo "FAILED: --help printed no manual"; fail=1; }
expect "fit --help is handed over" 0 "$cli" fit --help
expect "calc runs here" 0 "$cli" calc --N 3
exit "$fail"
