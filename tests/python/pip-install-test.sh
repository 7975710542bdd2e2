#!/usr/bin/env bash
# pip install --no-build-isolation of the checkout into a fresh virtual
# environment, then one import and one sweep; the checkout is left as it was.
set -euo pipefail
python=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that setuptools' build folders and egg-info stay out of the checkout.
tar -C "$source_dir" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$work" -xf - --one-top-level=src
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation --no-index -q "$work/src"
cd "$work"
"$work/venv/bin/python" - <<'PY'
from importlib import metadata
import zelvor
energies, values = zelvor.sweep(N=3)
assert energies.dtype.name == "float32" and len(values) == 3, (energies, values)
# The package's description is the README's Python section, with its license beside it.
about = metadata.metadata("zelvor")
text = about.get_payload()
assert zelvor.__version__ == metadata.version("zelvor"), zelvor.__version__
assert about["Description-Content-Type"] == "text/markdown"
assert "zelvor.coefficient" in text and "## Architecture" not in text, text[:200]
assert any(f.name == "LICENSE" for f in metadata.files("zelvor")), metadata.files("zelvor")
# NumPy 2 needs pybind11 2.12: an older build's package says so.
import pybind11
requires = about.get_all("Requires-Dist")
old = tuple(int(v) for v in pybind11.__version__.split(".")[:2]) < (2, 12)
assert any(r.startswith("numpy") and ("<2" in r) == old for r in requires), requires
print("ok: zelvor", energies.tolist(), values.tolist())
PY
