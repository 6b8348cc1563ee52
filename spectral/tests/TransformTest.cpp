// BPF and BackBPF: the transform pair against a direct DFT, the sign convention, the report points
// and the reordering.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "platform/Extended.hpp"
#include "platform/Parallel.hpp"
#include "spectral/detail/BitReverse.hpp"
#include "spectral/detail/Progress.hpp"
#include "spectral/detail/Transform.hpp"
#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

// Sizes the probe for `x` (FrequencyResolution 1 unless a larger spectrum is asked for) and loads it.
void Prepare(FilterProbe& filter, const std::vector<double>& x, int resolution = 1) {
    filter.SetFrequencyResolution(resolution);
    for (double v : x) filter.AddInputDataItem(v);
    filter.CalcSpectrumCount();
}

TEST(TransformTest, ForwardEqualsADirectDft) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> noise(0, 1);
    for (int samples : {1, 2, 3, 8, 13, 64, 100, 1024, 3000, 1 << 14}) {
        FilterProbe filter;
        std::vector<double> x(static_cast<std::size_t>(samples));
        for (double& v : x) v = noise(random) * 10 + 3;
        Prepare(filter, x, samples < 4000 ? 2 : 1);
        filter.BPF();
        const int n = filter.SpectrumCount();
        // A plain DFT with a tolerance: in the machine's long double, whatever the filter's arithmetic.
        long double scale = 0;
        for (double v : x) scale += std::fabs(static_cast<long double>(v));
        const long double tolerance = 1e-13L * scale * (1 + filter.FStageCount);
        const int step = n > 4096 ? 97 : 1;  // the full O(N^2) sum only for the small sizes
        for (int k = 0; k < n; k += step) {
            long double re = 0, im = 0;
            for (int t = 0; t < samples; ++t) {
                const long double angle = 2 * std::numbers::pi_v<long double> *
                                          static_cast<long double>((static_cast<std::int64_t>(k) * t) % n) /
                                          n;
                re += x[t] * std::cos(angle);
                im -= x[t] * std::sin(angle);
            }
            ASSERT_NEAR(filter.FSpectrumRe[k], re, tolerance) << "bin " << k << " of " << n;
            ASSERT_NEAR(filter.FSpectrumIm[k], im, tolerance) << "bin " << k << " of " << n;
            ASSERT_NEAR(filter.FInputSpectrum[k], std::hypot(re, im), tolerance)
                << "bin " << k << " of " << n;
        }
    }
}

TEST(TransformTest, ImpulseAtOneHasTheForwardSign) {
    FilterProbe filter;
    Prepare(filter, {0, 1, 0, 0, 0, 0, 0, 0});
    filter.BPF();
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(filter.FSpectrumRe[1], r, 1e-15);
    EXPECT_NEAR(filter.FSpectrumIm[1], -r, 1e-15);
    EXPECT_NEAR(filter.FSpectrumRe[2], 0, 1e-15);
    EXPECT_NEAR(filter.FSpectrumIm[2], -1, 1e-15);
    EXPECT_NEAR(filter.FSpectrumRe[7], r, 1e-15);
    EXPECT_NEAR(filter.FSpectrumIm[7], r, 1e-15);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(filter.FInputSpectrum[k], 1.0, 1e-15);
}

TEST(TransformTest, ImpulseAtZeroAndConstant) {
    FilterProbe impulse;
    Prepare(impulse, {1, 0, 0, 0, 0, 0, 0, 0});
    impulse.BPF();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(impulse.FSpectrumRe[k], 1.0);
        EXPECT_EQ(impulse.FSpectrumIm[k], 0.0);
    }
    FilterProbe constant;
    Prepare(constant, std::vector<double>(16, 2.5));
    constant.BPF();
    EXPECT_EQ(constant.FSpectrumRe[0], 40.0);
    for (int k = 1; k < 16; ++k) EXPECT_NEAR(constant.FInputSpectrum[k], 0.0, 1e-14);
}

TEST(TransformTest, RoundTripGivesThePaddedInput) {
    std::mt19937_64 random(5);
    FilterProbe filter;
    std::vector<double> x(300);
    for (double& v : x) v = static_cast<double>(random() % 1000) / 7;
    Prepare(filter, x, 2);
    filter.BPF();
    filter.FFilteredRe = filter.FSpectrumRe;
    filter.FFilteredIm = filter.FSpectrumIm;
    filter.BackBPF();
    for (int i = 0; i < filter.SpectrumCount(); ++i) {
        EXPECT_NEAR(filter.FOutputData[i], i < 300 ? x[i] : 0.0, 1e-11);
        EXPECT_NEAR(filter.FOutputIm[i], 0.0, 1e-11);
    }
}

