#pragma once
/// The low-pass filter written out plainly, as the oracle of the tests: one cosine and sine per
/// twiddle index and pass, butterflies twiddle-major, the bit-reversal walk, the index merge sort,
/// the histogram bin by bin. No threads, no caches, no shortcuts. The component must give the same
/// arrays, reports and yields, bit for bit. It shares the component's decisions where the plain
/// algorithm leaves a choice (see DvLowPassFilter.hpp) and nothing else.
#include <cstdint>
#include <functional>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::spectral::testing {

class ReferenceLowPassFilter {
public:
    // settings, as in the component
    TMode Mode = mdSubtractionNoise;
    double BandWidth = 0.1;
    int FrequencyResolution = 2;
    TEnumDegree SuppressionDegree = edMedium;
    TEnumDegree SubstractionNoiseDegree = edMedium;
    bool Overshoot = true;

    // events
    std::function<void()> BeforeExecute, AfterExecute, OnDeleteOvershoot;
    std::function<void(double)> OnStepExecute;

    // state
    bool BreakRequested = false;
    double NoiseThreshold = 0.0;
    int SampleCount = 0, SpectrumCount = 0, StageCount = 0, HistogramCount = 0, HostHarmonicCount = 0;
    TDigits InputData, SpectrumRe, SpectrumIm, InputSpectrum, FilteredRe, FilteredIm, OutputSpectrum,
        HostHarmonics, OutputData, OutputIm;
    TInteger SpectrumOrder, Histogram;

    void AddInputDataItem(double sample);
    void BreakExecute() { BreakRequested = true; }
    void Execute();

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

private:
    void Transform(TDigits& re, TDigits& im, double sign, double base);
    bool ReportPoint(std::int64_t counter, std::int64_t total, double base);
};

}  // namespace zembrol::spectral::testing
