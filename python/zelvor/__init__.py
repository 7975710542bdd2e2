"""Zelvor: the coefficient of true secondary electron emission of a solid.

The same computation as the Zelvor form and ``zelvor-cli``, bit for bit,
with NumPy arrays in and out. Results that may mislead come with an
AccuracyWarning or a FitWarning (both ZelvorWarning), whose text is the line
``zelvor-cli`` prints on standard error. Every long call runs with the GIL
released, and Ctrl+C stops it.
"""
from __future__ import annotations

import dataclasses
import enum
import os
import typing as t
import warnings as _warnings

import numpy as np
import numpy.typing as npt

from . import _zelvor
from ._zelvor import AccuracyWarning as AccuracyWarning
from ._zelvor import FitWarning as FitWarning
from ._zelvor import ZelvorWarning as ZelvorWarning
from ._zelvor import __version__ as __version__

ZelvorWarning.__module__ = AccuracyWarning.__module__ = FitWarning.__module__ = __name__

__all__ = [
    "AccuracyWarning",
    "Characteristics",
    "ConvergedStatus",
    "ConvergedValues",
    "FitResult",
    "FitStatus",
    "FitWarning",
    "ZelvorWarning",
    "__version__",
    "fit",
    "characteristics",
    "coefficient",
    "compare",
    "export",
    "fit_model",
    "model_yield",
    "converged",
    "model_characteristics",
    "read_curve",
    "report",
    "sweep",
]

if t.TYPE_CHECKING:  # names for the annotations only
    _Real = t.Union[float, npt.ArrayLike]
    _Int = t.Union[int, npt.ArrayLike]
    _Path = t.Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
    _Method = t.Literal["specified", "converged"]
    _Range = t.Optional[t.Tuple[t.Optional[float], t.Optional[float]]]

# The form's defaults as the form holds them, float32 values: the converged
# values, which take float64 parameters, then match the form's and the command's.
_D = _zelvor.defaults
_EP0: float = float(np.float32(_D["Ep0"]))
_EPN: float = float(np.float32(_D["EpN"]))
_N: int = int(_D["N"])
_EO: float = float(np.float32(_D["Eo"]))
_EF: float = float(np.float32(_D["Ef"]))
_W: float = float(np.float32(_D["W"]))
_PHASE: float = float(np.float32(_D["phase"]))
_ITERATIONS: int = int(_D["iterations"])

_FLOAT32_NOTE = """
    With method="specified" every parameter is rounded to float32, as the
    form's fields are: a change below about 6e-8 of a value does not move
    the result, and SciPy's default finite-difference step (about 1.5e-8)
    sees a flat model. Give a larger relative step:
    ``least_squares(..., diff_step=1e-3)``, ``curve_fit(..., epsfcn=1e-6)``
    (MINPACK's step is its square root) or ``curve_fit(..., method="trf",
    diff_step=1e-3)``. With method="converged" the parameters are used as
    float64 and SciPy's default steps work."""


def sweep(Ep0: float = _EP0, EpN: float = _EPN, N: int = _N, Eo: float = _EO, Ef: float = _EF, W: float = _W,
          phase: float = _PHASE, iterations: int = _ITERATIONS, threads: t.Optional[int] = None,
          method: _Method = "specified") -> t.Tuple[npt.NDArray[np.float32], npt.NDArray[np.floating[t.Any]]]:
    """The form's energy sweep: N primary energies from Ep0 in steps of |EpN / N|.

    Returns (energies, coefficients) as float32 arrays, bit for bit what the
    form and ``zelvor-cli calc`` compute. With method="converged" the
    coefficients are the limit of that computation as the steps grow
    (float64; ``iterations`` plays no part), as ``zelvor-cli calc --format
    json`` reports them. Warns with AccuracyWarning where the command warns.
    Runs on ``threads`` threads (None: every processor the process may use).
    """
    return _zelvor.sweep(Ep0, EpN, N, Eo, Ef, W, phase, iterations, threads, method)


