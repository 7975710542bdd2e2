from dataclasses import dataclass
from typing import Dict, Iterable, Literal, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._zelvor import coefficient as coefficient
from ._zelvor import read_curve as read_curve
from ._zelvor import report as report
from ._zelvor import sweep as sweep
from ._zelvor import compare as compare
from ._zelvor import export as export
from ._zelvor import fit_model as fit_model
from ._zelvor import model_yield as model_yield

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

@dataclass(frozen=True)
class FitWarning(UserWarning): ...

@dataclass(frozen=True)
class FitResult:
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
    status: Literal["converged", "not-converged", "evaluated"]
    message: str
    nfev: int
    evaluations: int
    starts: int
    best_start: int
    characteristics: Dict[str, Optional[Characteristics]]
    E1_error_percent: Optional[float]
    residual_std_E1_to_Epmax: Optional[float]
    residuals: Dict[str, npt.NDArray[np.float64]]

def fit(
    energies: npt.ArrayLike,
    yields: npt.ArrayLike,
    free: Union[str, Iterable[str]] = "W,Ef,phase,Eo",
    bounds: Optional[Mapping[str, Tuple[float, float]]] = None,
    backscatter: bool = False,
    starts: int = 16,
    range: Optional[Tuple[float, float]] = None,
    sigma: Optional[npt.ArrayLike] = None,
    method: Optional[Literal["specified", "converged"]] = None,
    model: Optional[Literal["specified", "converged"]] = None,
    *,
    Ep0: float = ...,
    EpN: float = ...,
    N: int = ...,
    Eo: float = ...,
    Ef: float = ...,
    W: float = ...,
    phase: float = ...,
    iterations: int = ...,
    material: str = ...,
    threads: Optional[int] = ...,
) -> FitResult: ...
