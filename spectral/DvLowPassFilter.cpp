#include "spectral/DvLowPassFilter.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/Application.hpp"
#include "platform/Extended.hpp"
#include "spectral/detail/BitReverse.hpp"
#include "spectral/detail/Histogram.hpp"
#include "spectral/detail/Ordering.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/Progress.hpp"
#include "spectral/detail/Summation.hpp"
#include "spectral/detail/Transform.hpp"
#include "spectral/detail/Workspace.hpp"

namespace zembrol::spectral {

using detail::ParallelFor;

namespace {

// Element-wise loops below this many items are not worth waking the pool for.
constexpr std::size_t kGrain = std::size_t{1} << 14;
// Samples from which AddInputData copies a series on the pool.
constexpr std::size_t kCopyGrain = std::size_t{1} << 15;
// Spectra from which the histogram is counted along the ordering.
constexpr std::size_t kHistogramInOrder = 128;
// The room a series of `samples` samples keeps: what the sizing step will size it to, so that a
// run takes no other block for the series and its padding, copies no sample and maps only the
// padding's pages; but no more than four times the samples, whatever FrequencyResolution asks.
std::size_t RoomFor(std::size_t samples, int frequencyResolution) {
    const auto padded = static_cast<std::size_t>(
        TLowPassFilter::SpectrumCountFor(static_cast<std::int64_t>(samples), frequencyResolution));
    return std::max(samples, std::min(padded, 4 * samples));
}

// Grows the series' block ahead of `samples` samples, at least doubling it each time.
void MakeRoom(TDigits& series, std::size_t samples, int frequencyResolution) {
    const std::size_t room = RoomFor(samples, frequencyResolution);
    if (series.capacity() < room) series.reserve(std::max(room, 2 * series.capacity()));
}

// serial(begin, end) over [0, n) in pieces of at most kCheckUnits items, each on one thread while the
// pool works beside it (Workspace::BesideSerial), with `check` after each on the calling thread.
// False as soon as a check said stop.
template <typename Serial>
bool InPieces(detail::Workspace& workspace, detail::Workspace::Beside who, std::size_t n,
              const detail::CancelCheck& check, Serial&& serial) {
    for (std::size_t b = 0; b < n || b == 0; b += detail::kCheckUnits) {
        const std::size_t e = std::min(n, b + detail::kCheckUnits);
        workspace.BesideSerial([&] { serial(b, e); }, who);
        if (!check(e - b)) return false;
        if (e == n) break;
    }
    return true;
}

template <typename Array>
auto ItemOf(const Array& array, int index, int bound) -> typename Array::value_type {
    // The array bound guards against a count that an interrupted stage left ahead of its array.
    if (index < 0 || index >= bound || static_cast<std::size_t>(index) >= array.size()) return 0;
    return array[static_cast<std::size_t>(index)];
}

// Whether every array holds at least n elements. The stages rely on the sizing step; a stage
// driven on its own over arrays that were never sized does nothing rather than read past them.
bool Sized(std::size_t n, std::initializer_list<const TDigits*> arrays) {
    for (const TDigits* a : arrays)
        if (a->size() < n) return false;
    return true;
}

// Multiplier of the spread in the outlier threshold; a larger degree clips more.
Extended SuppressionFactor(TEnumDegree degree) {
    switch (degree) {
        case edSmall:
            return 4;
        case edLarge:
            return 2;
        default:
            return 3;
    }
}

// Whether a histogram count c ends the noise above a modal count m. Exact integer forms of
// c < f·m with f the double nearest 0.1, 0.06, 0.03 (0.1 lies above a tenth, the others below).
bool EndsNoise(TEnumDegree degree, std::int64_t c, std::int64_t m) {
    switch (degree) {
        case edSmall:
            return 10 * c <= m;
        case edLarge:
            return 100 * c < 3 * m;
        default:
            return 100 * c < 6 * m;
    }
}

// The number of histogram bins for a spectrum of `spectrumCount` bins (at least 1). Spectra have a
// power of two of bins, whose counts are worked out once per process instead of once per run.
int HistogramBins(int spectrumCount) {
    auto formula = [](int count) {
        const Extended bins = Nearbyint(Log10(static_cast<Extended>(count)) * 3.2L + 1);
        return std::max(20, static_cast<int>(bins));
    };
    static const auto powers = [&] {
        std::array<int, 31> counts{};
        for (int k = 0; k < 31; ++k) counts[static_cast<std::size_t>(k)] = formula(1 << k);
        return counts;
    }();
    const auto count = static_cast<unsigned>(spectrumCount);
    return std::has_single_bit(count) ? powers[static_cast<std::size_t>(std::countr_zero(count))]
                                      : formula(spectrumCount);
}

// Refuses Execute, ClearArray and AddInputDataItem from handlers that run inside a stage.
class TRunGuard {
public:
    explicit TRunGuard(bool& running) : FRunning(running) { FRunning = true; }
    ~TRunGuard() { FRunning = false; }
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

private:
    bool& FRunning;
};

void RefuseWhileRunning(bool running, const char* what) {
    if (running)
        throw std::logic_error(std::string("TLowPassFilter::") + what + " called while Execute runs");
}

}  // namespace

//==== construction ==============================================================

TLowPassFilter::TLowPassFilter(TComponent* owner) : TComponent(owner) {}

TLowPassFilter::~TLowPassFilter() = default;

//==== properties ================================================================

int TLowPassFilter::HostHarmonicCount() const {
    return FHostHarmonicCount;
}
int TLowPassFilter::SampleCount() const {
    return FSampleCount;
}
int TLowPassFilter::SpectrumCount() const {
    return FSpectrumCount;
}
int TLowPassFilter::HistogramCount() const {
    return FHistogramCount;
}

void TLowPassFilter::SetBandWidth(double value) {
    if (value > 1.0)
        FBandWidth = 1.0;
    else if (value >= 0.0)
        FBandWidth = value;
    else
        FBandWidth = 0.0;  // negative or NaN
}

void TLowPassFilter::SetFrequencyResolution(int value) {
    if (value >= 1 && value <= 10) FFrequencyResolution = value;
}

//==== processing ================================================================

void TLowPassFilter::AddInputDataItem(double sample) {
    RefuseWhileRunning(FStagesRunning, "AddInputDataItem");
    if (FSampleCount == std::numeric_limits<int>::max())
        throw std::length_error("TLowPassFilter: SampleCount would overflow");
    const auto count = static_cast<std::size_t>(FSampleCount);
    MakeRoom(FInputData, count + 1, FFrequencyResolution);
    // Drops the zero padding of the last run, if any.
    FInputData.resize(count + 1);
    FInputData[count] = sample;
    ++FSampleCount;
}

void TLowPassFilter::AddInputData(std::span<const double> samples) {
    RefuseWhileRunning(FStagesRunning, "AddInputData");
    if (samples.empty()) return;
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - FSampleCount))
        throw std::length_error("TLowPassFilter: SampleCount would overflow");
    const auto count = static_cast<std::size_t>(FSampleCount);
    if (samples.size() < kCopyGrain || FInputData.size() < count + samples.size()) {
        MakeRoom(FInputData, count + samples.size(), FFrequencyResolution);
        // Drops the zero padding of the last run, if any, as AddInputDataItem does.
        FInputData.resize(count);
        FInputData.insert(FInputData.end(), samples.begin(), samples.end());
    } else {
        // The elements past the samples (the padding of the last run, or the series before
        // ClearArray) are overwritten as they are, on the pool: a long series copied from memory
        // on one thread took a few percent of a run that all cores share, and growing the array
        // would first have written every element once more.
        FInputData.resize(count + samples.size());
        double* const to = FInputData.data() + count;
        ParallelFor(samples.size(), kCopyGrain, [&](std::size_t b, std::size_t e) {
            std::memcpy(to + b, samples.data() + b, (e - b) * sizeof(double));
        });
    }
    FSampleCount += static_cast<int>(samples.size());
}