TEST(TransformTest, PaddingIsZeroWhateverInputDataHoldsThere) {
    FilterProbe filter;
    Prepare(filter, {1, 2, 3, 4, 5});
    filter.FInputData[5] = filter.FInputData[6] = filter.FInputData[7] = 1e9;
    filter.BPF();
    EXPECT_EQ(filter.FSpectrumRe[0], 15.0);
}

TEST(TransformTest, SizesOneAndTwo) {
    FilterProbe one;
    Prepare(one, {-3});
    one.BPF();
    EXPECT_EQ(one.FSpectrumRe[0], -3.0);
    EXPECT_EQ(one.FInputSpectrum[0], 3.0);
    FilterProbe two;
    Prepare(two, {5, 2});
    RunLog log;
    Record(two, log);
    YieldRecorder hook(log);
    two.BPF();
    EXPECT_EQ(two.FSpectrumRe[0], 7.0);
    EXPECT_EQ(two.FSpectrumRe[1], 3.0);
    two.FFilteredRe = two.FSpectrumRe;
    two.FFilteredIm = two.FSpectrumIm;
    two.BackBPF();
    EXPECT_EQ(two.FOutputData[0], 5.0);
    EXPECT_EQ(two.FOutputData[1], 2.0);
    EXPECT_TRUE(log.empty());  // no rotated butterfly: no report point
}

struct ReportCase {
    int samples;
    std::vector<double> forward;
};
class TransformReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(TransformReportTest, ReportsAtTheStatedCounts) {
    const ReportCase& c = GetParam();
    FilterProbe filter;
    Prepare(filter, std::vector<double>(static_cast<std::size_t>(c.samples), 1.0));
    std::vector<double> percents;
    int yields = 0;
    filter.SetOnStepExecute([&](platform::TObject*, double p) { percents.push_back(p); });
    const platform::ScopedMessageHook hook([&] { ++yields; });
    filter.BPF();
    EXPECT_EQ(percents, c.forward);
    percents.clear();
    filter.BackBPF();
    for (double& p : percents) p -= 66;
    EXPECT_EQ(percents, c.forward);
    EXPECT_EQ(yields, 2 * static_cast<int>(c.forward.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformReportTest,
                         ::testing::Values(ReportCase{8, {5.5, 11, 16.5, 22, 24.75}},
                                           ReportCase{16, {6.1875, 12.375, 27.84375}},
                                           // Decision: with N = 4 every rotated butterfly reports.
                                           ReportCase{4, {16.5}}));

TEST(TransformTest, CancelAtTheFirstYieldLeavesTheAmplitudesZero) {
    FilterProbe filter;
    std::vector<double> x(64);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<double>(i));
    Prepare(filter, x);
    int reports = 0;
    filter.SetOnStepExecute([&](platform::TObject*, double) { ++reports; });
    const platform::ScopedMessageHook hook([&] { filter.BreakExecute(); });
    filter.BPF();
    EXPECT_EQ(reports, 0);
    for (double a : filter.FInputSpectrum) EXPECT_EQ(a, 0.0);
}

TEST(TransformTest, ReorderingExchangesEachPairOnce) {
    std::vector<double> re = {0, 1, 2, 3, 4, 5, 6, 7}, im = re;
    detail::BitReverse(re.data(), im.data(), 8, 3);
    EXPECT_EQ(re, (std::vector<double>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(im, re);
}

// The reorderings as first written: each pair exchanged once by its smaller index, then every
// element finished in extended precision (the amplitude, or the quotient by n).
void PlainReorder(std::vector<double>& re, std::vector<double>& im, std::vector<double>* amplitude,
                  int bits) {
    const std::size_t n = re.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < r) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        const Extended x = re[k], y = im[k];
        if (amplitude) {
            (*amplitude)[k] = static_cast<double>(Sqrt(x * x + y * y));
        } else {
            re[k] = static_cast<double>(x / static_cast<Extended>(n));
            im[k] = static_cast<double>(y / static_cast<Extended>(n));
        }
    }
}

// Every size up to 2^13, on values that include what division and square root treat apart:
// zeros of both signs, infinities, NaN, and values whose quotient by n is subnormal.
TEST(TransformTest, ReorderingsEqualThePlainOnes) {
    std::mt19937_64 random(11);
    const double specials[] = {0.0,
                               -0.0,
                               HUGE_VAL,
                               -HUGE_VAL,
                               std::nan(""),
                               5e-324,
                               -0x1.8p-1070,
                               0x1.fffffffffffffp-1020,
                               0x1.0000000000001p-1022,
                               DBL_MAX};
    auto draw = [&] {
        if (random() % 8 == 0) return specials[random() % std::size(specials)];
        return std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() >> 10)),
                          static_cast<int>(random() % 120) - 60 - (random() % 16 == 0 ? 1000 : 0));
    };
    for (int bits = 0; bits <= 13; ++bits) {
        const std::size_t n = std::size_t{1} << bits;
        for (int round = 0; round < (bits <= 8 ? 40 : 4); ++round) {
            std::vector<double> re(n), im(n);
            for (std::size_t k = 0; k < n; ++k) {
                re[k] = draw();
                im[k] = draw();
            }
            std::vector<double> plainRe = re, plainIm = im, plainAmplitude(n), amplitude(n);
            std::vector<double> scaledRe = re, scaledIm = im, plainScaledRe = re, plainScaledIm = im;
            PlainReorder(plainRe, plainIm, &plainAmplitude, bits);
            detail::BitReverseAmplitudes(re.data(), im.data(), amplitude.data(), n, bits);
            PlainReorder(plainScaledRe, plainScaledIm, nullptr, bits);
            detail::BitReverseScaled(scaledRe.data(), scaledIm.data(), n, bits);
            ASSERT_EQ(FirstDifference(re, plainRe), -1) << "n " << n;
            ASSERT_EQ(FirstDifference(im, plainIm), -1) << "n " << n;
            ASSERT_EQ(FirstDifference(amplitude, plainAmplitude), -1) << "n " << n;
            ASSERT_EQ(FirstDifference(scaledRe, plainScaledRe), -1) << "n " << n;
            ASSERT_EQ(FirstDifference(scaledIm, plainScaledIm), -1) << "n " << n;
        }
    }
}

