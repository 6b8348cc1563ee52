// BuildIndex: largest first, later position first among equals, with the progress of the middle
// third; and the fast ordering against the merge sort on awkward values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>

#include "spectral/detail/Ordering.hpp"
#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

// Pins the order BuildIndex writes by hand-worked cases, together with its progress reports, its
// yields and what a cancel leaves behind. Random series then hold detail::FastOrder to
// detail::MergeOrder position by position, so a tie broken differently fails just as a wrong value
// order does. detail::OrderStatistic is compared by value alone, against a descending sort. The
// generators have fixed seeds, so a failing count, kind or draw comes back on the next run.
struct OrderCase {
    std::vector<double> values;
    // Positions into values, not ranks: for {3, 1, 2} the result {0, 2, 1} says the largest is at
    // 0, the next at 2 and the smallest at 1.
    std::vector<std::int32_t> expected;
};

class BuildIndexTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(BuildIndexTest, OrdersLargestFirstLaterPositionOnTies) {
    const OrderCase& c = GetParam();
    FilterProbe filter;
    // Two slots more than count, filled with -7, which no position can equal, so a write past the
    // end shows.
    TInteger index(c.values.size() + 2, -7);
    filter.BuildIndex(c.values, index, static_cast<int>(c.values.size()), false);
    EXPECT_EQ(TInteger(index.begin(), index.end() - 2), c.expected);
    EXPECT_EQ(index[c.values.size()], -7);  // beyond count: untouched
    EXPECT_EQ(index[c.values.size() + 1], -7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildIndexTest,
    ::testing::Values(OrderCase{{3, 1, 2}, {0, 2, 1}}, OrderCase{{5, 5, 5}, {2, 1, 0}},
                      OrderCase{{1, 2, 2, 3}, {3, 2, 1, 0}}, OrderCase{{2, 7, 2, 7, 1}, {3, 1, 2, 0, 4}},
                      OrderCase{{0.5, 0.25, 0.75, 0.25, 0.5, 0.0, 1.0}, {6, 2, 4, 0, 3, 1, 5}},
                      OrderCase{{4}, {0}}, OrderCase{{0.0, -0.0, 0.0}, {2, 1, 0}},
                      OrderCase{{-1, -HUGE_VAL, HUGE_VAL, -0.5}, {2, 3, 0, 1}}));

TEST(BuildIndexTest, CountZeroOrNegativeTouchesNothing) {
    FilterProbe filter;
    RunLog log;
    Record(filter, log);
    YieldRecorder hook(log);
    TInteger index = {9, 9};
    filter.BuildIndex({1, 2}, index, 0, true);
    filter.BuildIndex({1, 2}, index, -3, true);
    EXPECT_EQ(index, (TInteger{9, 9}));
    filter.BuildIndex({1}, index, 1, true);  // no pass, so no step
    EXPECT_EQ(index[0], 0);
    EXPECT_TRUE(log.empty());
}

struct ProgressCase {
    int count;
    int reports;
    double first, last;
};
class BuildIndexProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(BuildIndexProgressTest, ReportsTheMiddleThird) {
    const ProgressCase& c = GetParam();
    FilterProbe filter;
    std::vector<double> percents;
    int yields = 0;
    filter.SetOnStepExecute([&](platform::TObject*, double p) { percents.push_back(p); });
    const platform::ScopedMessageHook hook([&] { ++yields; });
    std::mt19937_64 random(c.count);
    TDigits values(static_cast<std::size_t>(c.count));
    // At most fifty distinct values, so the larger cases are full of ties; the expected reports
    // depend on the count alone.
    for (double& v : values) v = static_cast<double>(random() % 50);
    TInteger index(values.size());
    filter.BuildIndex(values, index, c.count, true);
    // Fatal on a mismatch, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(static_cast<int>(percents.size()), c.reports);
    EXPECT_EQ(yields, c.reports);
    EXPECT_EQ(percents.front(), c.first);
    EXPECT_EQ(percents.back(), c.last);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// For these powers of two there are n * log2 n steps, and step s reports 33 + 33 * s / total. With
// 16 values, 64 steps reported at every third give 21 reports, the last at step 63, hence
// 65.484375 and not 66. With 1024 values, 10240 steps reported at every 512th give 20, ending
// exactly on 66.
INSTANTIATE_TEST_SUITE_P(Cases, BuildIndexProgressTest,
                         ::testing::Values(ProgressCase{8, 24, 34.375, 66},
                                           ProgressCase{16, 21, 33 + 3.0 / 64 * 33, 65.484375},
                                           ProgressCase{1024, 20, 34.65, 66},
                                           // Decision: fewer than twenty steps report at every step.
                                           ProgressCase{2, 2, 49.5, 66},
                                           ProgressCase{4, 8, 33 + 33.0 / 8, 66}));

TEST(BuildIndexTest, CancelDuringAYieldLeavesAPermutation) {
    FilterProbe filter;
    int reports = 0;
    filter.SetOnStepExecute([&](platform::TObject*, double) { ++reports; });
    int yields = 0;
    const platform::ScopedMessageHook hook([&] {
        // The yield comes before the report of the same point, so cancelling in the third yield
        // leaves three yields but two reports.
        if (++yields == 3) filter.BreakExecute();
    });
    TDigits values(1024);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i));
    TInteger index(values.size());
    filter.BuildIndex(values, index, 1024, true);
    EXPECT_EQ(yields, 3);
    EXPECT_EQ(reports, 2);
    // A permutation of 0 to 1023 sorts to exactly 0, 1, 2 and so on; a position lost or doubled by
    // the early stop would break the sequence.
    std::sort(index.begin(), index.end());
    for (int i = 0; i < 1024; ++i) EXPECT_EQ(index[i], i);
}