def coefficient(energies: _Real, *, Eo: _Real = _EO, Ef: _Real = _EF, W: _Real = _W, phase: _Real = _PHASE,
                iterations: _Int = _ITERATIONS, threads: t.Optional[int] = None,
                method: _Method = "specified") -> t.Any:
    """The coefficient at ``energies`` (rounded to float32, as the form's fields are).

    Every parameter may be an array too: the energies and the parameters are
    broadcast together by NumPy's rules, and each element is what the call
    with those scalars gives, so ``coefficient(E[:, None], W=Ws[None, :])``
    computes a whole parameter study at once, on every core. float32 as the
    form computes it, or float64 with method="converged"; a NumPy scalar for
    scalar arguments. Arrays of any byte order are read by value. Warns with
    AccuracyWarning where ``zelvor-cli calc`` would.
    """
    return _zelvor.coefficient(energies, Eo, Ef, W, phase, iterations, threads, method)


coefficient.__doc__ = (coefficient.__doc__ or "") + _FLOAT32_NOTE


class ConvergedStatus(enum.IntEnum):
    """Why a converged value is missing or not to be trusted; the codes
    ``converged().status`` holds. ``str()`` gives the name
    ``zelvor-cli calc --format json`` prints ("ok", "pole-in-range"...)."""

    OK = 0
    UNCONVERGED = 1
    NON_FINITE = 2
    NON_POSITIVE = 3
    POLE_IN_RANGE = 4
    INFINITE_SCALE = 5
    OVERFLOW = 6
    BELOW_BARRIER = 7

    def __str__(self) -> str:
        return _zelvor.converged_status_names[self.value]


if len(ConvergedStatus) != len(_zelvor.converged_status_names):
    raise ImportError("zelvor: the compiled module's statuses are not the package's")


@dataclasses.dataclass(frozen=True)
class ConvergedValues:
    """The converged coefficient: the limit of the computation as the steps grow.

    value: the coefficients (float64; NaN where there is none); error: a
    bound on each one's error; status: uint8 codes of ConvergedStatus, why a
    value is missing or not to be trusted (``status == ConvergedStatus.OK``
    selects the good ones). ``status_names()`` gives the words
    ``zelvor-cli calc --format json`` prints, for display.
    """

    value: t.Any
    error: t.Any
    status: npt.NDArray[np.uint8]

    def status_names(self) -> npt.NDArray[np.str_]:
        """The statuses as words: "ok", "unconverged", "non-finite", "non-positive",
        "pole-in-range", "infinite-scale", "overflow" or "below-barrier"."""
        return np.asarray(_zelvor.converged_status_names)[self.status]


def converged(energies: _Real, *, Eo: _Real = _EO, Ef: _Real = _EF, W: _Real = _W, phase: _Real = _PHASE,
              iterations: _Int = _ITERATIONS, threads: t.Optional[int] = None) -> ConvergedValues:
    """The converged coefficient at ``energies``, with its error bound and status.

    Broadcasts as coefficient() does; ``iterations`` plays no part, and the
    parameters are used as float64. The values are those of ``zelvor-cli
    calc --format json`` to the bit. Warns with AccuracyWarning where a value
    is not ok.
    """
    value, error, codes = _zelvor.converged(energies, Eo, Ef, W, phase, iterations, threads)
    return ConvergedValues(value, error, codes)


def report(kind: t.Literal["file", "screen"] = "file", material: str = "", *, Ep0: float = _EP0, EpN: float = _EPN,
           N: int = _N, Eo: float = _EO, Ef: float = _EF, W: float = _W, phase: float = _PHASE,
           iterations: int = _ITERATIONS, threads: t.Optional[int] = None) -> bytes:
    """The report of one calculation as CP1251 bytes.

    kind "file" gives the bytes a saved report holds (as ``zelvor-cli calc
    --format file``), "screen" the form's screen text. Warns with
    AccuracyWarning where the command warns.
    """
    return _zelvor.report(kind, material, Ep0, EpN, N, Eo, Ef, W, phase, iterations, threads)


def _path_bytes(path: t.Any) -> bytes:
    """A path as the file system's bytes; TypeError or ValueError naming it."""
    try:
        raw = os.fsencode(path)
    except TypeError:
        raise TypeError("path: must be a str, bytes or os.PathLike, got " + type(path).__name__) from None
    if b"\0" in raw:
        raise ValueError("path: embedded null byte")
    return raw


