// The compiled part of the Python module `zembrol`: it converts arrays and settings, runs the
// whole-array C++ API with the GIL released, and turns Ctrl-C and errors raised by a progress
// callable into a cancelled run and a Python exception. The names, checks and documentation that a
// Python user sees live in the pure-Python package around it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/KalmanSettings.hpp"
#include "kalman/KalmanTracking.hpp"
#include "platform/Application.hpp"
#include "platform/Batch.hpp"
#include "platform/ClassRegistry.hpp"
#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "platform/InputRange.hpp"
#include "platform/Parallel.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "spectral/LowPassSettings.hpp"
#include "spectral/Threads.hpp"

namespace py = pybind11;

namespace zembrol::python {
namespace {

using Clock = std::chrono::steady_clock;
using kalman::TKalmanFiltering;
using spectral::TLowPassFilter;
using Samples = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Signals are looked at no more often than this: taking the GIL at every yield of a small run
// would cost more than the run, and Ctrl-C only has to land within a tenth of a second.
constexpr auto kSignalInterval = std::chrono::milliseconds(10);
// Kalman samples between two looks at the signals.
constexpr std::size_t kKalmanChunk = std::size_t{1} << 16;
// The filter kept per thread for zembrol.lowpass keeps its arrays up to this many bins; a larger
// run gives its memory back when it ends.
constexpr int kKeptSpectrum = 1 << 20;
// The arrays a result is to hold, one bit each in the order of the result's tuple (fields=): those
// of a low-pass result (input, output, input spectrum, output spectrum, histogram, harmonics) or of a
// Kalman result (posteriori, priori). An array not asked for is not copied out of the component,
// and is None in the tuple.
using Fields = unsigned;
constexpr Fields kAllFields = ~Fields{0};
constexpr bool Has(Fields fields, unsigned k) {
    return ((fields >> k) & 1U) != 0;
}
// Doubles of a series or of result arrays copied by one task at least: smaller copies stay on the
// calling thread.
constexpr std::size_t kCopyGrain = std::size_t{1} << 15;

unsigned long gMainThread = 0;  // only the main thread sees Python's signal handlers run

bool OnMainThread() {
    return PyThread_get_thread_ident() == gMainThread;
}

//==== settings ====================================================================

struct LowPassSettings {
    int mode;
    double bandwidth;
    int resolution;
    bool overshoot;
    int suppression;
    int noiseDegree;
};

void Apply(const LowPassSettings& s, TLowPassFilter& f) {
    f.SetMode(static_cast<spectral::TMode>(s.mode));
    f.SetBandWidth(s.bandwidth);
    f.SetFrequencyResolution(s.resolution);
    f.SetOvershoot(s.overshoot);
    f.SetSuppressionDegree(static_cast<spectral::TEnumDegree>(s.suppression));
    f.SetSubstractionNoiseDegree(static_cast<spectral::TEnumDegree>(s.noiseDegree));
}

py::dict SettingsOf(const TLowPassFilter& f) {
    py::dict d;
    d["mode"] = static_cast<int>(f.Mode());
    d["bandwidth"] = f.BandWidth();
    d["resolution"] = f.FrequencyResolution();
    d["overshoot"] = f.Overshoot();
    d["suppression"] = static_cast<int>(f.SuppressionDegree());
    d["noise_degree"] = static_cast<int>(f.SubstractionNoiseDegree());
    return d;
}

py::dict SettingsOf(const TKalmanFiltering& f) {
    py::dict d;
    d["order"] = f.FilterExponent();
    d["mode"] = static_cast<int>(f.Mode());
    d["teach"] = f.SizeTeachingSequence();
    return d;
}

// Refused before any work, as the command line does: the results would overflow the range of a
// double (platform/InputRange.hpp).
void CheckMagnitude(std::span<const double> x, const std::string& what) {
    if (const std::size_t at = platform::FirstTooLargeSample(x); at < x.size())
        throw py::value_error(what + "[" + std::to_string(at) + "]: " + platform::TooLargeValueText(x[at]));
}

// Refused as the command line refuses it: a run whose estimates overflow the range of a double
// although its samples are finite.
void CheckEstimates(std::span<const double> x, const double* post, const double* prio, std::size_t width,
                    const std::string& what) {
    if (const std::size_t at = platform::FirstOverflowedRow(x, post, prio, width); at < x.size())
        throw std::invalid_argument(what + "[" + std::to_string(at) +
                                    "]: " + platform::OverflowedText(x[at]));
}

// Refused before any work, as the command line does: the component would throw once sized.
void CheckSpectrum(std::size_t samples, int resolution, const std::string& what) {
    if (const std::int64_t bins =
            spectral::TLowPassSettings::TooLarge(static_cast<std::int64_t>(samples), resolution))
        throw py::value_error(what + ": " + std::to_string(samples) + " samples at resolution " +
                              std::to_string(resolution) + " need " + std::to_string(bins) +
                              " spectrum bins; at most 2**30 are supported (lower resolution)");
}

//==== the yield of a run ==========================================================

// What a run on one thread does at the component's yield and progress reports: cancel when asked
// to, look for Ctrl-C (main thread only), call the progress callable. Python errors are kept and
// raised once the run has returned.
class TRunControl {
public:
    // `progress` is borrowed (the caller holds it for the run) or empty: no reference is counted
    // without the GIL.
    TRunControl(TLowPassFilter* filter, const std::atomic<bool>* cancel, bool checkSignals,
                py::handle progress)
        : FFilter(filter), FCancel(cancel), FCheckSignals(checkSignals), FProgress(progress) {}
    TRunControl(const TRunControl&) = delete;
    TRunControl& operator=(const TRunControl&) = delete;

