#pragma once
/// TLowPassFilter cleans a finished series in the frequency domain.
///
/// Typical use:
///
///     TComponent form(nullptr);
///     auto* filter = new TLowPassFilter(&form);        // the form destroys it
///     filter->SetMode(mdLowPassFilter);
///     filter->SetBandWidth(0.05);
///     for (double x : series) filter->AddInputDataItem(x);
///     filter->Execute();
///     for (int i = 0; i < filter->SampleCount(); ++i) use(filter->GetOutputDataItem(i));
///
/// Execute clips outliers (when Overshoot is set), removes the mean, transforms the series zero-padded
/// to SpectrumCount points, keeps the bins chosen by Mode, lists the dominant harmonics, transforms back
/// and adds the mean again. Long stages report progress through OnStepExecute and yield through
/// Application().ProcessMessages(); BreakExecute, called from inside a yield or a report, cancels.
///
/// Threads: one thread runs a component. It makes every call (Execute, ClearArray, AddInputDataItem,
/// the setters and readers) and runs the events and yields, which fire on it. BreakExecute alone may
/// be called from any thread at any time, as a user interface cancelling from a thread of its own:
/// it sets an atomic flag that the running stage tests at its next report point (right after the
/// yield) and Execute before each stage. A request made while no run is under way is cleared when
/// the next run starts, so it has no effect on that run.
///
/// Cancel checks: between their report points the stages also ask platform::Application()'s
/// CancelRequested, on the calling thread, after every few milliseconds of that thread's work (see
/// detail::kCheckUnits), at every size: a host that learns of a cancel request outside its yields
/// (the command line's Ctrl-C, the Python module's KeyboardInterrupt) stops a long run at once. No
/// yield and no report come with a check, so the report points stay as above. A check that says
/// stop ends the run as a cancel request at a report point would, except that it may come in any
/// step: the sizing (the arrays then sized but not all zero), the outlier step (the samples then
/// left as far as the clipping got, the step's event not fired, and no mean taken away or added
/// back when the sum was not finished) and any stage, whose arrays hold work in progress; the
/// harmonic list stays the last run's, and the arrays that a first run of a size had not yet put
/// in place keep their last sizes and values. Without a hook nothing of this happens.
///
/// Transform convention: X[k] = sum_n x[n]·exp(-2πi·k·n/N), unscaled; the inverse divides by N.
/// Bin 0 is the sum; for a real series bins k and N-k are conjugates.
///
/// Progress: each of the three long stages (forward transform 0..33, ordering 33..66, inverse
/// transform 66..99) counts its steps towards a total T = round(n·log2 n) and makes a report point
/// whenever the count is a multiple of T div 20: yield, then stop if BreakExecute was called, else
/// OnStepExecute(Percent = count / T · 33 + base). Spectra of 2 and 4 bins have T div 20 = 0;
/// there every step is a report point (the 4-bin transforms report once, at 16.5 and 82.5; the
/// ordering reports 2 or 8 times). Counts are 64-bit, so the points stay put up to 2^30 bins.
///
/// Limits and edge cases:
///   - Execute throws std::length_error, right after BeforeExecute and before anything is sized
///     or changed, when the spectrum would exceed 2^30 bins (its counts would not fit an int);
///     AfterExecute is not fired. AddInputDataItem throws std::length_error rather than let
///     SampleCount overflow.
///   - Execute, ClearArray and AddInputDataItem called from a handler while the stages run
///     (OnDeleteOvershoot, OnStepExecute, a yield) throw std::logic_error; BeforeExecute and
///     AfterExecute handlers may append samples.
///   - Outlier clipping needs a median jump: with one or two samples it changes nothing and
///     still fires OnDeleteOvershoot.
///   - The harmonic list reads the spectrum as periodic: with 2 bins the right-hand neighbour
///     of bin 1 is bin 0, so bin 1 is a peak (period 2) when it is above bin 0; 1 bin has none.
///   - When all amplitudes are equal (a constant series, or a single bin) the histogram's width
///     is 0: every amplitude counts in bin 0, NoiseThreshold is that common amplitude and no bin
///     is kept, so the output is the mean.
///   - Non-finite samples: a NaN stays in the series (clipping cannot compare it), so the mean,
///     every amplitude and every output sample are NaN. An infinite sample is clipped to a finite
///     one when Overshoot is set; otherwise the results are non-finite. The histogram puts NaN and
///     infinite amplitudes in its last bin, so its counts still add up to SpectrumCount. Every run
///     completes.
///   - Mode values other than the three listed act as mdNoneFiltering, degree values other than
///     the three listed as edMedium.
///
/// Cost: the work inside a stage is spread over a small pool of threads (one per usable core;
/// ZEMBROL_THREADS, SetThreadCount and TSingleThreadScope in spectral/Threads.hpp set how many);
/// reports, yields and cancellation tests stay on the calling thread at the counts above, and the
/// finished results do not depend on the number of threads, bit for bit. A stage may finish a
/// part of its work before that part's report points, so the arrays that a cancelled stage was
/// filling hold work in progress, not a defined intermediate state. Working arrays and the
/// twiddle table are kept between runs, so a run on a series of the same length allocates
/// (almost) nothing; ClearArray keeps the capacity. Twiddle tables up to 2^16 bins are kept for
/// every size once built, of larger ones the last. Memory: about 84 bytes per spectrum bin, for
/// nine arrays of doubles (72), the ordering's index (4) and the twiddle table (8); below 2^16
/// bins 16 more, for the keys of the ordering and their copy.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "../platform/Component.hpp"
#include "../platform/Events.hpp"
#include "detail/Buffer.hpp"
#include "detail/Progress.hpp"
#include "detail/TwoPi.hpp"
#include "detail/Workspace.hpp"

