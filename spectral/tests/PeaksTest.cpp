// FindPeaks: the table of periods beside a finished run, checked on sines whose truth is known, on
// white noise for the calibration of the false-alarm probability, and against a direct search of the
// input's transform between the bins.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/Component.hpp"
#include "spectral/Peaks.hpp"

namespace zembrol::spectral {
namespace {

struct FinishedRun {
    platform::TComponent form{nullptr};
    TLowPassFilter* filter = new TLowPassFilter(&form);
    FinishedRun(const std::vector<double>& x, TMode mode = mdSubtractionNoise, int resolution = 2,
                bool overshoot = true) {
        filter->SetMode(mode);
        filter->SetOvershoot(overshoot);
        filter->SetFrequencyResolution(resolution);
        filter->AddInputData(x);
        filter->Execute();
    }
};

std::vector<double> Sine(int n, double period, double amplitude = 1.0, double phase = 0.3) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(2 * std::numbers::pi * i / period + phase);
    return x;
}

// The plain search the kernel fit stands for: |sum x[i] exp(-2πi f i)| of the clipped, mean-removed
// series, maximised by golden section between the neighbours of the peak's bin.
double DirectPeakPeriod(const TLowPassFilter& f, int bin) {
    const auto x = f.InputData();
    long double mean = 0;
    for (double v : x) mean += v;
    mean /= x.size();
    auto amplitude = [&](long double k) {
        long double re = 0, im = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const long double angle = -2.0L * std::numbers::pi_v<long double> * k * i / f.SpectrumCount();
            re += (x[i] - mean) * std::cos(angle);
            im += (x[i] - mean) * std::sin(angle);
        }
        return std::hypot(re, im);
    };
    long double lo = bin - 1.0L, hi = bin + 1.0L;
    const long double g = (std::sqrt(5.0L) - 1) / 2;
    for (int step = 0; step < 80; ++step) {
        const long double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (amplitude(a) < amplitude(b))
            lo = a;
        else
            hi = b;
    }
    return static_cast<double>(f.SpectrumCount() / (0.5L * (lo + hi)));
}

struct SineCase {
    int samples;
    double period;
    int resolution;
};

class RefinedPeriodTest : public ::testing::TestWithParam<SineCase> {};

TEST_P(RefinedPeriodTest, FindsTheSineBetweenTheBins) {
    const SineCase c = GetParam();
    FinishedRun run(Sine(c.samples, c.period, 2.5), mdSubtractionNoise, c.resolution);
    const auto peaks = FindPeaks(*run.filter);
    ASSERT_FALSE(peaks.empty());
    const TPeak& p = peaks[0];
    EXPECT_EQ(p.Period, run.filter->GetHostHarmonicItem(0));
    EXPECT_EQ(p.Bin, std::lround(run.filter->SpectrumCount() / p.Period));
    EXPECT_NEAR(p.RefinedPeriod, c.period, 1e-3 * c.period) << "grid period " << p.Period;
    EXPECT_NEAR(p.RefinedPeriod, DirectPeakPeriod(*run.filter, p.Bin), 2e-4 * c.period);
    EXPECT_NEAR(p.Amplitude, 2.5, 0.02 * 2.5);
    EXPECT_GT(p.PowerShare, 0.97);
    EXPECT_LT(p.FalseAlarm, 1e-12);
    EXPECT_GT(p.ThresholdRatio, 1.0);
    EXPECT_FALSE(p.LongerThanRecord);
    EXPECT_EQ(p.SidelobeOf, -1);
}

// Periods where the grid's nearest bin is 1-2 % off, at each zero padding.
INSTANTIATE_TEST_SUITE_P(Sines, RefinedPeriodTest,
                         ::testing::Values(SineCase{240, 12.0, 2}, SineCase{240, 12.0, 1},
                                           SineCase{240, 12.0, 3}, SineCase{1000, 37.3, 2},
                                           SineCase{500, 23.7, 1}, SineCase{256, 10.3, 1},
                                           SineCase{3000, 61.7, 2}));

TEST(PeaksTest, SideLobesOfOneSineAreMarked) {
    // Period 12 over 240 samples lists the side lobes 11.13, 10.67 and 13.84 after the peak.
    FinishedRun run(Sine(240, 12.0));
    const auto peaks = FindPeaks(*run.filter);
    ASSERT_GT(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].SidelobeOf, -1);
    for (std::size_t r = 1; r < peaks.size(); ++r)
        EXPECT_EQ(peaks[r].SidelobeOf, 0) << "period " << peaks[r].Period;
}

TEST(PeaksTest, TwoSinesAreTwoCycles) {
    auto x = Sine(600, 40.0, 2.0);
    const auto y = Sine(600, 9.3, 1.0, 1.1);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i];
    FinishedRun run(x, mdNoneFiltering);
    const auto peaks = FindPeaks(*run.filter);
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].RefinedPeriod, 40.0, 0.04);
    EXPECT_NEAR(peaks[1].RefinedPeriod, 9.3, 0.0093);
    EXPECT_EQ(peaks[1].SidelobeOf, -1);
    EXPECT_NEAR(peaks[0].PowerShare, 0.8, 0.02);
    EXPECT_NEAR(peaks[1].PowerShare, 0.2, 0.02);
    EXPECT_TRUE(std::isnan(peaks[0].ThresholdRatio));  // a threshold is drawn in noise mode only
    for (std::size_t r = 2; r < peaks.size(); ++r)
        EXPECT_NE(peaks[r].SidelobeOf, -1) << "period " << peaks[r].Period;
}

