// Tracking a real series: missing samples, rows marked ready, forecasts that leave the filter alone,
// the state saved and restored, and the forecast errors behind the intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/KalmanTracking.hpp"

namespace zembrol::kalman {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Setting {
    TMode mode;
    int order;
    int teach;
};

void Apply(TKalmanFiltering& f, const Setting& s) {
    f.SetMode(s.mode);
    f.SetFilterExponent(s.order);
    f.SetSizeTeachingSequence(s.teach);
}

std::vector<double> Wandering(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> step(0, 0.1), noise(0, 0.5);
    std::vector<double> x(n);
    double level = 10;
    for (double& v : x) v = (level += step(random)) + noise(random);
    return x;
}

bool SameBits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The plain form of a tracked run: one sample at a time, a missing one stepped over, the readers
// read after each.
struct PlainRows {
    std::vector<double> post, prio;
    std::vector<std::uint8_t> ready;
};
PlainRows PlainTracked(TKalmanFiltering& f, const std::vector<double>& x, TMissingPolicy policy) {
    const auto width = static_cast<std::size_t>(f.FilterExponent()) + 1;
    PlainRows rows;
    for (double v : x) {
        if (policy == mpPredict && std::isnan(v))
            f.AddMissingDataItem();
        else
            f.AddInputDataItem(v);
        for (std::size_t j = 0; j < width; ++j) {
            rows.post.push_back(f.GetPosterioriEstimationItem(static_cast<int>(j)));
            rows.prio.push_back(f.GetPrioriEstimationItem(static_cast<int>(j)));
        }
        rows.ready.push_back(f.HasEstimate());
    }
    return rows;
}

PlainRows Tracked(TKalmanFiltering& f, const std::vector<double>& x, TMissingPolicy policy,
                  TForecastErrors* errors = nullptr) {
    const auto width = static_cast<std::size_t>(f.FilterExponent()) + 1;
    PlainRows rows{std::vector<double>(x.size() * width), std::vector<double>(x.size() * width),
                   std::vector<std::uint8_t>(x.size())};
    AddInputDataTracked(f, x, policy, {rows.post, rows.prio, rows.ready, errors});
    return rows;
}

const Setting kSettings[] = {
    {mdRecursive, 0, 0},     {mdRecursive, 1, 0},     {mdRecursive, 2, 30},     {mdRecursive, 4, 200},
    {mdMovingaverage, 0, 3}, {mdMovingaverage, 1, 0}, {mdMovingaverage, 2, 20}, {mdMovingaverage, 3, 150},
};

TEST(Tracking, RunsMatchThePlainLoopBitForBit) {
    // Gaps at the start, inside the start-up, in the middle, longer than the window, and at the end.
    std::vector<double> x = Wandering(3000, 7);
    for (std::size_t i : {0, 1, 2, 5, 400, 401, 402, 2999}) x[i] = kNaN;
    for (std::size_t i = 1000; i < 1400; ++i) x[i] = kNaN;
    std::mt19937_64 random(3);
    for (int i = 0; i < 60; ++i) x[1500 + random() % 1400] = kNaN;
    for (const Setting& s : kSettings)
        for (TMissingPolicy policy : {mpPropagate, mpPredict}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(s.mode) << " order " << s.order << " teach "
                                              << s.teach << " policy " << int(policy));
            TKalmanFiltering plain(nullptr), fast(nullptr);
            Apply(plain, s);
            Apply(fast, s);
            const PlainRows expected = PlainTracked(plain, x, policy);
            // In pieces, as a stream gives them.
            PlainRows got;
            for (std::size_t at = 0; at < x.size(); at += 777) {
                const std::vector<double> piece(x.begin() + at, x.begin() + std::min(x.size(), at + 777));
                const PlainRows rows = Tracked(fast, piece, policy);
                got.post.insert(got.post.end(), rows.post.begin(), rows.post.end());
                got.prio.insert(got.prio.end(), rows.prio.begin(), rows.prio.end());
                got.ready.insert(got.ready.end(), rows.ready.begin(), rows.ready.end());
            }
            EXPECT_TRUE(SameBits(got.post, expected.post));
            EXPECT_TRUE(SameBits(got.prio, expected.prio));
            EXPECT_EQ(got.ready, expected.ready);
        }
}

