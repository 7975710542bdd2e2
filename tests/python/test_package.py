import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import zelvor

SOURCE = Path(__file__).resolve().parents[2]


def test_version_is_the_packages():
    version = re.search(r'^version = "(.*)"', (SOURCE / "pyproject.toml").read_text(), re.M).group(1)
    assert zelvor.__version__ == version


def test_the_guides_calls_type_check(tmp_path):
    """The stubs let a type checker follow the guide's own code."""
    pytest.importorskip("mypy")
    program = tmp_path / "study.py"
    program.write_text(textwrap.dedent(
        """
        from pathlib import Path
        import numpy as np
        import zelvor

        E, y = zelvor.read_curve("copper.csv", angle=0)
        E2, y2, s = zelvor.read_curve(Path("copper.csv"), sigma_column=3)
        grid = zelvor.coefficient(E[:, None], W=np.linspace(9, 15, 7)[None, :])
        c = zelvor.converged(E, W=12.0)
        shape = c.value.shape
        energies, K = zelvor.sweep(N=5, method="converged")
        text: bytes = zelvor.report("file", "Cu")
        ok: bool = issubclass(zelvor.AccuracyWarning, UserWarning)
        """))
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import zelvor\nE, y, s = zelvor.read_curve('copper.csv')\n")
    package = Path(zelvor.__file__).parent.parent

    def check(path):
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "cache"), str(path)],
            capture_output=True, text=True, timeout=300, env={**os.environ, "MYPYPATH": str(package)})

    done = check(program)
    assert done.returncode == 0, done.stdout + done.stderr
    # without sigma_column there are two arrays, and the checker knows it
    done = check(wrong)
    assert done.returncode == 1 and "wrong.py:2" in done.stdout, done.stdout + done.stderr