void TLowPassFilter::TakeInputData(std::vector<double>&& samples) {
    RefuseWhileRunning(FStagesRunning, "TakeInputData");
    if (FSampleCount != 0 || samples.empty() || samples.capacity() <= FInputData.capacity())
        return AddInputData(std::span<const double>(samples));
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("TLowPassFilter: SampleCount would overflow");
    FInputData = std::move(samples);
    FSampleCount = static_cast<int>(FInputData.size());
}

void TLowPassFilter::ClearArray() {
    RefuseWhileRunning(FStagesRunning, "ClearArray");
    // The series' elements stay, past SampleCount 0, as room that the next AddInputData copies
    // into (the sizing step zeroes whatever of them the next series leaves); clear() keeps the
    // capacity of the others: a series of the same length reloads without allocating.
    for (TDigits* array : {&FSpectrumRe, &FSpectrumIm, &FInputSpectrum, &FFilteredRe, &FFilteredIm,
                           &FOutputSpectrum, &FOutputData, &FOutputIm})
        array->clear();
    FSampleCount = 0;
    FSpectrumCount = 0;
}

void TLowPassFilter::ClearResults() {
    ClearArray();
    FNoiseThreshold = 0.0;
    FHistogramCount = 0;
    FHostHarmonicCount = 0;
}

TDigits TLowPassFilter::TakeInputSpectrum() {
    RefuseWhileRunning(FStagesRunning, "TakeInputSpectrum");
    return std::exchange(FInputSpectrum, TDigits());
}