@t.overload
def read_curve(path: _Path, column: t.Optional[int] = ..., angle: t.Optional[int] = ...,
               sigma_column: None = ...) -> t.Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
@t.overload
def read_curve(path: _Path, column: t.Optional[int] = ..., angle: t.Optional[int] = ..., *,
               sigma_column: int) -> t.Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
@t.overload
def read_curve(path: _Path, column: t.Optional[int], angle: t.Optional[int],
               sigma_column: int) -> t.Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def read_curve(path: _Path, column: t.Optional[int] = None, angle: t.Optional[int] = None,
               sigma_column: t.Optional[int] = None) -> t.Tuple[npt.NDArray[np.float64], ...]:
    """A measured curve read as ``zelvor-cli curve`` reads it.

    ``path`` is a str, bytes or any os.PathLike. Returns (energies, yields)
    as float64 arrays sorted by energy, plus sigmas when ``sigma_column`` is
    given. A file that cannot be read raises the OSError open() would
    (FileNotFoundError, IsADirectoryError, PermissionError...), with errno
    and filename; its contents, ValueError naming the line.
    """
    return _zelvor.read_curve(_path_bytes(path), path, column, angle, sigma_column)


@dataclasses.dataclass(frozen=True)
class Characteristics:
    """The four numbers a yield curve is talked about in.

    dmax is the largest yield and Epmax its energy (eV); E1 < Epmax < E2 are
    the energies where the yield passes 1 rising and falling, None when the
    curve does not cross 1 in range. max_at_end: the curve has no interior
    maximum, and dmax is its largest value, at an end of the range.
    """

    dmax: float
    Epmax: float
    E1: t.Optional[float]
    E2: t.Optional[float]
    max_at_end: bool
    # A fitted model's points: how far its rounding lets each move (eV).
    Epmax_resolution: t.Optional[float] = None
    E1_resolution: t.Optional[float] = None
    E2_resolution: t.Optional[float] = None


def _wrap(found: t.Optional[t.Dict[str, t.Any]]) -> t.Optional[Characteristics]:
    return None if found is None else Characteristics(**found)


def characteristics(energies: npt.ArrayLike, values: npt.ArrayLike) -> t.Optional[Characteristics]:
    """Characteristic points of a curve given by points (energies strictly rising).

    The maximum is the largest interior local maximum (the largest value,
    flagged max_at_end, only when there is none); crossings are interpolated
    linearly. None for a curve without a finite point.
    """
    return _wrap(_zelvor.characteristics(energies, values))


def model_characteristics(range: _Range = None, *, Ep0: float = _EP0, EpN: float = _EPN, N: int = _N,
                          Eo: float = _EO, Ef: float = _EF, W: float = _W, phase: float = _PHASE,
                          iterations: int = _ITERATIONS, threads: t.Optional[int] = None) -> t.Optional[Characteristics]:
    """Characteristic points of the computed curve, refined on the coefficient itself.

    Keyword arguments as for sweep(). Over the sweep's own points and range by
    default, as ``zelvor-cli calc --format json`` reports them; or over
    ``range=(lo, hi)``, sampled afresh, where None for a side is the sweep's
    end there.
    """
    return _wrap(_zelvor.model_characteristics(range, Ep0, EpN, N, Eo, Ef, W, phase, iterations, threads))


if t.TYPE_CHECKING:
    # What the theory takes, by coefficient()'s names: the type of
    # FitResult.parameters, so that coefficient(E, **result.parameters) checks.
    class _TheoryParameters(t.TypedDict):
        Eo: float
        Ef: float
        W: float
        phase: float
        iterations: int


class FitStatus(enum.IntEnum):
    """A fit's status, in SciPy's sense: success is a status above 0."""

    NOT_CONVERGED = 0
    CONVERGED = 1
    EVALUATED = 2  # nothing was free: the model at the given values


_P = t.TypeVar("_P", bound=t.Mapping[str, t.Any])