    bool HasProgress() const { return FProgress && !FProgress.is_none(); }
    /// Whether a yield or report caught an error, which cancels the run.
    bool Failed() const { return FFailed; }

    void Yield() {
        if (FFailed) return;
        if (FCancel != nullptr && FCancel->load(std::memory_order_relaxed)) {
            FFilter->BreakExecute();
            return;
        }
        if (!FCheckSignals) return;
        const Clock::time_point now = Clock::now();
        if (now < FNextCheck) return;
        FNextCheck = now + kSignalInterval;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) Fail(py::error_already_set());
    }

    /// Whether the run is to stop: the yield's tests, between yields too.
    bool CancelRequested() {
        Yield();
        return FFailed || (FCancel != nullptr && FCancel->load(std::memory_order_relaxed));
    }

    void Report(double percent) {
        if (FFailed) return;
        py::gil_scoped_acquire gil;
        try {
            FProgress(percent);
        } catch (py::error_already_set& e) {
            Fail(std::move(e));
        }
    }

    /// With the GIL held, after the run: raises what a yield or report caught.
    void RaiseIfFailed() {
        if (FError) throw std::move(*FError);
    }

private:
    void Fail(py::error_already_set error) {
        FError.emplace(std::move(error));
        FFailed = true;
        FFilter->BreakExecute();
    }