namespace zembrol::platform {
class ClassInfo;
}

namespace zembrol::spectral {

namespace detail {
struct OrderScratch;
}  // namespace detail

using platform::TComponent;
using platform::TNotifyEvent;
using platform::TObject;

/// The Double nearest to 2π (6.283185307179586); every twiddle angle is formed from it.
using detail::TwoPi;

enum TMode : std::uint8_t { mdNoneFiltering = 0, mdLowPassFilter = 1, mdSubtractionNoise = 2 };
enum TEnumDegree : std::uint8_t { edSmall = 0, edMedium = 1, edLarge = 2 };

using TDigits = std::vector<double>;
using TInteger = std::vector<std::int32_t>;
/// Progress report: Sender is the filter, Percent runs from 0 to 99 over a run.
using TNotifyEventStep = platform::TEvent<double>;

class TLowPassFilter : public TComponent {
public:
    //==== construction ==========================================================
    explicit TLowPassFilter(TComponent* owner);  // the owner destroys it
    ~TLowPassFilter() override;
    static const platform::ClassInfo& Info();  // published properties, for form files and the designer

    //==== sizing rule ===========================================================
    /// Largest spectrum Execute runs: its counts must fit a 32-bit int.
    static constexpr std::int64_t MaxSpectrumCount = std::int64_t{1} << 30;
    /// The SpectrumCount that Execute sizes for `sampleCount` samples at `frequencyResolution` (1..10,
    /// as the setter keeps it): the smallest power of two not below the count (1 for none or one),
    /// doubled FrequencyResolution - 1 more times. Execute refuses results above MaxSpectrumCount;
    /// the result saturates far above that for absurd counts (past 2^52 samples).
    static std::int64_t SpectrumCountFor(std::int64_t sampleCount, int frequencyResolution);

    //==== published properties (in published order) =============================
    TMode Mode() const { return FMode; }
    void SetMode(TMode value) { FMode = value; }  // stored unchanged
    int HostHarmonicCount() const;                // read-only: entries of the harmonic list
    double BandWidth() const { return FBandWidth; }
    void SetBandWidth(double value);  // above 1 stores 1; 0..1 unchanged; else (negative, NaN) 0
    int FrequencyResolution() const { return FFrequencyResolution; }
    void SetFrequencyResolution(int value);  // 1..10 stored; anything else ignored
    TEnumDegree SuppressionDegree() const { return FSuppressionDegree; }
    void SetSuppressionDegree(TEnumDegree value) { FSuppressionDegree = value; }
    TEnumDegree SubstractionNoiseDegree() const { return FSubstractionNoiseDegree; }
    void SetSubstractionNoiseDegree(TEnumDegree value) { FSubstractionNoiseDegree = value; }
    bool Overshoot() const { return FOvershoot; }
    void SetOvershoot(bool value) { FOvershoot = value; }
    int SampleCount() const;     // read-only: samples appended since creation or ClearArray
    int SpectrumCount() const;   // read-only: bins of the last run; 0 after ClearArray
    int HistogramCount() const;  // read-only: bins of the last noise-subtraction histogram

