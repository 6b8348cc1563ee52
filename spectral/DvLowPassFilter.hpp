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
/// Transform convention: X[k] = sum_n x[n]·exp(-2πi·k·n/N), unscaled; the inverse divides by N.
/// Bin 0 is the sum; for a real series bins k and N-k are conjugates.
#include <cstdint>
#include <vector>

#include "platform/Component.hpp"
#include "platform/Events.hpp"

namespace zembrol::spectral {

using platform::TComponent;
using platform::TNotifyEvent;
using platform::TObject;

/// The Double nearest to 2π; every twiddle angle is formed from it.
inline constexpr double TwoPi = 6.283185307179586;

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

    //==== published properties (in published order) =============================
    TMode Mode() const { return FMode; }
    void SetMode(TMode value) { FMode = value; }  // stored unchanged
    int HostHarmonicCount() const;                 // read-only: entries of the harmonic list
    double BandWidth() const { return FBandWidth; }
    void SetBandWidth(double value);               // above 1 stores 1; 0..1 unchanged; else (negative, NaN) 0
    int FrequencyResolution() const { return FFrequencyResolution; }
    void SetFrequencyResolution(int value);        // 1..10 stored; anything else ignored
    TEnumDegree SuppressionDegree() const { return FSuppressionDegree; }
    void SetSuppressionDegree(TEnumDegree value) { FSuppressionDegree = value; }
    TEnumDegree SubstractionNoiseDegree() const { return FSubstractionNoiseDegree; }
    void SetSubstractionNoiseDegree(TEnumDegree value) { FSubstractionNoiseDegree = value; }
    bool Overshoot() const { return FOvershoot; }
    void SetOvershoot(bool value) { FOvershoot = value; }
    int SampleCount() const;                       // read-only: samples appended since creation or ClearArray
    int SpectrumCount() const;                     // read-only: bins of the last run; 0 after ClearArray
    int HistogramCount() const;                    // read-only: bins of the last noise-subtraction histogram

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
    void ClearArray();
    void Execute();
    void BreakExecute() { FBreakRequested = true; }

    //==== results: each returns 0 for an index outside its count =================
    double GetInputDataItem(int index) const;
    double GetOutputDataItem(int index) const;
    double GetInputSpectrumItem(int index) const;
    double GetOutputSpectrumItem(int index) const;
    std::int32_t GetHistogramItem(int index) const;
    double GetHostHarmonicItem(int index) const;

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
    bool FBreakRequested = false;
    double FNoiseThreshold = 0.0;
    // Working arrays, counts and caches: see DvLowPassFilter.cpp.
};

}  // namespace zembrol::spectral