    TLowPassFilter* FFilter;
    const std::atomic<bool>* FCancel;
    bool FCheckSignals;
    py::handle FProgress;
    bool FFailed = false;
    Clock::time_point FNextCheck{};
    std::optional<py::error_already_set> FError;
};

thread_local TRunControl* tRun = nullptr;

// The run of this thread for the process-wide yield hook, for the lifetime of the scope.
class TRunScope {
public:
    explicit TRunScope(TRunControl& control, TLowPassFilter& filter) : FPrevious(tRun), FFilter(filter) {
        tRun = &control;
        if (control.HasProgress())
            filter.SetOnStepExecute(
                [&control](platform::TObject*, double percent) { control.Report(percent); });
    }
    ~TRunScope() {
        tRun = FPrevious;
        FFilter.SetOnStepExecute({});
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TRunControl* FPrevious;
    TLowPassFilter& FFilter;
};

// Installed once, when the module is imported: setting a hook while other threads run would race
// with their yields, so each run finds its own control through a thread-local pointer instead.
void InstallYieldHook() {
    auto previous = std::make_shared<platform::TApplication::MessageHook>();
    *previous = platform::Application().SetProcessMessagesHook([previous] {
        if (tRun != nullptr) tRun->Yield();
        if (*previous) (*previous)();
    });
    // Between the yields too, every few milliseconds of a stage's work: Ctrl-C and a cancel reach
    // a long stage at once, whatever the size of the run.
    auto previousCancel = std::make_shared<platform::TApplication::CancelHook>();
    *previousCancel = platform::Application().SetCancelHook([previousCancel] {
        if (tRun != nullptr && tRun->CancelRequested()) return true;
        return *previousCancel && (*previousCancel)();
    });
}

//==== low-pass runs ===============================================================

template <typename T>
py::array_t<T> ArrayOf(std::span<const T> view) {
    return py::array_t<T>(static_cast<py::ssize_t>(view.size()), view.data());
}

// A spectrum moved out of the filter, owned by the numpy array that shows it: no copy. One left in
// a longer array by a longer run is copied instead, so that a result holds its own elements alone.
py::array_t<double> HandOver(spectral::TDigits array) {
    if (array.capacity() != array.size()) return ArrayOf(std::span<const double>(array));
    auto* owned = new spectral::TDigits(std::move(array));
    const py::capsule owner(owned, [](void* p) { delete static_cast<spectral::TDigits*>(p); });
    return py::array_t<double>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// The long series of a result are copied out on the component's pool: on one thread the copy took
// a few percent of a run that all cores had shared.
void CopyInParallel(std::span<const double> from, double* to) {
    platform::ParallelFor(from.size(), kCopyGrain, [&](std::size_t begin, std::size_t end) {
        std::memcpy(to + begin, from.data() + begin, (end - begin) * sizeof(double));
    });
}

/// A TLowPassFilter kept between runs (its working arrays and twiddles are reused), one run at a
/// time. Every result's arrays are new: the spectra are handed over, the series copied into arrays
/// of their own; nothing of a result is touched again by a later run.
class TLowPassEngine {
public:
    py::tuple Run(const Samples& x, const LowPassSettings& s, py::handle progress, int keepUpTo,
                  Fields fields = kAllFields) {
        std::unique_lock lock(FBusy, std::try_to_lock);
        if (!lock.owns_lock())
            throw std::runtime_error(
                "this LowPassFilter is already running (in another thread or a progress callable)");
        CheckSpectrum(static_cast<std::size_t>(x.size()), s.resolution, "x");
        CheckMagnitude(std::span<const double>(x.data(), static_cast<std::size_t>(x.size())), "x");
        if (!FFilter) FFilter = std::make_unique<TLowPassFilter>(nullptr);
        TLowPassFilter& f = *FFilter;
        // A run above `keepUpTo` bins gives its memory back on every way out: done, cancelled, failed.
        struct TGiveBack {
            std::unique_ptr<TLowPassFilter>& filter;
            int keepUpTo;
            ~TGiveBack() {
                if (filter && filter->SpectrumCount() > keepUpTo) filter.reset();
            }
        } giveBack{FFilter, keepUpTo};
        Apply(s, f);
        TRunControl control(&f, nullptr, OnMainThread(), progress);
        // The series' arrays are made before the run, so that the copy follows it on the pool
        // still awake.
        const auto samples = static_cast<std::size_t>(x.size());
        std::array<py::object, 2> series;
        std::array<double*, 2> into{};
        for (unsigned k = 0; k < 2; ++k) {
            if (!Has(fields, k)) continue;
            py::array_t<double> a(static_cast<py::ssize_t>(samples));
            into[k] = a.mutable_data();
            series[k] = std::move(a);
        }
        {
            py::gil_scoped_release release;
            TRunScope scope(control, f);
            f.ClearResults();
            f.AddInputData(std::span<const double>(x.data(), samples));
            f.Execute();
            if (!control.Failed()) {
                if (f.InputData().size() != samples || f.OutputData().size() != samples)
                    throw std::logic_error("TLowPassFilter: a run's series are not as long as its input");
                const std::span<const double> views[] = {f.InputData(), f.OutputData()};
                for (unsigned k = 0; k < 2; ++k)
                    if (into[k] != nullptr) CopyInParallel(views[k], into[k]);
            }
        }
        control.RaiseIfFailed();
        // The spectra are two thirds of the result's memory at the default resolution.
        const auto orNone = [](py::object o) { return o ? o : py::none(); };
        return py::make_tuple(orNone(series[0]), orNone(series[1]),
                              orNone(Has(fields, 2) ? HandOver(f.TakeInputSpectrum()) : py::object()),
                              orNone(Has(fields, 3) ? HandOver(f.TakeOutputSpectrum()) : py::object()),
                              orNone(Has(fields, 4) ? ArrayOf(f.Histogram()) : py::object()),
                              orNone(Has(fields, 5) ? ArrayOf(f.HostHarmonics()) : py::object()),
                              f.NoiseThreshold(), f.SpectrumCount(), f.SampleCount());
    }

private:
    std::mutex FBusy;
    std::unique_ptr<TLowPassFilter> FFilter;
};

//==== batches =====================================================================

// Memory that could not be had, with the size asked for: Python's MemoryError shows what() (a
// plain std::bad_alloc says only "std::bad_alloc").
class TNoMemory : public std::bad_alloc {
public:
    explicit TNoMemory(std::size_t count, std::size_t itemBytes)
        : FWhat("out of memory: a result array of " + std::to_string(count) + " values (" +
                std::to_string(count * itemBytes) + " bytes) could not be had") {}
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    std::string FWhat;
};

// One array of a batch's result, written on the worker that ran the series, so that nothing but
// wrapping it is left for the thread that holds the GIL: into memory of its own, which the numpy
// array then owns. Each array has memory of its own, so that a result array kept on its own keeps
// nothing else alive, and no later call ever writes it.
template <typename T>
class TResultArray {
public:
    /// Before the run, on the calling thread: memory for `count` elements, taken from that thread's
    /// arena (see KalmanMany).
    void Reserve(std::size_t count) {
        Allocate(count);
        FReserved = count;
    }

    /// On the worker: room for the `count` elements of the array.
    T* Room(std::size_t count) {
        FCount = count;
        if (!FMemory || FReserved != count) Allocate(count);
        return static_cast<T*>(FMemory.get());
    }

    void Copy(std::span<const T> view) {
        T* const to = Room(view.size());
        if (!view.empty()) std::memcpy(to, view.data(), view.size_bytes());
    }

    std::size_t Count() const { return FCount; }

    /// With the GIL held, once written: the array, of `shape` (Count() elements).
    py::object Take(const std::vector<py::ssize_t>& shape) {
        void* memory = FMemory.get();
        const py::capsule owner(memory, [](void* p) { std::free(p); });
        static_cast<void>(FMemory.release());  // the array takes the memory over: freed when numpy drops it
        return py::array_t<T>(shape, static_cast<const T*>(memory), owner);
    }

private:
    struct TFree {
        void operator()(void* memory) const { std::free(memory); }
    };

    void Allocate(std::size_t count) {
        FMemory.reset(std::malloc(std::max<std::size_t>(count * sizeof(T), 1)));
        if (!FMemory) throw TNoMemory(count, sizeof(T));
        FReserved = 0;
    }

    std::unique_ptr<void, TFree> FMemory;
    std::size_t FReserved = 0;  // what Reserve made room for
    std::size_t FCount = 0;
};

// Results made on the GIL's thread between two looks at the signals, at most: a batch of tiny
// series on many workers could otherwise keep it busy for long.
constexpr std::size_t kResultsPerLook = 256;

// What every batch does around its series, which platform::TBatch runs on threads of the batch's
// own with the GIL released: the calling thread, holding the GIL except while it waits, turns the
// finished series into results (`make(i)`) in their order, looks for Ctrl-C and reports the
// percent of series done. Raises what stopped the batch (Ctrl-C, an error of the progress
// callable, of a worker or of a result) once every worker has stopped.
py::list RunBatch(platform::TBatch& batch, const std::function<void()>& work, const py::object& progress,
                  const std::function<py::object(std::size_t)>& make) {
    const std::size_t n = batch.Count();
    // A progress callable hears of every series done; without one the GIL's thread is woken only
    // by the last series, and looks for finished ones at its signal interval meanwhile.
    batch.SetWakeEach(!progress.is_none());
    py::list results(n);
    {
        py::gil_scoped_release release;
        batch.Start(work);
    }
    std::optional<py::error_already_set> pythonError;
    const bool checkSignals = OnMainThread();
    std::size_t built = 0, reported = SIZE_MAX;
    try {
        while (built < n && !batch.Stopped()) {
            const std::size_t last = std::min(n, built + kResultsPerLook);
            for (; built < last && batch.Ready(built); ++built) results[built] = make(built);
            if (checkSignals && PyErr_CheckSignals() != 0) throw py::error_already_set();
            const std::size_t finished = batch.DoneCount();
            if (!progress.is_none() && finished != reported && finished < n) {
                reported = finished;
                progress(100.0 * static_cast<double>(finished) / static_cast<double>(n));
            }
            if (built < n) {
                py::gil_scoped_release release;
                batch.WaitReady(built, kSignalInterval);
            }
        }
    } catch (py::error_already_set& e) {
        pythonError.emplace(std::move(e));
    } catch (...) {
        batch.Fail(std::current_exception());
    }
    batch.Stop();  // no-op when every series is done
    {
        py::gil_scoped_release release;
        batch.Join();
    }
    if (pythonError) throw std::move(*pythonError);
    batch.Rethrow();
    if (!progress.is_none()) progress(100.0);
    return results;
}

// The results of one series of a low-pass batch, copied out of the worker's filter: one copy per
// array.
class TBatchResult {
public:
    static constexpr std::size_t kLong = 4;  // the two series and the two spectra

    void Take(const TLowPassFilter& f, Fields fields) {
        FFields = fields;
        const std::span<const double> views[kLong] = {f.InputData(), f.OutputData(), f.InputSpectrum(),
                                                      f.OutputSpectrum()};
        for (unsigned k = 0; k < kLong; ++k)
            if (Has(fields, k)) FLong[k].Copy(views[k]);
        if (Has(fields, 4)) FHistogram.Copy(f.Histogram());
        if (Has(fields, 5)) FHarmonics.Copy(f.HostHarmonics());
        FNoiseThreshold = f.NoiseThreshold();
        FSpectrumCount = f.SpectrumCount();
        FSampleCount = f.SampleCount();
    }

    /// With the GIL held: the fields of the result, as in the tuple of a LowPassEngine run.
    py::tuple Arrays() {
        return py::make_tuple(Vector(FLong[0], 0), Vector(FLong[1], 1), Vector(FLong[2], 2),
                              Vector(FLong[3], 3), Vector(FHistogram, 4), Vector(FHarmonics, 5),
                              FNoiseThreshold, FSpectrumCount, FSampleCount);
    }

private:
    template <typename T>
    py::object Vector(TResultArray<T>& array, unsigned k) {
        if (!Has(FFields, k)) return py::none();
        return array.Take({static_cast<py::ssize_t>(array.Count())});
    }

    Fields FFields = kAllFields;

    TResultArray<double> FLong[kLong];
    TResultArray<std::int32_t> FHistogram;
    TResultArray<double> FHarmonics;
    double FNoiseThreshold = 0;
    int FSpectrumCount = 0, FSampleCount = 0;
};

// The series of a batch. The package hands them over as its checks left them, float64 and
// C-contiguous, and those are taken as they are: converting each as an argument took about a
// quarter of a microsecond, as much as 15 workers spend on a quarter of a series of 1,000 samples.
std::vector<Samples> BatchSeries(const py::list& items) {
    std::vector<Samples> series;
    series.reserve(items.size());
    for (const py::handle item : items)
        series.push_back(Samples::check_(item) ? py::reinterpret_borrow<Samples>(item)
                                               : item.cast<Samples>());
    return series;
}

py::list LowpassMany(const py::list& items, const LowPassSettings& s, int workers, py::object progress,
                     py::object make, Fields fields) {
    const std::vector<Samples> series = BatchSeries(items);
    const std::size_t n = series.size();
    std::vector<std::span<const double>> inputs;
    inputs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        CheckSpectrum(static_cast<std::size_t>(series[i].size()), s.resolution,
                      "series[" + std::to_string(i) + "]");
        inputs.emplace_back(series[i].data(), static_cast<std::size_t>(series[i].size()));
        CheckMagnitude(inputs.back(), "series[" + std::to_string(i) + "]");
    }
    const std::unique_ptr<TBatchResult[]> outputs(new TBatchResult[n]);

    platform::TBatch batch(n, workers);
    const auto work = [&] {
        TLowPassFilter f(nullptr);
        Apply(s, f);
        TRunControl control(&f, batch.StopFlag(), false, py::handle());
        TRunScope scope(control, f);
        for (std::size_t i = batch.Next(); i < n; i = batch.Next()) {
            f.ClearResults();
            f.AddInputData(inputs[i]);
            f.Execute();
            if (batch.Stopped()) break;  // cut short: no result
            outputs[i].Take(f, fields);
            batch.Finished(i);
        }
    };
    const auto result = [&](std::size_t i) -> py::object {
        py::tuple arrays = outputs[i].Arrays();
        return make.is_none() ? py::object(arrays) : make(arrays);
    };
    return RunBatch(batch, work, progress, result);
}

//==== Kalman runs =================================================================

void Apply(int order, int mode, int teach, TKalmanFiltering& f) {
    f.SetFilterExponent(order);
    f.SetMode(static_cast<kalman::TMode>(mode));
    f.SetSizeTeachingSequence(teach);
}

// A series through `f` into its rows of `width` estimates and their ready marks, missing samples
// treated by `policy` and the forecast errors fed when `errors` is given, in chunks so that `goOn()`
// is asked in between, to stop the run where it returns false; consecutive runs are one run, to
// the bit. Whether every sample was taken. The estimates of a null `posteriori` or `priori` (not
// asked for) go to `scratch`, one chunk's rows written again and again.
template <typename GoOn>
bool RunInChunks(TKalmanFiltering& f, std::span<const double> samples, double* posteriori, double* priori,
                 bool* ready, std::size_t width, int policy, kalman::TForecastErrors* errors, GoOn goOn,
                 std::vector<double>* scratch = nullptr) {
    static_assert(sizeof(bool) == 1, "numpy's booleans are one byte each");
    const std::size_t rows = samples.size();
    if ((posteriori == nullptr || priori == nullptr) && rows > 0)
        scratch->resize(std::max(scratch->size(), std::min(kKalmanChunk, rows) * width));
    const auto rowsOf = [&](double* array, std::size_t i, std::size_t count) {
        return std::span<double>(array != nullptr ? array + i * width : scratch->data(), count * width);
    };
    for (std::size_t i = 0; i < rows; i += kKalmanChunk) {
        const std::size_t count = std::min(kKalmanChunk, rows - i);
        kalman::AddInputDataTracked(
            f, samples.subspan(i, count), static_cast<kalman::TMissingPolicy>(policy),
            {rowsOf(posteriori, i, count), rowsOf(priori, i, count),
             std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(ready + i), count), errors});
        if (i + count < rows && !goOn()) return false;
    }
    return true;
}

/// A TKalmanFiltering and its series, one call at a time.
class TKalmanEngine {
public:
    TKalmanEngine(int order, int mode, int teach) { Set(order, mode, teach); }

