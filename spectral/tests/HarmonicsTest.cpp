// BuildHostHarmonicList and CalcPeriodHarmonic: local maxima of the lower half, strongest first.
#include <gtest/gtest.h>

#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

// One spectrum and the periods expected from it. A period is the spectrum length divided by the
// bin, and the order of the list matters: strongest peak first.
struct HarmonicCase {
    std::string name;
    std::vector<double> spectrum;  // OutputSpectrum; its length is SpectrumCount
    TMode mode;
    double threshold;
    std::vector<double> periods;
};

class HarmonicListTest : public ::testing::TestWithParam<HarmonicCase> {};

TEST_P(HarmonicListTest, ListsThePeaks) {
    const HarmonicCase& c = GetParam();
    FilterProbe filter;
    filter.FSpectrumCount = static_cast<int>(c.spectrum.size());
    filter.FSampleCount = std::max(1, filter.FSpectrumCount / 2);
    // The peaks are sought in the filtered spectrum, so no other array has to be filled.
    filter.FOutputSpectrum = c.spectrum;
    filter.SetMode(c.mode);
    filter.FNoiseThreshold = c.threshold;
    filter.BuildHostHarmonicList();
    ASSERT_EQ(filter.HostHarmonicCount(), static_cast<int>(c.periods.size()));
    EXPECT_EQ(filter.FHostHarmonics, c.periods);
    for (int r = 0; r < filter.HostHarmonicCount(); ++r)
        EXPECT_EQ(filter.GetHostHarmonicItem(r), c.periods[r]);
    // One past the end reads as 0 and not as an error.
    EXPECT_EQ(filter.GetHostHarmonicItem(filter.HostHarmonicCount()), 0.0);
}

// The upper half stays at zero unless a case names a bin there. That is enough, because peaks are
// listed from the lower half; with four bins, bin 3 still matters as the right neighbour of bin 2.
std::vector<double> Spectrum(int n, std::initializer_list<std::pair<int, double>> bins) {
    std::vector<double> s(static_cast<std::size_t>(n), 0.0);
    for (auto [k, a] : bins) s[k] = a;
    return s;
}

// A flat top counts at its higher bin: with 5 in bins 3 and 4 of 16, bin 3 does not exceed its
// right neighbour, bin 4 does, and the period is 16 / 4 = 4.0. Equal peaks at bins 2 and 8 of 32
// come out as 32 / 8 = 4.0, then 32 / 2 = 16.0. The threshold counts in the noise-subtraction mode
// alone and must be exceeded, so with threshold 1 the peak of 1 drops out and bin 5 remains, 16 /
// 5 = 3.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HarmonicListTest,
    ::testing::Values(
        HarmonicCase{"AllZero", Spectrum(16, {}), mdNoneFiltering, 0, {}},
        HarmonicCase{"FlatTopCountsOnce", Spectrum(16, {{3, 5}, {4, 5}}), mdNoneFiltering, 0, {4.0}},
        HarmonicCase{
            "EqualPeaksHigherBinFirst", Spectrum(32, {{2, 3}, {8, 3}}), mdNoneFiltering, 0, {4.0, 16.0}},
        HarmonicCase{
            "ThresholdIgnoredInLowPass", Spectrum(16, {{2, 1}, {5, 9}}), mdLowPassFilter, 100, {3.2, 8.0}},
        HarmonicCase{"ThresholdIgnoredInNone", Spectrum(16, {{2, 1}}), mdNoneFiltering, 100, {8.0}},
        HarmonicCase{
            "MaximumEqualToThresholdNotListed", Spectrum(16, {{2, 1}, {5, 9}}), mdSubtractionNoise, 1, {3.2}},
        HarmonicCase{"BinOneAgainstBinZero", Spectrum(16, {{0, 10}, {1, 5}, {2, 1}}), mdNoneFiltering, 0, {}},
        HarmonicCase{
            "BinOneAboveBinZero", Spectrum(16, {{0, 1}, {1, 5}, {2, 1}}), mdNoneFiltering, 0, {16.0}},
        HarmonicCase{"FourBinsUseBinThreeAsNeighbour",
                     Spectrum(4, {{1, 1}, {2, 3}, {3, 2}}),
                     mdNoneFiltering,
                     0,
                     {2.0}},
        HarmonicCase{"FourBinsBinThreeHigher", Spectrum(4, {{1, 1}, {2, 3}, {3, 4}}), mdNoneFiltering, 0, {}},
        HarmonicCase{"StrongestFirstNotShortest",
                     Spectrum(512, {{2, 10}, {10, 4}}),
                     mdNoneFiltering,
                     0,
                     {256.0, 51.2}},
        // Decision: the spectrum is periodic, so with two bins bin 1 is compared with bin 0 on both sides.
        HarmonicCase{"TwoBinsPeakAboveBinZero", Spectrum(2, {{0, 1}, {1, 3}}), mdNoneFiltering, 0, {2.0}},
        HarmonicCase{"TwoBinsBelowBinZero", Spectrum(2, {{0, 5}, {1, 3}}), mdNoneFiltering, 0, {}},
        HarmonicCase{"OneBinHasNoHarmonic", Spectrum(1, {{0, 5}}), mdNoneFiltering, 0, {}}),
    [](const auto& info) { return info.param.name; });

TEST(CalcPeriodHarmonicTest, IsTheTransformLengthOverTheBin) {
    // The number of samples must not enter the result: with 7 samples padded to 256 bins, bin 4
    // still means a period of 256 / 4 = 64 samples.
    for (int samples : {7, 100, 256}) {
        FilterProbe filter;
        filter.FSampleCount = samples;
        filter.FSpectrumCount = 256;
        EXPECT_EQ(filter.CalcPeriodHarmonic(4), 64.0);
        EXPECT_EQ(filter.CalcPeriodHarmonic(128), 2.0);
        EXPECT_NEAR(filter.CalcPeriodHarmonic(3), 256.0 / 3, 1e-13);
    }
}

}  // namespace
}  // namespace zembrol::spectral::testing