// The merge sort's permutation of v.
std::vector<std::int32_t> MergeSorted(const std::vector<double>& v) {
    std::vector<std::int32_t> slow(v.size()), work(v.size());
    detail::MergeOrder(v.data(), slow.data(), work.data(), v.size(), [](std::int64_t) { return true; });
    return slow;
}

// Each path of the fast ordering, the portable ones and (where the processor has it) the vector
// unit's, against the merge sort.
void ExpectEveryPathEqualsTheMergeSort(const std::vector<double>& v, const std::string& what) {
    const std::vector<std::int32_t> slow = MergeSorted(v);
    detail::OrderScratch scratch;
    for (bool wide : {false, true}) {
        if (wide && !detail::HasWideVectors()) continue;
        std::vector<std::int32_t> fast(v.size(), -1);
        detail::FastOrder(v.data(), fast.data(), v.size(), scratch, nullptr, wide);
        ASSERT_EQ(fast, slow) << what << (wide ? ", vector unit" : ", portable");
    }
}

// The fast ordering, by each of its paths, against the merge sort it replaces, on values full of
// ties, zeros of both signs, infinities and subnormals.
TEST(FastOrderTest, EqualsTheMergeSort) {
    std::mt19937_64 random(3);
    const double specials[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, 5e-324, -5e-324, 1.0, 1.0 + 1e-16, 2.0};
    for (std::size_t count : {1u, 2u, 3u, 17u, 255u, 256u, 257u, 1000u, 2048u, 2049u, 40000u, 70001u}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<double> v(count);
            for (double& x : v) {
                if (kind == 0) x = static_cast<double>(random() % 7);
                if (kind == 1) x = specials[random() % std::size(specials)];
                if (kind == 2)
                    x = std::ldexp(static_cast<double>(random() >> 11),
                                   static_cast<int>(random() % 200) - 100);
            }
            ExpectEveryPathEqualsTheMergeSort(
                v, "count " + std::to_string(count) + " kind " + std::to_string(kind));
        }
    }
}

// Every count a short spectrum or a harmonic list has, many draws each: the short orderings, by each
// of their paths, against the merge sort, on ties, equal runs and zeros of both signs above all.
TEST(FastOrderTest, EveryShortCountEqualsTheMergeSort) {
    std::mt19937_64 random(5);
    for (std::size_t count = 1; count <= 300; ++count) {
        for (int draw = 0; draw < 24; ++draw) {
            std::vector<double> v(count);
            const int kind = draw % 4;
            for (std::size_t i = 0; i < count; ++i) {
                if (kind == 0) v[i] = std::ldexp(static_cast<double>(random() >> 11), -53);
                if (kind == 1) v[i] = static_cast<double>(random() % 5) * (random() % 2 ? 1 : -1);
                if (kind == 2) v[i] = random() % 3 == 0 ? (random() % 2 ? 0.0 : -0.0) : 1.0 / (1 + i % 7);
                if (kind == 3) v[i] = static_cast<double>(i / 3);  // runs of equal values, rising
            }
            if (draw % 8 == 7) std::reverse(v.begin(), v.end());
            ExpectEveryPathEqualsTheMergeSort(
                v, "count " + std::to_string(count) + " draw " + std::to_string(draw));
        }
    }
}