    void Set(int order, int mode, int teach) {
        const auto lock = Lock();
        Apply(order, mode, teach, FFilter);
    }
    py::dict Settings() const { return SettingsOf(FFilter); }

    py::tuple Run(const Samples& x, int missing, Fields fields = kAllFields) {
        const auto lock = Lock();
        const auto rows = static_cast<std::size_t>(x.size());
        const auto width = static_cast<std::size_t>(FFilter.FilterExponent()) + 1;
        const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(width)};
        py::object post = py::none(), prio = py::none();
        if (Has(fields, 0)) post = py::array_t<double>(shape);
        if (Has(fields, 1)) prio = py::array_t<double>(shape);
        const auto data = [](py::object& a) {
            return a.is_none() ? nullptr : py::reinterpret_borrow<py::array_t<double>>(a).mutable_data();
        };
        double* const postData = data(post);
        double* const prioData = data(prio);
        std::vector<double> scratch;
        py::array_t<bool> ready(static_cast<py::ssize_t>(rows));
        kalman::TForecastErrors* errors = Errors();
        const bool checkSignals = OnMainThread();
        Clock::time_point nextCheck = Clock::now() + kSignalInterval;
        {
            py::gil_scoped_release release;
            RunInChunks(
                FFilter, std::span<const double>(x.data(), rows), postData, prioData, ready.mutable_data(),
                width, missing, errors,
                [&] {
                    if (checkSignals && Clock::now() >= nextCheck) {
                        nextCheck = Clock::now() + kSignalInterval;
                        py::gil_scoped_acquire gil;
                        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                    }
                    return true;
                },
                &scratch);
        }
        const std::span<const double> samples(x.data(), rows);
        if (!FCarriesNonFinite) CheckEstimates(samples, postData, prioData, width, "x");
        FCarriesNonFinite = FCarriesNonFinite || std::any_of(samples.begin(), samples.end(),
                                                             [](double v) { return !std::isfinite(v); });
        return py::make_tuple(post, prio, ready);
    }

