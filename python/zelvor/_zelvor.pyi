# The compiled part: zelvor's Python functions call these with every argument
# given, and they check each by name.
from typing import Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
defaults: Dict[str, Union[float, int]]
converged_status_names: Tuple[str, ...]

class AccuracyWarning(UserWarning): ...

def sweep(
    Ep0: float, EpN: float, N: int, Eo: float, Ef: float, W: float, phase: float, iterations: int,
    threads: Optional[int], method: str,
) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.floating]]: ...
def coefficient(
    energies: npt.ArrayLike, Eo: npt.ArrayLike, Ef: npt.ArrayLike, W: npt.ArrayLike, phase: npt.ArrayLike,
    iterations: npt.ArrayLike, threads: Optional[int], method: str,
) -> Union[npt.NDArray[np.floating], np.floating]: ...
def converged(
    energies: npt.ArrayLike, Eo: npt.ArrayLike, Ef: npt.ArrayLike, W: npt.ArrayLike, phase: npt.ArrayLike,
    iterations: npt.ArrayLike, threads: Optional[int],
) -> Tuple[Union[npt.NDArray[np.float64], np.float64], Union[npt.NDArray[np.float64], np.float64], npt.NDArray[np.uint8]]: ...
def report(
    kind: str, material: str, Ep0: float, EpN: float, N: int, Eo: float, Ef: float, W: float, phase: float,
    iterations: int, threads: Optional[int],
) -> bytes: ...
def read_curve(
    path: bytes, filename: object, column: Optional[int], angle: Optional[int], sigma_column: Optional[int]
) -> Tuple[npt.NDArray[np.float64], ...]: ...
def characteristics(energies: npt.ArrayLike, values: npt.ArrayLike) -> Optional[Dict[str, object]]: ...
def model_characteristics(
    range: Optional[Tuple[float, float]], Ep0: float, EpN: float, N: int, Eo: float, Ef: float, W: float,
    phase: float, iterations: int, threads: Optional[int],
) -> Optional[Dict[str, object]]: ...
def fit(
    energies: npt.ArrayLike,
    yields: npt.ArrayLike,
    *,
    free: str = "W,Ef,phase,Eo",
    bounds: Optional[Dict[str, Tuple[float, float]]] = None,
    backscatter: bool = False,
    starts: int = 16,
    range: Optional[Tuple[float, float]] = None,
    sigma: Optional[npt.ArrayLike] = None,
    method: Literal["specified", "converged"] = "specified",
    Ep0: float = 100.0,
    EpN: float = 2000.0,
    N: int = 20,
    Eo: float = 100.0,
    Ef: float = 7.04,
    W: float = 12.04,
    phase: float = 12.0,
    iterations: int = 100,
    material: str = "",
    threads: Optional[int] = None,
) -> Dict[str, object]: ...
def model_yield(
    model: str,
    energies: npt.ArrayLike,
    *,
    backscatter: Optional[str] = ...,
    parameters: Optional[Dict[str, float]] = ...,
) -> npt.NDArray[np.float64]: ...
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
def fit_model_many(
    curves: Sequence[Tuple[npt.ArrayLike, npt.ArrayLike]],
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
def compare_many(
    curves: Sequence[Tuple[npt.ArrayLike, npt.ArrayLike]],
    *,
    solid: Optional[str] = ...,
    range: Optional[Tuple[float, float]] = ...,
    starts: int = ...,
    threads: Optional[int] = ...,
    iterations: int = ...,
    converged: bool = ...,
) -> List[Union[List[Dict[str, object]], Dict[str, object]]]: ...
def export(
    model: str,
    path: str,
    *,
    format: str,
    energies: Optional[Tuple[float, float, float]] = ...,
    parameters: Optional[Dict[str, float]] = ...,
    backscatter: Optional[str] = ...,
    temperature: Optional[float] = ...,
) -> None: ...