TDigits TLowPassFilter::TakeOutputSpectrum() {
    RefuseWhileRunning(FStagesRunning, "TakeOutputSpectrum");
    return std::exchange(FOutputSpectrum, TDigits());
}

void TLowPassFilter::Execute() {
    RefuseWhileRunning(FStagesRunning, "Execute");
    FBreakRequested = false;
    FCheckStopped = false;
    FUncheckedWork = 0;
    FLargestUncheckedWork = 0;
    FBeforeExecute(this);
    {
        TRunGuard guard(FStagesRunning);
        FSpectrumCount = SizeArrays(FSampleCount > 0);
        detail::Workspace::InstallAtExit lateArrays(FWorkspace, FCheckStopped);
        if (FSampleCount > 0) {
            double mean = 0.0;
            const bool centred = ClipAndRemoveMean(mean);
            // (A run that its cancel check stopped leaves a first run's arrays where they are.)
            if (!FCheckStopped) FWorkspace.InstallFor({&FSpectrumRe, &FSpectrumIm, &FInputSpectrum});
            if (!FBreakRequested) BPF();
            if (!FCheckStopped) FWorkspace.InstallFor({&FFilteredRe, &FFilteredIm, &FOutputSpectrum});
            if (!FBreakRequested) LPFiltr();
            if (!FBreakRequested) BuildHostHarmonicList();
            if (!FCheckStopped) FWorkspace.Install();
            if (!FBreakRequested) BackBPF();
            FLargestUncheckedWork = std::max(FLargestUncheckedWork, FUncheckedWork);
            // Also after a cancel request.
            AddMeanBack(centred ? &mean : nullptr);
        }
    }
    FAfterExecute(this);
}

bool TLowPassFilter::ClipAndRemoveMean(double& mean) {
    const auto count = static_cast<std::size_t>(FSampleCount);
    // The sum in index order: the rounding of each step is part of the result. With outliers, it
    // is formed right after the clipping, in the same serial step (no handler of the step's event
    // can change a sample): one step for the pool to wait beside.
    double sum = 0.0;
    if (FOvershoot)
        ClipOutliers(&sum);
    else
        InPieces(FWorkspace, detail::Workspace::Beside::TableAndArrays, count, Checks(),
                 [&](std::size_t b, std::size_t e) {
                     sum = detail::SumInOrder(FInputData.data() + b, e - b, sum);
                 });
    if (FCheckStopped) return false;
    mean = static_cast<double>(static_cast<Extended>(sum) / FSampleCount);
    ParallelFor(count, kGrain, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i)
            FInputData[i] = static_cast<double>(static_cast<Extended>(FInputData[i]) - mean);
    });
    return true;
}

void TLowPassFilter::AddMeanBack(const double* centre) {
    if (FSpectrumImLent) {
        // Cancelled from the outlier step's event: the forward transform never ran.
        ParallelFor(FSpectrumIm.size(), kGrain, [&](std::size_t b, std::size_t e) {
            std::fill(FSpectrumIm.begin() + b, FSpectrumIm.begin() + e, 0.0);
        });
        FSpectrumImLent = false;
    }
    // The input gets its mean back, the output is the mean plus whatever the inverse transform
    // had reached (zeros when it never started). A run that its cancel check stopped before the
    // mean was formed took nothing away.
    if (centre == nullptr) return;
    const double mean = *centre;
    const auto count = static_cast<std::size_t>(FSampleCount);
    // A first run that its cancel check stopped may have left OutputData as it was.
    const bool output = FOutputData.size() >= count;
    ParallelFor(count, kGrain, [&](std::size_t b, std::size_t e) {
        if (!output) {
            for (std::size_t i = b; i < e; ++i)
                FInputData[i] = static_cast<double>(static_cast<Extended>(FInputData[i]) + mean);
            return;
        }
        for (std::size_t i = b; i < e; ++i) {
            FOutputData[i] = static_cast<double>(static_cast<Extended>(FOutputData[i]) + mean);
            FInputData[i] = static_cast<double>(static_cast<Extended>(FInputData[i]) + mean);
        }
    });
}

//==== results ===================================================================

double TLowPassFilter::GetInputDataItem(int index) const {
    return ItemOf(FInputData, index, FSampleCount);
}
double TLowPassFilter::GetOutputDataItem(int index) const {
    return ItemOf(FOutputData, index, FSampleCount);
}
double TLowPassFilter::GetInputSpectrumItem(int index) const {
    return ItemOf(FInputSpectrum, index, FSpectrumCount);
}
double TLowPassFilter::GetOutputSpectrumItem(int index) const {
    return ItemOf(FOutputSpectrum, index, FSpectrumCount);
}
std::int32_t TLowPassFilter::GetHistogramItem(int index) const {
    return ItemOf(FHistogram, index, FHistogramCount);
}
double TLowPassFilter::GetHostHarmonicItem(int index) const {
    return ItemOf(FHostHarmonics, index, FHostHarmonicCount);
}

