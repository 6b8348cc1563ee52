/*
 * Filters a real series by transforming it, zeroing bins and transforming back, timing each stage.
 * Load has to come before Run, whose stages pass data on through member buffers: the clipped
 * FSeries goes to FTime, FSpectrum and FAmplitude, and the kept amplitudes to the peak list. Run
 * leaves FSeries clipped, so a fresh measurement needs another Load.
 */
#include "spectral/bench/FftwPipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace zembrol::spectral::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Moves `start` to the same clock reading it measured to, so successive calls time adjoining
// stages without a gap.
double Since(Clock::time_point& start) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    start = now;
    return seconds;
}

constexpr double kSuppression = 3.0;  // edMedium: threshold = median + 3 × spread
constexpr double kBandWidth = 0.1;

}  // namespace

FftwPipeline::FftwPipeline(int spectrumCount, unsigned fftwFlags)
    : FCount(spectrumCount),
      FTime(fftw_alloc_complex(static_cast<std::size_t>(spectrumCount))),
      FSpectrum(fftw_alloc_complex(static_cast<std::size_t>(spectrumCount))) {
    if (!FTime || !FSpectrum) throw std::bad_alloc();
    // Both plans are tied to these two arrays. Planning with FFTW_MEASURE overwrites them, so it
    // has to happen before any data is put there.
    FForward = fftw_plan_dft_1d(FCount, FTime, FSpectrum, FFTW_FORWARD, fftwFlags);
    FBackward = fftw_plan_dft_1d(FCount, FSpectrum, FTime, FFTW_BACKWARD, fftwFlags);
    FAmplitude.resize(FCount);
    FKept.resize(FCount);
    FSorted.resize(FCount);
}

FftwPipeline::~FftwPipeline() {
    fftw_destroy_plan(FForward);
    fftw_destroy_plan(FBackward);
    fftw_free(FTime);
    fftw_free(FSpectrum);
}

void FftwPipeline::Load(const std::vector<double>& samples) {
    FSeries.assign(samples.begin(), samples.begin() + std::min<std::size_t>(samples.size(), FCount));
    FOutput.resize(FSeries.size());
    // Reserved here so that the resize in Clip does not allocate inside the timed run.
    FDiff.reserve(FSeries.size());
}

void FftwPipeline::Run(TMode mode) {
    const int n = static_cast<int>(FSeries.size());
    Clock::time_point t = Clock::now();
    Clip();
    FTimes.clip = Since(t);

    double sum = 0.0;
    for (double x : FSeries) sum += x;
    const double mean = n > 0 ? sum / n : 0.0;
    for (double& x : FSeries) x -= mean;
    FTimes.mean = Since(t);

    for (int i = 0; i < n; ++i) {
        FTime[i][0] = FSeries[i];
        FTime[i][1] = 0.0;
    }
    // The previous run's inverse transform filled all of FTime, so the padding must be cleared
    // each time.
    double* flat = &FTime[0][0];
    std::fill(flat + 2 * static_cast<std::size_t>(n), flat + 2 * static_cast<std::size_t>(FCount), 0.0);
    fftw_execute(FForward);
    for (int k = 0; k < FCount; ++k) {
        const double re = FSpectrum[k][0], im = FSpectrum[k][1];
        FAmplitude[k] = std::sqrt(re * re + im * im);
    }
    FTimes.fft = Since(t);

    std::copy(FAmplitude.begin(), FAmplitude.end(), FSorted.begin());
    std::sort(FSorted.begin(), FSorted.end());
    FTimes.sort = Since(t);

    if (mode == mdSubtractionNoise) FNoiseThreshold = Threshold();
    FTimes.histogram = Since(t);

    const int half = FCount / 2;
    // With 1024 bins the cutoff is 51 (51.2 rounded): bins 0 to 51 and their mirror images 973 to
    // 1023 stay, which keeps the inverse real.
    const int cutoff = static_cast<int>(std::nearbyint(half * kBandWidth));
    for (int k = 0; k < FCount; ++k) {
        bool keep = true;
        if (mode == mdLowPassFilter) keep = k <= cutoff || k >= FCount - cutoff;
        // Strictly greater: when Threshold returns the largest amplitude, every bin is dropped and
        // the output is the mean alone.
        if (mode == mdSubtractionNoise) keep = FAmplitude[k] > FNoiseThreshold;
        FKept[k] = keep ? FAmplitude[k] : 0.0;
        if (!keep) FSpectrum[k][0] = FSpectrum[k][1] = 0.0;
    }
    FTimes.filter = Since(t);

    ListPeaks(mode);
    FTimes.peaks = Since(t);

    fftw_execute(FBackward);
    // FFTW's backward transform is unnormalised, so a round trip multiplies by FCount.
    const double scale = 1.0 / FCount;
    for (int i = 0; i < n; ++i) {
        FOutput[i] = FTime[i][0] * scale + mean;
        FSeries[i] += mean;
    }
    FTimes.inverse = Since(t);
}

