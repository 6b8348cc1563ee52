# Type hints of the public API of zembrol.
import os
from typing import Any, Callable, Iterable, Literal, Sequence

import numpy as np
import numpy.typing as npt

__version__: str

LowPassMode = Literal["none", "lowpass", "noise"]
Degree = Literal["small", "medium", "large"]
KalmanMode = Literal["recursive", "window"]
Progress = Callable[[float], object] | bool | None
FloatArray = npt.NDArray[np.float64]
LowPassField = Literal["input", "output", "input_spectrum", "output_spectrum", "histogram", "harmonics", "peaks"]
KalmanField = Literal["posteriori", "priori"]

NanPolicy = Literal["propagate", "raise", "interpolate"]
Detrend = Literal["mean", "linear"]

class ClippingWarning(UserWarning): ...

class Peak:
    period: float
    period_time: float
    frequency: float
    refined_period: float
    amplitude: float
    power_share: float
    threshold_ratio: float
    false_alarm: float
    longer_than_record: bool
    sidelobe_of: int | None
    @property
    def artefact(self) -> bool: ...

class Peaks(tuple[Peak, ...]): ...

class LowPassResult:
    input: FloatArray
    output: FloatArray
    input_spectrum: FloatArray
    output_spectrum: FloatArray
    histogram: npt.NDArray[np.int32]
    harmonics: FloatArray
    noise_threshold: float
    spectrum_count: int
    sample_count: int
    settings: dict[str, Any]
    fs: float
    clipped: npt.NDArray[np.bool_] | None
    clipped_count: int
    nan_policy: NanPolicy
    detrend: Detrend
    trend: tuple[float, float] | None
    index: Any
    @property
    def peaks(self) -> Peaks: ...
    @property
    def frequencies(self) -> FloatArray: ...
    @property
    def missing(self) -> npt.NDArray[np.bool_]: ...
    def to_pandas(self) -> Any: ...
    @property
    def fields(self) -> tuple[LowPassField, ...]: ...
    def __init__(
        self,
        input: npt.ArrayLike,
        output: npt.ArrayLike,
        input_spectrum: npt.ArrayLike,
        output_spectrum: npt.ArrayLike,
        histogram: npt.ArrayLike,
        harmonics: npt.ArrayLike,
        noise_threshold: float,
        spectrum_count: int,
        sample_count: int,
        settings: dict[str, Any] | None = ...,
    ) -> None: ...
    def plot(self, ax: Any = ..., *, x: npt.ArrayLike | None = ...) -> list[Any]: ...

class KalmanResult:
    posteriori: FloatArray
    priori: FloatArray
    ready: npt.NDArray[np.bool_]
    settings: dict[str, Any]
    dt: float
    forecast: FloatArray | None
    forecast_lower: FloatArray | None
    forecast_upper: FloatArray | None
    level: float | None
    index: Any
    @property
    def fields(self) -> tuple[KalmanField, ...]: ...
    def __init__(
        self,
        posteriori: npt.ArrayLike,
        priori: npt.ArrayLike,
        settings: dict[str, Any] | None = ...,
        ready: npt.ArrayLike | None = ...,
        missing: npt.ArrayLike | None = ...,
    ) -> None: ...
    @property
    def missing(self) -> npt.NDArray[np.bool_]: ...
    def to_pandas(self) -> Any: ...
    def __len__(self) -> int: ...
    def plot(
        self, ax: Any = ..., *, x: npt.ArrayLike | None = ..., predicted: npt.ArrayLike | None = ...
    ) -> list[Any]: ...

def lowpass(
    x: Sequence[float] | npt.ArrayLike,
    *,
    mode: LowPassMode = ...,
    bandwidth: float | None = ...,
    resolution: int = ...,
    overshoot: bool = ...,
    suppression: Degree = ...,
    noise_degree: Degree = ...,
    fs: float | None = ...,
    cutoff: float | None = ...,
    nan_policy: NanPolicy = ...,
    detrend: Detrend = ...,
    axis: int = ...,
    progress: Progress = ...,
    fields: Sequence[LowPassField] | LowPassField | None = ...,
) -> LowPassResult | list[LowPassResult] | dict[Any, LowPassResult]: ...
def lowpass_many(
    series: Iterable[npt.ArrayLike],
    *,
    workers: int | None = ...,
    mode: LowPassMode = ...,
    bandwidth: float = ...,
    resolution: int = ...,
    overshoot: bool = ...,
    suppression: Degree = ...,
    noise_degree: Degree = ...,
    progress: Progress = ...,
    fields: Sequence[LowPassField] | LowPassField | None = ...,
) -> list[LowPassResult]: ...

class LowPassFilter:
    mode: LowPassMode
    bandwidth: float
    resolution: int
    overshoot: bool
    suppression: Degree
    noise_degree: Degree
    fs: float | None
    nan_policy: NanPolicy
    detrend: Detrend
    def __init__(
        self,
        *,
        mode: LowPassMode = ...,
        bandwidth: float | None = ...,
        resolution: int = ...,
        overshoot: bool = ...,
        suppression: Degree = ...,
        noise_degree: Degree = ...,
        fs: float | None = ...,
        cutoff: float | None = ...,
        nan_policy: NanPolicy = ...,
        detrend: Detrend = ...,
    ) -> None: ...
    @property
    def settings(self) -> dict[str, Any]: ...
    def run(
        self, x: npt.ArrayLike, *, axis: int = ..., progress: Progress = ...
    ) -> LowPassResult | list[LowPassResult] | dict[Any, LowPassResult]: ...
    @classmethod
    def from_form(cls, path: str | os.PathLike[str], component: str | None = ...) -> LowPassFilter: ...

MissingPolicy = Literal["propagate", "predict", "raise"]

def kalman(
    x: npt.ArrayLike,
    *,
    order: int = ...,
    mode: KalmanMode = ...,
    teach: int = ...,
    missing: MissingPolicy = ...,
    dt: float | None = ...,
    forecast: int = ...,
    level: float | None = ...,
    fields: Sequence[KalmanField] | KalmanField | None = ...,
) -> KalmanResult: ...
def kalman_many(
    series: Iterable[npt.ArrayLike],
    *,
    workers: int | None = ...,
    order: int = ...,
    mode: KalmanMode = ...,
    teach: int = ...,
    missing: MissingPolicy = ...,
    dt: float = ...,
    progress: Progress = ...,
    fields: Sequence[KalmanField] | KalmanField | None = ...,
) -> list[KalmanResult]: ...

class KalmanFilter:
    order: int
    mode: KalmanMode
    teach: int
    def __init__(
        self,
        order: int = ...,
        mode: KalmanMode = ...,
        teach: int = ...,
        *,
        missing: MissingPolicy = ...,
        dt: float = ...,
        horizon: int = ...,
    ) -> None: ...
    @property
    def settings(self) -> dict[str, Any]: ...
    @property
    def missing(self) -> MissingPolicy: ...
    @property
    def dt(self) -> float: ...
    @property
    def horizon(self) -> int: ...
    def update(self, sample: float) -> tuple[FloatArray, FloatArray]: ...
    def filter(self, x: npt.ArrayLike) -> KalmanResult: ...
    def predict(self, steps: int) -> FloatArray: ...
    def forecast(
        self, steps: int, level: float | None = ...
    ) -> FloatArray | tuple[FloatArray, FloatArray, FloatArray]: ...
    def reset(self) -> None: ...
    @classmethod
    def from_form(cls, path: str | os.PathLike[str], component: str | None = ...) -> KalmanFilter: ...