TEST(Tracking, PropagateIsTodaysRun) {
    std::vector<double> x = Wandering(2000, 1);
    x[700] = kNaN;
    for (const Setting& s : kSettings) {
        TKalmanFiltering today(nullptr), tracked(nullptr);
        Apply(today, s);
        Apply(tracked, s);
        const auto width = static_cast<std::size_t>(s.order) + 1;
        std::vector<double> post(x.size() * width), prio(x.size() * width);
        today.AddInputData(x, post, prio);
        const PlainRows rows = Tracked(tracked, x, mpPropagate);
        EXPECT_TRUE(SameBits(rows.post, post));
        EXPECT_TRUE(SameBits(rows.prio, prio));
    }
}

// What each kind of gap leaves, in both modes: a missing row is the filter's own prediction, the
// rows before the first estimate are not ready, and tracking goes on after the gap.
struct Gap {
    const char* where;
    std::size_t begin, length;
};
const Gap kGaps[] = {{"start", 0, 5},
                     {"while the window fills", 10, 2},
                     {"middle", 500, 3},
                     {"end", 995, 5},
                     {"longer than the memory", 300, 400}};

TEST(Tracking, GapsInBothModes) {
    for (const Gap& gap : kGaps)
        for (const Setting& s : {Setting{mdRecursive, 1, 20}, Setting{mdMovingaverage, 1, 20}}) {
            SCOPED_TRACE(::testing::Message() << gap.where << ", mode " << int(s.mode));
            std::vector<double> x(1000);
            for (std::size_t i = 0; i < x.size(); ++i) x[i] = 3.0 + 0.5 * static_cast<double>(i);
            for (std::size_t i = gap.begin; i < gap.begin + gap.length; ++i) x[i] = kNaN;
            TKalmanFiltering f(nullptr);
            Apply(f, s);
            const PlainRows rows = Tracked(f, x, mpPredict);
            const std::size_t warm = gap.begin == 0 ? gap.length : 0;
            const std::size_t first = warm + (s.mode == mdRecursive ? 1 : 22);  // first row with an estimate
            for (std::size_t i = 0; i < x.size(); ++i) {
                ASSERT_EQ(rows.ready[i] != 0, i >= first) << i;
                if (i < first) continue;
                // A line is followed exactly, through the gap as well.
                EXPECT_NEAR(rows.post[2 * i], 3.0 + 0.5 * static_cast<double>(i), 1e-6) << i;
                EXPECT_NEAR(rows.post[2 * i + 1], 0.5, 1e-6) << i;
                if (s.mode == mdRecursive && std::isnan(x[i]) && i > first) {
                    EXPECT_EQ(rows.post[2 * i], rows.prio[2 * (i - 1)]) << i;
                }
            }
        }
}

TEST(Tracking, AFewPercentMissingEndsNearTheFullRun) {
    const std::vector<double> full = Wandering(20000, 11);
    std::vector<double> gappy = full;
    std::mt19937_64 random(5);
    for (std::size_t i = 0; i < gappy.size() * 3 / 100; ++i) gappy[random() % gappy.size()] = kNaN;
    for (const Setting& s : {Setting{mdRecursive, 1, 200}, Setting{mdMovingaverage, 1, 200}}) {
        TKalmanFiltering a(nullptr), b(nullptr);
        Apply(a, s);
        Apply(b, s);
        const PlainRows withAll = Tracked(a, full, mpPredict), withGaps = Tracked(b, gappy, mpPredict);
        const std::size_t last = 2 * (full.size() - 1);
        EXPECT_NEAR(withGaps.post[last], withAll.post[last], 0.1);
        EXPECT_NEAR(withGaps.post[last + 1], withAll.post[last + 1], 0.002);
    }
}

TEST(Tracking, RaiseNamesTheSampleBeforeTakingAny) {
    TKalmanFiltering f(nullptr);
    std::vector<double> x = {1, 2, 3, kNaN, 5};
    std::vector<double> post(15), prio(15);
    try {
        AddInputDataTracked(f, x, mpRaise, {post, prio, {}, nullptr});
        FAIL() << "no error";
    } catch (const TMissingSampleError& e) {
        EXPECT_EQ(e.index, 3u);
        EXPECT_STREQ(e.what(), "sample 3 is missing (NaN)");
    }
    EXPECT_FALSE(f.HasEstimate());
    EXPECT_EQ(f.SaveState(), TKalmanFiltering(nullptr).SaveState());
}

TEST(Tracking, ShortArraysAreRefused) {
    TKalmanFiltering f(nullptr);
    std::vector<double> x(4, 1.0), rows(4 * 3), few(4 * 3 - 1);
    std::vector<std::uint8_t> ready(3);
    EXPECT_THROW(AddInputDataTracked(f, x, mpPredict, {rows, few, {}, nullptr}), std::length_error);
    EXPECT_THROW(AddInputDataTracked(f, x, mpPredict, {rows, rows, ready, nullptr}), std::length_error);
    EXPECT_THROW(f.Forecast(5, rows), std::length_error);
}