    const TNotifyEvent& BeforeExecute() const { return FBeforeExecute; }
    void SetBeforeExecute(TNotifyEvent value) { FBeforeExecute = std::move(value); }
    const TNotifyEvent& AfterExecute() const { return FAfterExecute; }
    void SetAfterExecute(TNotifyEvent value) { FAfterExecute = std::move(value); }
    const TNotifyEvent& OnDeleteOvershoot() const { return FOnDeleteOvershoot; }
    void SetOnDeleteOvershoot(TNotifyEvent value) { FOnDeleteOvershoot = std::move(value); }
    const TNotifyEventStep& OnStepExecute() const { return FOnStepExecute; }
    void SetOnStepExecute(TNotifyEventStep value) { FOnStepExecute = std::move(value); }

    /// The amplitude threshold applied by the last noise-subtraction run (0 before the first one).
    double NoiseThreshold() const { return FNoiseThreshold; }

    //==== processing ============================================================
    void AddInputDataItem(double sample);
    /// Appends the samples in order, as that many AddInputDataItem calls would. Refused whole, with
    /// nothing appended, when SampleCount would overflow (std::length_error) or while Execute runs
    /// (std::logic_error). A long series is copied on the pool (spectral/Threads.hpp) when the
    /// filter has the room for it already, as after a run or ClearArray of one at least as long.
    void AddInputData(std::span<const double> samples);
    /// As AddInputData; a filter that holds no samples takes the vector's storage over instead of copying
    /// it, room beyond its size included: a series read into a vector with room for
    /// SpectrumCountFor(its size) samples is run without another block for the series.
    void TakeInputData(std::vector<double>&& samples);
    void ClearArray();
    /// As ClearArray, and forgets the histogram, noise threshold and harmonic list of the last run
    /// too, which ClearArray keeps (a run in a mode that makes none of them leaves them as they
    /// were): the next run's results are those of a new component, while the working arrays and
    /// twiddles stay for the runs to come.
    void ClearResults();
    void Execute();
    void BreakExecute() { FBreakRequested = true; }  // from any thread

    //==== results: each returns 0 for an index outside its count =================
    double GetInputDataItem(int index) const;
    double GetOutputDataItem(int index) const;
    double GetInputSpectrumItem(int index) const;
    double GetOutputSpectrumItem(int index) const;
    std::int32_t GetHistogramItem(int index) const;
    double GetHostHarmonicItem(int index) const;

    //==== results as whole arrays: views of what the readers above return =========
    // Each view holds the elements its reader returns, SampleCount, SpectrumCount, HistogramCount or
    // HostHarmonicCount of them; fewer where fewer are stored (no output or spectra before the first
    // run, nor for samples appended since), and there the reader returns 0. A view stays valid until
    // the next AddInputData(Item), ClearArray or Execute; read them after Execute has returned.
    std::span<const double> InputData() const;       // the series; after a run, outliers clipped
    std::span<const double> OutputData() const;      // the filtered series
    std::span<const double> InputSpectrum() const;   // amplitude of each forward bin
    std::span<const double> OutputSpectrum() const;  // amplitude of each kept bin, 0 elsewhere
    std::span<const std::int32_t> Histogram() const;
    std::span<const double> HostHarmonics() const;  // periods in samples, strongest first
    /// The array of InputSpectrum (OutputSpectrum) moved out of the filter, for a caller that keeps
    /// the spectrum past the next run without a copy: it holds the SpectrumCount elements (and has
    /// room beyond them when a longer run made it). The filter then holds no such spectrum (an empty
    /// view, the reader returns 0) until the next Execute sizes a new array. Refused while Execute
    /// runs (std::logic_error).
    TDigits TakeInputSpectrum();
    TDigits TakeOutputSpectrum();

protected:
    //==== the stages of Execute (protected so that tests can drive them one by one) ====
    int CalcSpectrumCount();
    void DeleteOverchoos();
    void BuildIndex(const TDigits& values, TInteger& index, int count, bool progress);
    void BPF();
    void BackBPF();
    void LPFiltr();
    int BandNumber();
    double CalcThreshold(const TDigits& amplitudes, const TInteger& order);
    void BuildHostHarmonicList();
    double CalcPeriodHarmonic(int index);

    //==== settings ==============================================================
    TMode FMode = mdSubtractionNoise;
    double FBandWidth = 0.1;
    int FFrequencyResolution = 2;
    TEnumDegree FSuppressionDegree = edMedium;
    TEnumDegree FSubstractionNoiseDegree = edMedium;
    bool FOvershoot = true;
    TNotifyEvent FBeforeExecute;
    TNotifyEvent FAfterExecute;
    TNotifyEvent FOnDeleteOvershoot;
    TNotifyEventStep FOnStepExecute;

