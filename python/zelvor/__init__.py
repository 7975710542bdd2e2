"""Zelvor: the coefficient of true secondary electron emission of a solid.

The same computation as the Zelvor form and ``zelvor-cli``, bit for bit,
with NumPy arrays in and out. Results that may mislead come with an
AccuracyWarning, whose text is the line ``zelvor-cli`` prints on standard
error. Every long call runs with the GIL released, and Ctrl+C stops it.
"""
import os
import warnings as _warnings
from dataclasses import dataclass, field
from typing import Dict, Mapping, Optional, Sequence, Tuple

import numpy as np

from . import _zelvor
from ._zelvor import AccuracyWarning, __version__

AccuracyWarning.__module__ = __name__
from ._zelvor import export, model_yield

__all__ = [
    "AccuracyWarning",
    "Characteristics",
    "ConvergedValues",
    "FitResult",
    "FitWarning",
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

_D = _zelvor.defaults


def _curve_list(energies, yields):
    """Whether a call means many curves: a list or tuple of pairs and no yields."""
    if yields is not None or not isinstance(energies, (list, tuple)):
        return False
    return all(isinstance(c, (list, tuple)) for c in energies)


def _one_curve(name, energies, yields):
    if yields is None:
        raise TypeError(name + "() needs yields with energies, or a list of (energies, yields) curves")


def fit_model(energies, yields=None, **options):
    """Fits a named model as ``zelvor-cli fit --model`` does; returns its JSON fields as a dict.

    solid: "Cu", ... sets the theory's Ef and W = Ef + work function, held
    unless freed; free: names (empty: the model's default set;
    "workfunction" fits W - Ef within 1..8 eV); bounds: {"name": (lo, hi)};
    values: start and locked values by name.

    Given a list of curves instead, each an (energies, yields) pair as
    read_curve returns it, fits each one, many at once on every core, and
    returns a list of the dicts each curve alone gives (the same bits), or
    {"error": why} for a curve that could not be fitted. Ctrl+C stops it.
    """
    if _curve_list(energies, yields):
        return _zelvor.fit_model_many(list(energies), **options)
    _one_curve("fit_model", energies, yields)
    return _zelvor.fit_model(energies, yields, **options)


def compare(energies, yields=None, **options):
    """The fits of ``zelvor-cli compare``, sorted by AIC: a list of dicts as fit_model returns.

    ``iterations`` and ``converged`` are the theory's rows' steps and its
    converged model, as compare's --iterations and --converged.

    Given a list of curves instead, each an (energies, yields) pair as
    read_curve returns it, compares the models on each one, many at once on
    every core, and returns a list of the lists each curve alone gives (the
    same bits), or {"error": why} for a curve that could not be compared.
    Ctrl+C stops it.
    """
    if _curve_list(energies, yields):
        return _zelvor.compare_many(list(energies), **options)
    _one_curve("compare", energies, yields)
    return _zelvor.compare(energies, yields, **options)


def sweep(Ep0=_D["Ep0"], EpN=_D["EpN"], N=_D["N"], Eo=_D["Eo"], Ef=_D["Ef"], W=_D["W"], phase=_D["phase"],
          iterations=_D["iterations"], threads=None, method="specified"):
    """The form's energy sweep: N primary energies from Ep0 in steps of |EpN / N|.

    Returns (energies, coefficients) as float32 arrays, bit for bit what the
    form and ``zelvor-cli calc`` compute. With method="converged" the
    coefficients are the limit of that computation as the steps grow
    (float64; ``iterations`` plays no part), as ``zelvor-cli calc --format
    json`` reports them. Warns with AccuracyWarning where the command warns.
    Runs on ``threads`` threads (None: every processor the process may use).
    """
    return _zelvor.sweep(Ep0, EpN, N, Eo, Ef, W, phase, iterations, threads, method)


def coefficient(energies, *, Eo=_D["Eo"], Ef=_D["Ef"], W=_D["W"], phase=_D["phase"],
                iterations=_D["iterations"], threads=None, method="specified"):
    """The coefficient at ``energies`` (rounded to float32, as the form's fields are).

    Every parameter may be an array too: the energies and the parameters are
    broadcast together by NumPy's rules, and each element is what the call
    with those scalars gives, so ``coefficient(E[:, None], W=Ws[None, :])``
    computes a whole parameter study at once, on every core. float32 as the
    form computes it, or float64 with method="converged"; a NumPy scalar for
    scalar arguments. Warns with AccuracyWarning where ``zelvor-cli calc``
    would.
    """
    return _zelvor.coefficient(energies, Eo, Ef, W, phase, iterations, threads, method)


@dataclass(frozen=True)
class ConvergedValues:
    """The converged coefficient: the limit of the computation as the steps grow.

    value: the coefficients (float64; NaN where there is none); error: a
    bound on each one's error; status: why a value is missing or not to be
    trusted, as ``zelvor-cli calc --format json`` names it: "ok",
    "unconverged", "non-finite", "non-positive", "pole-in-range",
    "infinite-scale" or "overflow".
    """

    value: np.ndarray
    error: np.ndarray
    status: np.ndarray


_STATUS_NAMES = np.asarray(_zelvor.converged_status_names)


def converged(energies, *, Eo=_D["Eo"], Ef=_D["Ef"], W=_D["W"], phase=_D["phase"],
              iterations=_D["iterations"], threads=None) -> ConvergedValues:
    """The converged coefficient at ``energies``, with its error bound and status.

    Broadcasts as coefficient() does; ``iterations`` plays no part. The
    values are those of ``zelvor-cli calc --format json`` to the bit. Warns
    with AccuracyWarning where a value is not "ok".
    """
    value, error, codes = _zelvor.converged(energies, Eo, Ef, W, phase, iterations, threads)
    status = _STATUS_NAMES[codes]
    return ConvergedValues(value, error, status)


def report(kind="file", material="", *, Ep0=_D["Ep0"], EpN=_D["EpN"], N=_D["N"], Eo=_D["Eo"], Ef=_D["Ef"],
           W=_D["W"], phase=_D["phase"], iterations=_D["iterations"], threads=None) -> bytes:
    """The report of one calculation as CP1251 bytes.

    kind "file" gives the bytes a saved report holds (as ``zelvor-cli calc
    --format file``), "screen" the form's screen text. Warns with
    AccuracyWarning where the command warns.
    """
    return _zelvor.report(kind, material, Ep0, EpN, N, Eo, Ef, W, phase, iterations, threads)


def read_curve(path, column=None, angle=None, sigma_column=None):
    """A measured curve read as ``zelvor-cli curve`` reads it.

    ``path`` is a str, bytes or any os.PathLike. Returns (energies, yields)
    as float64 arrays sorted by energy, plus sigmas when ``sigma_column`` is
    given. A file that cannot be read raises the OSError open() would
    (FileNotFoundError, IsADirectoryError, PermissionError...), with errno
    and filename; its contents, ValueError naming the line.
    """
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return _zelvor.read_curve(raw, path, column, angle, sigma_column)


@dataclass(frozen=True)
class Characteristics:
    """The four numbers a yield curve is talked about in.

    dmax is the largest yield and Epmax its energy (eV); E1 < Epmax < E2 are
    the energies where the yield passes 1 rising and falling, None when the
    curve does not cross 1 in range. max_at_end: the curve has no interior
    maximum, and dmax is its largest value, at an end of the range.
    """

    dmax: float
    Epmax: float
    E1: Optional[float]
    E2: Optional[float]
    max_at_end: bool


_SWEEP_DEFAULTS = {**_D, "threads": None}


def _wrap(found):
    return None if found is None else Characteristics(**found)


def characteristics(energies, values) -> Optional[Characteristics]:
    """Characteristic points of a curve given by points (energies strictly rising).

    The maximum is the largest interior local maximum (the largest value,
    flagged max_at_end, only when there is none); crossings are interpolated
    linearly. None for a curve without a finite point.
    """
    return _wrap(_zelvor.characteristics(energies, values))


def model_characteristics(range: Optional[Tuple[float, float]] = None, **params) -> Optional[Characteristics]:
    """Characteristic points of the computed curve, refined on the coefficient itself.

    Keyword arguments as for sweep(). Over the sweep's own points and range by
    default, as ``zelvor-cli calc --format json`` reports them; or over
    ``range=(lo, hi)``, sampled afresh.
    """
    p = {**_SWEEP_DEFAULTS, **params}
    unknown = set(params) - set(_SWEEP_DEFAULTS)
    if unknown:
        raise TypeError(f"model_characteristics() got an unexpected keyword argument {sorted(unknown)[0]!r}")
    return _wrap(_zelvor.model_characteristics(
        range, p["Ep0"], p["EpN"], p["N"], p["Eo"], p["Ef"], p["W"], p["phase"], p["iterations"], p["threads"]))


class FitWarning(UserWarning):
    """A fit result that may mislead: degenerate parameters, a bound hit, no convergence."""


@dataclass(frozen=True)
class FitResult:
    """What ``zelvor-cli fit --format json`` reports, with SciPy's names beside.

    parameters: what the model takes (Eo, Ef, W, phase, iterations), so that
    ``zelvor.coefficient(E, **result.parameters)`` recomputes the fitted curve;
    sweep (Ep0, EpN, N) and material as given. free: the fitted names.
    interval: the profile-likelihood 68.3 % interval of each fitted quantity
    ("eta" for the backscatter), (lo, hi), None where it could not be
    followed; interval_one_sided: (lo, hi) flags, True where that end is a
    bound. uncertainty: the linearised standard deviations (None on a bound
    or where the covariance could not be had). covariance and correlation:
    {name: {name: value}}, None for a parameter on its bound. at_bound: the
    names on a bound. warnings: sentences, also raised as FitWarning.
    residuals: arrays energy, measured, model (K + eta) and residual (model -
    measured) at the points used. rms, max_residual, chi2 and reduced_chi2
    (weighted fits), aic and bic. success, status ("converged",
    "not-converged" or "evaluated" when nothing was free), message, nfev
    (model evaluations, also as evaluations), starts and best_start.
    characteristics: {"model": ..., "data": ...}.
    """

    parameters: Dict[str, object]
    sweep: Dict[str, object]
    material: str
    free: Tuple[str, ...]
    uncertainty: Dict[str, Optional[float]]
    interval: Dict[str, Optional[Tuple[float, float]]]
    interval_one_sided: Dict[str, Tuple[bool, bool]]
    covariance: Dict[str, Dict[str, Optional[float]]]
    correlation: Dict[str, Dict[str, Optional[float]]]
    at_bound: Tuple[str, ...]
    warnings: Tuple[str, ...]
    backscatter: Optional[float]
    rms: float
    max_residual: float
    chi2: float
    reduced_chi2: Optional[float]
    aic: float
    bic: float
    points: int
    range: Tuple[float, float]
    converged: bool
    success: bool
    status: str
    message: str
    nfev: int
    evaluations: int
    starts: int
    best_start: int
    characteristics: Dict[str, Optional[Characteristics]]
    E1_error_percent: Optional[float]
    residual_std_E1_to_Epmax: Optional[float]
    # Arrays, which follow from the rest: left out of ==.
    residuals: Dict[str, object] = field(compare=False, default_factory=dict)


def _free_names(free) -> str:
    """A name, a comma-separated string or an iterable of names, as one comma list."""
    if isinstance(free, str):
        names = [n.strip() for n in free.split(",")] if free.strip() else []
    else:
        try:
            names = list(free)
        except TypeError:
            raise TypeError("free: expected a name, a comma-separated string or an iterable of names, not "
                            + type(free).__name__) from None
        for n in names:
            if not isinstance(n, str):
                raise TypeError("free: every name must be a string, not " + type(n).__name__)
        names = [n.strip() for n in names]
    if any(not n for n in names):
        raise ValueError("free: an empty name in " + repr(free))
    return ",".join(names)


_FIT_KEYWORDS = ("Ep0", "EpN", "N", "Eo", "Ef", "W", "phase", "iterations", "material", "threads")


def fit(
    energies,
    yields,
    free="W,Ef,phase,Eo",
    bounds: Optional[Mapping[str, Tuple[float, float]]] = None,
    backscatter: bool = False,
    starts: int = 16,
    range: Optional[Tuple[float, float]] = None,
    sigma=None,
    method: Optional[str] = None,
    model: Optional[str] = None,
    **params,
) -> FitResult:
    """Fits the free parameters among W, Ef, phase and Eo to a measured curve.

    ``free`` is a name, a comma-separated string or an iterable of names; an
    empty one evaluates the model at the given values (rms, residuals and
    characteristics, nothing fitted). The other parameters keep the values
    given in ``params`` (the form's defaults otherwise), which are also the
    first start; ``Ep0``, ``EpN``, ``N`` and ``material`` are accepted and
    only travel into ``result.sweep`` and ``result.material``. ``bounds``
    maps a name to (low, high); ``range`` is (from, to) in eV; ``sigma``
    weights the residuals by 1/sigma; ``backscatter`` adds a constant eta in
    [0, 1] for total-yield data; ``method="converged"`` fits the converged
    coefficient instead of the specified one (``model=`` is its deprecated
    old name). Each warning of the result is also raised as FitWarning. The
    same data and options give the same bits for any ``threads``. Ctrl+C
    interrupts it.
    """
    unknown = sorted(set(params) - set(_FIT_KEYWORDS))
    if unknown:
        raise TypeError("fit() got an unexpected keyword argument " + repr(unknown[0])
                        + "; the parameters are " + ", ".join(_FIT_KEYWORDS))
    if model is not None:
        _warnings.warn("fit(model=...) is deprecated; use method=...", DeprecationWarning, stacklevel=2)
        if method is not None and method != model:
            raise ValueError("method and model name the same choice; give one")
        method = model
    found = _zelvor.fit(
        energies, yields, free=_free_names(free), bounds=None if bounds is None else dict(bounds),
        backscatter=backscatter, starts=starts, range=range, sigma=sigma,
        method="specified" if method is None else method, **params)
    found["characteristics"] = {k: _wrap(v) for k, v in found["characteristics"].items()}
    result = FitResult(**found)
    for sentence in result.warnings:
        _warnings.warn(sentence, FitWarning, stacklevel=2)
    return result
