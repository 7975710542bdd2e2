import numpy as np
import pytest

import zelvor

NAMES = ("Eo", "Ef", "W", "phase", "iterations")


def loop(energies, method="specified", **params):
    """The scalar call at every element of the broadcast, one by one."""
    names = list(params)
    b = np.broadcast(np.asarray(energies), *(np.asarray(params[n]) for n in names))
    out = []
    for e, *values in b:
        kwargs = {n: (int(v) if n == "iterations" else float(v)) for n, v in zip(names, values)}
        out.append(zelvor.coefficient(float(np.float32(e)), method=method, **kwargs))
    return np.array(out).reshape(b.shape)


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


E = np.linspace(100, 2000, 9, dtype=np.float32)
GRIDS = {
    "energies by W": (E[:, None], dict(W=np.array([10.5, 12.04, 14.0])[None, :])),
    "three dimensions": (E[:4, None, None], dict(W=[[11.0], [12.5]], phase=[5.0, 30.0, 90.0], iterations=[[[20], [300]]])),
    "one energy, many parameter sets": (np.float32(650), dict(Ef=np.linspace(1, 9, 7), Eo=[[80.0], [120.0]])),
    "strided float64 energies": (np.linspace(50, 3000, 14)[::3], dict(iterations=np.array([7, 100, 1000])[:, None])),
    "integer energies": (np.arange(100, 1100, 100), dict(phase=np.float32(45))),
    "an empty axis": (E[:0, None], dict(W=[11.0, 12.0])),
}


@pytest.mark.filterwarnings("ignore::zelvor.AccuracyWarning")
@pytest.mark.parametrize("case", GRIDS)
@pytest.mark.parametrize("method", ["specified", "converged"])
def test_each_element_is_the_scalar_call(case, method):
    energies, params = GRIDS[case]
    got = zelvor.coefficient(energies, method=method, **params)
    expected = loop(energies, method=method, **params)
    assert got.dtype == (np.float32 if method == "specified" else np.float64)
    assert same_bits(got, expected.astype(got.dtype))


@pytest.mark.filterwarnings("ignore::zelvor.AccuracyWarning")
def test_a_grid_has_the_same_bits_on_any_number_of_threads():
    energies, W = np.linspace(100, 2500, 300)[:, None], np.linspace(9, 16, 40)[None, :]
    reference = zelvor.coefficient(energies, W=W, iterations=400, threads=1)
    assert reference.shape == (300, 40)
    for threads in (2, 7, None):
        assert same_bits(zelvor.coefficient(energies, W=W, iterations=400, threads=threads), reference)
    c = zelvor.converged(energies, W=W, threads=3)
    assert same_bits(c.value, zelvor.converged(energies, W=W, threads=1).value)
    assert c.status.shape == (300, 40)


def test_scalars_give_numpy_scalars():
    k = zelvor.coefficient(500)
    assert isinstance(k, np.float32) and k == zelvor.coefficient([500.0])[0]
    assert isinstance(zelvor.coefficient(500, method="converged"), np.float64)
    assert zelvor.coefficient(np.array([[500.0]])).shape == (1, 1)


@pytest.mark.parametrize(
    "kwargs,kind,message",
    [
        (dict(energies=None), TypeError, "energies: must be a number or an array of numbers, got NoneType"),
        (dict(energies="500"), TypeError, "energies: must be a number"),
        (dict(energies=[1 + 2j]), TypeError, "energies: must be a number or an array of numbers, got an array of complex128"),
        (dict(energies=[[1.0], [2.0]], W=[1.0, 2.0, 3.0]), None, None),
        (dict(energies=[1.0, 2.0], W=[1.0, 2.0, 3.0]), ValueError,
         r"energies and W: shapes \(2,\) and \(3,\) do not broadcast together"),
        (dict(energies=[1.0], W=[12.0, np.nan]), ValueError, "W: must be a finite number that fits a 32-bit float, got nan"),
        (dict(energies=[1.0], phase=[1e39]), ValueError, "phase: must be a finite number that fits a 32-bit float"),
        (dict(energies=[1.0], iterations=[1.5]), TypeError, "iterations: must be an integer or an array of integers"),
        (dict(energies=[1.0], iterations=[1 << 40]), ValueError, "iterations: must be between"),
        (dict(energies=[1.0], Eo=None), TypeError, "Eo: must be a number"),
        (dict(energies=[1.0], threads="2"), TypeError, "threads: must be an integer, got str"),
        (dict(energies=[1.0], threads=0), ValueError, "threads: must be between 1 and 256, got 0"),
        (dict(energies=[1.0], method=1), TypeError, "method: must be a string"),
        (dict(energies=[1.0], bogus=1), TypeError, "unexpected keyword argument 'bogus'"),
    ],
)
def test_bad_arguments_are_named(kwargs, kind, message):
    energies = kwargs.pop("energies")
    if kind is None:
        assert zelvor.coefficient(energies, **kwargs).shape == (2, 3)
        return
    with pytest.raises(kind, match=message):
        zelvor.coefficient(energies, **kwargs)


@pytest.mark.parametrize(
    "call,kind,message",
    [
        (lambda: zelvor.sweep(W="12"), TypeError, "W: must be a real number, got str"),
        (lambda: zelvor.sweep(N=2.5), TypeError, "N: must be an integer, got float"),
        (lambda: zelvor.sweep(N=None), TypeError, "N: must be an integer, got NoneType"),
        (lambda: zelvor.sweep(method="exact"), ValueError, 'method: must be "specified" or "converged"'),
        (lambda: zelvor.report(material=5), TypeError, "material: must be a string"),
        (lambda: zelvor.model_characteristics(Ep0="x"), TypeError, "Ep0: must be a real number"),
        (lambda: zelvor.model_characteristics(bogus=1), TypeError, "unexpected keyword argument 'bogus'"),
        (lambda: zelvor.model_characteristics(range="ab"), TypeError, r"range: must be None or \(low, high\)"),
        (lambda: zelvor.model_characteristics(range=(100, "x")), TypeError, "range: must be a real number, got str"),
        (lambda: zelvor.characteristics("abc", [1.0]), TypeError, "energies: must be a number or an array of numbers"),
        (lambda: zelvor.characteristics([1.0], None), TypeError, "values: must be a number"),
        (lambda: zelvor.read_curve("any.csv", column="2"), TypeError, "column: must be an integer, got str"),
        (lambda: zelvor.read_curve("any.csv", angle=1.5), TypeError, "angle: must be an integer, got float"),
        (lambda: zelvor.converged([100.0], W=[1.0, 2.0], Ef=[1.0, 2.0, 3.0]), ValueError, r"Ef and W: shapes \(3,\) and \(2,\) do not broadcast"),
    ],
)
def test_other_functions_name_the_bad_argument(call, kind, message):
    with pytest.raises(kind, match=message) as raised:
        call()
    assert "incompatible function arguments" not in str(raised.value)
