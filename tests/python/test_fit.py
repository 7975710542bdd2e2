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
    assert np.float32(r.parameters["Ef"]) == np.float32(7.04) and r.parameters["Eo"] == 100.0  # locked
    assert r.rms < 1e-5 and r.points == 40 and r.range == (200.0, 1500.0)
    assert r.free == ("W", "phase") and set(r.uncertainty) == {"W", "phase"}
    assert r.backscatter == "none" and r.backscatter_parameters == {} and r.converged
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
    assert r.backscatter == "constant"
    assert r.backscatter_parameters["eta"] == pytest.approx(0.25, abs=1e-4)
    assert set(r.uncertainty) == {"W", "phase", "eta"}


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
    r = zelvor.fit(e, y, free=("W", "phase"), starts=3, iterations=200, method=model)
    for name in ("W", "phase", "Ef", "Eo"):
        assert np.float32(r.parameters[name]) == np.float32(cli["parameters"][name]), name
    assert (r.rms, r.max_residual, r.points, r.evaluations) == (
        cli["rms"], cli["max_residual"], cli["points"], cli["evaluations"])
    assert r.interval.keys() == {n for n, v in cli["interval"].items()}
    assert r.warnings == tuple(cli["warnings"]) and r.at_bound == tuple(cli["at_bound"])
    with pytest.raises(ValueError, match='method: must be "specified" or "converged"'):
        zelvor.fit(e, y, method="exact")


def test_parameters_feed_back_into_the_model(model_curve):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields * 1.01, free="W, phase", starts=2, iterations=200)
    assert set(r.parameters) == {"Eo", "Ef", "W", "phase", "iterations"}
    again = zelvor.coefficient(energies.astype(np.float32), **r.parameters).astype(np.float64)
    assert np.array_equal(r.residuals["model"], again)
    assert np.array_equal(r.residuals["residual"], again - yields * 1.01)
    assert r.residuals["energy"].shape == (40,) and r.nfev == r.evaluations > 0
    assert r.success and r.status == zelvor.FitStatus.CONVERGED and r.message
    # Intervals hold the value, or are none where the float rounding is as
    # wide (the model fits its own curve to 5e-7 here); correlation is
    # symmetric with 1 on the diagonal.
    for name in r.free:
        if r.interval[name] is None:
            assert any(f"interval of {name} could not be found" in w for w in r.warnings)
        else:
            lo, hi = r.interval[name]
            assert lo <= r.parameters[name] <= hi
        assert r.correlation[name][name] == pytest.approx(1.0)
    assert r.correlation["W"]["phase"] == r.correlation["phase"]["W"]
    assert r.covariance["W"]["W"] == pytest.approx(r.uncertainty["W"] ** 2)


@pytest.mark.parametrize("free,names", [("Ef", ("Ef",)), ("W,Ef", ("W", "Ef")), (["Eo", "W"], ("W", "Eo")),
                                         (iter(("phase",)), ("phase",))])
def test_free_takes_a_name_a_comma_string_or_an_iterable(model_curve, free, names):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields, free=free, starts=1, iterations=200)
    assert r.free == names


def test_empty_free_evaluates_the_model(model_curve):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields, free="", W=13.0, phase=20.0, iterations=200)
    assert r.free == () and r.status == zelvor.FitStatus.EVALUATED and r.success and r.rms == 0.0
    assert r.interval == {} and r.starts == 0 and r.characteristics["model"] is not None


def test_sweep_keywords_are_accepted_and_others_refused_by_name(model_curve):
    energies, yields = model_curve
    r = zelvor.fit(energies, yields, free="W", starts=1, iterations=200, Ep0=200, EpN=1500, N=13, material="Cu")
    assert r.sweep == {"Ep0": 200.0, "EpN": 1500.0, "N": 13} and r.material == "Cu"
    with pytest.raises(TypeError, match="'Wf'"):
        zelvor.fit(energies, yields, Wf=3.0)
    with pytest.raises(ValueError, match="Ep0"):
        zelvor.fit(energies, yields, Ep0=float("nan"))
    with pytest.raises(TypeError, match="free"):
        zelvor.fit(energies, yields, free=3)


def test_model_is_a_deprecated_name_for_method(model_curve):
    energies, yields = model_curve
    with pytest.warns(DeprecationWarning, match="method"):
        old = zelvor.fit(energies, yields, free="W", starts=1, iterations=200, model="converged")
    assert old == zelvor.fit(energies, yields, free="W", starts=1, iterations=200, method="converged")
    with pytest.raises(ValueError, match="give one"):
        zelvor.fit(energies, yields, method="specified", model="converged")


def test_fit_warnings_are_raised_as_fit_warnings(model_curve):
    energies, yields = model_curve
    with pytest.warns(zelvor.FitWarning, match="on its upper bound") as caught:
        r = zelvor.fit(energies, yields, free="W", bounds={"W": (8, 12.5)}, starts=1, iterations=200)
    assert issubclass(zelvor.FitWarning, UserWarning)
    assert r.at_bound == ("W",) and r.uncertainty["W"] is None
    assert r.interval_one_sided["W"] == (False, True)
    assert [str(w.message) for w in caught if w.category is zelvor.FitWarning] == list(r.warnings)


def test_derived_intervals_hold_the_work_function_and_the_curve_points(model_curve):
    energies, yields = model_curve
    noisy = yields + 0.01 * np.sin(energies)
    r = zelvor.fit(energies, noisy, free=("W", "Ef"), starts=3, iterations=200)
    assert set(r.derived_interval) == {"workfunction", "Epmax", "dmax", "E1"}
    assert r.derived_interval["E1"] is None and r.derived_interval_one_sided["E1"] is None  # above 1 over the range
    lo, hi = r.derived_interval["workfunction"]
    assert r.workfunction is not None and lo < r.workfunction < hi
    lo, hi = r.derived_interval["Epmax"]
    peak = r.characteristics["model"]
    assert peak is not None and lo < peak.Epmax < hi
    assert r.derived_interval_one_sided["Epmax"] == (False, False)
