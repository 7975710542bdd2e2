"""fit_model and compare over a list of curves: each entry is what the one-curve call gives."""
import warnings

import numpy as np
import pytest

import zelvor

E = np.arange(100.0, 1501.0, 25.0)


def _vaughan(sigma_max, Emax):
    return E, zelvor.model_yield("vaughan", E, parameters={"sigma_max": sigma_max, "Emax": Emax})


def _same(a, b):
    """Equal to the bit, the arrays that == leaves out too."""
    assert a == b
    for name in ("x", "fun", "jac"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    for name, values in a.residuals.items():
        assert np.array_equal(values, b.residuals[name]), name


@pytest.fixture(autouse=True)
def _quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zelvor.FitWarning)
        yield


def test_each_result_is_the_one_curve_result_to_the_bit():
    noisy = (E, _vaughan(1.8, 350.0)[1] * (1 + 0.01 * np.sin(E)))
    sigma = np.full(len(E), 0.02)
    curves = [_vaughan(1.6, 400.0), _vaughan(2.1, 300.0), noisy, (*noisy, sigma)]
    many = zelvor.fit_model(curves, model="vaughan", starts=4, threads=3)
    alone = [zelvor.fit_model(c[0], c[1], model="vaughan", starts=4, sigma=c[2] if len(c) == 3 else None)
             for c in curves]
    assert len(many) == len(alone)
    for m, a in zip(many, alone):
        _same(m, a)
    assert many[3].weighted and not many[2].weighted
    compared = zelvor.compare(tuple(curves[:2]), starts=2, iterations=40, threads=2)
    for m, a in zip(compared, [zelvor.compare(e, y, starts=2, iterations=40) for e, y in curves[:2]]):
        assert len(m) == len(a)
        for mf, af in zip(m, a):
            _same(mf, af)


def test_curves_read_from_files(tmp_path):
    paths = []
    for k, (sigma_max, Emax) in enumerate([(1.6, 400.0), (2.1, 300.0)]):
        e, y = _vaughan(sigma_max, Emax)
        paths.append(tmp_path / f"c{k}.csv")
        paths[-1].write_text("".join(f"{a!r},{b!r}\n" for a, b in zip(e, y)))
    many = zelvor.fit_model([zelvor.read_curve(p) for p in paths], model="vaughan")
    assert [r.parameters["sigma_max"] for r in many] == pytest.approx([1.6, 2.1], rel=1e-6)


def test_a_curve_that_cannot_be_fitted_is_an_error_entry_and_the_others_go_on():
    good = _vaughan(1.6, 400.0)
    short = (E[:2], np.ones(2))
    many = zelvor.fit_model([good, short, good], model="vaughan")
    assert many[1] == {"error": "2 points in range, fewer than the 3 parameters fitted"}
    _same(many[0], many[2])
    _same(many[0], zelvor.fit_model(*good, model="vaughan"))
    compared = zelvor.compare([short, good], starts=2, iterations=40)
    assert set(compared[0]) == {"error"} and "fewer than" in compared[0]["error"]
    assert all(isinstance(f, zelvor.FitResult) for f in compared[1])


def test_each_results_warnings_are_raised():
    with pytest.warns(zelvor.FitWarning) as caught:
        many = zelvor.fit_model([_vaughan(1.6, 400.0), (E[:2], np.ones(2))], model="vaughan")
    assert [str(w.message) for w in caught] == list(many[0].warnings)
    assert all(w.filename == __file__ for w in caught)


@pytest.mark.parametrize(
    "curves, error, match",
    [
        ([_vaughan(1.6, 400.0), (E,)], TypeError, r"curves\[1\]: expected an \(energies, yields\) pair, got 1 items"),
        ([_vaughan(1.6, 400.0), 3.0], TypeError, r"curves\[1\]: expected an \(energies, yields\) pair, got float"),
        ([(E, E[:-1])], ValueError, r"curves\[0\]: energies and yields: must be of one length"),
        ([_vaughan(1.6, 400.0), (E[::-1], E)], ValueError, r"curves\[1\]: energies: must be strictly rising"),
        ([(E, np.full(len(E), np.nan))], ValueError, r"curves\[0\]: energies and yields: must be finite"),
        ([("a", "b")], TypeError, r"curves\[0\]: energies: must be a number or an array of numbers"),
        ([(E, E, -E)], ValueError, r"curves\[0\]: sigma: every uncertainty must be finite and above 0"),
    ],
)
def test_a_malformed_curve_is_refused_by_its_place_before_any_fit(curves, error, match):
    for call in (lambda: zelvor.fit_model(curves, model="vaughan"), lambda: zelvor.compare(curves)):
        with pytest.raises(error, match=match):
            call()


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda: zelvor.compare(E), TypeError, "needs yields"),
        (lambda: zelvor.fit_model("curves.csv"), TypeError, "needs yields"),
        (lambda: zelvor.fit_model([_vaughan(1.6, 400.0)], sigma=E), TypeError, "sigma: with a list of curves"),
        # wrong for every curve: the one-curve call's error, not an entry for each
        (lambda: zelvor.fit_model([_vaughan(1.6, 400.0)], model="nope"), ValueError, "unknown model 'nope'"),
        (lambda: zelvor.fit_model([_vaughan(1.6, 400.0)], model="vaughan", free=["W"]), ValueError,
         "unknown parameter 'W' of vaughan"),
        (lambda: zelvor.fit_model([_vaughan(1.6, 400.0)], model="vaughan", range=(900, 100)), ValueError,
         r"range: low must lie below high"),
        (lambda: zelvor.compare([_vaughan(1.6, 400.0)], iterations=0), ValueError, "iterations"),
    ],
)
def test_a_wrong_request_raises_before_any_fit(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_no_curves_give_no_results():
    assert zelvor.fit_model([]) == [] and zelvor.compare(()) == []
