#include "spectral/Peaks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace zembrol::spectral {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Peaks stronger than these many are the only ones tested as the source of a side lobe: leakage falls
// with distance, so a weak peak cannot explain another, and the test stays linear in the peak count.
constexpr std::size_t kSidelobeSources = 16;
// A side lobe may stand this much above the kernel's envelope: noise adds to the leakage.
constexpr double kSidelobeSlack = 1.25;

/// The window's kernel: the amplitude, relative to the peak, of a sinusoid's transform `x` bins away
/// from its frequency, for n samples zero-padded to N: |sin(a·x) / (n·sin(b·x))|, a = π·n/N, b = π/N.
/// Near the peak (|x| ≤ 1) sin(b·x) is its series b·x·(1 - (bx)²/6 + (bx)⁴/120), exact to the last
/// bits from 64 bins up, so that one sine per point is all a step of the fit costs.
class TKernel {
public:
    TKernel(double samples, double bins)
        : FSamples(samples),
          FA(std::numbers::pi * samples / bins),
          FB(std::numbers::pi / bins),
          FSeries(bins >= 64.0),
          FLogAtOne(std::log(Of(1.0))) {}

    double Of(double x) const {
        if (x == 0.0) return 1.0;
        return std::abs(std::sin(FA * x) / (FSamples * SinB(x)));
    }
    double LogAtOne() const { return FLogAtOne; }
    /// log(Of(1 - x) / Of(x)) and its slope, for 0 < x < 1: one logarithm for both points.
    void LogRatioAndSlope(double x, double& value, double& slope) const {
        const double sn = std::sin(FA * x);
        const double cn = std::cos(FA * x);
        const double sf = std::sin(FA * (1.0 - x));
        const double cf = std::cos(FA * (1.0 - x));
        value = std::log(std::abs((sf * SinB(x)) / (sn * SinB(1.0 - x))));
        slope = -(FA * cf / sf - CotB(1.0 - x)) - (FA * cn / sn - CotB(x));
    }
    /// n times the reciprocal of the bound on the kernel beyond its main lobe, at x bins (0 < x ≤ N / 2):
    /// n·sin(b·x), the sine's series to the fourth order, within 3 % of it up to N / 2.
    double EnvelopeDivisor(double x) const {
        const double u = FB * x;
        const double u2 = u * u;
        return FSamples * u * (1.0 - u2 / 6.0 + u2 * u2 / 120.0);
    }

private:
    double SinB(double x) const {
        if (!FSeries) return std::sin(FB * x);
        const double u = FB * x;
        const double u2 = u * u;
        return u * (1.0 - u2 / 6.0 + u2 * u2 / 120.0);
    }
    double CotB(double x) const {  // b·cot(b·x)
        if (!FSeries) return FB / std::tan(FB * x);
        const double u2 = FB * x * FB * x;
        return (1.0 - u2 / 3.0 - u2 * u2 / 45.0) / x;
    }

    double FSamples;
    double FA;
    double FB;
    bool FSeries;
    double FLogAtOne;
};

/// The offset δ in [0, 1] from a peak's bin toward its neighbour at which a sinusoid gives the
/// amplitudes `peak` and `neighbour` there: Of(δ) / Of(1 - δ) = peak / neighbour.
double KernelOffset(const TKernel& kernel, double peak, double neighbour, double guess) {
    if (!(neighbour > 0.0) || !(peak > 0.0)) return 0.0;
    // f(δ) = log Of(1 - δ) - log Of(δ) - log(neighbour / peak) rises from log Of(1) - target at δ = 0
    // to -log Of(1) - target at δ = 1 inside the main lobe; Newton from the parabola's guess, kept
    // inside the bracket it narrows.
    const double target = std::log(neighbour / peak);
    if (kernel.LogAtOne() - target >= 0.0) return 0.0;
    if (-kernel.LogAtOne() - target <= 0.0) return 1.0;
    double lo = 0.0;
    double hi = 1.0;
    double d = std::clamp(guess, 1e-6, 1.0 - 1e-6);
    for (int step = 0; step < 40; ++step) {
        double ratio, slope;
        kernel.LogRatioAndSlope(d, ratio, slope);
        const double value = ratio - target;
        if (value < 0.0)
            lo = d;
        else
            hi = d;
        if (value == 0.0 || hi - lo < 1e-9) break;
        double next = d - value / slope;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        // A millionth of a bin moves a period by less than a millionth.
        const bool done = std::abs(next - d) < 1e-7;
        d = next;
        if (done) break;
    }
    return d;
}

}  // namespace

