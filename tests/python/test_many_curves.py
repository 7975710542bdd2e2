"""fit_model and compare over a list of curves: each result the one-curve call's."""
import numpy as np
import pytest

import zelvor

E = np.arange(100.0, 1501.0, 25.0)


def _vaughan(sigma_max, Emax):
    return E, zelvor.model_yield("vaughan", E, parameters={"sigma_max": sigma_max, "Emax": Emax})


def test_each_result_is_the_one_curve_result_to_the_bit():
    curves = [_vaughan(1.6, 400.0), _vaughan(2.1, 300.0), _vaughan(1.2, 650.0)]
    many = zelvor.fit_model(curves, model="vaughan", threads=3)
    assert many == [zelvor.fit_model(e, y, model="vaughan") for e, y in curves]
    compared = zelvor.compare(curves[:2], starts=2, iterations=40)
    assert compared == [zelvor.compare(e, y, starts=2, iterations=40) for e, y in curves[:2]]


def test_curves_read_from_files(tmp_path):
    paths = []
    for k, (sigma_max, Emax) in enumerate([(1.6, 400.0), (2.1, 300.0)]):
        e, y = _vaughan(sigma_max, Emax)
        paths.append(tmp_path / f"c{k}.csv")
        paths[-1].write_text("".join(f"{a!r},{b!r}\n" for a, b in zip(e, y)))
    many = zelvor.fit_model([zelvor.read_curve(p) for p in paths], model="vaughan")
    assert [r["parameters"]["sigma_max"] for r in many] == pytest.approx([1.6, 2.1], rel=1e-6)


def test_a_curve_that_cannot_be_fitted_is_an_error_entry_and_the_others_go_on():
    good = _vaughan(1.6, 400.0)
    many = zelvor.fit_model([good, (E[:2], np.ones(2)), good], model="vaughan")
    assert "fewer than the 3 parameters" in many[1]["error"]
    assert many[0] == many[2] == zelvor.fit_model(*good, model="vaughan")


@pytest.mark.parametrize(
    "curves, error, match",
    [
        ([_vaughan(1.6, 400.0), (E,)], TypeError, r"curves\[1\]: expected an \(energies, yields\) pair"),
        ([(E, E[:-1])], ValueError, r"curves\[0\]: energies and yields"),
        ([(E[::-1], E)], ValueError, r"curves\[0\]: energies: must be strictly rising"),
        ([("a", "b")], TypeError, r"curves\[0\]: energies and yields must be arrays of numbers"),
    ],
)
def test_a_malformed_curve_is_refused_by_its_place_before_any_fit(curves, error, match):
    with pytest.raises(error, match=match):
        zelvor.fit_model(curves, model="vaughan")


def test_energies_without_yields_are_refused():
    with pytest.raises(TypeError, match="needs yields"):
        zelvor.compare(E)
    assert zelvor.compare([]) == []