// The forward passes of a real series against the full butterflies of every pass, bit for bit:
// padded and unpadded, with zeros of both signs, equal neighbours (a zero difference), quiet and
// signalling NaN, infinities and subnormals among the samples.
TEST(TransformTest, RealForwardPassesEqualTheFullOnes) {
    std::mt19937_64 random(17);
    const double specials[] = {0.0,
                               -0.0,
                               HUGE_VAL,
                               -HUGE_VAL,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::signaling_NaN(),
                               5e-324,
                               -0x1.8p-1070,
                               1.0,
                               -1.0};
    for (int bits = 1; bits <= 13; ++bits) {
        const std::size_t n = std::size_t{1} << bits;
        const auto table = detail::TwiddleTable::For(n);
        for (int round = 0; round < (bits <= 9 ? 600 : 6); ++round) {
            const std::size_t samples = round % 3 == 0 ? n : round % 3 == 1 ? n / 2 : 1 + random() % n;
            std::vector<double> re(n, 0.0), im(n, 0.0);
            for (std::size_t k = 0; k < samples; ++k) {
                const int kind = static_cast<int>(random() % 16);
                if (kind <= round % 4)  // from one special in sixteen samples to one in four
                    re[k] = specials[random() % std::size(specials)];
                else if (kind == 1 && k > 0)
                    re[k] = re[k - 1];
                else if (kind == 2)
                    re[k] = static_cast<double>(random() % 3);
                else
                    re[k] = std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() >> 12)),
                                       -50 - static_cast<int>(random() % 8));
            }
            if (round % 5 == 4) std::fill(re.begin(), re.begin() + static_cast<long>(samples), 0.0);
            std::vector<double> fullRe = re, fullIm = im;
            detail::RunPassesByGroup(fullRe.data(), fullIm.data(), n, n, *table, false);
            detail::RunRealForwardPasses(re.data(), im.data(), n, *table, samples);
            ASSERT_EQ(FirstDifference(re, fullRe), -1) << "n " << n << " samples " << samples;
            ASSERT_EQ(FirstDifference(im, fullIm), -1) << "n " << n << " samples " << samples;
        }
    }
}