@dataclasses.dataclass(frozen=True)
class FitResult(t.Generic[_P]):
    """Every fit: what ``zelvor-cli fit --format json`` reports, by the same
    names, with SciPy's names beside. ``fit``, ``fit_model`` and every entry
    of ``compare`` return it.

    model, label and backscatter (the term's kind: none, constant,
    furman-pivi, ecloud-elastic). parameters: what the model takes (the
    theory's are coefficient()'s Eo, Ef, W, phase and iterations, so that
    ``zelvor.coefficient(E, **result.parameters)`` recomputes the true
    secondaries); backscatter_parameters: the term's (eta, ...);
    workfunction: the theory's W - Ef. free, held and derived (computed
    from others): names. interval: the profile-likelihood 68.3 % interval of each free
    parameter, (lo, hi), None where it could not be followed;
    interval_one_sided: (lo, hi) flags, True where that end is a bound.
    interval_pieces: where a parameter's set is two pieces (either side of
    a flat direction's fold), each (lo, hi), lowest first, and interval is
    their hull; None where it is one.
    derived_interval: the same interval of the theory's workfunction (W -
    Ef) and of the fitted curve's Epmax, dmax and E1, None where there is
    none (no E1 or maximum in range, a held work function);
    derived_interval_one_sided: their flags.
    uncertainty: the linearised standard deviations, None on a bound;
    uncertainty_kind: by name, "linearised" or "linearisation does not
    hold" (then quote the interval). identifiability: how many combinations
    of the free parameters the data determine ("determined" of "of"), the
    singular values and the flat directions with their steps and extent. covariance and correlation: {name: {name: value}}, None for
    a parameter on its bound. at_bound: names. warnings: sentences, also
    raised as FitWarning. units: by name. rms, max_residual, reduced_chi2,
    chi2 (weighted fits only, else None), aic, bic, points, parameter_count.
    range: the energies used; range_asked: as given, None for an open side.
    converged, starts, best_start, starts_agreeing, evaluations,
    rounding_share. characteristics: {"model": ..., "data": ...};
    E1_error_percent, residual_sd_E1_to_Epmax, true_share_at_Epmax (the
    theory with a term). residuals: arrays energy, measured, model and
    residual (model - measured) at the points used. SciPy's names: x (the
    free values in the order of x_names), fun (the residuals, divided by
    sigma when weighted), jac (d fun / d x by central differences),
    success, status (a FitStatus), message and nfev. ``fit`` also gives the
    sweep (Ep0, EpN, N) and material it was given.
    """

    model: str
    label: str
    backscatter: str
    parameters: _P
    backscatter_parameters: t.Dict[str, float]
    free: t.Tuple[str, ...]
    held: t.Tuple[str, ...]
    derived: t.Tuple[str, ...]
    interval: t.Dict[str, t.Optional[t.Tuple[float, float]]]
    interval_one_sided: t.Dict[str, t.Optional[t.Tuple[bool, bool]]]
    interval_pieces: t.Dict[str, t.Optional[t.Tuple[t.Tuple[float, float], ...]]]
    derived_interval: t.Dict[str, t.Optional[t.Tuple[float, float]]]
    derived_interval_one_sided: t.Dict[str, t.Optional[t.Tuple[bool, bool]]]
    uncertainty: t.Dict[str, t.Optional[float]]
    uncertainty_kind: t.Dict[str, t.Optional[str]]
    covariance: t.Dict[str, t.Dict[str, t.Optional[float]]]
    correlation: t.Dict[str, t.Dict[str, t.Optional[float]]]
    at_bound: t.Tuple[str, ...]
    warnings: t.Tuple[str, ...]
    units: t.Dict[str, str]
    rms: float
    max_residual: float
    reduced_chi2: t.Optional[float]
    weighted: bool
    aic: float
    bic: float
    parameter_count: int
    points: int
    range: t.Tuple[float, float]
    range_asked: t.Tuple[t.Optional[float], t.Optional[float]]
    converged: bool
    starts: int
    best_start: int
    starts_agreeing: int
    evaluations: int
    rounding_share: t.Optional[float]
    characteristics: t.Dict[str, t.Optional[Characteristics]]
    E1_error_percent: t.Optional[float]
    residual_sd_E1_to_Epmax: t.Optional[float]
    x_names: t.Tuple[str, ...]
    success: bool
    status: FitStatus
    message: str
    nfev: int
    chi2: t.Optional[float] = None
    true_share_at_Epmax: t.Optional[float] = None
    lowest_peak_with_solid: t.Optional[float] = None
    workfunction: t.Optional[float] = None
    identifiability: t.Optional[t.Dict[str, t.Any]] = None
    per_angle: t.Optional[t.Tuple[t.Dict[str, t.Any], ...]] = None
    sweep: t.Optional[t.Dict[str, float]] = None
    material: t.Optional[str] = None
    # Arrays, which follow from the rest: left out of ==.
    x: npt.NDArray[np.float64] = dataclasses.field(compare=False, default_factory=lambda: np.zeros(0))
    fun: npt.NDArray[np.float64] = dataclasses.field(compare=False, default_factory=lambda: np.zeros(0))
    jac: npt.NDArray[np.float64] = dataclasses.field(compare=False, default_factory=lambda: np.zeros((0, 0)))
    residuals: t.Dict[str, npt.NDArray[np.float64]] = dataclasses.field(compare=False, default_factory=dict)