namespace {
template <typename Array>
std::span<const typename Array::value_type> ViewOf(const Array& array, int count) {
    // As ItemOf: never past the array, whatever count an interrupted stage left.
    return {array.data(), std::min(static_cast<std::size_t>(std::max(count, 0)), array.size())};
}
}  // namespace

std::span<const double> TLowPassFilter::InputData() const {
    return ViewOf(FInputData, FSampleCount);
}
std::span<const double> TLowPassFilter::OutputData() const {
    return ViewOf(FOutputData, FSampleCount);
}
std::span<const double> TLowPassFilter::InputSpectrum() const {
    return ViewOf(FInputSpectrum, FSpectrumCount);
}
std::span<const double> TLowPassFilter::OutputSpectrum() const {
    return ViewOf(FOutputSpectrum, FSpectrumCount);
}
std::span<const std::int32_t> TLowPassFilter::Histogram() const {
    return ViewOf(FHistogram, FHistogramCount);
}
std::span<const double> TLowPassFilter::HostHarmonics() const {
    return ViewOf(FHostHarmonics, FHostHarmonicCount);
}

//==== sizing ====================================================================

std::int64_t TLowPassFilter::SpectrumCountFor(std::int64_t sampleCount, int frequencyResolution) {
    const auto samples =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(sampleCount, 1, std::int64_t{1} << 52));
    return static_cast<std::int64_t>(std::bit_ceil(samples)) << (std::clamp(frequencyResolution, 1, 10) - 1);
}

int TLowPassFilter::CalcSpectrumCount() {
    return SizeArrays(false);
}

int TLowPassFilter::SizeArrays(bool late) {
    const std::int64_t n = SpectrumCountFor(FSampleCount, FFrequencyResolution);
    // Refused before anything changes: the counts of such a spectrum would not fit an Integer.
    if (n > MaxSpectrumCount) throw std::length_error("TLowPassFilter: the spectrum would exceed 2^30 bins");

    // log2 of the padded sample count plus the FrequencyResolution - 1 doublings.
    FStageCount = std::countr_zero(static_cast<std::uint64_t>(n));
    const detail::RunArrays arrays{FInputData,  FSpectrumRe,     FSpectrumIm,    FInputSpectrum, FFilteredRe,
                                   FFilteredIm, FOutputSpectrum, FSpectrumOrder, FOutputData,    FOutputIm};
    // Only a run's sizing asks the cancel check (CalcSpectrumCount, driven on its own, sizes in full).
    const detail::CancelCheck check = late ? Checks() : detail::CancelCheck{};
    FWorkspace.Size(arrays, static_cast<std::size_t>(n), static_cast<std::size_t>(FSampleCount), late, check);
    FSpectrumCount = static_cast<int>(n);
    return FSpectrumCount;
}

//==== progress ==================================================================

detail::OrderScratch& TLowPassFilter::OrderScratch() {
    if (!FOrderScratch) FOrderScratch = std::make_unique<detail::OrderScratch>();
    return *FOrderScratch;
}

bool TLowPassFilter::ReportPoint(std::int64_t counter, std::int64_t total, double base) {
    // A yield is where a host looks for a cancel request too.
    FLargestUncheckedWork = std::max(FLargestUncheckedWork, FUncheckedWork);
    FUncheckedWork = 0;
    platform::Application().ProcessMessages();
    // Tested right after the yield: a handler run inside ProcessMessages may have called BreakExecute.
    if (FBreakRequested) return false;
    if (FOnStepExecute) FWorkspace.Install();
    FOnStepExecute(this, detail::ReportPercent(counter, total, base));
    return true;
}

bool TLowPassFilter::Proceed(std::size_t units) {
    FUncheckedWork += units;
    if (FUncheckedWork < detail::kCheckUnits) return !FCheckStopped;
    FLargestUncheckedWork = std::max(FLargestUncheckedWork, FUncheckedWork);
    FUncheckedWork = 0;
    if (!FCheckStopped && platform::Application().CancelRequested()) {
        FCheckStopped = true;
        FBreakRequested = true;
    }
    return !FCheckStopped;
}

detail::CancelCheck TLowPassFilter::Checks() {
    return detail::CancelCheck(
        [](void* self, std::size_t units) { return static_cast<TLowPassFilter*>(self)->Proceed(units); },
        this);
}

//==== outlier suppression =======================================================

void TLowPassFilter::DeleteOverchoos() {
    ClipOutliers(nullptr);
}