double FalseAlarmProbability(double powerShare, std::int64_t sampleCount) {
    if (sampleCount < 4 || std::isnan(powerShare)) return kNaN;
    const double n = static_cast<double>(sampleCount);
    const double z = std::clamp(powerShare, 0.0, 1.0);
    if (z >= 1.0) return 0.0;
    // The null hypothesis fits a mean (n - 1 degrees of freedom), the alternative a mean and a
    // sinusoid (n - 3). gamma = sqrt(2 / NH) Γ(NH / 2) / Γ((NH - 1) / 2), near 1 for long series.
    const double nh = n - 1.0;
    const double nk = n - 3.0;
    double gamma;
    if (nh < 300.0) {
        gamma = std::sqrt(2.0 / nh) * std::tgamma(0.5 * nh) / std::tgamma(0.5 * (nh - 1.0));
    } else {
        // Γ(x + 1/2) / Γ(x) = sqrt(x) (1 - 1/(8x) + 1/(128x²) + 5/(1024x³)), x = (NH - 1) / 2.
        const double x = 0.5 * (nh - 1.0);
        gamma = std::sqrt(2.0 / nh) * std::sqrt(x) *
                (1.0 - 1.0 / (8.0 * x) + 1.0 / (128.0 * x * x) + 5.0 / (1024.0 * x * x * x));
    }
    // The effective width of the search: the highest frequency, 1/2 cycle per sample, times
    // sqrt(4π Var t) of the times 0 .. n - 1.
    const double w = 0.5 * std::sqrt(4.0 * std::numbers::pi * (n * n - 1.0) / 12.0);
    const double log1mz = std::log1p(-z);
    const double tau = gamma * w * std::exp(0.5 * (nk - 1.0) * log1mz) * std::sqrt(0.5 * nh * z);
    // The probability that one frequency stays below z, 1 - (1 - z)^((n - 3) / 2), and that the
    // whole search does.
    const double single = -std::expm1(0.5 * nk * log1mz);
    return std::clamp(1.0 - single * std::exp(-tau), 0.0, 1.0);
}