    //==== state =================================================================
    std::atomic<bool> FBreakRequested = false;  // set by BreakExecute from any thread
    double FNoiseThreshold = 0.0;
    int FSampleCount = 0;
    int FSpectrumCount = 0;
    int FStageCount = 0;
    int FHistogramCount = 0;
    int FHostHarmonicCount = 0;
    /// The most work between two cancel checks or report points since the last run started, in
    /// detail::kCheckUnits' units (for the tests: no stage may go long without a check).
    std::size_t FLargestUncheckedWork = 0;

    //==== working arrays (all owned; see the stages for who writes what) ========
    // The samples; zero-padded to SpectrumCount by the sizing step. Before it, elements past
    // SampleCount are room that the last series left.
    TDigits FInputData;
    TDigits FSpectrumRe;  // forward transform of the mean-free, padded series
    TDigits FSpectrumIm;
    TDigits FInputSpectrum;   // amplitude of each forward bin
    TInteger FSpectrumOrder;  // bins by InputSpectrum amplitude, largest first
    TInteger FHistogram;      // amplitude histogram of the last noise-subtraction run
    TDigits FFilteredRe;      // the kept bins, zeros elsewhere
    TDigits FFilteredIm;
    TDigits FOutputSpectrum;  // amplitude of each kept bin
    TDigits FHostHarmonics;   // periods of the dominant harmonics, strongest first
    TDigits FOutputData;      // inverse transform; elements below SampleCount hold the filtered series
    TDigits FOutputIm;

private:
    /// The outlier step (when Overshoot is set) and the sum in index order; subtracts the mean from
    /// the series. False, with nothing subtracted, when a cancel check stopped the run first.
    bool ClipAndRemoveMean(double& mean);
    /// Adds the mean back to the series and to the inverse transform's output (nothing without one).
    void AddMeanBack(const double* mean);
    /// A cancel check between report points, after `units` more work (detail::CancelCheck): asks
    /// the application's CancelRequested every detail::kCheckUnits units, and from its first yes
    /// on stops the run, as BreakExecute at a report point would. False: stop.
    bool Proceed(std::size_t units);
    detail::CancelCheck Checks();  // Proceed, for the stages' helpers
    /// One report point of a long stage: yields, tests the cancel flag, reports. False: stop.
    bool ReportPoint(std::int64_t counter, std::int64_t total, double base);
    /// The butterfly passes of both transforms on (re, im), in place, with their report points.
    /// False when a report point saw a cancel request. `real`: im is +0 throughout and re is +0
    /// from `samples` on, which spares a short forward transform the products with those zeros.
    bool Transform(TDigits& re, TDigits& im, bool inverse, double base, bool real = false,
                   std::size_t samples = 0);
    /// CalcThreshold; `ordered`: order is the full ordering of amplitudes, which hold no NaN.
    double Threshold(const TDigits& amplitudes, const TInteger& order, bool ordered);
    /// Median-and-spread threshold of the outlier step (differences and deviations in SpectrumIm).
    double OvershootThreshold(int count);
    /// DeleteOverchoos; with `sum`, also the sum of the clipped series in index order, in the same
    /// step as the clipping.
    void ClipOutliers(double* sum);
    detail::OrderScratch& OrderScratch();  // created on first use
    /// CalcSpectrumCount; with `late`, fresh arrays that neither the outlier step nor the mean uses
    /// are left to the workspace, for the threads that wait beside the run's serial steps.
    int SizeArrays(bool late);

    bool FStagesRunning = false;     // from the sizing step to the end of Execute's last stage
    bool FSpectrumImLent = false;    // SpectrumIm holds the outlier step's scratch, not zeros
    double* FOrderSpare = nullptr;   // SpectrumCount doubles the next ordering may overwrite
    bool FIndexOrdered = false;      // the last BuildIndex ordered values without NaN
    bool FCheckStopped = false;      // a cancel check stopped this run
    std::size_t FUncheckedWork = 0;  // units since the last cancel check or report point

    // Scratch kept between runs, so that a run of the size of the last one allocates nothing.
    detail::Workspace FWorkspace;  // the twiddle table, and a first run's arrays until their stages
    std::unique_ptr<detail::OrderScratch> FOrderScratch;
    detail::Buffer<double> FDeviations;
    TInteger FOrderIndex;
    TInteger FMergeWork;
    TDigits FPeakAmplitudes;
    TInteger FPeakBins;
    TInteger FPeakOrder;
};

}  // namespace zembrol::spectral
