# The compiled part: zelvor's Python functions call these with every argument
# given, and they check each by name.
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
defaults: Dict[str, Union[float, int]]
converged_status_names: Tuple[str, ...]
max_starts: int
bounds_help: str

class ZelvorWarning(UserWarning): ...
class AccuracyWarning(ZelvorWarning): ...
class FitWarning(ZelvorWarning): ...

def sweep(
    Ep0: float, EpN: float, N: int, Eo: float, Ef: float, W: float, phase: float, iterations: int,
    threads: Optional[int], method: str,
) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.floating[Any]]]: ...
def coefficient(
    energies: npt.ArrayLike, Eo: npt.ArrayLike, Ef: npt.ArrayLike, W: npt.ArrayLike, phase: npt.ArrayLike,
    iterations: npt.ArrayLike, threads: Optional[int], method: str,
) -> Any: ...
def converged(
    energies: npt.ArrayLike, Eo: npt.ArrayLike, Ef: npt.ArrayLike, W: npt.ArrayLike, phase: npt.ArrayLike,
    iterations: npt.ArrayLike, threads: Optional[int],
) -> Tuple[Any, Any, npt.NDArray[np.uint8]]: ...
def report(
    kind: str, material: str, Ep0: float, EpN: float, N: int, Eo: float, Ef: float, W: float, phase: float,
    iterations: int, threads: Optional[int],
) -> bytes: ...
def read_curve(
    path: bytes, filename: object, column: Optional[int], angle: Optional[int], sigma_column: Optional[int]
) -> Tuple[npt.NDArray[np.float64], ...]: ...
def characteristics(energies: npt.ArrayLike, values: npt.ArrayLike) -> Optional[Dict[str, Any]]: ...
def model_characteristics(
    range: Optional[Tuple[Optional[float], Optional[float]]], Ep0: float, EpN: float, N: int, Eo: float, Ef: float,
    W: float, phase: float, iterations: int, threads: Optional[int],
) -> Optional[Dict[str, Any]]: ...
def fit(
    energies: npt.ArrayLike, yields: npt.ArrayLike, free: str, bounds: Optional[Dict[str, Tuple[float, float]]],
    backscatter: bool, starts: int, range: Optional[Tuple[Optional[float], Optional[float]]],
    sigma: Optional[npt.ArrayLike], method: str, Ep0: float, EpN: float, N: int, Eo: float, Ef: float, W: float,
    phase: float, iterations: int, material: str, threads: Optional[int],
) -> Dict[str, Any]: ...
def model_yield(
    model: str, energies: npt.ArrayLike, backscatter: Optional[str], parameters: Optional[Dict[str, float]],
    threads: Optional[int],
) -> npt.NDArray[np.float64]: ...
def fit_model(
    energies: npt.ArrayLike, yields: npt.ArrayLike, model: str, backscatter: Optional[str], solid: Optional[str],
    free: Any, bounds: Optional[Dict[str, Tuple[float, float]]], values: Optional[Dict[str, float]],
    range: Optional[Tuple[Optional[float], Optional[float]]], starts: int, sigma: Optional[npt.ArrayLike],
    threads: Optional[int],
) -> Dict[str, Any]: ...
def compare(
    energies: npt.ArrayLike, yields: npt.ArrayLike, solid: Optional[str],
    range: Optional[Tuple[Optional[float], Optional[float]]], starts: int, sigma: Optional[npt.ArrayLike],
    threads: Optional[int], iterations: int, converged: bool,
) -> List[Dict[str, Any]]: ...
def fit_model_many(
    curves: List[Any], model: str, backscatter: Optional[str], solid: Optional[str], free: Any,
    bounds: Optional[Dict[str, Tuple[float, float]]], values: Optional[Dict[str, float]],
    range: Optional[Tuple[Optional[float], Optional[float]]], starts: int, threads: Optional[int],
) -> List[Dict[str, Any]]: ...
def compare_many(
    curves: List[Any], solid: Optional[str], range: Optional[Tuple[Optional[float], Optional[float]]], starts: int,
    threads: Optional[int], iterations: int, converged: bool,
) -> List[Union[List[Dict[str, Any]], Dict[str, Any]]]: ...
def export(
    model: str, path: bytes, filename: object, format: str, energies: Optional[Tuple[float, float, float]],
    parameters: Optional[Dict[str, float]], backscatter: Optional[str], temperature: Optional[float],
    threads: Optional[int],
) -> None: ...
