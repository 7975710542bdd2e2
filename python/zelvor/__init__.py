"""Zelvor: the coefficient of true secondary electron emission of a solid.

The same computation as the Zelvor form and ``zelvor-cli``, bit for bit,
with NumPy arrays in and out.
"""
from dataclasses import dataclass
from typing import Optional, Tuple

from . import _zelvor
from ._zelvor import coefficient, read_curve, report, sweep

__all__ = [
    "Characteristics",
    "characteristics",
    "coefficient",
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
