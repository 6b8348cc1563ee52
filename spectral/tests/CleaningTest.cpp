// Gaps, trend and the mask of changed samples: the steps the command line and Python run around a filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "spectral/Cleaning.hpp"

namespace zembrol::spectral {
namespace {

constexpr double N = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct GapCase {
    std::string name;
    std::vector<double> x;
    std::vector<double> filled;
    std::vector<std::uint8_t> mask;
};

class FillGapsTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(FillGapsTest, FillsEachGapFromItsEnds) {
    const GapCase& c = GetParam();
    std::vector<double> x = c.x;
    std::vector<std::uint8_t> mask(x.size(), 7);
    const auto missing = FindMissing(c.x);
    const std::size_t count = FillGaps(x, mask);
    ASSERT_EQ(x.size(), c.filled.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(c.filled[i])) {
            EXPECT_TRUE(std::isnan(x[i])) << i;
        } else {
            EXPECT_EQ(x[i], c.filled[i]) << i;
        }
    }
    EXPECT_EQ(mask, c.mask);
    std::size_t marked = 0;
    for (auto m : c.mask) marked += m;
    EXPECT_EQ(count, marked);
    if (marked > 0) {
        EXPECT_EQ(missing.Count, marked);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillGapsTest,
    ::testing::Values(GapCase{"Empty", {}, {}, {}}, GapCase{"NoGap", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
                      GapCase{"Inside", {0, N, N, 3, N, 5}, {0, 1, 2, 3, 4, 5}, {0, 1, 1, 0, 1, 0}},
                      GapCase{"EndsHeld", {N, N, 2, 4, N}, {2, 2, 2, 4, 4}, {1, 1, 0, 0, 1}},
                      GapCase{"OneFinite", {N, 7, N}, {7, 7, 7}, {1, 0, 1}},
                      GapCase{"AllMissingLeftAlone", {N, N}, {N, N}, {0, 0}},
                      GapCase{"InfinityIsData", {Inf, N, 1}, {Inf, N, 1}, {0, 1, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(CleaningTest, FindMissingNamesTheFirstAndCounts) {
    const auto none = FindMissing(std::vector<double>{1, Inf, 2});
    EXPECT_EQ(none.Count, 0u);
    const auto some = FindMissing(std::vector<double>{1, 2, N, 3, N});
    EXPECT_EQ(some.Count, 2u);
    EXPECT_EQ(some.First, 2u);
}

TEST(CleaningTest, FitLineRecoversALineAndTheRoundTripKeepsTheSeries) {
    EXPECT_EQ(FitLine({}).Slope, 0.0);
    const std::vector<double> one{4.5};
    EXPECT_EQ(FitLine(one).Intercept, 4.5);
    std::vector<double> x(1001);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 315.25 + 0.0375 * i + ((i % 2) ? 0.5 : -0.5);
    const TLine line = FitLine(x);
    EXPECT_NEAR(line.Slope, 0.0375, 1e-9);
    EXPECT_NEAR(line.Intercept, 315.25 - 0.5 / 1001, 1e-9);
    std::vector<double> y = x;
    AddLine(y, line, -1.0);
    double mean = 0;
    for (double v : y) mean += v;
    EXPECT_NEAR(mean / y.size(), 0.0, 1e-12);
    EXPECT_NEAR(FitLine(y).Slope, 0.0, 1e-15);
    AddLine(y, line, 1.0);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-12);
}

TEST(CleaningTest, MarkChangedCountsClippingNotRoundingsNorNaN) {
    // Range 5: a move of 5e-9 or less is a rounding.
    const std::vector<double> before{1, 2, N, N, 5, 0.0, 3.0, 3.0, Inf, 2};
    const std::vector<double> after{1, 3, N, 0, 5, -0.0, 3.0 + 4e-9, 3.0 + 6e-9, 1e300, Inf};
    std::vector<std::uint8_t> mask(before.size());
    EXPECT_EQ(MarkChanged(before, after, mask), 3u);
    EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 1, 1, 0}));
    // A series with a NaN comes back NaN throughout: nothing was clipped.
    const std::vector<double> gapped{1, N, 3}, ran{N, N, N};
    EXPECT_EQ(MarkChanged(gapped, ran, std::span<std::uint8_t>(mask).first(3)), 0u);
    std::vector<std::uint8_t> shortMask(2);
    EXPECT_THROW(MarkChanged(before, after, shortMask), std::invalid_argument);
}

}  // namespace
}  // namespace zembrol::spectral