    py::tuple Update(double sample, int missing) {
        const auto lock = Lock();
        const auto width = static_cast<std::size_t>(FFilter.FilterExponent()) + 1;
        double post[11], prio[11];
        bool ready = false;
        RunInChunks(FFilter, std::span<const double>(&sample, 1), post, prio, &ready, width, missing,
                    Errors(), [] { return true; });
        // As a run refuses it: estimates that overflow although every sample so far was finite.
        if (!FCarriesNonFinite &&
            platform::FirstOverflowedRow(std::span<const double>(&sample, 1), post, prio, width) == 0)
            throw std::invalid_argument(platform::OverflowedText(sample));
        FCarriesNonFinite = FCarriesNonFinite || !std::isfinite(sample);
        return py::make_tuple(Estimate(true), Estimate(false));
    }

    /// Keeps the forecast errors of `horizon` steps from the next sample on (0: none).
    void SetHorizon(std::size_t horizon) {
        const auto lock = Lock();
        if (horizon == 0)
            FErrors.reset();
        else if (!FErrors || FErrors->Horizon() != horizon)
            FErrors.emplace(FFilter.FilterExponent(), horizon);
    }
    std::size_t Horizon() const { return FErrors ? FErrors->Horizon() : 0; }

    /// `steps` rows along the polynomial, the filter left alone; with `level`, also the bounds of
    /// the interval of that probability from the errors kept.
    py::object Forecast(std::size_t steps, std::optional<double> level) {
        const auto lock = Lock();
        const auto width = static_cast<std::size_t>(FFilter.FilterExponent()) + 1;
        const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(steps),
                                             static_cast<py::ssize_t>(width)};
        py::array_t<double> mean(shape);
        FFilter.Forecast(steps, std::span<double>(mean.mutable_data(), steps * width));
        if (!level) return mean;
        kalman::TForecastErrors* errors = Errors();
        if (errors == nullptr) throw std::invalid_argument("this filter keeps no forecast errors");
        py::array_t<double> lower(shape), upper(shape);
        errors->Bounds(steps, *level, std::span<double>(lower.mutable_data(), steps * width),
                       std::span<double>(upper.mutable_data(), steps * width));
        for (std::size_t i = 0; i < steps * width; ++i) {
            lower.mutable_data()[i] += mean.data()[i];
            upper.mutable_data()[i] += mean.data()[i];
        }
        return py::make_tuple(mean, lower, upper);
    }

    /// The filter's state and that of its forecast errors (None without), as bytes.
    py::tuple State() {
        const auto lock = Lock();
        const std::vector<std::uint8_t> filter = FFilter.SaveState();
        py::object errors = py::none();
        if (FErrors) {
            const std::vector<std::uint8_t> e = FErrors->SaveState();
            errors = py::bytes(reinterpret_cast<const char*>(e.data()), e.size());
        }
        return py::make_tuple(py::bytes(reinterpret_cast<const char*>(filter.data()), filter.size()), errors);
    }
    void Restore(const py::bytes& filter, const std::optional<py::bytes>& errors) {
        const auto lock = Lock();
        const std::string_view f = filter;
        std::optional<kalman::TForecastErrors> restored;
        if (errors) {
            const std::string_view e = *errors;
            restored.emplace(0, 1, 1);
            restored->RestoreState(std::span(reinterpret_cast<const std::uint8_t*>(e.data()), e.size()));
        }
        FFilter.RestoreState(std::span(reinterpret_cast<const std::uint8_t*>(f.data()), f.size()));
        FErrors = std::move(restored);
    }

    py::array_t<double> Predict(std::size_t steps) {
        const auto lock = Lock();
        const auto width = static_cast<std::size_t>(FFilter.FilterExponent()) + 1;
        py::array_t<double> rows(
            std::vector<py::ssize_t>{static_cast<py::ssize_t>(steps), static_cast<py::ssize_t>(width)});
        double* out = rows.mutable_data();
        for (std::size_t k = 0; k < steps; ++k) {
            FFilter.GoAlongPolynomial();
            for (std::size_t j = 0; j < width; ++j)
                out[k * width + j] = FFilter.GetPosterioriEstimationItem(static_cast<int>(j));
        }
        return rows;
    }

    void Reset() {
        const auto lock = Lock();
        FFilter.ClearFilter();
        if (FErrors) FErrors->Reset();
        FCarriesNonFinite = false;
    }

