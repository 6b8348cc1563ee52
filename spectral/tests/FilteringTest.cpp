// LPFiltr, BandNumber and CalcThreshold: which bins survive in each mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/Extended.hpp"
#include "spectral/detail/Histogram.hpp"
#include "spectral/detail/Ordering.hpp"
#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

// A probe sized to n bins whose forward spectrum is that of random noise.
void PrepareNoise(FilterProbe& filter, int n) {
    // At resolution 1 the spectrum length is the next power of two at or above the sample count (8
    // samples give 8 bins, 9 give 16), so n must itself be a power of two for the probe to have
    // exactly n bins.
    filter.SetFrequencyResolution(1);
    // The seed is n and no distribution object is used, whose sequence could depend on the
    // standard library, so a given n yields the same series on each run.
    std::mt19937_64 random(static_cast<std::uint64_t>(n));
    for (int i = 0; i < n; ++i) filter.AddInputDataItem(static_cast<double>(random() % 1000) / 10);
    filter.CalcSpectrumCount();
    filter.BPF();
}

// A probe sized to amplitudes.size() bins with the given amplitudes as its forward spectrum.
void PrepareAmplitudes(FilterProbe& filter, const std::vector<double>& amplitudes) {
    filter.SetFrequencyResolution(1);
    for (std::size_t i = 0; i < amplitudes.size(); ++i) filter.AddInputDataItem(0);
    // Sizing has to come before the writes below: it gives the arrays their length and fills them
    // with zeros. The samples are zeros because just their count matters here.
    filter.CalcSpectrumCount();
    filter.FInputSpectrum = amplitudes;
    filter.FSpectrumRe = amplitudes;
    // The value -k differs from bin to bin, so Kept also notices a part copied from the wrong bin.
    // The modulus of the parts need not match the amplitude, which is what decides: bin 9 of
    // kAmplitudes has a modulus above 9, yet is expected to be cleared.
    for (std::size_t i = 0; i < amplitudes.size(); ++i) filter.FSpectrumIm[i] = -static_cast<double>(i);
}

// Exact comparison, since a surviving bin is copied and not recomputed. A NaN makes this false
// even for a faithful copy.
bool Kept(const FilterProbe& f, int k) {
    return f.FFilteredRe[k] == f.FSpectrumRe[k] && f.FFilteredIm[k] == f.FSpectrumIm[k] &&
           f.FOutputSpectrum[k] == f.FInputSpectrum[k];
}
// A bin that was zero before filtering passes both this check and Kept, as bin 0 of kAmplitudes
// does.
bool Zero(const FilterProbe& f, int k) {
    return f.FFilteredRe[k] == 0 && f.FFilteredIm[k] == 0 && f.FOutputSpectrum[k] == 0;
}

TEST(LPFiltrTest, NoneFilteringKeepsEveryBin) {
    FilterProbe filter;
    PrepareNoise(filter, 64);
    filter.SetMode(mdNoneFiltering);
    filter.LPFiltr();
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(Kept(filter, k)) << k;
    EXPECT_EQ(filter.HistogramCount(), 0);  // only the noise-subtraction mode builds a histogram
}

TEST(LPFiltrTest, LowPassKeepsBothEndsUpToTheCutOff) {
    FilterProbe filter;
    PrepareNoise(filter, 256);
    filter.SetMode(mdLowPassFilter);
    filter.SetBandWidth(0.1);
    // Half of 256 · 0.1 is 12.8, which rounds to 13.
    EXPECT_EQ(filter.BandNumber(), 13);
    // Stale values where bins must be cleared.
    std::fill(filter.FFilteredRe.begin(), filter.FFilteredRe.end(), 5.0);
    filter.LPFiltr();
    for (int k = 0; k < 256; ++k) {
        // Bins k and 256 - k carry one frequency of a real series and must survive together, or
        // the inverse transform would no longer be real. Bins 0 to 13 and 243 to 255 stay, 27 in
        // all, and 14 to 242 are cleared.
        if (k <= 13 || k >= 243)
            EXPECT_TRUE(Kept(filter, k)) << k;
        else
            EXPECT_TRUE(Zero(filter, k)) << k;
    }
}