TEST(TransformTest, TwiddleTableHoldsTheAnglesOfEveryPass) {
    // Small tables store every pass on its own; from 2^14 points the wider passes share the widest.
    for (const std::size_t n :
         {std::size_t{2}, std::size_t{4}, std::size_t{64}, std::size_t{1} << 14, std::size_t{1} << 16}) {
        detail::TwiddleTable table(n);
        for (std::size_t h = 1; h < n; h *= 2)
            for (std::size_t j = 0; j < h; j += 1 + h / 512) {
                const detail::Twiddle expected = detail::TwiddleOf(j * (n / (2 * h)), n);
                ASSERT_EQ(table.Pass(h)[j].c, expected.c) << n << " " << h << " " << j;
                ASSERT_EQ(table.Pass(h)[j].s, expected.s) << n << " " << h << " " << j;
                if (h <= detail::TwiddleTable::kContiguousHalf || h == n / 2) {
                    ASSERT_EQ(&table.Contiguous(h)[j], &table.Pass(h)[j]);
                }
            }
    }
    EXPECT_EQ(detail::TwiddleTable::For(64), detail::TwiddleTable::For(64));  // kept between runs
}

// The quick twiddles against the library's cosine and sine of the same angle. Angle m at N points
// is angle 2m at 2N, bit for bit (the product m·TwoPi is rounded to 64 bits and then scaled by a
// power of two), so every index of the 2^23-point table covers every index of every smaller one;
// of the larger tables up to the 2^30 bins of the limit, samples: random indices and runs around
// the multiples of N/16, where sine or cosine pass through 0, ±1 and ±sqrt(1/2).
TEST(TransformTest, QuickTwiddlesAreTheTwiddlesBitForBit) {
    auto expectSame = [](std::size_t m, std::size_t n) {
        const detail::Twiddle quick = detail::QuickTwiddleOf(m, n), plain = detail::TwiddleOf(m, n);
        return std::memcmp(&quick, &plain, sizeof quick) == 0;
    };
    const std::size_t all = std::size_t{1} << 23;
    std::atomic<std::size_t> wrong{0};
    platform::ParallelFor(all / 2, 1 << 14, [&](std::size_t b, std::size_t e) {
        for (std::size_t m = b; m < e; ++m)
            if (!expectSame(m, all)) wrong.fetch_add(1);
    });
    EXPECT_EQ(wrong.load(), 0u);

    std::mt19937_64 random(23);
    for (int log2 = 24; log2 <= 30; ++log2) {
        const std::size_t n = std::size_t{1} << log2;
        std::uniform_int_distribution<std::size_t> index(0, n / 2 - 1);
        for (int k = 0; k < 20000; ++k) {
            const std::size_t m = index(random);
            ASSERT_TRUE(expectSame(m, n)) << m << " of " << n;
        }
        for (std::size_t centre = 0; centre <= n / 2; centre += n / 16)
            for (std::size_t m = centre > 64 ? centre - 64 : 0; m < std::min(n / 2, centre + 64); ++m)
                ASSERT_TRUE(expectSame(m, n)) << m << " of " << n;
    }
}

// The twiddles of a block of angles (on processors with AVX2 and FMA the vector form) against the
// library's, as above: the whole 2^23-point table, cut into blocks of many lengths so that every
// start and end of a group of four lanes occurs, and runs of the larger tables.
TEST(TransformTest, QuickTwiddleBlocksAreTheTwiddlesBitForBit) {
    auto wrongIn = [](std::size_t begin, std::size_t end, std::size_t n) {
        std::vector<detail::Twiddle> block(end - begin);
        detail::QuickTwiddles(begin, end, n, block.data());
        std::size_t wrong = 0;
        for (std::size_t m = begin; m < end; ++m) {
            const detail::Twiddle plain = detail::TwiddleOf(m, n);
            if (std::memcmp(&block[m - begin], &plain, sizeof plain) != 0) ++wrong;
        }
        return wrong;
    };
    const std::size_t all = std::size_t{1} << 23, blocks = all / 2 / 4096;
    std::atomic<std::size_t> wrong{0};
    platform::ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            // Blocks of 4096 entries, the first cut at b mod 7: lengths 1 to 7 and 4089 to 4095.
            const std::size_t begin = b * 4096, cut = begin + b % 7 + 1, end = begin + 4096;
            wrong.fetch_add(wrongIn(begin, cut, all) + wrongIn(cut, end, all));
        }
    });
    EXPECT_EQ(wrong.load(), 0u);

    std::mt19937_64 random(29);
    for (int log2 = 17; log2 <= 30; ++log2) {
        const std::size_t n = std::size_t{1} << log2;
        std::uniform_int_distribution<std::size_t> index(0, n / 2 - 64);
        for (int k = 0; k < 2000; ++k) {
            const std::size_t m = index(random);
            ASSERT_EQ(wrongIn(m, m + 1 + k % 61, n), 0u) << m << " of " << n;
        }
        for (std::size_t centre = 0; centre < n / 2; centre += n / 16)
            ASSERT_EQ(wrongIn(centre > 64 ? centre - 64 : 0, std::min(n / 2, centre + 64), n), 0u)
                << centre << " of " << n;
    }
}