private:
    std::unique_lock<std::mutex> Lock() {
        std::unique_lock lock(FBusy, std::try_to_lock);
        if (!lock.owns_lock())
            throw std::runtime_error("this KalmanFilter is already in use by another thread");
        return lock;
    }
    py::array_t<double> Estimate(bool posteriori) const {
        const auto width = static_cast<std::size_t>(FFilter.FilterExponent()) + 1;
        py::array_t<double> e(static_cast<py::ssize_t>(width));
        for (std::size_t j = 0; j < width; ++j)
            e.mutable_at(static_cast<py::ssize_t>(j)) =
                posteriori ? FFilter.GetPosterioriEstimationItem(static_cast<int>(j))
                           : FFilter.GetPrioriEstimationItem(static_cast<int>(j));
        return e;
    }

    // The errors follow rows of the current order: a new order starts them again.
    kalman::TForecastErrors* Errors() {
        if (FErrors && FErrors->Order() != FFilter.FilterExponent())
            FErrors.emplace(FFilter.FilterExponent(), FErrors->Horizon());
        return FErrors ? &*FErrors : nullptr;
    }

    std::mutex FBusy;
    TKalmanFiltering FFilter{nullptr};
    std::optional<kalman::TForecastErrors> FErrors;
    // A NaN or an infinity went in since the last reset: the estimates carry it on, no overflow.
    bool FCarriesNonFinite = false;
};

