from typing import Dict, List, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

def sweep(
    Ep0: float = 100.0,
    EpN: float = 2000.0,
    N: int = 20,
    Eo: float = 100.0,
    Ef: float = 7.04,
    W: float = 12.04,
    phase: float = 12.0,
    iterations: int = 100,
    threads: Optional[int] = None,
    method: Literal["specified", "converged"] = "specified",
) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.floating]]: ...
def coefficient(
    energies: npt.ArrayLike,
    *,
    Eo: float = 100.0,
    Ef: float = 7.04,
    W: float = 12.04,
    phase: float = 12.0,
    iterations: int = 100,
    threads: Optional[int] = None,
    method: Literal["specified", "converged"] = "specified",
) -> npt.NDArray[np.floating]: ...
def report(
    kind: Literal["file", "screen"] = "file",
    material: str = "",
    *,
    Ep0: float = 100.0,
    EpN: float = 2000.0,
    N: int = 20,
    Eo: float = 100.0,
    Ef: float = 7.04,
    W: float = 12.04,
    phase: float = 12.0,
    iterations: int = 100,
    threads: Optional[int] = None,
) -> bytes: ...
def read_curve(
    path: str,
    column: Optional[int] = None,
    angle: Optional[int] = None,
    sigma_column: Optional[int] = None,
) -> Union[
    Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]],
    Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]],
]: ...
def characteristics(energies: npt.ArrayLike, values: npt.ArrayLike) -> Optional[Dict[str, object]]: ...
def model_characteristics(
    range: Optional[Tuple[float, float]] = None,
    *,
    Ep0: float = 100.0,
    EpN: float = 2000.0,
    N: int = 20,
    Eo: float = 100.0,
    Ef: float = 7.04,
    W: float = 12.04,
    phase: float = 12.0,
    iterations: int = 100,
    threads: Optional[int] = None,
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
) -> List[Dict[str, object]]: ...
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
