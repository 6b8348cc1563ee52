// DeleteOverchoos: the threshold from the median jump and its spread, and the walk that clips.
#include <gtest/gtest.h>

#include <cmath>

#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

// Feeds short series to DeleteOverchoos and compares the samples it rewrites in place with results
// worked by hand. Each case sets the degree first, then adds the samples, then clips, and expects
// the event exactly once, even when nothing changes.
struct ClipCase {
    std::vector<double> input;
    TEnumDegree degree;
    std::vector<double> clipped;
};

class DeleteOverchoosTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(DeleteOverchoosTest, ClipsJumpsAboveTheThreshold) {
    const ClipCase& c = GetParam();
    FilterProbe filter;
    filter.SetSuppressionDegree(c.degree);
    for (double v : c.input) filter.AddInputDataItem(v);
    int fired = 0;
    filter.SetOnDeleteOvershoot([&](platform::TObject* sender) {
        EXPECT_EQ(sender, &filter);
        ++fired;
    });
    filter.DeleteOverchoos();
    EXPECT_EQ(fired, 1);
    // Fatal on a mismatch, so the loop cannot index past the end of clipped.
    ASSERT_EQ(filter.SampleCount(), static_cast<int>(c.clipped.size()));
    for (int i = 0; i < filter.SampleCount(); ++i)
        EXPECT_EQ(filter.GetInputDataItem(i), c.clipped[i]) << "at " << i;
}

const std::vector<double> kSpike = {0, 2, 1, 3, 2, 4, 3, 15, 4, 6, 5};
const std::vector<double> kAlternating = {0, 1, 0, 1, 0, 1, 0, 9, 0, 1, 0};
const std::vector<double> kLevelStep = {0, 1, 0, 1, 0, 1, 10, 11, 10, 11, 10, 11};

std::vector<double> With(std::vector<double> x, std::size_t i, double v) {
    x[i] = v;
    return x;
}

// T is m1 plus 4, 3 or 2 times m2 for edSmall, edMedium and edLarge; with an even number of jumps
// the lower middle one is the median. A jump of exactly T stays. The walk measures from the sample
// already clipped: in kLevelStep T is 1, so 10 after 1 becomes 2, the next 11 becomes 3, and the
// step turns into a ramp.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteOverchoosTest,
    ::testing::Values(ClipCase{kSpike, edSmall, With(kSpike, 7, 9)},   // m1 2, m2 1: T = 6
                      ClipCase{kSpike, edMedium, With(kSpike, 7, 8)},  // T = 5
                      ClipCase{kSpike, edLarge, With(kSpike, 7, 7)},   // T = 4
                      ClipCase{kAlternating, edSmall, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},  // m2 0: T = 1
                      ClipCase{kAlternating, edLarge, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
                      ClipCase{{0, 1, 2, 3, 4}, edMedium, {0, 1, 2, 3, 4}},  // a ramp of exactly T
                      ClipCase{kLevelStep, edMedium, {0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7}},
                      ClipCase{{1, 1, 1, 1, 2, 2, 2, 2}, edMedium, {1, 1, 1, 1, 1, 1, 1, 1}},  // T = 0
                      ClipCase{{5, 5, 9}, edMedium, {5, 5, 5}},
                      ClipCase{{-3, 100, -3, 7, 7}, edMedium, {-3, 37, -3, 7, 7}},  // m1 10, m2 10: T = 40
                      // Decision: one or two samples have no median jump; nothing changes.
                      ClipCase{{42}, edMedium, {42}}, ClipCase{{1, 1000}, edLarge, {1, 1000}}));

TEST(DeleteOverchoosTest, FirstSampleNeverChangesAndNaNLeavesTheSeries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FilterProbe filter;
    // The jumps into and out of the NaN are NaN too, and NaN compares false with any threshold.
    for (double v : {7.0, 0.0, 100.0, 0.0, nan, 1.0, 2.0}) filter.AddInputDataItem(v);
    filter.DeleteOverchoos();
    EXPECT_EQ(filter.GetInputDataItem(0), 7.0);
    EXPECT_TRUE(std::isnan(filter.GetInputDataItem(4)));
}

}  // namespace
}  // namespace zembrol::spectral::testing
