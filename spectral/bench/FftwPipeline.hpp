#pragma once
/// The work of TLowPassFilter::Execute under the default settings (Overshoot on, edMedium
/// clipping, BandWidth 0.1, edMedium noise subtraction), written the way one would on top of FFTW
/// and the standard library: the yardstick the benchmarks hold Execute against.
///
///     FftwPipeline pipeline(1 << 20, FFTW_ESTIMATE);   // plan once
///     pipeline.Load(series);                           // outside the timed region
///     pipeline.Run(mdSubtractionNoise);                // Times() has the seconds of each step
///
/// Steps: clip the outliers (two std::sort of the absolute first differences), remove the mean,
/// complex FFT of the zero-padded series and its amplitudes, std::sort of the amplitudes,
/// amplitude histogram and noise threshold (noise mode only), zero the dropped bins, list the
/// local maxima of the kept amplitudes (std::sort), inverse FFT scaled by 1/N, add the mean back.
/// Arithmetic is plain double; results agree with Execute to rounding, not bit for bit.
#include <fftw3.h>

#include <utility>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::spectral::bench {

/// Seconds spent in each step of the last Run.
struct FftwPipelineTimes {
    double clip = 0, mean = 0, fft = 0, sort = 0, histogram = 0, filter = 0, peaks = 0, inverse = 0;
    double Total() const { return clip + mean + fft + sort + histogram + filter + peaks + inverse; }
};

class FftwPipeline {
public:
    /// Plans both transforms of `spectrumCount` points (a power of two) with `fftwFlags`.
    FftwPipeline(int spectrumCount, unsigned fftwFlags);
    ~FftwPipeline();
    FftwPipeline(const FftwPipeline&) = delete;
    FftwPipeline& operator=(const FftwPipeline&) = delete;

    /// Takes a fresh copy of the series (at most spectrumCount samples); Run clips it in place.
    void Load(const std::vector<double>& samples);
    void Run(TMode mode);

    const FftwPipelineTimes& Times() const { return FTimes; }
    const std::vector<double>& Output() const { return FOutput; }        // the filtered series
    double NoiseThreshold() const { return FNoiseThreshold; }            // of the last noise run
    const std::vector<double>& Harmonics() const { return FHarmonics; }  // periods, strongest first

private:
    void Clip();
    double Threshold();
    void ListPeaks(TMode mode);

    int FCount;
    fftw_complex* FTime;
    fftw_complex* FSpectrum;
    fftw_plan FForward;
    fftw_plan FBackward;
    std::vector<double> FSeries, FDiff, FAmplitude, FKept, FSorted, FOutput, FHarmonics;
    std::vector<std::pair<double, int>> FPeaks;
    std::vector<int> FHistogram;
    double FNoiseThreshold = 0.0;
    FftwPipelineTimes FTimes;
};

}  // namespace zembrol::spectral::bench