struct BandCase {
    int n;
    double bandWidth;
    int expected;
};
class BandNumberTest : public ::testing::TestWithParam<BandCase> {};
TEST_P(BandNumberTest, RoundsHalfToEven) {
    FilterProbe filter;
    // BandNumber needs just the bin count and the band width, so no samples are loaded and no
    // array is sized.
    filter.FSpectrumCount = GetParam().n;
    filter.SetBandWidth(GetParam().bandWidth);
    EXPECT_EQ(filter.BandNumber(), GetParam().expected);
}
// The cut-off is n · bandWidth / 2. The ties are 16 · 0.3125 / 2 = 2.5, which goes down to 2, 16 ·
// 0.1875 / 2 = 1.5, which goes up to 2, and 1 · 1.0 / 2 = 0.5, which goes to 0.
INSTANTIATE_TEST_SUITE_P(Cases, BandNumberTest,
                         ::testing::Values(BandCase{256, 0.1, 13}, BandCase{16, 0.3125, 2},
                                           BandCase{16, 0.1875, 2}, BandCase{64, 0.0, 0},
                                           BandCase{64, 1.0, 32}, BandCase{1, 1.0, 0}, BandCase{2, 1.0, 1}));

TEST(LPFiltrTest, BandWidthZeroKeepsOnlyBinZeroAndOneKeepsAll) {
    for (double bandWidth : {0.0, 1.0}) {
        FilterProbe filter;
        PrepareNoise(filter, 32);
        filter.SetMode(mdLowPassFilter);
        filter.SetBandWidth(bandWidth);
        filter.LPFiltr();
        // Width 0 gives cut-off 0, and the upper end would start at bin 32, past the array. Width
        // 1 gives cut-off 16, where the ranges 0 to 16 and 16 to 31 meet and cover everything.
        for (int k = 0; k < 32; ++k)
            EXPECT_TRUE(bandWidth == 1.0 || k == 0 ? Kept(filter, k) : Zero(filter, k)) << k;
    }
}

// Mirrored around bin 8, as the spectrum of a real series is. The minimum 0 and maximum 20 make
// the 20 histogram bins one unit wide: seven values lie below 1, six from 1 to 2, two at 2.4, and
// the 20 goes into the last bin.
const std::vector<double> kAmplitudes = {0,  0.3, 0.9, 1.2, 1.4, 0.2, 1.8, 2.4,
                                         20, 2.4, 1.8, 0.2, 1.4, 1.2, 0.9, 0.3};

TEST(LPFiltrTest, NoiseSubtractionKeepsTheBinsAboveTheHistogramThreshold) {
    // The degrees differ in how sparse a bin must be to end the walk up from the modal bin. Here
    // bins 1 and 2, with 6 and 2 against a mode of 7, are too full for all three, and the empty
    // bin 3 ends it; the threshold is that bin's upper edge, 4.0.
    for (TEnumDegree degree : {edSmall, edMedium, edLarge}) {
        FilterProbe filter;
        PrepareAmplitudes(filter, kAmplitudes);
        filter.SetSubstractionNoiseDegree(degree);
        filter.LPFiltr();
        EXPECT_EQ(filter.HistogramCount(), 20);
        TInteger expected(20, 0);
        expected[0] = 7;
        expected[1] = 6;
        expected[2] = 2;
        expected[19] = 1;
        EXPECT_EQ(filter.FHistogram, expected);
        EXPECT_EQ(filter.NoiseThreshold(), 4.0);
        for (int k = 0; k < 16; ++k) EXPECT_TRUE(k == 8 ? Kept(filter, k) : Zero(filter, k)) << k;
    }
}

TEST(LPFiltrTest, AnAmplitudeEqualToTheThresholdIsNotKept) {
    std::vector<double> amplitudes = kAmplitudes;
    // The value moves from histogram bin 2 to bin 4, so bin 3 stays empty and the threshold stays
    // 4.0.
    amplitudes[9] = 4.0;  // one 2.4 moves up to the threshold's value
    FilterProbe filter;
    PrepareAmplitudes(filter, amplitudes);
    filter.LPFiltr();
    EXPECT_EQ(filter.NoiseThreshold(), 4.0);
    EXPECT_TRUE(Zero(filter, 9));
    EXPECT_TRUE(Kept(filter, 8));
}