def _free_names(free: t.Union[str, t.Iterable[str]]) -> str:
    """A name, a comma-separated string or an iterable of names, as one comma list."""
    if isinstance(free, str):
        names = [n.strip() for n in free.split(",")] if free.strip() else []
    else:
        try:
            names = list(free)
        except TypeError:
            raise TypeError("free: must be a name, a comma-separated string or an iterable of names, got "
                            + type(free).__name__) from None
        for n in names:
            if not isinstance(n, str):
                raise TypeError("free: every name must be a string, got " + type(n).__name__)
        names = [n.strip() for n in names]
    if any(not n for n in names):
        raise ValueError("free: an empty name in " + repr(free))
    return ",".join(names)


def _as_dict(value: t.Any) -> t.Any:
    """A mapping as the dict the compiled part takes; anything else as it is,
    for the compiled part to refuse by name."""
    return dict(value) if isinstance(value, t.Mapping) else value


def _jacobian(residual: t.Callable[[npt.NDArray[np.float64]], npt.NDArray[np.float64]], x: npt.NDArray[np.float64],
              step: float) -> npt.NDArray[np.float64]:
    """Central differences of the residuals at x, a relative `step` for each."""
    at = residual(x)
    jac = np.empty((len(at), len(x)))
    for j in range(len(x)):
        h = step * max(abs(float(x[j])), 1.0)
        ends = []
        for sign in (1.0, -1.0):
            moved = x.copy()
            moved[j] += sign * h
            try:
                ends.append((moved[j], residual(moved)))
            except ValueError:  # beyond a bound of the model's domain: one-sided
                ends.append((x[j], at))
        (hi, r_hi), (lo, r_lo) = ends
        jac[:, j] = (r_hi - r_lo) / (hi - lo) if hi != lo else np.nan
    return jac


def _used(energies: npt.NDArray[np.float64], lo: float, hi: float) -> npt.NDArray[np.bool_]:
    return (energies >= lo) & (energies <= hi) & (energies > 0)


_FIT_KEYWORDS = ("Ep0", "EpN", "N", "Eo", "Ef", "W", "phase", "iterations", "material", "threads")