void TLowPassFilter::ClipOutliers(double* sum) {
    const int n = FSampleCount;
    double* x = FInputData.data();
    // With fewer than three samples there is no median jump to measure, and nothing is clipped.
    const auto count = static_cast<std::size_t>(n);
    const detail::CancelCheck check = Checks();
    auto sumInPieces = [&] {
        double total = 0.0;
        InPieces(FWorkspace, detail::Workspace::Beside::TableAndArrays, count, check,
                 [&](std::size_t b, std::size_t e) { total = detail::SumInOrder(x + b, e - b, total); });
        *sum = total;
    };
    if (n >= 3) {
        const double threshold = OvershootThreshold(n);
        if (FCheckStopped) return;
        double prev = x[0];
        InPieces(FWorkspace, detail::Workspace::Beside::TableAndArrays, count, check,
                 [&](std::size_t b, std::size_t e) {
                     for (std::size_t i = b; i < e; ++i) {
                         const Extended jump = static_cast<Extended>(x[i]) - prev;
                         if (Abs(jump) >= threshold)
                             x[i] = jump > 0 ? static_cast<double>(static_cast<Extended>(prev) + threshold)
                                             : static_cast<double>(static_cast<Extended>(prev) - threshold);
                         prev = x[i];
                     }
                 });
        if (FCheckStopped) return;
    }
    if (sum != nullptr) sumInPieces();
    // A run that its cancel check stopped ends without the step's event.
    if (FCheckStopped) return;
    if (FOnDeleteOvershoot) FWorkspace.Install();
    FOnDeleteOvershoot(this);
}

double TLowPassFilter::OvershootThreshold(int n) {
    const double* x = FInputData.data();
    const auto m = static_cast<std::size_t>(n - 1);
    const auto rank = static_cast<std::size_t>(n / 2);  // position N div 2 of the largest-first order
    // The differences and deviations live in SpectrumIm, which the forward transform fills afresh
    // (Execute puts zeros back when the run ends before that); an unsized filter uses its own.
    const bool lent = FSpectrumIm.size() >= m;
    double* d = lent ? FSpectrumIm.data() : FDeviations.Reserve(m);
    FSpectrumImLent = FSpectrumImLent || lent;
    // Every pass stops at the cancel check's request (the caller then leaves the samples alone).
    const detail::CancelCheck check = Checks();
    auto differences = [&] {
        return ParallelForChecked(m, kGrain, 1, check, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                d[i] = static_cast<double>(Abs(static_cast<Extended>(x[i + 1]) - x[i]));
        });
    };
    auto deviations = [&](double from) {
        return ParallelForChecked(m, kGrain, 1, check, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                d[i] = static_cast<double>(Abs(static_cast<Extended>(d[i]) - from));
        });
    };

    // Passes on one thread: in a first run with late arrays, the pool computes twiddles and maps
    // arrays beside them (below, the passes are too short for what a table's piece takes).
    auto hasNaN = [&] {
        bool nan = false;
        InPieces(FWorkspace, detail::Workspace::Beside::TableWithArrays, m, check,
                 [&](std::size_t b, std::size_t e) { nan = detail::HasNaN(d + b, e - b) || nan; });
        return nan;
    };

    // Only the two values at one position of the order are needed, and they do not depend on how
    // ties fall; a selection finds them without sorting. NaN has no place in an order, so a
    // series with NaN gets the full ordering, which defines the result there.
    double m1 = 0.0, m2 = 0.0;
    bool selected = false;
    if (!differences()) return 0.0;
    if (!hasNaN()) {
        m1 = detail::OrderStatistic(d, m, rank, OrderScratch(), true, check);
        if (FCheckStopped || !deviations(m1)) return 0.0;
        if (!hasNaN()) {
            m2 = detail::OrderStatistic(d, m, rank, OrderScratch(), true, check);
            selected = true;
        }
    }
    if (FCheckStopped) return 0.0;
    if (!selected) {
        // The merge sort is the ordering that BuildIndex stands for; with NaN only it defines it.
        if (!differences()) return 0.0;
        FOrderIndex.resize(m);
        FMergeWork.resize(m);
        auto checked = [&](std::int64_t counter) {
            return (counter & static_cast<std::int64_t>(detail::kCheckUnits - 1)) != 0 ||
                   Proceed(detail::kCheckUnits);
        };
        detail::MergeOrder(d, FOrderIndex.data(), FMergeWork.data(), m, checked);
        if (FCheckStopped) return 0.0;
        m1 = d[FOrderIndex[rank]];
        if (!deviations(m1)) return 0.0;
        detail::MergeOrder(d, FOrderIndex.data(), FMergeWork.data(), m, checked);
        if (FCheckStopped) return 0.0;
        m2 = d[FOrderIndex[rank]];
    }
    return static_cast<double>(static_cast<Extended>(m1) + SuppressionFactor(FSuppressionDegree) * m2);
}