// The short radix ordering sorts the top bits of each key, and the vector unit's the keys' offsets
// with their lowest bits dropped where the range is wide; both mend what that leaves tied: values
// that agree far beyond those bits, alone, in pairs (as bins k and N-k of a real spectrum do) and in
// crowds, inside a wide range and a narrow one.
TEST(FastOrderTest, KeysTiedInTheirTopBitsEqualTheMergeSort) {
    std::mt19937_64 random(11);
    auto ulpsAbove = [](double x, int ulps) {
        for (int i = 0; i < ulps; ++i) x = std::nextafter(x, HUGE_VAL);
        return x;
    };
    enum Kind { kPairs, kCrowds, kNarrow, kSigned, kTwoOutliers };
    for (std::size_t count : {257u, 1000u, 1024u, 2047u, 2048u, 4097u, 65535u}) {
        for (Kind kind : {kPairs, kCrowds, kNarrow, kSigned, kTwoOutliers}) {
            std::vector<double> v(count);
            for (std::size_t k = 0; k < count; ++k) {
                const double noise =
                    std::ldexp(static_cast<double>(random() >> 11), -53 - static_cast<int>(random() % 8));
                switch (kind) {
                    case kPairs:  // the upper half mirrors the lower, a few units in the last place apart
                        v[k] = k <= count / 2 ? noise
                                              : ulpsAbove(v[count - k], static_cast<int>(random() % 4) - 1);
                        break;
                    case kCrowds:  // runs of up to 40 neighbours of one value, across a wide range
                        v[k] = k % 40 == 0 ? std::ldexp(noise, static_cast<int>(random() % 60))
                                           : ulpsAbove(v[k - k % 40], static_cast<int>(random() % 6));
                        break;
                    case kNarrow:  // every key within a few thousand units of another
                        v[k] = ulpsAbove(1.0, static_cast<int>(random() % 3000));
                        break;
                    case kSigned:
                        v[k] =
                            random() % 16 == 0
                                ? (random() % 2 ? 0.0 : -0.0)
                                : (random() % 2 ? noise : -ulpsAbove(noise, static_cast<int>(random() % 3)));
                        break;
                    case kTwoOutliers:  // one huge and one tiny value crowd all others into a few cells
                        v[k] = k == 3   ? 1e300
                               : k == 5 ? 1e-300
                                        : ulpsAbove(1.0, static_cast<int>(random() % 100));
                        break;
                }
            }
            if (kind == kPairs && count > 4) v[count / 2 + 1] = HUGE_VAL;
            ExpectEveryPathEqualsTheMergeSort(
                v, "count " + std::to_string(count) + " kind " + std::to_string(kind));
        }
    }
}

// A short ordering packs each key's offset from the lowest one beside the position. Ranges too wide
// for that: one or a few values far below all others (a spectrum's bin 0 after the mean is taken
// out, exact zeros) share the top offset, and many such make every offset drop its lowest bits,
// with the values that then agree (pairs and crowds of neighbours) put right by their full keys.
TEST(ShortOrderTest, KeyRangesBeyondTheEntriesEqualTheMergeSort) {
    std::mt19937_64 random(13);
    auto ulpsAway = [](double x, int ulps) {
        for (int i = 0; i < std::abs(ulps); ++i) x = std::nextafter(x, ulps > 0 ? HUGE_VAL : 0.0);
        return x;
    };
    enum Kind { kFits, kOneTiny, kFewTiny, kManyTiny, kPairs, kCrowds, kZeroFirst };
    for (std::size_t count :
         {2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 64u, 100u, 128u, 129u, 200u, 256u}) {
        for (Kind kind : {kFits, kOneTiny, kFewTiny, kManyTiny, kPairs, kCrowds, kZeroFirst}) {
            for (int draw = 0; draw < 6; ++draw) {
                std::vector<double> v(count);
                for (std::size_t k = 0; k < count; ++k)
                    v[k] = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                                      static_cast<int>(random() % 12) - 4);
                const std::size_t tiny = kind == kOneTiny    ? 1
                                         : kind == kFewTiny  ? 1 + random() % 16
                                         : kind == kManyTiny ? 17 + random() % 40
                                                             : 0;
                for (std::size_t t = 0; t < tiny; ++t)
                    v[random() % count] =
                        random() % 3 == 0 ? 0.0 : std::ldexp(1.0, -40 - static_cast<int>(random() % 900));
                if (kind == kPairs ||
                    kind == kManyTiny)  // the upper half mirrors the lower within a few units
                    for (std::size_t k = count / 2 + 1; k < count; ++k)
                        if (random() % 4 != 0)
                            v[k] = ulpsAway(v[count - k], static_cast<int>(random() % 7) - 3);
                if (kind == kCrowds)
                    for (std::size_t k = 0; k < count; ++k)
                        if (k % 9 != 0) v[k] = ulpsAway(v[k - k % 9], static_cast<int>(random() % 7) - 3);
                if (kind == kCrowds || kind == kPairs) v[random() % count] = 1e-300;
                if (kind == kZeroFirst) {  // the smallest value at position 0: its entry equals the padding
                    v[0] = 0.0;
                    if (count > 2) v[1] = -0.0;
                }
                ExpectEveryPathEqualsTheMergeSort(v, "count " + std::to_string(count) + " kind " +
                                                         std::to_string(kind) + " draw " +
                                                         std::to_string(draw));
            }
        }
    }
}