def fit(
    energies: npt.ArrayLike,
    yields: npt.ArrayLike,
    free: t.Union[str, t.Iterable[str]] = "W,Ef,phase,Eo",
    bounds: t.Optional[t.Mapping[str, t.Tuple[float, float]]] = None,
    backscatter: bool = False,
    starts: int = 16,
    range: _Range = None,
    sigma: t.Optional[npt.ArrayLike] = None,
    method: t.Optional[_Method] = None,
    model: t.Optional[_Method] = None,
    *,
    Ep0: float = _EP0,
    EpN: float = _EPN,
    N: int = _N,
    Eo: float = _EO,
    Ef: float = _EF,
    W: float = _W,
    phase: float = _PHASE,
    iterations: int = _ITERATIONS,
    material: str = "",
    threads: t.Optional[int] = None,
) -> FitResult[_TheoryParameters]:
    """Fits the free parameters among W, Ef, phase and Eo to a measured curve.

    ``free`` is a name, a comma-separated string or an iterable of names; an
    empty one evaluates the model at the given values (rms, residuals and
    characteristics, nothing fitted). The other parameters keep the values
    given (the form's defaults otherwise), which are also the first start;
    ``Ep0``, ``EpN``, ``N`` and ``material`` only travel into
    ``result.sweep`` and ``result.material``. ``bounds`` maps a name to
    (low, high); ``range`` is (from, to) in eV, None for an open side;
    ``sigma`` weights the residuals by 1/sigma; ``backscatter`` adds a
    constant eta in [0, 1] for total-yield data; ``method="converged"`` fits
    the converged coefficient instead of the specified one (``model=`` is its
    deprecated old name). Each warning of the result is also raised as
    FitWarning. The same data and options give the same bits for any
    ``threads``. Ctrl+C interrupts it.
    """
    if model is not None:
        _warnings.warn("fit(model=...) is deprecated; use method=...", DeprecationWarning, stacklevel=2)
        if method is not None and method != model:
            raise ValueError("method and model name the same choice; give one")
        method = model
    chosen: _Method = "specified" if method is None else method
    if bounds is not None and not isinstance(bounds, t.Mapping):
        raise TypeError("bounds: must be None or {name: (low, high)}, got " + type(bounds).__name__)
    found = _zelvor.fit(
        energies, yields, _free_names(free), _as_dict(bounds), backscatter, starts, range,
        sigma, chosen, Ep0, EpN, N, Eo, Ef, W, phase, iterations, material, threads)
    return t.cast("FitResult[_TheoryParameters]", _fit_result(found, energies, yields, sigma, stacklevel=3))


def model_yield(model: str, energies: npt.ArrayLike, *, backscatter: t.Optional[str] = None,
                parameters: t.Optional[t.Mapping[str, float]] = None, threads: t.Optional[int] = None) -> npt.NDArray[np.float64]:
    """The yield of a named model at ``energies`` (float64, their shape).

    model: vaughan, spark3d-vaughan, furman-pivi, ecloud, or the theory
    ("specified", "converged") with a ``backscatter`` term; ``parameters`` by
    the names zelvor-cli takes, over the model's defaults. Runs on
    ``threads`` threads (None: every processor the process may use), with
    the GIL released; Ctrl+C stops it.
    """
    return _zelvor.model_yield(model, energies, backscatter, _as_dict(parameters), threads)


def _model_fun_jac(found: t.Dict[str, t.Any], energies: npt.ArrayLike, yields: npt.ArrayLike,
                   sigma: t.Optional[npt.ArrayLike]) -> t.Tuple[t.Any, t.Any]:
    E, y = np.asarray(energies, dtype=np.float64), np.asarray(yields, dtype=np.float64)
    lo, hi = found["range"]
    used = _used(E, lo, hi)
    scale = 1.0 if sigma is None else np.asarray(sigma, dtype=np.float64)[used]
    base = {**found["parameters"], **found["backscatter_parameters"]}
    kind = found["backscatter"]

    def residual(x: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
        p = dict(base)
        for name, v in zip(found["x_names"], x):
            p[name] = float(v)
        if "workfunction" in found["x_names"]:
            p["W"] = p["Ef"] + p.pop("workfunction")
        return np.asarray((_zelvor.model_yield(found["model"], E[used], kind, p, None) - y[used]) / scale,
                          dtype=np.float64)

    x = np.asarray(found["x"], dtype=np.float64)
    step = 1e-3 if found["model"] == "specified" else 1e-6
    return residual(x), _jacobian(residual, x, step)


def _fit_result(found: t.Dict[str, t.Any], energies: npt.ArrayLike, yields: npt.ArrayLike,
                sigma: t.Optional[npt.ArrayLike], stacklevel: int) -> FitResult[t.Any]:
    """The one result type, from the compiled part's fields; its warnings raised as FitWarning."""
    found["characteristics"] = {k: _wrap(v) for k, v in found["characteristics"].items()}
    found["status"] = FitStatus(found["status"])
    found["fun"], found["jac"] = _model_fun_jac(found, energies, yields, sigma)
    result: FitResult[t.Any] = FitResult(**found)
    for sentence in result.warnings:
        _warnings.warn(sentence, FitWarning, stacklevel=stacklevel)
    return result


if t.TYPE_CHECKING:
    # A curve as read_curve returns it, with or without its sigmas.
    _Curve = t.Union[t.Tuple[npt.ArrayLike, npt.ArrayLike], t.Tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]]
    _Curves = t.Sequence[_Curve]
    # A curve's entry in a many-curve result: {"error": why} where it could not be fitted.
    _Failed = t.Dict[str, str]