void FftwPipeline::Clip() {
    const int n = static_cast<int>(FSeries.size());
    // Two samples would give a median index of -1.
    if (n < 3) return;
    FDiff.resize(n - 1);
    for (int i = 0; i + 1 < n; ++i) FDiff[i] = std::abs(FSeries[i + 1] - FSeries[i]);
    // Position n/2 counted from the largest difference, in ascending order.
    const int median = (n - 2) - n / 2;
    std::sort(FDiff.begin(), FDiff.end());
    const double m1 = FDiff[median];
    // The differences give way to their distances from the median m1, whose own median is the
    // spread.
    for (double& d : FDiff) d = std::abs(d - m1);
    std::sort(FDiff.begin(), FDiff.end());
    const double limit = m1 + kSuppression * FDiff[median];
    double prev = FSeries[0];
    for (double& x : FSeries) {
        // The comparison is with the already clipped neighbour. With limit 2, the samples 0, 0,
        // 10, 0 become 0, 0, 2, 0, while a lasting step turns into a ramp of 2 per sample.
        if (std::abs(x - prev) >= limit) x = x - prev > 0 ? prev + limit : prev - limit;
        prev = x;
    }
}

double FftwPipeline::Threshold() {
    const int bins = std::max(20, static_cast<int>(std::nearbyint(std::log10(FCount) * 3.2 + 1)));
    FHistogram.assign(bins, 0);
    const double lo = FSorted.front(), hi = FSorted.back();
    const double width = (hi - lo) / bins;
    // Equal amplitudes give zero width, which would be divided by below.
    if (!(width > 0.0)) return hi;
    for (double a : FAmplitude) {
        const double q = (a - lo) / width;
        // The largest amplitude lands on q = bins and is counted in the last bin.
        FHistogram[q < bins ? static_cast<int>(q) : bins - 1] += 1;
    }
    const int mode =
        static_cast<int>(std::max_element(FHistogram.begin(), FHistogram.end()) - FHistogram.begin());
    const long long top = FHistogram[mode];
    int s = mode;
    while (s < bins - 1) {
        ++s;
        if (100LL * FHistogram[s] < 6 * top) break;  // edMedium: below 6 % of the modal count
    }
    // The threshold is the upper edge of the bin where the scan stopped: with lo 0, width 5 and s
    // = 3 it is 20.
    return s < bins - 1 ? lo + (s + 1) * width : hi;
}

void FftwPipeline::ListPeaks(TMode mode) {
    FPeaks.clear();
    FHarmonics.clear();
    // With two bins, FKept[k + 1] would be read past the end.
    if (FCount < 4) return;
    for (int k = 1; k <= FCount / 2; ++k) {
        const double a = FKept[k];
        // The uneven comparisons list a plateau once, at its higher bin: 2, 5, 5, 1 yields the
        // second 5.
        if (a > FKept[k + 1] && a >= FKept[k - 1] && (mode != mdSubtractionNoise || a > FNoiseThreshold))
            FPeaks.emplace_back(a, k);
    }
    // Strongest first; on equal amplitudes the higher bin first.
    std::sort(FPeaks.begin(), FPeaks.end(), [](const auto& a, const auto& b) { return a > b; });
    // A peak at bin 8 of 1024 is a period of 128 samples.
    for (const auto& peak : FPeaks) FHarmonics.push_back(static_cast<double>(FCount) / peak.second);
}

}  // namespace zembrol::spectral::bench
