from dataclasses import dataclass
from typing import Optional, Tuple

import numpy.typing as npt

from ._zelvor import coefficient as coefficient
from ._zelvor import read_curve as read_curve
from ._zelvor import report as report
from ._zelvor import sweep as sweep

@dataclass(frozen=True)
class Characteristics:
    dmax: float
    Epmax: float
    E1: Optional[float]
    E2: Optional[float]
    max_at_end: bool

def characteristics(energies: npt.ArrayLike, values: npt.ArrayLike) -> Optional[Characteristics]: ...
def model_characteristics(
    range: Optional[Tuple[float, float]] = None,
    *,
    Ep0: float = ...,
    EpN: float = ...,
    N: int = ...,
    Eo: float = ...,
    Ef: float = ...,
    W: float = ...,
    phase: float = ...,
    iterations: int = ...,
    threads: Optional[int] = ...,
) -> Optional[Characteristics]: ...