def _curves(name: str, curves: t.Any, yields: t.Any, sigma: t.Any) -> t.Optional[t.List[t.Any]]:
    """The curves when a call means many (a sequence and no yields), else None."""
    if yields is not None:
        return None
    if not isinstance(curves, t.Sequence) or isinstance(curves, (str, bytes)):
        raise TypeError(name + "() needs yields with energies, or a list of (energies, yields) curves")
    if sigma is not None:
        raise TypeError("sigma: with a list of curves, give each curve's sigmas as its third element")
    return list(curves)


def _curve_sigma(curve: t.Any) -> t.Any:
    return curve[2] if len(curve) == 3 else None


@t.overload
def fit_model(energies: npt.ArrayLike, yields: npt.ArrayLike, *, model: str = ...,
              backscatter: t.Optional[str] = ..., solid: t.Optional[str] = ..., free: t.Iterable[str] = ...,
              bounds: t.Optional[t.Mapping[str, t.Tuple[float, float]]] = ..., values: t.Optional[t.Mapping[str, float]] = ...,
              range: _Range = ..., starts: int = ..., sigma: t.Optional[npt.ArrayLike] = ...,
              threads: t.Optional[int] = ...) -> FitResult[t.Dict[str, float]]: ...
@t.overload
def fit_model(energies: _Curves, yields: None = ..., *, model: str = ...,
              backscatter: t.Optional[str] = ..., solid: t.Optional[str] = ..., free: t.Iterable[str] = ...,
              bounds: t.Optional[t.Mapping[str, t.Tuple[float, float]]] = ..., values: t.Optional[t.Mapping[str, float]] = ...,
              range: _Range = ..., starts: int = ..., sigma: None = ...,
              threads: t.Optional[int] = ...) -> t.List[t.Union[FitResult[t.Dict[str, float]], _Failed]]: ...
def fit_model(energies: t.Any, yields: t.Any = None, *, model: str = "specified",
              backscatter: t.Optional[str] = None, solid: t.Optional[str] = None, free: t.Iterable[str] = (),
              bounds: t.Optional[t.Mapping[str, t.Tuple[float, float]]] = None, values: t.Optional[t.Mapping[str, float]] = None,
              range: _Range = None, starts: int = 16, sigma: t.Optional[npt.ArrayLike] = None,
              threads: t.Optional[int] = None) -> t.Any:
    """Fits a named model as ``zelvor-cli fit --model`` does; a FitResult by its JSON's names.

    solid: "Cu", ... sets the theory's Ef and W = Ef + work function, held
    unless freed; free: names (empty: the model's default set;
    "workfunction" fits W - Ef within 1..8 eV); bounds: {"name": (lo, hi)};
    values: start and locked values by name; range: (from, to) in eV, None
    for an open side; sigma: uncertainties, weighting the residuals by
    1/sigma as ``--sigma-column`` does. With SciPy's names x, x_names, fun,
    jac, success, status (a FitStatus), message and nfev. Each warning is
    also raised as FitWarning.

    Given a list of curves instead of energies and yields, each an
    (energies, yields) pair as read_curve returns it (or with its sigmas
    third), fits each one, many at once on ``threads`` threads, and returns
    a list: the FitResult that curve alone gives (the same bits), or
    ``{"error": why}`` for a curve that could not be fitted. A malformed
    curve raises TypeError or ValueError naming ``curves[k]`` before any
    fit. Ctrl+C stops it.
    """
    names = list(free) if not isinstance(free, str) else free
    many = _curves("fit_model", energies, yields, sigma)
    if many is not None:
        found = _zelvor.fit_model_many(many, model, backscatter, solid, names, _as_dict(bounds), _as_dict(values),
                                       range, starts, threads)
        out: t.List[t.Any] = []
        for curve, f in zip(many, found):
            out.append(f if "error" in f else _fit_result(f, curve[0], curve[1], _curve_sigma(curve), stacklevel=3))
        return out
    found1 = _zelvor.fit_model(energies, yields, model, backscatter, solid, names,
                               _as_dict(bounds), _as_dict(values),
                               range, starts, sigma, threads)
    return _fit_result(found1, energies, yields, sigma, stacklevel=3)