// Counts from the modal bin upward 20, 5, 2, 1, 0 (bin width 1, minimum 0, maximum 20).
std::vector<double> DegreeAmplitudes() {
    // The 19 values of 0.5 and the 0.0 make the modal count of 20. The 0.0 and the 20.0 also pin
    // the range, which keeps the bin width at 1; the 20.0 sits on the upper limit and counts in
    // bin 19.
    std::vector<double> a(19, 0.5);
    a.push_back(0.0);
    for (int i = 0; i < 5; ++i) a.push_back(1.5);
    for (int i = 0; i < 2; ++i) a.push_back(2.5);
    a.push_back(3.5);
    for (double v : {19.5, 19.6, 19.7, 20.0}) a.push_back(v);
    return a;  // 32 amplitudes
}

struct DegreeCase {
    TEnumDegree degree;
    double threshold;
};
class CalcThresholdDegreeTest : public ::testing::TestWithParam<DegreeCase> {};
TEST_P(CalcThresholdDegreeTest, StopsAtTheFirstSparseBin) {
    FilterProbe filter;
    PrepareAmplitudes(filter, DegreeAmplitudes());
    filter.SetSubstractionNoiseDegree(GetParam().degree);
    TInteger order(32);
    // CalcThreshold takes the amplitudes together with their sorted index, so the index has to be
    // built first.
    filter.BuildIndex(filter.FInputSpectrum, order, 32, false);
    EXPECT_EQ(filter.CalcThreshold(filter.FInputSpectrum, order), GetParam().threshold);
    EXPECT_EQ(filter.FHistogram[0], 20);
    EXPECT_EQ(filter.FHistogram[1], 5);
    EXPECT_EQ(filter.FHistogram[19], 4);
}
INSTANTIATE_TEST_SUITE_P(Degrees, CalcThresholdDegreeTest,
                         ::testing::Values(DegreeCase{edSmall, 3.0},    // 10·2 <= 20
                                           DegreeCase{edMedium, 4.0},   // 100·1 < 120
                                           DegreeCase{edLarge, 5.0}));  // 100·0 < 60

TEST(CalcThresholdTest, LowerOfTwoEqualModalBinsWins) {
    std::vector<double> a(9, 0.5);
    a.push_back(0.0);
    for (int i = 0; i < 10; ++i) a.push_back(5.5);
    for (int b = 10; b < 15; ++b) a.insert(a.end(), 2, b + 0.5);
    a.push_back(15.5);
    a.push_back(20.0);
    ASSERT_EQ(a.size(), 32u);
    FilterProbe filter;
    PrepareAmplitudes(filter, a);
    TInteger order(32);
    filter.BuildIndex(filter.FInputSpectrum, order, 32, false);
    // Bins 0 and 5 both hold 10 values. From bin 0 the walk ends at the empty bin 1, giving 2.0;
    // from bin 5 it would end at bin 6 and give 7.0.
    EXPECT_EQ(filter.CalcThreshold(filter.FInputSpectrum, order), 2.0);
}