// A forecast is GoAlongPolynomial's rows, to the bit, on a filter left exactly as it was.
TEST(Tracking, ForecastLeavesTheFilterAlone) {
    const std::vector<double> x = Wandering(600, 2);
    for (const Setting& s : kSettings)
        for (std::size_t taken : {0, 1, 3, 100, 600}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << int(s.mode) << " order " << s.order << " after " << taken);
            TKalmanFiltering f(nullptr), walked(nullptr);
            Apply(f, s);
            Apply(walked, s);
            for (std::size_t i = 0; i < taken; ++i) {
                f.AddInputDataItem(x[i]);
                walked.AddInputDataItem(x[i]);
            }
            const auto width = static_cast<std::size_t>(s.order) + 1;
            const std::vector<std::uint8_t> before = f.SaveState();
            std::vector<double> rows(50 * width), expected;
            f.Forecast(50, rows);
            for (int k = 0; k < 50; ++k) {
                walked.GoAlongPolynomial();
                for (std::size_t j = 0; j < width; ++j)
                    expected.push_back(walked.GetPosterioriEstimationItem(static_cast<int>(j)));
            }
            EXPECT_TRUE(SameBits(rows, expected));
            EXPECT_EQ(f.SaveState(), before);
        }
}

// A filter restored from another's state continues as the other does, at every stage of a series.
TEST(Tracking, RestoredStateContinuesBitForBit) {
    const std::vector<double> x = Wandering(1400, 4);
    for (const Setting& s : kSettings)
        for (std::size_t split : {0, 1, 2, 10, 120, 400}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(s.mode) << " order " << s.order << " teach "
                                              << s.teach << " split " << split);
            TKalmanFiltering original(nullptr);
            Apply(original, s);
            for (std::size_t i = 0; i < split; ++i) original.AddInputDataItem(x[i]);
            TKalmanFiltering copy(nullptr);  // other settings, overwritten by the state
            copy.SetFilterExponent(7);
            copy.RestoreState(original.SaveState());
            EXPECT_EQ(copy.FilterExponent(), s.order);
            EXPECT_EQ(copy.Mode(), s.mode);
            EXPECT_EQ(copy.SizeTeachingSequence(), s.teach);
            const std::vector<double> next(x.begin() + static_cast<std::ptrdiff_t>(split),
                                           x.begin() + static_cast<std::ptrdiff_t>(split) + 1000);
            const auto width = static_cast<std::size_t>(s.order) + 1;
            std::vector<double> a(next.size() * width), b(a.size()), pa(a.size()), pb(a.size());
            original.AddInputData(next, a, pa);
            copy.AddInputData(next, b, pb);
            EXPECT_TRUE(SameBits(a, b));
            EXPECT_TRUE(SameBits(pa, pb));
            EXPECT_EQ(copy.SaveState(), original.SaveState());
        }
}

TEST(Tracking, RestoreRefusesBytesItDidNotWrite) {
    TKalmanFiltering source(nullptr), f(nullptr);
    for (double v : {1.0, 2.0, 4.0}) source.AddInputDataItem(v);
    f.SetFilterExponent(1);
    f.AddInputDataItem(5);
    const std::vector<std::uint8_t> before = f.SaveState();
    std::vector<std::uint8_t> state = source.SaveState();
    std::vector<std::vector<std::uint8_t>> bad = {{}, {state.begin(), state.end() - 1}, state, state};
    bad[2][0] = 'X';                         // not our mark
    bad[3][sizeof(std::uint64_t) + 4] = 42;  // an order of 42
    for (const auto& bytes : bad) {
        EXPECT_THROW(f.RestoreState(bytes), std::invalid_argument);
        EXPECT_EQ(f.SaveState(), before);
    }
}