//==== ordering ==================================================================

void TLowPassFilter::BuildIndex(const TDigits& values, TInteger& index, int count, bool progress) {
    FIndexOrdered = false;
    if (count <= 0) return;
    const std::size_t n = std::min({static_cast<std::size_t>(count), values.size(), index.size()});
    if (n == 0) return;
    const std::int64_t total = progress ? detail::ProgressTotal(static_cast<std::int64_t>(n)) : 0;
    const std::int64_t interval = detail::ReportInterval(total);

    // A pass over all values on one thread: in a first run, the pool maps the inverse's arrays beside it.
    const detail::CancelCheck check = Checks();
    bool nan = false;
    if (!InPieces(FWorkspace, detail::Workspace::Beside::Arrays, n, check, [&](std::size_t b, std::size_t e) {
            nan = detail::HasNaN(values.data() + b, e - b) || nan;
        }))
        return;
    if (nan) {
        FMergeWork.resize(n);
        detail::MergeOrder(values.data(), index.data(), FMergeWork.data(), n, [&](std::int64_t counter) {
            return ((counter & static_cast<std::int64_t>(detail::kCheckUnits - 1)) != 0 ||
                    Proceed(detail::kCheckUnits)) &&
                   (!progress || counter % interval != 0 || ReportPoint(counter, total, 33.0));
        });
        return;
    }

    if (!detail::FastOrder(values.data(), index.data(), n, OrderScratch(), FOrderSpare, true, check)) return;
    FIndexOrdered = true;
    if (!progress) return;
    // The merge sort advances its counter by n in each of its ceil(log2 n) passes.
    std::int64_t steps = 0;
    for (std::size_t width = 1; width < n; width *= 2) steps += static_cast<std::int64_t>(n);
    for (std::int64_t counter = interval; counter <= steps; counter += interval)
        if (!ReportPoint(counter, total, 33.0)) return;
}

//==== transforms ================================================================

bool TLowPassFilter::Transform(TDigits& re, TDigits& im, bool inverse, double base, bool real,
                               std::size_t samples) {
    const auto n = static_cast<std::size_t>(FSpectrumCount);
    if (n < 2) return true;
    const detail::TwiddleTable& table = FWorkspace.Twiddles(n);
    const detail::CancelCheck check = Checks();
    const std::int64_t total = detail::ProgressTotal(static_cast<std::int64_t>(n));
    const std::int64_t interval = detail::ReportInterval(total);
    auto point = [&](std::int64_t counter) { return ReportPoint(counter, total, base); };
    auto reportPass = [&](std::int64_t start, std::size_t span) {
        return detail::ForEachPassReport(start, static_cast<std::int64_t>(n / span),
                                         static_cast<std::int64_t>(span / 2), interval, point);
    };

    // Each pass finishes its work before its report points are made: the wide passes two at a
    // time over the whole array, then all later passes group by group, each group small enough
    // for a core's cache.
    std::int64_t counter = 0;
    std::size_t span = n;
    while (span > detail::kGroupSpan) {
        if (span / 2 > detail::kGroupSpan) {
            if (!detail::RunPassPair(re.data(), im.data(), n, span, table, inverse, check)) return false;
            if ((counter = reportPass(counter, span)) < 0 || (counter = reportPass(counter, span / 2)) < 0)
                return false;
            span /= 4;
        } else {
            if (!detail::RunPass(re.data(), im.data(), n, span, table, inverse, check)) return false;
            if ((counter = reportPass(counter, span)) < 0) return false;
            span /= 2;
        }
    }
    if (real && !inverse && span == n)
        detail::RunRealForwardPasses(re.data(), im.data(), n, table, samples);
    else if (!detail::RunPassesByGroup(re.data(), im.data(), n, span, table, inverse, check))
        return false;
    for (; span >= 2; span /= 2)
        if ((counter = reportPass(counter, span)) < 0) return false;
    return true;
}

void TLowPassFilter::BPF() {
    const auto n = static_cast<std::size_t>(std::max(FSpectrumCount, 0));
    if (!Sized(n, {&FSpectrumRe, &FSpectrumIm, &FInputSpectrum})) return;
    const auto samples = std::min(static_cast<std::size_t>(FSampleCount), std::min(n, FInputData.size()));
    const detail::CancelCheck check = Checks();
    const bool filled = ParallelForChecked(n, kGrain, 1, check, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            FSpectrumRe[i] = i < samples ? FInputData[i] : 0.0;
            FSpectrumIm[i] = 0.0;
            FInputSpectrum[i] = 0.0;
        }
    });
    if (!filled) return;  // SpectrumIm, still lent in part, is zeroed when the run ends
    FSpectrumImLent = false;
    if (!Transform(FSpectrumRe, FSpectrumIm, false, 0.0, true, samples)) return;
    // The reordering and the amplitudes in one sweep over the spectrum.
    detail::BitReverseAmplitudes(FSpectrumRe.data(), FSpectrumIm.data(), FInputSpectrum.data(), n,
                                 FStageCount, check);
}