TEST(CalcThresholdTest, AWalkToTheLastBinGivesTheMaximumAndKeepsNothing) {
    // A single spike: after the mean is gone bin 0 is 0 and the seven others have amplitude 1.
    FilterProbe filter;
    filter.SetFrequencyResolution(1);
    // Clipping would cut down the spike that this test depends on.
    filter.SetOvershoot(false);
    for (double v : {1, 0, 0, 0, 0, 0, 0, 0}) filter.AddInputDataItem(v);
    filter.Execute();
    // The first entry of the order is the strongest bin. The modal bin is the last one, with 7
    // values, so the walk has no bin above it to stop at. No amplitude exceeds the maximum, and
    // the output falls back to the mean, 1/8.
    EXPECT_EQ(filter.NoiseThreshold(), filter.FInputSpectrum[filter.FSpectrumOrder[0]]);
    EXPECT_NEAR(filter.NoiseThreshold(), 1.0, 1e-15);
    EXPECT_EQ(filter.GetHistogramItem(0), 1);
    EXPECT_EQ(filter.GetHistogramItem(19), 7);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(filter.GetOutputSpectrumItem(k), 0.0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(filter.GetOutputDataItem(i), 0.125);
}

// Decision: equal amplitudes (bin width 0) all fall in bin 0, and the threshold is their value.
TEST(CalcThresholdTest, EqualAmplitudesGiveTheirValue) {
    FilterProbe filter;
    PrepareAmplitudes(filter, std::vector<double>(8, 3.0));
    filter.LPFiltr();
    EXPECT_EQ(filter.NoiseThreshold(), 3.0);
    EXPECT_EQ(filter.FHistogram[0], 8);
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(Zero(filter, k));
}

// Fault mended: NaN and infinite amplitudes get a bin (the last) instead of an undefined conversion.
TEST(CalcThresholdTest, NonFiniteAmplitudesFallInTheLastBin) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::vector<double>& a :
         {std::vector<double>{1, 2, inf, 0, 1, 1, 2, 3}, std::vector<double>{1, nan, 2, 0, 1, 1, 2, 3},
          std::vector<double>{nan, nan, nan, nan}, std::vector<double>{inf, inf, inf, inf}}) {
        FilterProbe filter;
        PrepareAmplitudes(filter, a);
        filter.LPFiltr();
        std::int64_t total = 0;
        for (std::int32_t c : filter.FHistogram) total += c;
        // The sum shows that each amplitude, NaN included, was counted once.
        EXPECT_EQ(total, static_cast<std::int64_t>(a.size()));
        for (std::size_t k = 0; k < a.size(); ++k)
            if (!std::isfinite(a[k])) {
                EXPECT_TRUE(Zero(filter, static_cast<int>(k)));
            }
    }
}

// The histogram counted along the ordering against the count of every amplitude, bit for bit: on
// spectra of noise, values on and next to the bins' edges, crowds of equal values, zeros, infinities,
// all values equal (width 0) and a width too small for a normal double.
TEST(HistogramTest, CountsAlongTheOrderEqualTheCountsOfEveryAmplitude) {
    std::mt19937_64 random(17);
    const double inf = std::numeric_limits<double>::infinity();
    enum Kind { kNoise, kEdges, kCrowds, kZerosAndInfinities, kEqual, kTinyWidth };
    for (std::size_t n : {1u, 2u, 3u, 20u, 128u, 255u, 1000u, 5000u, 40000u}) {
        for (int bins : {20, 21, 30}) {
            for (Kind kind : {kNoise, kEdges, kCrowds, kZerosAndInfinities, kEqual, kTinyWidth}) {
                std::vector<double> a(n);
                for (double& x : a) {
                    const double u = static_cast<double>(random() >> 11) * 0x1p-53;
                    x = std::sqrt(-2 * std::log1p(-u)) *
                        (random() % 50 == 0 ? 40 : 1);  // a peak now and then
                }
                if (kind == kEdges) {
                    const double width = 5.0 / bins;
                    for (double& x : a) {
                        x = 1.0 + static_cast<double>(random() % (bins + 1)) * width;
                        if (random() % 3 == 0) x = std::nextafter(x, random() % 2 ? inf : 0.0);
                    }
                }
                if (kind == kCrowds)
                    for (double& x : a) x = static_cast<double>(random() % 4) * (random() % 2 ? 1 : 1e-3);
                if (kind == kZerosAndInfinities)
                    for (double& x : a)
                        if (random() % 5 == 0) x = random() % 2 ? 0.0 : inf;
                if (kind == kEqual) std::fill(a.begin(), a.end(), 2.5);
                if (kind == kTinyWidth)
                    for (double& x : a) x = 1.0 + static_cast<double>(random() % 8) * 0x1p-52;
                std::vector<std::int32_t> order(n), work(n);
                detail::MergeOrder(a.data(), order.data(), work.data(), n, [](std::int64_t) { return true; });
                const double maximum = a[static_cast<std::size_t>(order[0])];
                const double minimum = a[static_cast<std::size_t>(order[n - 1])];
                const double width = static_cast<double>((static_cast<Extended>(maximum) - minimum) / bins);
                std::vector<std::int32_t> every(static_cast<std::size_t>(bins), -1), along = every;
                detail::FillHistogram(a.data(), n, minimum, width, every.data(), bins);
                detail::FillHistogramInOrder(a.data(), order.data(), n, minimum, width, along.data(), bins);
                ASSERT_EQ(along, every) << "n " << n << " bins " << bins << " kind " << kind;
            }
        }
    }
}

