"""Zelvor: the coefficient of true secondary electron emission of a solid.

The same computation as the Zelvor form and ``zelvor-cli``, bit for bit,
with NumPy arrays in and out.
"""
from dataclasses import dataclass
from typing import Dict, Mapping, Optional, Sequence, Tuple

from . import _zelvor
from ._zelvor import coefficient, read_curve, report, sweep
from ._zelvor import compare, export, fit_model, model_yield

__all__ = [
    "Characteristics",
    "FitResult",
    "fit",
    "characteristics",
    "coefficient",
    "compare",
    "export",
    "fit_model",
    "model_yield",
    "model_characteristics",
    "read_curve",
    "report",
    "sweep",
]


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
    return _wrap(_zelvor.model_characteristics(range, **params))


@dataclass(frozen=True)
class FitResult:
    """What ``zelvor-cli fit --format json`` reports, field for field.

    parameters: the parameter record with the fitted values (as calc's JSON
    lists it); free: the fitted names; uncertainty: their standard
    uncertainties (None where the covariance could not be had); backscatter:
    the fitted constant eta, or None; rms and max_residual of model + eta -
    yield over the points used; points and range: how many, and the energies
    of the first and last; converged; evaluations: model evaluations over all
    starts; characteristics: {"model": ..., "data": ...}; E1_error_percent
    and residual_std_E1_to_Epmax when E1 is in range.
    """

    parameters: Dict[str, object]
    free: Tuple[str, ...]
    uncertainty: Dict[str, Optional[float]]
    backscatter: Optional[float]
    rms: float
    max_residual: float
    points: int
    range: Tuple[float, float]
    converged: bool
    evaluations: int
    characteristics: Dict[str, Optional[Characteristics]]
    E1_error_percent: Optional[float]
    residual_std_E1_to_Epmax: Optional[float]


def fit(
    energies,
    yields,
    free: Sequence[str] = ("W", "Ef", "phase", "Eo"),
    bounds: Optional[Mapping[str, Tuple[float, float]]] = None,
    backscatter: bool = False,
    starts: int = 16,
    range: Optional[Tuple[float, float]] = None,
    sigma=None,
    model: str = "specified",
    **params,
) -> FitResult:
    """Fits the free parameters among W, Ef, phase and Eo to a measured curve.

    The other parameters keep the values given in ``params`` (the form's
    defaults otherwise), which are also the first start. ``bounds`` maps a
    name to (low, high); ``range`` is (from, to) in eV; ``sigma`` weights the
    residuals by 1/sigma; ``backscatter`` adds a constant eta in [0, 1] for
    total-yield data; ``model="converged"`` fits the converged coefficient
    instead of the specified one. The same data and options give the same bits for any
    ``threads``. Ctrl+C interrupts it.
    """
    found = _zelvor.fit(
        energies, yields, free=list(free), bounds=None if bounds is None else dict(bounds),
        backscatter=backscatter, starts=starts, range=range, sigma=sigma, model=model, **params)
    found["characteristics"] = {k: _wrap(v) for k, v in found["characteristics"].items()}
    return FitResult(**found)