void TLowPassFilter::BackBPF() {
    const auto n = static_cast<std::size_t>(std::max(FSpectrumCount, 0));
    if (!Sized(n, {&FFilteredRe, &FFilteredIm, &FOutputData, &FOutputIm})) return;
    const detail::CancelCheck check = Checks();
    const bool copied = ParallelForChecked(n, kGrain, 2, check, [&](std::size_t b, std::size_t e) {
        std::copy(FFilteredRe.begin() + b, FFilteredRe.begin() + e, FOutputData.begin() + b);
        std::copy(FFilteredIm.begin() + b, FFilteredIm.begin() + e, FOutputIm.begin() + b);
    });
    if (!copied || !Transform(FOutputData, FOutputIm, true, 66.0)) return;
    // The reordering and the scaling by 1/N in one sweep.
    detail::BitReverseScaled(FOutputData.data(), FOutputIm.data(), n, FStageCount, check);
}

//==== spectrum filtering ========================================================

void TLowPassFilter::LPFiltr() {
    const auto n = static_cast<std::size_t>(std::max(FSpectrumCount, 0));
    if (!Sized(n,
               {&FSpectrumRe, &FSpectrumIm, &FInputSpectrum, &FFilteredRe, &FFilteredIm, &FOutputSpectrum}))
        return;
    // Every entry is written by the ordering before anyone reads it. FilteredRe is not yet written
    // in this stage: the ordering borrows it for its values by bucket instead of arrays of its own.
    FSpectrumOrder.resize(n);
    FOrderSpare = FFilteredRe.data();
    BuildIndex(FInputSpectrum, FSpectrumOrder, FSpectrumCount, true);
    FOrderSpare = nullptr;
    if (FBreakRequested) {
        // Cancelled before the bins were chosen: nothing is kept yet, as after the sizing step (a
        // run that its cancel check stopped leaves the ordering's scratch).
        if (FCheckStopped) return;
        ParallelFor(n, kGrain, [&](std::size_t b, std::size_t e) {
            std::fill(FFilteredRe.begin() + b, FFilteredRe.begin() + e, 0.0);
        });
        return;
    }

    auto copyBin = [&](std::size_t k) {
        FFilteredRe[k] = FSpectrumRe[k];
        FFilteredIm[k] = FSpectrumIm[k];
        FOutputSpectrum[k] = FInputSpectrum[k];
    };
    if (FMode == mdSubtractionNoise) {
        FNoiseThreshold = Threshold(FInputSpectrum, FSpectrumOrder, FIndexOrdered);
        const double threshold = FNoiseThreshold;
        if (FIndexOrdered && n < kGrain) {
            // The bins kept are those that lead the order: zeros everywhere, then the few bins
            // above the threshold, instead of a branch per bin that no predictor learns.
            for (TDigits* array : {&FFilteredRe, &FFilteredIm, &FOutputSpectrum})
                std::fill(array->begin(), array->begin() + static_cast<std::ptrdiff_t>(n), 0.0);
            for (std::size_t r = 0; r < n; ++r) {
                const auto k = static_cast<std::size_t>(FSpectrumOrder[r]);
                if (!(FInputSpectrum[k] > threshold)) break;
                copyBin(k);
            }
            return;
        }
        ParallelForChecked(n, kGrain, 2, Checks(), [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k) {
                if (FInputSpectrum[k] > threshold) {
                    copyBin(k);
                } else {
                    FFilteredRe[k] = 0.0;
                    FFilteredIm[k] = 0.0;
                    FOutputSpectrum[k] = 0.0;
                }
            }
        });
        return;
    }
    // Bins up to the cut-off in both halves, so the kept spectrum stays that of a real series.
    const std::size_t cutoff = FMode == mdLowPassFilter ? static_cast<std::size_t>(BandNumber()) : n / 2;
    ParallelForChecked(n, kGrain, 2, Checks(), [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            if (k == 0 || std::min(k, n - k) <= cutoff) {
                copyBin(k);
            } else {
                FFilteredRe[k] = 0.0;
                FFilteredIm[k] = 0.0;
                FOutputSpectrum[k] = 0.0;
            }
        }
    });
}

int TLowPassFilter::BandNumber() {
    const Extended product = static_cast<Extended>(FSpectrumCount) / 2 * FBandWidth;
    return static_cast<int>(Nearbyint(product));  // half to even
}