@t.overload
def compare(energies: npt.ArrayLike, yields: npt.ArrayLike, *, solid: t.Optional[str] = ..., range: _Range = ...,
            starts: int = ..., sigma: t.Optional[npt.ArrayLike] = ...,
            threads: t.Optional[int] = ..., iterations: int = ...,
            converged: bool = ...) -> t.List[FitResult[t.Dict[str, float]]]: ...
@t.overload
def compare(energies: _Curves, yields: None = ..., *, solid: t.Optional[str] = ..., range: _Range = ...,
            starts: int = ..., sigma: None = ...,
            threads: t.Optional[int] = ..., iterations: int = ...,
            converged: bool = ...) -> t.List[t.Union[t.List[FitResult[t.Dict[str, float]]], _Failed]]: ...
def compare(energies: t.Any, yields: t.Any = None, *, solid: t.Optional[str] = None, range: _Range = None,
            starts: int = 16, sigma: t.Optional[npt.ArrayLike] = None,
            threads: t.Optional[int] = None, iterations: int = 100,
            converged: bool = False) -> t.Any:
    """The fits of ``zelvor-cli compare``, sorted by AIC: a FitResult each, as fit_model returns.

    sigma weights the residuals as in fit_model. The fits run side by side,
    all of them together on ``threads`` threads (None: every processor the
    process may use). ``iterations`` and ``converged`` are the theory rows'
    integration steps and their converged model, as compare's --iterations
    and --converged.

    Given a list of curves instead, as fit_model takes them, compares the
    models on each one, many at once, and returns a list: the list that
    curve alone gives (the same bits), or ``{"error": why}`` for a curve
    that could not be compared. Ctrl+C stops it.
    """
    many = _curves("compare", energies, yields, sigma)
    if many is not None:
        found = _zelvor.compare_many(many, solid, range, starts, threads, iterations, converged)
        entries: t.List[t.Any] = []
        for curve, fits in zip(many, found):
            if isinstance(fits, dict):
                entries.append(fits)
                continue
            one = []
            for f in fits:  # loops, not comprehensions: the warnings point at the caller's line
                one.append(_fit_result(f, curve[0], curve[1], _curve_sigma(curve), stacklevel=3))
            entries.append(one)
        return entries
    ranked = _zelvor.compare(energies, yields, solid, range, starts, sigma, threads, iterations, converged)
    out = []
    for f in ranked:  # a loop, not a comprehension: the warnings point at the caller's line
        out.append(_fit_result(f, energies, yields, sigma, stacklevel=3))
    return out


def export(model: str, path: _Path, *, format: str, energies: t.Optional[t.Tuple[float, float, float]] = None,
           parameters: t.Optional[t.Mapping[str, float]] = None, backscatter: t.Optional[str] = None,
           temperature: t.Optional[float] = None, threads: t.Optional[int] = None) -> None:
    """Writes a model's curve for a simulation code, as ``zelvor-cli export`` does.

    format vsim, cst-table, pyecloud or eemilib with energies = (start, stop,
    step) in eV, or cst-vaughan (with temperature) and spark3d-vaughan for a
    Vaughan curve. ``path`` is a str, bytes or any os.PathLike; a failure
    raises the OSError open() would (FileNotFoundError, PermissionError,
    IsADirectoryError...) with errno and filename. The file holds all of it
    or what it held before, also when Ctrl+C stops the export or a signal
    ends the process.
    """
    _zelvor.export(model, _path_bytes(path), path, format, energies, _as_dict(parameters),
                   backscatter, temperature, threads)
