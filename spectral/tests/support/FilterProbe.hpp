#pragma once
/// Test access to TLowPassFilter: its stages and working arrays, and a recorder of what a run
/// shows to the outside (events, reports, yields), for the component and the oracle alike.
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Application.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "spectral/reference/ReferenceLowPassFilter.hpp"

namespace zembrol::spectral::testing {

class FilterProbe : public TLowPassFilter {
public:
    explicit FilterProbe(TComponent* owner = nullptr) : TLowPassFilter(owner) {}

    using TLowPassFilter::BackBPF;
    using TLowPassFilter::BandNumber;
    using TLowPassFilter::BPF;
    using TLowPassFilter::BuildHostHarmonicList;
    using TLowPassFilter::BuildIndex;
    using TLowPassFilter::CalcPeriodHarmonic;
    using TLowPassFilter::CalcSpectrumCount;
    using TLowPassFilter::CalcThreshold;
    using TLowPassFilter::DeleteOverchoos;
    using TLowPassFilter::LPFiltr;

    using TLowPassFilter::FBreakRequested;
    using TLowPassFilter::FFilteredIm;
    using TLowPassFilter::FFilteredRe;
    using TLowPassFilter::FHistogram;
    using TLowPassFilter::FHostHarmonics;
    using TLowPassFilter::FInputData;
    using TLowPassFilter::FInputSpectrum;
    using TLowPassFilter::FLargestUncheckedWork;
    using TLowPassFilter::FNoiseThreshold;
    using TLowPassFilter::FOutputData;
    using TLowPassFilter::FOutputIm;
    using TLowPassFilter::FOutputSpectrum;
    using TLowPassFilter::FSampleCount;
    using TLowPassFilter::FSpectrumCount;
    using TLowPassFilter::FSpectrumIm;
    using TLowPassFilter::FSpectrumOrder;
    using TLowPassFilter::FSpectrumRe;
    using TLowPassFilter::FStageCount;
};

/// Everything observable from outside during a run, in order: "before", "overshoot", "yield",
/// "step <percent as hex float>", "after".
using RunLog = std::vector<std::string>;

inline std::string StepEntry(double percent) {
    char text[64];
    std::snprintf(text, sizeof text, "step %a", percent);
    return text;
}

/// Installs a ProcessMessages hook for the lifetime of the object that logs each yield and runs
/// `onYield(n)` at the n-th (1-based), then restores the previous hook.
class YieldRecorder {
public:
    YieldRecorder(RunLog& log, std::function<void(int)> onYield = {})
        : FLog(log), FOnYield(std::move(onYield)), FHook([this] {
              FLog.push_back("yield");
              ++FCount;
              if (FOnYield) FOnYield(FCount);
          }) {}
    int Count() const { return FCount; }

private:
    RunLog& FLog;
    std::function<void(int)> FOnYield;
    int FCount = 0;
    const platform::ScopedMessageHook FHook;  // last: installed once the members it uses exist
};

inline void Record(TLowPassFilter& filter, RunLog& log) {
    filter.SetBeforeExecute([&log](platform::TObject*) { log.push_back("before"); });
    filter.SetAfterExecute([&log](platform::TObject*) { log.push_back("after"); });
    filter.SetOnDeleteOvershoot([&log](platform::TObject*) { log.push_back("overshoot"); });
    filter.SetOnStepExecute(
        [&log](platform::TObject*, double percent) { log.push_back(StepEntry(percent)); });
}

inline void Record(ReferenceLowPassFilter& filter, RunLog& log) {
    filter.BeforeExecute = [&log] { log.push_back("before"); };
    filter.AfterExecute = [&log] { log.push_back("after"); };
    filter.OnDeleteOvershoot = [&log] { log.push_back("overshoot"); };
    filter.OnStepExecute = [&log](double percent) { log.push_back(StepEntry(percent)); };
}

inline void CopySettings(const TLowPassFilter& from, ReferenceLowPassFilter& to) {
    to.Mode = from.Mode();
    to.BandWidth = from.BandWidth();
    to.FrequencyResolution = from.FrequencyResolution();
    to.SuppressionDegree = from.SuppressionDegree();
    to.SubstractionNoiseDegree = from.SubstractionNoiseDegree();
    to.Overshoot = from.Overshoot();
}

/// Index of the first element whose bits differ, or -1 when both arrays are bit-identical.
template <typename T>
long FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (std::is_same_v<T, double>) {
            if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
                return static_cast<long>(i);
        } else if (a[i] != b[i]) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

}  // namespace zembrol::spectral::testing