// Order 0 with a unit gain follows each sample: the error at horizon h is x[t] - x[t - h], here
// known by construction.
TEST(ForecastErrors, BoundsAreOrderStatisticsOfThePastErrors) {
    TKalmanFiltering f(nullptr);
    f.SetFilterExponent(0);
    TForecastErrors errors(0, 2, 1000);
    std::vector<double> steps;
    for (int i = 1; i <= 99; ++i) steps.push_back(i);  // the increments 1..99, shuffled
    std::shuffle(steps.begin(), steps.end(), std::mt19937_64(9));
    std::vector<double> x = {0};
    for (double d : steps) x.push_back(x.back() + d);
    Tracked(f, x, mpPredict, &errors);
    EXPECT_EQ(errors.Count(1), 99u);
    EXPECT_EQ(errors.Count(2), 98u);
    std::vector<double> lower(2), upper(2);
    errors.Bounds(2, 0.9, lower, upper);
    // 99 errors: the 5th smallest and the 95th, within the histogram's resolution.
    EXPECT_NEAR(lower[0], 5.0, 5.0 * 0.03);
    EXPECT_NEAR(upper[0], 95.0, 95.0 * 0.03);
    // Too few errors for a level: the bound is infinite.
    errors.Bounds(1, 0.995, lower, upper);
    EXPECT_EQ(lower[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(upper[0], std::numeric_limits<double>::infinity());
}

TEST(ForecastErrors, BadArgumentsAreRefused) {
    TForecastErrors errors(2, 10);
    std::vector<double> lower(33), upper(33);
    for (double level : {0.0, 1.0, -0.5, 1.5, kNaN})
        EXPECT_THROW(errors.Bounds(3, level, lower, upper), std::invalid_argument) << level;
    EXPECT_THROW(errors.Bounds(11, 0.9, lower, upper), std::invalid_argument);
    EXPECT_THROW(TForecastErrors(11, 3), std::invalid_argument);
    EXPECT_THROW(TForecastErrors(1, 0), std::invalid_argument);
    EXPECT_THROW(TForecastErrors(1, 3, 0), std::invalid_argument);
}

TEST(ForecastErrors, RestoredErrorsContinueBitForBit) {
    const std::vector<double> x = Wandering(3000, 8);
    TKalmanFiltering f(nullptr);
    f.SetFilterExponent(1);
    f.SetSizeTeachingSequence(30);
    TForecastErrors original(1, 12, 500);
    Tracked(f, std::vector<double>(x.begin(), x.begin() + 1500), mpPredict, &original);
    TForecastErrors copy(0, 1);
    copy.RestoreState(original.SaveState());
    TKalmanFiltering g(nullptr);
    g.RestoreState(f.SaveState());
    const std::vector<double> rest(x.begin() + 1500, x.end());
    Tracked(f, rest, mpPredict, &original);
    Tracked(g, rest, mpPredict, &copy);
    std::vector<double> lo(24), hi(24), lo2(24), hi2(24);
    original.Bounds(12, 0.8, lo, hi);
    copy.Bounds(12, 0.8, lo2, hi2);
    EXPECT_TRUE(SameBits(lo, lo2));
    EXPECT_TRUE(SameBits(hi, hi2));
    EXPECT_EQ(copy.SaveState(), original.SaveState());
    std::vector<std::uint8_t> cut = original.SaveState();
    cut.pop_back();
    EXPECT_THROW(copy.RestoreState(cut), std::invalid_argument);
}

// Over many random walks plus noise, the intervals cover about as often as they say.
TEST(ForecastErrors, IntervalsAreCalibrated) {
    constexpr std::size_t kHorizon = 12, kSeries = 300, kLength = 1500;
    std::vector<std::size_t> covered(kHorizon);
    for (std::size_t s = 0; s < kSeries; ++s) {
        const std::vector<double> x = Wandering(kLength + kHorizon, 100 + s);
        TKalmanFiltering f(nullptr);
        f.SetFilterExponent(1);
        f.SetSizeTeachingSequence(40);
        TForecastErrors errors(1, kHorizon);
        Tracked(f, std::vector<double>(x.begin(), x.begin() + kLength), mpPredict, &errors);
        std::vector<double> mean(2 * kHorizon), lower(2 * kHorizon), upper(2 * kHorizon);
        f.Forecast(kHorizon, mean);
        errors.Bounds(kHorizon, 0.9, lower, upper);
        for (std::size_t h = 0; h < kHorizon; ++h) {
            const double truth = x[kLength + h];
            covered[h] += truth >= mean[2 * h] + lower[2 * h] && truth <= mean[2 * h] + upper[2 * h];
        }
    }
    for (std::size_t h = 0; h < kHorizon; ++h) {
        const double share = static_cast<double>(covered[h]) / kSeries;
        EXPECT_GE(share, 0.85) << "horizon " << h + 1;
        EXPECT_LE(share, 0.95) << "horizon " << h + 1;
    }
}

}  // namespace
}  // namespace zembrol::kalman