// A Kalman batch: each series from a fresh series of a filter kept by its worker, its rows written
// on the worker into the result's own arrays. A batch on one worker takes its memory on the calling
// thread before the run: memory a batch's thread took goes back to the system once the results are
// dropped (the heaps of its arena go with them), so that the next batch faulted in every page
// again, 117,000 faults for 10,000 series of 1,000 samples at order 2 and twice the time of the run
// itself, where the calling thread's arena keeps it for the next batch as it does for a loop of
// kalman calls. Not on several workers: there neighbouring series run on different threads, whose
// first writes to pages of one heap took 2.4 times as long as to each thread's own heap when the
// results are kept (10,000 series of 1,000 samples at order 2: 155-170 ms against 66-88).
py::list KalmanMany(const py::list& items, int order, int mode, int teach, int workers, py::object progress,
                    py::object make, int missing, Fields fields) {
    const std::vector<Samples> series = BatchSeries(items);
    const std::size_t n = series.size();
    TKalmanFiltering settings(nullptr);
    Apply(order, mode, teach, settings);
    const auto width = static_cast<std::size_t>(settings.FilterExponent()) + 1;
    std::vector<std::span<const double>> inputs;
    inputs.reserve(n);
    for (const Samples& x : series) inputs.emplace_back(x.data(), static_cast<std::size_t>(x.size()));
    struct TRows {
        TResultArray<double> posteriori, priori;
        TResultArray<bool> ready;
    };
    const std::unique_ptr<TRows[]> outputs(new TRows[n]);
    if (workers <= 1 || n <= 1)
        for (std::size_t i = 0; i < n; ++i)
            for (unsigned k = 0; k < 2; ++k)
                if (Has(fields, k))
                    (k == 0 ? outputs[i].posteriori : outputs[i].priori).Reserve(inputs[i].size() * width);

    platform::TBatch batch(n, workers);
    const auto work = [&] {
        TKalmanFiltering f(nullptr);
        Apply(order, mode, teach, f);
        std::vector<double> scratch;
        for (std::size_t i = batch.Next(); i < n; i = batch.Next()) {
            const std::size_t size = inputs[i].size() * width;
            double* const posteriori = Has(fields, 0) ? outputs[i].posteriori.Room(size) : nullptr;
            double* const priori = Has(fields, 1) ? outputs[i].priori.Room(size) : nullptr;
            bool* const ready = outputs[i].ready.Room(inputs[i].size());
            f.ClearFilter();
            if (!RunInChunks(
                    f, inputs[i], posteriori, priori, ready, width, missing, nullptr,
                    [&] { return !batch.Stopped(); }, &scratch))
                break;
            CheckEstimates(inputs[i], posteriori, priori, width, "series[" + std::to_string(i) + "]");
            batch.Finished(i);
        }
    };
    const auto result = [&](std::size_t i) -> py::object {
        const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(inputs[i].size()),
                                             static_cast<py::ssize_t>(width)};
        py::tuple arrays =
            py::make_tuple(Has(fields, 0) ? outputs[i].posteriori.Take(shape) : py::object(py::none()),
                           Has(fields, 1) ? outputs[i].priori.Take(shape) : py::object(py::none()),
                           outputs[i].ready.Take({shape[0]}));
        return make.is_none() ? py::object(arrays) : make(arrays);
    };
    return RunBatch(batch, work, progress, result);
}

//==== form files ==================================================================

// The settings of one stored component, as the component will run with them (read through its setters).
py::dict LoadSettings(const std::string& path, const std::string& kind,
                      const std::optional<std::string>& name) {
    platform::ClassRegistry classes;
    classes.Register(platform::TDataModule::Info())
        .Register(TLowPassFilter::Info())
        .Register(TKalmanFiltering::Info());
    const platform::ClassInfo& info = kind == "lowpass" ? TLowPassFilter::Info() : TKalmanFiltering::Info();
    platform::FormBinding binding;
    binding.skipEvents = true;  // the stored handler names belong to an application
    std::unique_ptr<platform::TComponent> form;
    try {
        form = platform::LoadForm(path, classes, binding);
    } catch (const platform::EFormError& e) {
        throw py::value_error(e.what());
    }
    const platform::TComponent* found = nullptr;
    try {
        found = &platform::FindStoredComponent(*form, classes, info, name, "component=");
    } catch (const std::invalid_argument& e) {
        throw py::value_error(path + ": " + e.what());
    }
    py::dict settings = kind == "lowpass" ? SettingsOf(static_cast<const TLowPassFilter&>(*found))
                                          : SettingsOf(static_cast<const TKalmanFiltering&>(*found));
    settings["component"] = found->Name();
    return settings;
}

}  // namespace

void RegisterSpectralTables(py::module_& m);  // SpectralTables.cpp
}  // namespace zembrol::python

