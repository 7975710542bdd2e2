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


def test_the_stubs_match_the_module(tmp_path):
    """stubtest compares every annotated name with what the module holds."""
    pytest.importorskip("mypy")
    package = Path(zelvor.__file__).parent.parent
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "zelvor", "--mypy-config-file", os.devnull],
                          capture_output=True, text=True, timeout=300, cwd=tmp_path,
                          env={**os.environ, "MYPYPATH": str(package), "PYTHONPATH": str(package)})
    assert done.returncode == 0, done.stdout + done.stderr
    # the package's own source is its annotations: strict mypy takes it
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                           str(tmp_path / "cache"), "-p", "zelvor"], capture_output=True, text=True, timeout=300,
                          cwd=tmp_path, env={**os.environ, "MYPYPATH": str(package)})
    assert done.returncode == 0, done.stdout + done.stderr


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
        ok: bool = issubclass(zelvor.AccuracyWarning, zelvor.ZelvorWarning)
        result = zelvor.fit(E, y, range=(250, None), iterations=400)
        K = zelvor.coefficient(E, **result.parameters)
        good = c.value[c.status == zelvor.ConvergedStatus.OK]
        names = c.status_names()
        print(result.x, result.x_names, result.jac.shape, result.status == zelvor.FitStatus.CONVERGED)
        m = zelvor.fit_model(E, y, model="vaughan", sigma=np.full(len(E), 0.01), range=(None, 1000))
        peak: float = m.parameters["Emax"]
        ranked: list[zelvor.FitResult[dict[str, float]]] = zelvor.compare(E, y, solid="Cu")
        best = min(ranked, key=lambda r: r.aic)
        curves = [zelvor.read_curve(p) for p in ("a.csv", "b.csv")]
        for one in zelvor.fit_model(curves, model="vaughan"):
            print(one["error"] if isinstance(one, dict) else one.parameters["Emax"])
        tables = zelvor.compare(curves + [(E2, y2, s)], starts=2)
        first = [t if isinstance(t, dict) else t[0].aic for t in tables]
        eta: float = result.backscatter_parameters.get("eta", 0.0)
        ends = [best.interval[name] for name in best.x_names]
        zelvor.export("vaughan", Path("sey.txt"), format="vsim", energies=(0, 2000, 10))
        import warnings
        warnings.simplefilter("error", zelvor.ZelvorWarning)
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