std::vector<TPeak> FindPeaks(const TPeakSource& run) {
    std::vector<TPeak> peaks;
    if (run.Harmonics.empty()) return peaks;
    const std::size_t bins = run.InputSpectrum.size();
    const bool grid = std::has_single_bit(bins);
    const std::span<const double> a = run.InputSpectrum;
    const double count = static_cast<double>(bins);
    const double samples = static_cast<double>(std::max<std::int64_t>(run.SampleCount, 1));
    const TKernel kernel{samples, count};

    // The power of the mean-free series, sum |X[k]|² / N over the bins but the mean's (Parseval).
    // Four sums, so that the additions do not wait on each other.
    std::array<double, 4> sums{};
    std::size_t k = 1;
    for (; k + 4 <= bins; k += 4)
        for (std::size_t l = 0; l < 4; ++l) sums[l] += a[k + l] * a[k + l];
    for (; k < bins; ++k) sums[0] += a[k] * a[k];
    const double power = (sums[0] + sums[1] + sums[2] + sums[3]) / count;

    peaks.reserve(run.Harmonics.size());
    for (double period : run.Harmonics) {
        const double exact = count / period;
        const auto bin =
            std::isfinite(exact) && exact > 0.5 ? static_cast<std::size_t>(std::llround(exact)) : 0;
        TPeak peak;
        peak.Period = period;
        peak.LongerThanRecord = period > static_cast<double>(run.SampleCount);
        if (!grid || bin < 1 || bin > bins / 2 || !(std::abs(exact - static_cast<double>(bin)) < 1e-6)) {
            // Not a harmonic of this spectrum: nothing to read off it.
            peak.Frequency = peak.RefinedPeriod = peak.Amplitude = peak.PowerShare = kNaN;
            peak.ThresholdRatio = peak.FalseAlarm = kNaN;
            peaks.push_back(peak);
            continue;
        }
        peak.Bin = static_cast<std::int32_t>(bin);
        peak.Frequency = static_cast<double>(bin) / count;
        const double here = a[bin];
        const double left = a[(bin + bins - 1) % bins];
        const double right = a[(bin + 1) % bins];
        const bool up = right > left;
        const double neighbour = up ? right : left;
        const double curve = 2.0 * here - left - right;
        const double guess = curve > 0.0 ? std::abs(0.5 * (right - left) / curve) : 0.0;
        // At the highest bin both neighbours are mirror images: the peak lies on the bin.
        const double offset = bin == bins / 2 ? 0.0 : KernelOffset(kernel, here, neighbour, guess);
        const double refined = static_cast<double>(bin) + (up ? offset : -offset);
        peak.RefinedPeriod = refined > 0.0 ? count / refined : std::numeric_limits<double>::infinity();
        const double top = here / kernel.Of(offset);  // |X| at the refined frequency
        const bool edge = bin == bins / 2;            // a sinusoid at half the rate has no mirror image
        peak.Amplitude = (edge ? 1.0 : 2.0) * top / samples;
        const double energy = (edge ? 1.0 : 2.0) * top * top / samples;
        peak.PowerShare = power > 0.0 ? std::min(energy / power, 1.0) : 0.0;
        peak.ThresholdRatio = run.Mode == mdSubtractionNoise ? here / run.NoiseThreshold : kNaN;
        peak.FalseAlarm = FalseAlarmProbability(peak.PowerShare, run.SampleCount);
        peaks.push_back(peak);
    }

    // Side lobes: a stronger peak's leakage beyond its main lobe (N / n bins on either side), its
    // mirror image's included, reaches this peak's amplitude.
    const double lobe = count / samples;
    const std::size_t sources = std::min(peaks.size(), kSidelobeSources);
    std::array<double, kSidelobeSources> at{};   // refined frequency, in bins
    std::array<double, kSidelobeSources> top{};  // amplitude there
    for (std::size_t j = 0; j < sources; ++j) {
        at[j] = count / peaks[j].RefinedPeriod;  // NaN for an entry that names no bin: it explains nothing
        top[j] = a[static_cast<std::size_t>(peaks[j].Bin)] / kernel.Of(std::abs(at[j] - peaks[j].Bin));
    }
    for (std::size_t r = 1; r < peaks.size(); ++r) {
        if (peaks[r].Bin == 0) continue;
        const double here = a[static_cast<std::size_t>(peaks[r].Bin)];
        const double bin = static_cast<double>(peaks[r].Bin);
        for (std::size_t j = 0; j < std::min(r, sources); ++j) {
            const double distance = std::abs(bin - at[j]);
            if (distance <= lobe || !(top[j] > here)) continue;
            // here <= slack · top · (1 / e1 + 1 / e2), without the divisions.
            const double e1 = kernel.EnvelopeDivisor(distance);
            const double e2 = kernel.EnvelopeDivisor(bin + at[j]);
            if (here * e1 * e2 <= kSidelobeSlack * top[j] * (e1 + e2)) {
                peaks[r].SidelobeOf = static_cast<std::int32_t>(j);
                break;
            }
        }
    }
    return peaks;
}

std::vector<TPeak> FindPeaks(const TLowPassFilter& filter) {
    // The harmonic list outlives ClearArray and a cancelled run; the spectrum does not.
    if (filter.SpectrumCount() == 0 ||
        filter.InputSpectrum().size() != static_cast<std::size_t>(filter.SpectrumCount()))
        return {};
    return FindPeaks(TPeakSource{filter.InputSpectrum(), filter.HostHarmonics(), filter.SampleCount(),
                                 filter.Mode(), filter.NoiseThreshold()});
}

}  // namespace zembrol::spectral
