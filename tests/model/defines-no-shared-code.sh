#!/bin/sh
# Fails when an object file defines weak or indirect code (an inline function
# or template instance the linker may share with other objects). Weak data,
# such as the sanitizers' personality reference, carries no instructions.
out=$(nm -C --defined-only "$@") || exit 2
if printf '%s\n' "$out" | grep -E ' [Wwi] '; then
  echo "weak definitions above: code built for other instructions could replace them" >&2
  exit 1
fi
exit 0
