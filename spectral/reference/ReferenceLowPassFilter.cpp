#include "spectral/reference/ReferenceLowPassFilter.hpp"

#include <cmath>

#include "platform/Application.hpp"
#include "platform/Extended.hpp"
#include "spectral/detail/Twiddles.hpp"

namespace zembrol::spectral::testing {
namespace {

std::int64_t Total(std::int64_t count) {
    if (count <= 0) return 0;
    return static_cast<std::int64_t>(
        Nearbyint(static_cast<Extended>(count) * Log2(static_cast<Extended>(count))));
}

// One twentieth of the total, but at least 1, because callers take the counter modulo this value.
std::int64_t Interval(std::int64_t total) {
    return total / 20 > 0 ? total / 20 : 1;
}

}  // namespace

void ReferenceLowPassFilter::AddInputDataItem(double sample) {
    // A previous Execute leaves InputData padded to the transform length. Resizing to the new
    // count cuts that padding off, so the sample lands right behind the earlier ones.
    ++SampleCount;
    InputData.resize(static_cast<std::size_t>(SampleCount));
    InputData[static_cast<std::size_t>(SampleCount - 1)] = sample;
}

void ReferenceLowPassFilter::Execute() {
    BreakRequested = false;
    if (BeforeExecute) BeforeExecute();
    // Runs even without samples, so the arrays then hold one zero element instead of an earlier
    // run's data.
    SpectrumCount = CalcSpectrumCount();
    if (SampleCount > 0) {
        // Clipping changes InputData itself and must precede the mean, which is taken from the
        // clipped samples.
        if (Overshoot) DeleteOverchoos();
        double sum = 0;
        for (int i = 0; i < SampleCount; ++i)
            sum = static_cast<double>(static_cast<Extended>(sum) + InputData[i]);
        const double mean = static_cast<double>(static_cast<Extended>(sum) / SampleCount);
        for (int i = 0; i < SampleCount; ++i)
            InputData[i] = static_cast<double>(static_cast<Extended>(InputData[i]) - mean);
        if (!BreakRequested) BPF();
        if (!BreakRequested) LPFiltr();
        if (!BreakRequested) BuildHostHarmonicList();
        if (!BreakRequested) BackBPF();
        // Also reached after a break: InputData needs its mean back whether or not the transforms
        // finished.
        for (int i = 0; i < SampleCount; ++i) {
            OutputData[i] = static_cast<double>(static_cast<Extended>(OutputData[i]) + mean);
            InputData[i] = static_cast<double>(static_cast<Extended>(InputData[i]) + mean);
        }
    }
    if (AfterExecute) AfterExecute();
}

// Takes the smallest power of two not below SampleCount and doubles it FrequencyResolution - 1
// times. With 1000 samples and a resolution of 2, k is 10, the length 2048 and StageCount 11.
// StageCount equals log2 of the length as long as FrequencyResolution is at least 1.
int ReferenceLowPassFilter::CalcSpectrumCount() {
    std::int64_t n = 1;
    int k = 0;
    while (n < SampleCount) {
        n *= 2;
        ++k;
    }
    StageCount = k + FrequencyResolution - 1;
    for (int i = 0; i < FrequencyResolution - 1; ++i) n *= 2;
    const auto size = static_cast<std::size_t>(n);
    InputData.resize(size);
    for (TDigits* a : {&SpectrumRe, &SpectrumIm, &InputSpectrum, &FilteredRe, &FilteredIm, &OutputSpectrum,
                       &OutputData, &OutputIm}) {
        // Clearing first makes resize write zeros everywhere. LPFiltr relies on this in noise
        // subtraction, where it writes just the bins it keeps.
        a->clear();
        a->resize(size, 0.0);
    }
    return static_cast<int>(n);
}

// Maps the counter onto a 33-point share of the progress, starting at base: 0 for the forward
// transform, 33 for the sort, 66 for the inverse. Returns false when the work is to stop.
bool ReferenceLowPassFilter::ReportPoint(std::int64_t counter, std::int64_t total, double base) {
    platform::Application().ProcessMessages();
    // Read after the messages are processed, so a break requested by one of their handlers takes
    // effect at once.
    if (BreakRequested) return false;
    if (OnStepExecute)
        OnStepExecute(
            static_cast<double>(static_cast<Extended>(counter) / static_cast<Extended>(total) * 33 + base));
    return true;
}

void ReferenceLowPassFilter::DeleteOverchoos() {
    const int n = SampleCount;
    if (n >= 3) {
        TDigits& x = InputData;
        TDigits d(static_cast<std::size_t>(n - 1));
        TInteger order(static_cast<std::size_t>(n - 1));
        for (int i = 0; i < n - 1; ++i)
            d[i] = static_cast<double>(Abs(static_cast<Extended>(x[i + 1]) - x[i]));
        BuildIndex(d, order, n - 1, false);
        const double m1 = d[order[n / 2]];
        for (int i = 0; i < n - 1; ++i) d[i] = static_cast<double>(Abs(static_cast<Extended>(d[i]) - m1));
        BuildIndex(d, order, n - 1, false);
        const double m2 = d[order[n / 2]];
        const Extended k = SuppressionDegree == edSmall ? 4 : SuppressionDegree == edLarge ? 2 : 3;
        const double t = static_cast<double>(static_cast<Extended>(m1) + k * m2);
        double prev = x[0];
        for (int i = 0; i < n; ++i) {
            if (Abs(static_cast<Extended>(x[i]) - prev) >= t) {
                if (static_cast<Extended>(x[i]) - prev > 0)
                    x[i] = static_cast<double>(static_cast<Extended>(prev) + t);
                else
                    x[i] = static_cast<double>(static_cast<Extended>(prev) - t);
            }
            prev = x[i];
        }
    }
    if (OnDeleteOvershoot) OnDeleteOvershoot();
}

// Bottom-up merge sort of positions by falling value; values stays untouched and index must
// already hold count elements. If a report asks to stop, index keeps the order of the last
// finished pass, which is not yet sorted.
void ReferenceLowPassFilter::BuildIndex(const TDigits& values, TInteger& index, int count, bool progress) {
    if (count <= 0) return;
    std::int64_t counter = 0, total = 0, interval = 1;
    if (progress) {
        total = Total(count);
        interval = Interval(total);
    }
    for (int i = 0; i < count; ++i) index[i] = i;
    TInteger work(static_cast<std::size_t>(count));
    for (int width = 1; width < count; width *= 2) {
        for (int left = 0; left < count;) {
            const int mid = std::min(left + width, count);
            const int right = std::min(mid + width, count);
            int i = left, j = mid, out = left;
            while (i < mid || j < right) {
                if (progress) {
                    ++counter;
                    if (counter % interval == 0 && !ReportPoint(counter, total, 33)) return;
                }
                // On equal values the right run goes first, so ties come out with the higher
                // position ahead: 5, 7, 5 gives the order 1, 2, 0.
                if (j >= right)
                    work[out++] = index[i++];
                else if (i >= mid)
                    work[out++] = index[j++];
                else if (values[index[i]] > values[index[j]])
                    work[out++] = index[i++];
                else
                    work[out++] = index[j++];
            }
            left = right;
        }
        for (int i = 0; i < count; ++i) index[i] = work[i];
    }
}

void ReferenceLowPassFilter::Transform(TDigits& re, TDigits& im, double sign, double base) {
    const int n = SpectrumCount;
    std::int64_t count = 0;
    const std::int64_t total = Total(n);
    const std::int64_t interval = Interval(total);
    int l = n, a = 1;
    for (int stage = 0; stage < StageCount; ++stage) {
        const int h = l / 2;
        for (int g = 0; g <= n - l; g += l) {
            const int p = g, q = g + h;
            const Extended rp = re[p], rq = re[q], ip = im[p], iq = im[q];
            re[p] = static_cast<double>(rp + rq);
            re[q] = static_cast<double>(rp - rq);
            im[p] = static_cast<double>(ip + iq);
            im[q] = static_cast<double>(ip - iq);
        }
        for (int j = 1; j < h; ++j) {
#if ZEMBROL_EXTENDED_IS_X87
            const Extended angle = static_cast<Extended>(j * a) * TwoPi / static_cast<Extended>(n);
            const double c = static_cast<double>(std::cos(angle));
            const double s = sign * static_cast<double>(std::sin(angle));
#else
            // Without the x87's library, the one portable evaluation of the same angle, which the
            // twiddle tests hold against the x87's table.
            const auto t = zembrol::spectral::detail::TwiddleOf(static_cast<std::size_t>(j * a), n);
            const double c = t.c, s = sign * t.s;
#endif
            count += 2;
            for (int g = 0; g <= n - l; g += l) {
                const int p = g + j, q = g + j + h;
                const Extended dRe = static_cast<Extended>(re[p]) - re[q];
                const Extended dIm = static_cast<Extended>(im[p]) - im[q];
                re[p] = static_cast<double>(static_cast<Extended>(re[p]) + re[q]);
                im[p] = static_cast<double>(static_cast<Extended>(im[p]) + im[q]);
                re[q] = static_cast<double>(dRe * c - dIm * s);
                im[q] = static_cast<double>(dRe * s + dIm * c);
                count += 2;
                if (count % interval == 0 && !ReportPoint(count, total, base)) return;
            }
        }
        l /= 2;
        a *= 2;
    }
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

void ReferenceLowPassFilter::BPF() {
    const int n = SpectrumCount;
    for (int i = 0; i < n; ++i) {
        SpectrumRe[i] = i < SampleCount ? InputData[i] : 0;
        SpectrumIm[i] = 0;
        InputSpectrum[i] = 0;
    }
    Transform(SpectrumRe, SpectrumIm, -1.0, 0);
    if (BreakRequested) return;
    for (int i = 0; i < n; ++i) {
        const Extended r = SpectrumRe[i], m = SpectrumIm[i];
        InputSpectrum[i] = static_cast<double>(Sqrt(r * r + m * m));
    }
}

void ReferenceLowPassFilter::BackBPF() {
    const int n = SpectrumCount;
    for (int i = 0; i < n; ++i) {
        // Works on copies, so the filtered spectrum remains available after the inverse transform.
        OutputData[i] = FilteredRe[i];
        OutputIm[i] = FilteredIm[i];
    }
    Transform(OutputData, OutputIm, 1.0, 66);
    if (BreakRequested) return;
    for (int i = 0; i < n; ++i) {
        OutputData[i] = static_cast<double>(static_cast<Extended>(OutputData[i]) / n);
        OutputIm[i] = static_cast<double>(static_cast<Extended>(OutputIm[i]) / n);
    }
}

void ReferenceLowPassFilter::LPFiltr() {
    const int n = SpectrumCount;
    SpectrumOrder.assign(static_cast<std::size_t>(n), 0);
    // Sorted in each mode, though just the noise threshold reads the order here, for the largest
    // and smallest amplitude.
    BuildIndex(InputSpectrum, SpectrumOrder, n, true);
    if (BreakRequested) return;
    auto copy = [&](int k) {
        FilteredRe[k] = SpectrumRe[k];
        FilteredIm[k] = SpectrumIm[k];
        OutputSpectrum[k] = InputSpectrum[k];
    };
    if (Mode == mdSubtractionNoise) {
        NoiseThreshold = CalcThreshold(InputSpectrum, SpectrumOrder);
        for (int k = 0; k < n; ++k)
            if (InputSpectrum[k] > NoiseThreshold) copy(k);
        return;
    }
    const int cutoff = Mode == mdLowPassFilter ? BandNumber() : n / 2;
    // Bin 0 has no mirror bin and is kept whatever the cutoff.
    copy(0);
    for (int i = 1; i <= n / 2; ++i) {
        // Bins i and n - i are kept or zeroed together, so the spectrum of a real series still
        // transforms back to a real one. With n = 8 and a cutoff of 2, bins 0, 1, 2, 6 and 7 stay.
        for (int k : {i, n - i}) {
            if (i <= cutoff) {
                copy(k);
            } else {
                FilteredRe[k] = 0;
                FilteredIm[k] = 0;
                OutputSpectrum[k] = 0;
            }
        }
    }
}

int ReferenceLowPassFilter::BandNumber() {
    return static_cast<int>(Nearbyint(static_cast<Extended>(SpectrumCount) / 2 * BandWidth));
}

double ReferenceLowPassFilter::CalcThreshold(const TDigits& amplitudes, const TInteger& order) {
    const int n = SpectrumCount;
    int b = static_cast<int>(Nearbyint(Log10(static_cast<Extended>(n)) * 3.2L + 1));
    if (b < 20) b = 20;
    HistogramCount = b;
    Histogram.assign(static_cast<std::size_t>(b), 0);
    const double maximum = amplitudes[order[0]];
    const double minimum = amplitudes[order[n - 1]];
    const double w = static_cast<double>((static_cast<Extended>(maximum) - minimum) / b);
    for (int k = 0; k < n; ++k) {
        // The bin rule of the component, where plain truncation has no defined result.
        const Extended offset = static_cast<Extended>(amplitudes[k]) - minimum;
        int bin;
        if (offset == 0) {
            bin = 0;
        } else {
            const Extended q = offset / w;
            if (IsNaN(q) || q >= b)
                bin = b - 1;
            else if (q <= 0)
                bin = 0;
            else
                bin = static_cast<int>(Trunc(q));
        }
        ++Histogram[bin];
    }
    int m = 0;
    for (int i = 1; i < b; ++i)
        if (Histogram[i] > Histogram[m]) m = i;
    const std::int64_t top = Histogram[m];
    auto ends = [&](std::int64_t c) {
        switch (SubstractionNoiseDegree) {
            case edSmall:
                return 10 * c <= top;
            case edLarge:
                return 100 * c < 3 * top;
            default:
                return 100 * c < 6 * top;
        }
    };
    if (m == b - 1) return maximum;
    int s = m + 1;
    while (s < b - 1 && !ends(Histogram[s])) ++s;
    if (s < b - 1)
        return static_cast<double>(static_cast<Extended>(minimum) + static_cast<Extended>(s + 1) * w);
    return maximum;
}

// Collects the local maxima of the filtered amplitudes and stores their periods, strongest first.
void ReferenceLowPassFilter::BuildHostHarmonicList() {
    HostHarmonics.clear();
    TDigits amplitudes;
    TInteger bins;
    const int n = SpectrumCount;
    for (int k = 1; k <= n / 2; ++k) {
        const double a = OutputSpectrum[k];
        const double right = OutputSpectrum[(k + 1) % n];  // bin 0 when N = 2
        // Strict on the right and not on the left, so a plateau counts once, at its last bin.
        // Behind a low-pass cutoff the right neighbour is zero, so the last kept bin can qualify
        // too.
        if (a > right && a >= OutputSpectrum[k - 1] &&
            (a > NoiseThreshold || Mode == mdLowPassFilter || Mode == mdNoneFiltering)) {
            amplitudes.push_back(a);
            bins.push_back(k);
        }
    }
    const int count = static_cast<int>(bins.size());
    TInteger order(bins.size());
    BuildIndex(amplitudes, order, count, false);
    HostHarmonics.resize(bins.size());
    for (int r = 0; r < count; ++r) HostHarmonics[r] = CalcPeriodHarmonic(bins[order[r]]);
    HostHarmonicCount = count;
}

// Period in samples, in effect SpectrumCount / index: bin 8 of 2048 gives 256. The index must not
// be 0; the peak search starts at 1.
double ReferenceLowPassFilter::CalcPeriodHarmonic(int index) {
    return static_cast<double>((static_cast<Extended>(SampleCount) / index) *
                               (static_cast<Extended>(SpectrumCount) / SampleCount));
}

}  // namespace zembrol::spectral::testing
