"""The reference models, the comparison and the exports from Python."""
import os
from pathlib import Path

import numpy as np
import pytest

import zelvor

SEY = Path(os.environ.get("ZELVOR_SHARED_DIR", "")) / "testdata" / "sey"


def test_model_yield_matches_the_papers_copper_peak():
    E = np.linspace(200, 350, 1501)
    y = zelvor.model_yield("furman-pivi", E)
    assert y.dtype == np.float64 and y.shape == E.shape
    assert y.max() == pytest.approx(2.0936, abs=1e-4)
    assert E[y.argmax()] == pytest.approx(271.4, abs=0.2)
    with pytest.raises(ValueError, match="s \\(1\\) must be above 1"):
        zelvor.model_yield("furman-pivi", E, parameters={"s": 1.0})
    with pytest.raises(ValueError, match="unknown parameter 'W' of ecloud"):
        zelvor.model_yield("ecloud", E, parameters={"W": 1.0})


@pytest.mark.parametrize("model, truth", [
    ("vaughan", {"sigma_max": 1.9, "Emax": 420.0, "E0": 20.0}),
    ("ecloud", {"delta_max": 1.6, "Emax": 330.0, "R0": 0.4}),
])
def test_fit_model_recovers_its_own_curve(model, truth):
    E = np.arange(100.0, 1501.0, 25.0)
    y = zelvor.model_yield(model, E, parameters=truth)
    r = zelvor.fit_model(E, y, model=model, threads=2)
    assert r.rms < 1e-6 and r.converged
    for name, value in truth.items():
        assert r.parameters[name] == pytest.approx(value, rel=1e-4)
        lo, hi = r.interval[name]
        assert lo <= r.parameters[name] <= hi
    assert set(r.free) == set(r.interval)


def test_export_writes_what_read_curve_reads(tmp_path):
    out = tmp_path / "fp.csv"
    zelvor.export("furman-pivi", str(out), format="eemilib", energies=(0.0, 500.0, 5.0))
    E, y = zelvor.read_curve(str(out))
    assert len(E) == 101 and E[-1] == 500.0
    np.testing.assert_array_equal(y, zelvor.model_yield("furman-pivi", E))
    line = tmp_path / "v.mcr"
    zelvor.export("vaughan", str(line), format="cst-vaughan", parameters={"sigma_max": 2.2, "Emax": 350.0},
                  temperature=2.0)
    assert line.read_text() == ".SeVaughan 350, 2.2, 12.5, 1, 2\n"


def test_export_refuses_and_keeps_the_old_file(tmp_path):
    out = tmp_path / "kept.txt"
    out.write_text("old\n")
    with pytest.raises(ValueError, match="--step must be above 0"):
        zelvor.export("ecloud", str(out), format="vsim", energies=(0.0, 10.0, 0.0))
    with pytest.raises(ValueError, match="not one of ecloud"):
        zelvor.export("ecloud", str(out), format="spark3d-vaughan")
    with pytest.raises(ValueError, match="unknown 'hdf5'"):
        zelvor.export("ecloud", str(out), format="hdf5", energies=(0.0, 10.0, 1.0))
    assert out.read_text() == "old\n"


@pytest.mark.skipif(not (SEY / "cu_1_eroded.csv").exists(), reason="copper curves not found (ZELVOR_SHARED_DIR)")
def test_solid_holds_coppers_constants():
    E, y = zelvor.read_curve(str(SEY / "cu_1_eroded.csv"), angle=0)
    r = zelvor.fit_model(E, y, solid="Cu", backscatter="constant", range=(250.0, 1000.0))
    assert np.float32(r.parameters["Ef"]) == np.float32(7.0)
    assert r.workfunction == pytest.approx(4.65, abs=1e-6) and r.derived == ("W",)
    assert np.float32(r.parameters["W"]) == np.float32(11.65)
    assert r.free == ("phase", "Eo", "eta")  # the theory's order: W, Ef, phase, Eo
    assert 0 < r.true_share_at_Epmax < 1
    with pytest.raises(ValueError, match="unknown 'Xe'"):
        zelvor.fit_model(E, y, solid="Xe")


def test_compare_takes_the_theorys_steps_and_converged_model():
    E = np.arange(200.0, 1201.0, 40.0)
    y = 1.5 * (E / 500) * np.exp(1 - E / 500) + 0.1
    theory = [r for r in zelvor.compare(E, y, starts=1, iterations=40) if r.model in ("specified", "converged")]
    assert len(theory) == 3 and all(r.parameters["iterations"] == 40 for r in theory)
    assert {r.model for r in zelvor.compare(E, y, starts=1, converged=True)} >= {"converged"}
    with pytest.raises(ValueError, match="iterations"):
        zelvor.compare(E, y, iterations=0)
