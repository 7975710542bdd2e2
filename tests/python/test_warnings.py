import json
import warnings

import numpy as np
import pytest

import zelvor
from conftest import cli_args, cli_warning_lines, run_cli


def accuracy_lines(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    assert all(issubclass(w.category, zelvor.AccuracyWarning) for w in caught), [str(w.message) for w in caught]
    return result, [str(w.message) for w in caught]


# Each case: the calc options, which also drive the Python calls.
CASES = {
    "drift from too few steps": dict(N=3, iterations=-5),
    "drift with steps a float sum loses": dict(N=4, Ep0=200, iterations=1_000_000),
    "the integrals diverge": dict(W=5, Ep0=200, EpN=1600, N=2),
    "nothing to say": dict(N=5, iterations=500),
}


@pytest.mark.parametrize("case", CASES)
def test_sweep_coefficient_and_report_warn_as_the_command_does(case):
    params = CASES[case]
    expected = cli_warning_lines(*cli_args("calc", **params), "--format", "csv")
    (energies, _), swept = accuracy_lines(lambda: zelvor.sweep(**params))
    assert swept == expected
    model = {k: v for k, v in params.items() if k not in ("Ep0", "EpN", "N")}
    _, at = accuracy_lines(lambda: zelvor.coefficient(energies, **model))
    assert at == expected
    _, reported = accuracy_lines(lambda: zelvor.report("screen", **params))
    assert reported == expected
    assert (expected == []) == (case == "nothing to say")


def test_a_warning_points_at_the_callers_line_and_can_be_an_error():
    with pytest.warns(zelvor.AccuracyWarning, match="deviate") as caught:
        zelvor.sweep(N=3, iterations=-5)
    assert caught[0].filename == __file__
    assert issubclass(zelvor.AccuracyWarning, UserWarning) and zelvor.AccuracyWarning.__module__ == "zelvor"
    with warnings.catch_warnings():
        warnings.simplefilter("error", zelvor.AccuracyWarning)
        with pytest.raises(zelvor.AccuracyWarning):
            zelvor.coefficient([100.0, 200.0], iterations=-5)
        zelvor.sweep()  # the defaults are sound


def test_a_broadcast_call_warns_once_and_names_the_parameter_set():
    energies = zelvor.sweep(N=3)[0]
    expected = cli_warning_lines(*cli_args("calc", N=3, iterations=-5), "--format", "csv")
    _, lines = accuracy_lines(lambda: zelvor.coefficient(energies[:, None], iterations=[100, -5, 500, -5]))
    assert len(lines) == len(expected) == 1
    assert lines[0].startswith(expected[0])
    assert lines[0].endswith(" (at Eo=100, Ef=7.04, W=12.04, phase=12, iterations=-5; 2 of the 4 parameter sets warn)")
    _, none = accuracy_lines(lambda: zelvor.coefficient(energies[:, None], iterations=[500, 1000], W=[[[12.0]], [[12.5]]]))
    assert none == []


def test_converged_values_are_calc_json_s_to_the_bit():
    params = dict(N=7, Ep0=50, EpN=3000, W=11, phase=40)
    points = json.loads(run_cli(*cli_args("calc", **params), "--format", "json"))["points"]
    energies = np.array([p["energy"] for p in points], dtype=np.float32)
    c = zelvor.converged(energies, W=11, phase=40)
    assert c.value.dtype == np.float64 and c.error.dtype == np.float64 and c.value.shape == (7,)
    assert c.value.tolist() == [p["converged"] for p in points]
    assert c.error.tolist() == [p["converged_error"] for p in points]
    assert c.status.dtype == np.uint8 and c.status_names().tolist() == ["ok"] * 7
    assert np.all(c.error < 1e-6 * np.abs(c.value))
    # the method of coefficient() gives the same values
    assert np.array_equal(zelvor.coefficient(energies, W=11, phase=40, method="converged"), c.value)


def test_converged_statuses_say_why_there_is_no_value():
    with pytest.warns(zelvor.AccuracyWarning):
        pole = zelvor.converged([200.0, 1000.0], W=5)
    assert pole.status.tolist() == [zelvor.ConvergedStatus.POLE_IN_RANGE] * 2 and np.all(np.isnan(pole.value))
    with pytest.warns(zelvor.AccuracyWarning):
        grid = zelvor.converged(500.0, W=np.array([5.0, 12.04]), phase=[[0.0], [12.0]])
    assert grid.status_names().tolist() == [["pole-in-range", "infinite-scale"], ["pole-in-range", "ok"]]
    one = zelvor.converged(500.0)
    assert isinstance(one.value, np.float64) and one.status == zelvor.ConvergedStatus.OK and str(zelvor.ConvergedStatus(one.status)) == "ok"
    assert set(zelvor._zelvor.converged_status_names) >= {"ok", "pole-in-range", "overflow", "below-barrier"}
    assert [str(s) for s in zelvor.ConvergedStatus] == list(zelvor._zelvor.converged_status_names)
    # Eo below W: a value, but no secondary crosses the barrier
    with pytest.warns(zelvor.AccuracyWarning, match="no secondary electron crosses the barrier: Eo 10 lies below W"):
        below = zelvor.converged([200.0, 1000.0], Eo=10)
    assert below.status.tolist() == [zelvor.ConvergedStatus.BELOW_BARRIER] * 2 and np.all(np.isfinite(below.value))
    with pytest.warns(zelvor.AccuracyWarning, match="no secondary electron crosses the barrier"):
        zelvor.coefficient([200.0, 1000.0], Eo=10)
