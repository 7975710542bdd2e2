import os
from pathlib import Path

import numpy as np
import pytest

import zelvor

SEY = Path(os.environ.get("ZELVOR_SHARED_DIR", "")) / "testdata" / "sey"


@pytest.fixture(scope="module")
def model_curve():
    """A curve the model itself computed, at W = 13 and phase = 20."""
    energies = np.linspace(200, 1500, 40).astype(np.float32)
    yields = zelvor.coefficient(energies, W=13.0, phase=20.0, iterations=200)
    return energies.astype(np.float64), yields.astype(np.float64)


def test_fit_recovers_the_parameters_it_was_made_with(model_curve):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields, free=("W", "phase"), starts=4, iterations=200, threads=2)
    assert isinstance(r, zelvor.FitResult)
    assert r.parameters["W"] == pytest.approx(13.0, rel=1e-5)
    assert r.parameters["phase"] == pytest.approx(20.0, rel=1e-5)
    assert r.parameters["Ef"] == np.float32(7.04) and r.parameters["Eo"] == 100.0  # locked
    assert r.rms < 1e-5 and r.points == 40 and r.range == (200.0, 1500.0)
    assert r.free == ("W", "phase") and set(r.uncertainty) == {"W", "phase"}
    assert r.backscatter is None and r.converged
    assert isinstance(r.characteristics["model"], zelvor.Characteristics)


def test_rms_is_what_the_coefficient_gives_at_the_reported_parameters(model_curve):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields + 0.01 * np.sin(energies), free=("W", "Ef"), starts=3, iterations=200)
    p = r.parameters
    model = zelvor.coefficient(energies, W=p["W"], Ef=p["Ef"], phase=p["phase"], Eo=p["Eo"], iterations=200)
    residuals = model.astype(np.float64) - (yields + 0.01 * np.sin(energies))
    assert r.rms == pytest.approx(float(np.sqrt(np.mean(residuals**2))), rel=1e-12)


def test_same_bits_for_any_thread_count(model_curve):
    energies, yields = model_curve
    runs = [zelvor.fit(energies, yields * 1.02, free=("W", "phase", "Eo"), starts=5, iterations=100, threads=t)
            for t in (1, 3)]
    assert runs[0] == runs[1]


def test_backscatter_is_recovered_from_a_shifted_curve(model_curve):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields + 0.25, free=("W", "phase"), backscatter=True, starts=3, iterations=200)
    assert r.backscatter == pytest.approx(0.25, abs=1e-4)
    assert set(r.uncertainty) == {"W", "phase", "backscatter"}


@pytest.mark.parametrize(
    "kwargs,message",
    [
        (dict(free=("W", "W")), "W"),
        (dict(free=("Q",)), "Q"),
        (dict(bounds={"W": (30, 8)}), "low below high"),
        (dict(bounds={"Q": (1, 2)}), "unknown parameter"),
        (dict(range=(5000, 6000)), ""),
        (dict(W=100.0, bounds={"W": (8, 30)}), ""),
        (dict(starts=0), "starts: must be between 1"),
    ],
)
def test_bad_requests_are_value_errors(model_curve, kwargs, message):
    energies, yields = model_curve
    with pytest.raises(ValueError, match=message):
        zelvor.fit(energies, yields, iterations=50, **kwargs)


def test_bad_arrays_are_value_errors():
    with pytest.raises(ValueError, match="strictly rising"):
        zelvor.fit([300.0, 200.0], [1.0, 1.0])
    with pytest.raises(ValueError, match="one length"):
        zelvor.fit([100.0, 200.0], [1.0])
    with pytest.raises(ValueError, match="sigma"):
        zelvor.fit([100.0, 200.0, 300.0], [1.0, 1.0, 1.0], sigma=[0.1, 0.0, 0.1])


@pytest.mark.skipif(not (SEY / "cu_1_eroded.csv").is_file(), reason="measured copper curves not present")
def test_copper_fit_reaches_the_quality_of_a_simplex_search():
    energies, yields = zelvor.read_curve(str(SEY / "cu_1_eroded.csv"), angle=0)
    r = zelvor.fit(energies, yields, range=(250, 1000), iterations=400)
    assert r.rms <= 0.02 and r.points > 50


@pytest.mark.parametrize("model", ["specified", "converged"])
def test_fit_is_zelvor_cli_fit_bit_for_bit(tmp_path, model_curve, model):
    import json

    from conftest import run_cli

    energies, yields = model_curve
    path = tmp_path / "curve.csv"
    path.write_text("".join(f"{e!r},{y!r}\n" for e, y in zip(energies, yields * 1.03)))
    cli = json.loads(run_cli("fit", "--data", str(path), "--free", "W,phase", "--starts", "3",
                             "--iterations", "200", "--model", model, "--format", "json"))
    e, y = zelvor.read_curve(str(path))
    r = zelvor.fit(e, y, free=("W", "phase"), starts=3, iterations=200, model=model)
    for name in ("W", "phase", "Ef", "Eo"):
        assert np.float32(r.parameters[name]) == np.float32(cli["parameters"][name]), name
    assert (r.rms, r.max_residual, r.points, r.evaluations) == (
        cli["rms"], cli["max_residual"], cli["points"], cli["evaluations"])
    with pytest.raises(ValueError, match='model: must be "specified" or "converged"'):
        zelvor.fit(e, y, model="exact")