// From kQuickFrom points the table is filled with the quick twiddles, also when a first run has
// taken some of its pieces beside its own steps and the transform completes the rest.
TEST(TransformTest, LargeTablesHoldTheLibraryTwiddles) {
    for (const std::size_t n : {detail::TwiddleTable::kQuickFrom, std::size_t{1} << 20}) {
        detail::TwiddleTable whole(n), pieces(n, detail::TwiddleTable::Unfilled{});
        for (std::size_t k = 0; k < pieces.Pieces() / 3; ++k) pieces.Compute(pieces.TakePiece());
        pieces.Complete();
        for (std::size_t h = 1; h < n; h *= 2)
            for (std::size_t j = 0; j < h; ++j) {
                const detail::Twiddle expected = detail::TwiddleOf(j * (n / (2 * h)), n);
                for (const detail::TwiddleTable* table : {&whole, &pieces}) {
                    ASSERT_EQ(std::memcmp(&table->Pass(h)[j], &expected, sizeof expected), 0)
                        << n << " " << h << " " << j;
                }
            }
    }
}

// Report points of a pass, found arithmetically, against counting every step.
TEST(PassReportTest, MatchesCountingStepByStep) {
    for (std::int64_t n = 2; n <= 4096; n *= 2) {
        const std::int64_t total = detail::ProgressTotal(n), interval = detail::ReportInterval(total);
        std::vector<std::int64_t> counted, found;
        std::int64_t count = 0, start = 0;
        for (std::int64_t span = n; span >= 2; span /= 2) {
            const std::int64_t half = span / 2, groups = n / span;
            for (std::int64_t j = 1; j < half; ++j) {
                count += 2;
                for (std::int64_t g = 0; g < groups; ++g)
                    if ((count += 2) % interval == 0) counted.push_back(count);
            }
            start = detail::ForEachPassReport(start, groups, half, interval, [&](std::int64_t c) {
                found.push_back(c);
                return true;
            });
        }
        EXPECT_EQ(found, counted) << "N " << n;
        EXPECT_EQ(start, count);
        EXPECT_EQ(count, (n - 2) * (total / n));
    }
}

// The whole product that powers of two give at once, against the rounded logarithm.
TEST(PassReportTest, TotalOfAPowerOfTwoIsTheRoundedProduct) {
    for (std::int64_t count : {1, 2, 3, 5, 64, 100, 255, 256, 1000, 65536, 1 << 20, 1 << 30}) {
        const Extended product = static_cast<Extended>(count) * Log2(static_cast<Extended>(count));
        EXPECT_EQ(detail::ProgressTotal(count), static_cast<std::int64_t>(Nearbyint(product))) << count;
    }
    for (int k = 0; k <= 56; ++k) {
        const std::int64_t count = std::int64_t{1} << k;
        const Extended product = static_cast<Extended>(count) * Log2(static_cast<Extended>(count));
        EXPECT_EQ(detail::ProgressTotal(count), static_cast<std::int64_t>(Nearbyint(product))) << k;
    }
}

// Fault mended: N·log2 N passes 2^31 from N = 2^27; the counts are 64-bit so the points stay put.
TEST(PassReportTest, LargestSpectraKeepAboutTwentyReportsBelowThirtyThree) {
    for (int stages : {27, 28, 30}) {
        const std::int64_t n = std::int64_t{1} << stages;
        const std::int64_t total = detail::ProgressTotal(n), interval = detail::ReportInterval(total);
        EXPECT_EQ(total, n * stages);
        std::vector<double> percents;
        std::int64_t start = 0;
        for (std::int64_t span = n; span >= 2; span /= 2)
            start = detail::ForEachPassReport(start, n / span, span / 2, interval, [&](std::int64_t c) {
                percents.push_back(detail::ReportPercent(c, total, 0));
                return true;
            });
        EXPECT_GE(percents.size(), 10u);
        EXPECT_LE(percents.size(), 21u);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_GT(percents.front(), 0);
        EXPECT_LT(percents.back(), 33);
    }
}

}  // namespace
}  // namespace zembrol::spectral::testing