PYBIND11_MODULE(_zembrol, m) {
    using namespace zembrol;
    using namespace zembrol::python;
    m.doc() = "Compiled core of zembrol: whole-array runs of TLowPassFilter and TKalmanFiltering.";
    m.attr("__version__") = ZEMBROL_VERSION;
    gMainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    InstallYieldHook();
    RegisterSpectralTables(m);

    // The names and ranges of the settings, from the components' tables.
    const auto names = [](const auto& table) {
        py::dict d;
        for (const auto& [name, value] : table) d[py::str(std::string(name))] = static_cast<int>(value);
        return d;
    };
    using kalman::TKalmanSettings;
    using spectral::TLowPassSettings;
    m.attr("LOWPASS_MODES") = names(TLowPassSettings::Modes);
    m.attr("DEGREES") = names(TLowPassSettings::Degrees);
    m.attr("KALMAN_MODES") = names(TKalmanSettings::Modes);
    m.attr("MISSING_POLICIES") = names(TKalmanSettings::Missing);
    m.attr("BANDWIDTH_RANGE") =
        py::make_tuple(TLowPassSettings::MinBandWidth, TLowPassSettings::MaxBandWidth);
    m.attr("RESOLUTION_RANGE") =
        py::make_tuple(TLowPassSettings::MinResolution, TLowPassSettings::MaxResolution);
    m.attr("ORDER_RANGE") = py::make_tuple(TKalmanSettings::MinOrder, TKalmanSettings::MaxOrder);
    m.attr("TEACH_RANGE") = py::make_tuple(TKalmanSettings::MinTeach, TKalmanSettings::MaxTeach);
    m.attr("MAX_PREDICT") = TKalmanSettings::MaxPredict;
    m.attr("MAX_SPECTRUM") = spectral::TLowPassFilter::MaxSpectrumCount;
    m.attr("MAX_HORIZON") = kalman::TForecastErrors::kMaxHorizon;
    m.attr("LOWPASS_DEFAULTS") = SettingsOf(spectral::TLowPassFilter(nullptr));
    m.attr("KALMAN_DEFAULTS") = SettingsOf(kalman::TKalmanFiltering(nullptr));

    py::class_<LowPassSettings>(m, "LowPassSettings")
        .def(py::init<int, double, int, bool, int, int>(), py::arg("mode"), py::arg("bandwidth"),
             py::arg("resolution"), py::arg("overshoot"), py::arg("suppression"), py::arg("noise_degree"));

    m.def("lowpass_many", &LowpassMany, py::arg("series"), py::arg("settings"), py::arg("workers"),
          py::arg("progress"), py::arg("make") = py::none(), py::arg("fields") = kAllFields,
          "Runs every series on `workers` threads; a list of result tuples, or of make(tuple) for each. "
          "The arrays not in the mask `fields` are None.");
    m.def("kalman_many", &KalmanMany, py::arg("series"), py::arg("order"), py::arg("mode"), py::arg("teach"),
          py::arg("workers"), py::arg("progress"), py::arg("make") = py::none(), py::arg("missing") = 0,
          py::arg("fields") = kAllFields,
          "Runs every series on `workers` threads; a list of (posteriori, priori, ready), or of make(tuple) "
          "for each. The arrays not in the mask `fields` are None.");
    m.def("check_spectrum", &CheckSpectrum, py::arg("samples"), py::arg("resolution"), py::arg("what"),
          "Raises ValueError when `samples` samples at `resolution` need a spectrum too large to run.");
    m.def("default_workers", &platform::DefaultBatchWorkers,
          "Workers of a batch for every core: ZEMBROL_THREADS when set, else every usable core.");
    m.def("load_settings", &LoadSettings, py::arg("path"), py::arg("kind"), py::arg("component"),
          "Settings of a stored component: kind 'lowpass' or 'kalman'.");

    py::class_<TLowPassEngine>(m, "LowPassEngine")
        .def(py::init<>())
        .def(
            "run",
            [](TLowPassEngine& e, const Samples& x, const LowPassSettings& s, py::object progress, int keep,
               Fields fields) { return e.Run(x, s, progress, keep, fields); },
            py::arg("x"), py::arg("settings"), py::arg("progress"), py::arg("keep") = INT32_MAX,
            py::arg("fields") = kAllFields,
            "Runs x; a tuple of the result fields, None for an array not in the mask `fields`. A run above "
            "`keep` bins gives its memory back.");
    m.attr("KEPT_SPECTRUM") = kKeptSpectrum;

    py::class_<TKalmanEngine>(m, "KalmanEngine")
        .def(py::init<int, int, int>(), py::arg("order"), py::arg("mode"), py::arg("teach"))
        .def("set", &TKalmanEngine::Set, py::arg("order"), py::arg("mode"), py::arg("teach"))
        .def("settings", &TKalmanEngine::Settings)
        .def("run", &TKalmanEngine::Run, py::arg("x"), py::arg("missing") = 0, py::arg("fields") = kAllFields)
        .def("update", &TKalmanEngine::Update, py::arg("sample"), py::arg("missing") = 0)
        .def("predict", &TKalmanEngine::Predict, py::arg("steps"))
        .def("set_horizon", &TKalmanEngine::SetHorizon, py::arg("horizon"))
        .def("horizon", &TKalmanEngine::Horizon)
        .def("forecast", &TKalmanEngine::Forecast, py::arg("steps"), py::arg("level") = std::nullopt)
        .def("state", &TKalmanEngine::State)
        .def("restore", &TKalmanEngine::Restore, py::arg("filter"), py::arg("errors") = std::nullopt)
        .def("reset", &TKalmanEngine::Reset);
}