// The bin of each amplitude as the header defines it, in extended precision throughout.
std::vector<std::int32_t> PlainHistogram(const std::vector<double>& a, double minimum, double width,
                                         int bins) {
    std::vector<std::int32_t> counts(static_cast<std::size_t>(bins), 0);
    for (double x : a) {
        const Extended offset = static_cast<Extended>(x) - minimum;
        int bin = 0;
        if (offset != 0) {
            const Extended q = offset / width;
            bin = !(q < bins) ? bins - 1 : !(q > 0) ? 0 : static_cast<int>(q);
        }
        ++counts[static_cast<std::size_t>(bin)];
    }
    return counts;
}

// Short spectra are counted two amplitudes at a time: every length around the pairs and rows,
// amplitudes on and next to the edges, NaN, infinities and values below the minimum among them.
TEST(HistogramTest, CountsOfShortSpectraEqualThePlainDefinition) {
    std::mt19937_64 random(41);
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t n = 1; n <= 70; ++n) {
        for (int bins : {20, 33, 64, 65}) {
            for (int round = 0; round < 20; ++round) {
                const double minimum = round % 2 ? 0.5 : 0.0, width = round % 3 ? 0.25 : 1.0 / 3;
                std::vector<double> a(n);
                for (double& x : a) {
                    const double edge = minimum + static_cast<double>(random() % (bins + 2)) * width;
                    switch (random() % 8) {
                        case 0:
                            x = edge;
                            break;
                        case 1:
                            x = std::nextafter(edge, random() % 2 ? inf : -inf);
                            break;
                        case 2:
                            x = random() % 3 == 0 ? nan : random() % 2 ? inf : minimum - 1;
                            break;
                        default:
                            x = minimum + static_cast<double>(random() >> 11) * 0x1p-53 * bins * width;
                    }
                }
                std::vector<std::int32_t> counts(static_cast<std::size_t>(bins), -1);
                detail::FillHistogram(a.data(), n, minimum, width, counts.data(), bins);
                ASSERT_EQ(counts, PlainHistogram(a, minimum, width, bins)) << "n " << n << " bins " << bins;
            }
        }
    }
}

struct BinCountCase {
    int n;
    int bins;
};
class HistogramCountTest : public ::testing::TestWithParam<BinCountCase> {};
TEST_P(HistogramCountTest, TwentyUpToTwoToTheTwentyThenLog2N) {
    FilterProbe filter;
    filter.FSpectrumCount = GetParam().n;  // the formula reads SpectrumCount, not the array lengths
    // One amplitude is enough to reach the bin formula, so 2^30 bins can be tried without arrays
    // of that size.
    filter.CalcThreshold(TDigits{1.0}, TInteger{0});
    EXPECT_EQ(filter.HistogramCount(), GetParam().bins);
    EXPECT_EQ(filter.FHistogram.size(), static_cast<std::size_t>(GetParam().bins));
}
INSTANTIATE_TEST_SUITE_P(Sizes, HistogramCountTest,
                         ::testing::Values(BinCountCase{1, 20}, BinCountCase{1 << 10, 20},
                                           BinCountCase{1 << 20, 20}, BinCountCase{1 << 21, 21},
                                           BinCountCase{1 << 22, 22}, BinCountCase{1 << 30, 30}));

TEST(LPFiltrTest, OtherModesLeaveTheLastNoiseHistogram) {
    TLowPassFilter filter(nullptr);
    for (int i = 0; i < 100; ++i) filter.AddInputDataItem(std::sin(i * 0.7) + (i % 13 == 0));
    filter.Execute();
    const int count = filter.HistogramCount();
    const double threshold = filter.NoiseThreshold();
    const std::int32_t first = filter.GetHistogramItem(0);
    filter.SetMode(mdLowPassFilter);
    filter.ClearArray();
    for (int i = 0; i < 50; ++i) filter.AddInputDataItem(i);
    filter.Execute();
    // The second run has 128 bins instead of 256, so a rebuilt histogram would hold other counts.
    EXPECT_EQ(filter.HistogramCount(), count);
    EXPECT_EQ(filter.NoiseThreshold(), threshold);
    EXPECT_EQ(filter.GetHistogramItem(0), first);
}

}  // namespace
}  // namespace zembrol::spectral::testing