// A NaN of either sign and any payload at every position of every short count is found; infinities,
// zeros of both signs and the largest and smallest doubles are not NaN.
TEST(HasNaNTest, FindsANaNAnywhereAndNothingElse) {
    const double others[] = {HUGE_VAL, -HUGE_VAL, 0.0, -0.0, DBL_MAX, -DBL_MAX, 5e-324, 1.0};
    const double nans[] = {std::nan(""), -std::nan(""),
                           std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),
                           std::bit_cast<double>(std::uint64_t{0xFFF8000000000001})};
    for (std::size_t count = 0; count <= 40; ++count) {
        std::vector<double> v(count);
        for (std::size_t i = 0; i < count; ++i) v[i] = others[(i * 5 + count) % std::size(others)];
        EXPECT_FALSE(detail::HasNaN(v.data(), count)) << count;
        for (std::size_t at = 0; at < count; ++at) {
            std::vector<double> w = v;
            w[at] = nans[(at + count) % std::size(nans)];
            EXPECT_TRUE(detail::HasNaN(w.data(), count)) << count << " " << at;
        }
    }
}

TEST(OrderStatisticTest, PicksTheValueAtARankOfTheOrder) {
    detail::OrderScratch scratch;
    for (bool vectors : {false, true}) {
        std::vector<double> v = {2, 7, 2, 7, 1};
        EXPECT_EQ(detail::OrderStatistic(v.data(), v.size(), 0, scratch, vectors), 7);
        EXPECT_EQ(detail::OrderStatistic(v.data(), v.size(), 2, scratch, vectors), 2);
        EXPECT_EQ(detail::OrderStatistic(v.data(), v.size(), 4, scratch, vectors), 1);
    }
}

// The counts of a short series' outlier step, by each path of the selection (the values counted by
// their keys' top bits, or split around pivots on the vector unit): zeros of both signs, infinities,
// crowds of neighbours and of equal values, a wide range.
TEST(OrderStatisticTest, ShortSeriesAgreeWithAFullSort) {
    std::mt19937_64 random(9);
    detail::OrderScratch scratch;
    for (std::size_t count :
         {3u, 17u, 31u, 127u, 255u, 256u, 257u, 511u, 999u, 1023u, 2048u, 2049u, 4095u, 65535u}) {
        for (int kind = 0; kind < 5; ++kind) {
            std::vector<double> v(count);
            for (double& x : v) {
                const double wide =
                    std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 100);
                if (kind == 0) x = wide;
                if (kind == 1) x = static_cast<double>(random() % 5) - 2;
                if (kind == 2)
                    x = random() % 3 == 0 ? HUGE_VAL : random() % 2 ? 0.0 : random() % 2 ? -0.0 : -HUGE_VAL;
                if (kind == 3) x = random() % 50 == 0 ? wide : std::nextafter(1.0, random() % 2 ? 2.0 : 0.0);
                if (kind == 4) x = random() % 8 == 0 ? wide : 3.0;  // most values one
            }
            std::vector<double> sorted = v;
            std::sort(sorted.begin(), sorted.end(), std::greater<>());
            for (std::size_t rank : {std::size_t{0}, count / 3, count / 2, count / 2 + 1, count - 1})
                for (bool vectors : {false, true}) {
                    if (vectors && !detail::HasWideVectors()) continue;
                    std::vector<double> copy = v;
                    const double got =
                        detail::OrderStatistic(copy.data(), copy.size(), rank, scratch, vectors);
                    EXPECT_TRUE(got == sorted[rank]) << count << " " << kind << " " << rank << " " << vectors;
                }
        }
    }
}

TEST(OrderStatisticTest, LargeSeriesAgreeWithAFullSort) {
    std::mt19937_64 random(8);
    detail::OrderScratch scratch;
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<double> v(100000);
        for (double& x : v) {
            if (kind == 0) x = std::fabs(std::ldexp(static_cast<double>(random() >> 11), -40));
            if (kind == 1) x = static_cast<double>(random() % 5);  // few distinct values
            if (kind == 2) x = random() % 3 == 0 ? HUGE_VAL : (random() % 2 ? 0.0 : -0.0);
        }
        std::vector<double> sorted = v;
        // The order std::sort gives equal elements is unspecified, which does no harm here: only
        // values are compared, and 0.0 equals -0.0.
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        for (std::size_t rank :
             {std::size_t{0}, std::size_t{1}, std::size_t{49999}, std::size_t{50000}, std::size_t{99999}}) {
            // Each rank starts from the original order, whatever an earlier call did to its array.
            std::vector<double> copy = v;
            EXPECT_EQ(detail::OrderStatistic(copy.data(), copy.size(), rank, scratch), sorted[rank])
                << kind << " " << rank;
        }
    }
}

}  // namespace
}  // namespace zembrol::spectral::testing