TEST(PeaksTest, APeriodLongerThanTheRecordIsFlagged) {
    FinishedRun run(Sine(100, 300.0));
    const auto peaks = FindPeaks(*run.filter);
    ASSERT_FALSE(peaks.empty());
    EXPECT_GT(peaks[0].Period, 100.0);
    EXPECT_TRUE(peaks[0].LongerThanRecord);
}

TEST(PeaksTest, EmptyWhereTheRunListsNothing) {
    FinishedRun constant(std::vector<double>(50, 3.0));
    EXPECT_TRUE(FindPeaks(*constant.filter).empty());
    FinishedRun nan(std::vector<double>{1.0, NAN, 2.0, 0.5, 4.0});
    EXPECT_TRUE(FindPeaks(*nan.filter).empty());
    FinishedRun cleared(Sine(64, 8.0));
    ASSERT_GT(cleared.filter->HostHarmonicCount(), 0);
    cleared.filter->ClearArray();  // the periods stay, the spectrum goes
    EXPECT_TRUE(FindPeaks(*cleared.filter).empty());
}

TEST(PeaksTest, HarmonicsThatNameNoBinGiveEntriesOfNaN) {
    const std::vector<double> spectrum(16, 1.0);
    const std::vector<double> periods{5.0, 1.0, 4.0, NAN, 0.0};
    const auto peaks = FindPeaks(TPeakSource{spectrum, periods, 3});
    ASSERT_EQ(peaks.size(), periods.size());
    for (std::size_t r : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(peaks[r].Bin, 0) << r;
        EXPECT_TRUE(std::isnan(peaks[r].RefinedPeriod) && std::isnan(peaks[r].FalseAlarm)) << r;
        EXPECT_EQ(peaks[r].SidelobeOf, -1) << r;
    }
    EXPECT_EQ(peaks[2].Bin, 4);
    EXPECT_TRUE(peaks[2].LongerThanRecord);
    const std::vector<double> notPowerOfTwo(12, 1.0);
    EXPECT_EQ(FindPeaks(TPeakSource{notPowerOfTwo, periods, 8})[2].Bin, 0);
}

TEST(PeaksTest, FalseAlarmProbabilityIsAProbabilityFallingWithThePeak) {
    EXPECT_TRUE(std::isnan(FalseAlarmProbability(0.5, 3)));
    EXPECT_TRUE(std::isnan(FalseAlarmProbability(NAN, 100)));
    EXPECT_EQ(FalseAlarmProbability(1.0, 100), 0.0);
    EXPECT_EQ(FalseAlarmProbability(0.0, 100), 1.0);
    for (std::int64_t n : {4, 10, 299, 302, 1000, 100000}) {
        double last = 1.0;
        for (double z = 0.0; z <= 1.0; z += 1.0 / 64) {
            const double p = FalseAlarmProbability(z, n);
            EXPECT_GE(p, 0.0);
            EXPECT_LE(p, last) << "n " << n << " z " << z;
            last = p;
        }
    }
    // The two forms of the gamma ratio meet where they change over.
    EXPECT_NEAR(FalseAlarmProbability(0.02, 300), FalseAlarmProbability(0.02, 301), 2e-3);
}

// Over white noise the strongest peak's false-alarm probability is below p in about a fraction p of
// the series: the figure means what it says. The outlier clipping (on by default) trims the largest
// jumps of the noise, which takes power from its high frequencies and leaves the low ones as they
// were, so a fifth more of the series fall below p there than without it.
TEST(PeaksTest, FalseAlarmIsCalibratedOnWhiteNoise) {
    std::mt19937_64 random(20270105);
    std::normal_distribution<double> normal;
    for (bool overshoot : {false, true}) {
        for (int samples : {200, 1000}) {
            const int series = 1500;
            const std::vector<double> levels{0.01, 0.05, 0.1, 0.2, 0.5};
            std::vector<int> below(levels.size(), 0);
            for (int s = 0; s < series; ++s) {
                std::vector<double> x(static_cast<std::size_t>(samples));
                for (double& v : x) v = normal(random);
                FinishedRun run(x, mdNoneFiltering, 2, overshoot);
                const auto peaks = FindPeaks(*run.filter);
                ASSERT_FALSE(peaks.empty());
                for (std::size_t l = 0; l < levels.size(); ++l)
                    below[l] += peaks[0].FalseAlarm < levels[l] ? 1 : 0;
            }
            for (std::size_t l = 0; l < levels.size(); ++l) {
                const double p = levels[l];
                const double sd = std::sqrt(p * (1 - p) / series);
                const double fraction = below[l] / double(series);
                if (overshoot)
                    EXPECT_LT(std::abs(fraction / p - 1.2), 0.2 + 4 * sd / p)
                        << samples << " samples, p " << p;
                else
                    EXPECT_NEAR(fraction, p, 4 * sd) << samples << " samples, p " << p;
            }
        }
    }
}

}  // namespace
}  // namespace zembrol::spectral
