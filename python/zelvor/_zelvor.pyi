# The compiled part: zelvor's Python functions call these with every argument
# given, and they check each by name.
from typing import Dict, Optional, Tuple, Union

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