double TLowPassFilter::CalcThreshold(const TDigits& amplitudes, const TInteger& order) {
    return Threshold(amplitudes, order, false);
}

double TLowPassFilter::Threshold(const TDigits& amplitudes, const TInteger& order, bool ordered) {
    const int b = HistogramBins(std::max(FSpectrumCount, 1));
    // Never beyond the arrays given, whatever SpectrumCount says.
    const std::size_t n =
        std::min({static_cast<std::size_t>(std::max(FSpectrumCount, 0)), amplitudes.size(), order.size()});
    // The last run's histogram has the room: a run of the same size allocates nothing here.
    FHistogram.assign(static_cast<std::size_t>(b), 0);
    FHistogramCount = b;
    if (n == 0) return 0.0;
    const TInteger& histogram = FHistogram;
    const double maximum = amplitudes[static_cast<std::size_t>(order[0])];
    const double minimum = amplitudes[static_cast<std::size_t>(order[n - 1])];
    const double width = static_cast<double>((static_cast<Extended>(maximum) - minimum) / b);

    // Along the order the bins' edges are found in a few steps each; counting every amplitude
    // costs less only for the shortest spectra.
    if (ordered && n >= kHistogramInOrder)
        detail::FillHistogramInOrder(amplitudes.data(), order.data(), n, minimum, width, FHistogram.data(),
                                     b);
    else
        detail::FillHistogram(amplitudes.data(), n, minimum, width, FHistogram.data(), b);

    int modal = 0;
    for (int i = 1; i < b; ++i)
        if (histogram[static_cast<std::size_t>(i)] > histogram[static_cast<std::size_t>(modal)]) modal = i;
    const std::int64_t top = histogram[static_cast<std::size_t>(modal)];
    int stop = modal;
    if (modal < b - 1) {
        stop = modal + 1;
        while (stop < b - 1 &&
               !EndsNoise(FSubstractionNoiseDegree, histogram[static_cast<std::size_t>(stop)], top))
            ++stop;
    }
    if (stop < b - 1)
        return static_cast<double>(static_cast<Extended>(minimum) + static_cast<Extended>(stop + 1) * width);
    return maximum;
}

//==== dominant harmonics ========================================================

void TLowPassFilter::BuildHostHarmonicList() {
    const auto n = static_cast<std::size_t>(std::max(FSpectrumCount, 0));
    if (!Sized(n, {&FOutputSpectrum})) return;
    const double* spectrum = FOutputSpectrum.data();
    const bool everyMaximum = FMode != mdSubtractionNoise;
    FPeakAmplitudes.clear();
    FPeakBins.clear();
    // The right-hand neighbour of the top bin N/2 is N/2+1, in the mirrored half; the spectrum
    // is periodic, so with N = 2 that is bin 0.
    const detail::CancelCheck check = Checks();
    const std::size_t top = n >= 2 ? n / 2 : 0;
    const bool scanned = InPieces(
        FWorkspace, detail::Workspace::Beside::Arrays, top, check, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b + 1; k <= e; ++k) {
                const double a = spectrum[k];
                const std::size_t right =
                    k + 1 == n ? 0 : k + 1;  // (k + 1) mod n, without a division per bin
                if (a > spectrum[right] && a >= spectrum[k - 1] && (everyMaximum || a > FNoiseThreshold)) {
                    FPeakAmplitudes.push_back(a);
                    FPeakBins.push_back(static_cast<std::int32_t>(k));
                }
            }
        });
    // A run that its cancel check stopped keeps the last run's list.
    if (!scanned) return;
    const int count = static_cast<int>(FPeakBins.size());
    FPeakOrder.resize(FPeakBins.size());
    BuildIndex(FPeakAmplitudes, FPeakOrder, count, false);
    if (FCheckStopped) return;
    // The periods take the amplitudes' place, which the ordering no longer needs, and the list's
    // once all are there.
    TDigits& periods = FPeakAmplitudes;
    const bool listed = InPieces(FWorkspace, detail::Workspace::Beside::Arrays, FPeakBins.size(), check,
                                 [&](std::size_t b, std::size_t e) {
                                     for (std::size_t r = b; r < e; ++r)
                                         periods[r] = CalcPeriodHarmonic(FPeakBins[FPeakOrder[r]]);
                                 });
    if (!listed) return;
    FHostHarmonics.swap(periods);
    FHostHarmonicCount = count;
}

double TLowPassFilter::CalcPeriodHarmonic(int index) {
    const Extended samples = FSampleCount;
    return static_cast<double>((samples / index) * (static_cast<Extended>(FSpectrumCount) / samples));
}

}  // namespace zembrol::spectral
