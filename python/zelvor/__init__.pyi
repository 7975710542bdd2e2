import os
from dataclasses import dataclass
from typing import Dict, Iterable, List, Literal, Mapping, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from ._zelvor import export as export
from ._zelvor import model_yield as model_yield

__version__: str

class AccuracyWarning(UserWarning): ...

_Real = Union[float, npt.ArrayLike]
_Int = Union[int, npt.ArrayLike]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Curve = Tuple[npt.ArrayLike, npt.ArrayLike]

@overload
def fit_model(
    energies: npt.ArrayLike,
    yields: npt.ArrayLike,
    *,
    model: str = ...,
    backscatter: Optional[str] = ...,
    solid: Optional[str] = ...,
    free: Sequence[str] = ...,
    bounds: Optional[Dict[str, Tuple[float, float]]] = ...,
    values: Optional[Dict[str, float]] = ...,
    range: Optional[Tuple[float, float]] = ...,
    starts: int = ...,
    threads: Optional[int] = ...,
) -> Dict[str, object]: ...
@overload
def fit_model(
    energies: Sequence[_Curve],
    yields: None = ...,
    *,
    model: str = ...,
    backscatter: Optional[str] = ...,
    solid: Optional[str] = ...,
    free: Sequence[str] = ...,
    bounds: Optional[Dict[str, Tuple[float, float]]] = ...,
    values: Optional[Dict[str, float]] = ...,
    range: Optional[Tuple[float, float]] = ...,
    starts: int = ...,
    threads: Optional[int] = ...,
) -> List[Dict[str, object]]: ...
@overload
def compare(
    energies: npt.ArrayLike,
    yields: npt.ArrayLike,
    *,
    solid: Optional[str] = ...,
    range: Optional[Tuple[float, float]] = ...,
    starts: int = ...,
    threads: Optional[int] = ...,
    iterations: int = ...,
    converged: bool = ...,
) -> List[Dict[str, object]]: ...
@overload
def compare(
    energies: Sequence[_Curve],
    yields: None = ...,
    *,
    solid: Optional[str] = ...,
    range: Optional[Tuple[float, float]] = ...,
    starts: int = ...,
    threads: Optional[int] = ...,
    iterations: int = ...,
    converged: bool = ...,
) -> List[Union[List[Dict[str, object]], Dict[str, object]]]: ...

def sweep(
    Ep0: float = ...,
    EpN: float = ...,
    N: int = ...,
    Eo: float = ...,
    Ef: float = ...,
    W: float = ...,
    phase: float = ...,
    iterations: int = ...,
    threads: Optional[int] = ...,
    method: Literal["specified", "converged"] = ...,
) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.floating]]: ...
def coefficient(
    energies: _Real,
    *,
    Eo: _Real = ...,
    Ef: _Real = ...,
    W: _Real = ...,
    phase: _Real = ...,
    iterations: _Int = ...,
    threads: Optional[int] = ...,
    method: Literal["specified", "converged"] = ...,
) -> Union[npt.NDArray[np.floating], np.floating]: ...
@dataclass(frozen=True)
class ConvergedValues:
    value: Union[npt.NDArray[np.float64], np.float64]
    error: Union[npt.NDArray[np.float64], np.float64]
    status: Union[npt.NDArray[np.str_], np.str_]

def converged(
    energies: _Real,
    *,
    Eo: _Real = ...,
    Ef: _Real = ...,
    W: _Real = ...,
    phase: _Real = ...,
    iterations: _Int = ...,
    threads: Optional[int] = ...,
) -> ConvergedValues: ...
def report(
    kind: Literal["file", "screen"] = ...,
    material: str = ...,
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
) -> bytes: ...
@overload
def read_curve(
    path: _Path, column: Optional[int] = ..., angle: Optional[int] = ..., sigma_column: None = ...
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
@overload
def read_curve(
    path: _Path, column: Optional[int] = ..., angle: Optional[int] = ..., *, sigma_column: int
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
@overload
def read_curve(
    path: _Path, column: Optional[int], angle: Optional[int], sigma_column: int
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...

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
