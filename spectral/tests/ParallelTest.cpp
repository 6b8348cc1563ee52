// The worker pool: every item once, nested and failing bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "spectral/detail/Parallel.hpp"

namespace zembrol::spectral::detail {
namespace {

TEST(ParallelForTest, VisitsEveryItemOnceAlsoWhenNested) {
    std::vector<int> hits(100000, 0);
    ParallelFor(hits.size(), 64, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) ++hits[i];
        // A nested region runs inline on whichever thread asks.
        ParallelFor(10, 1, [&](std::size_t, std::size_t) {});
    });
    for (int h : hits) ASSERT_EQ(h, 1);
    EXPECT_GE(ParallelWidth(), 1u);
}

TEST(ParallelForTest, AnExceptionOfABodyReachesTheCaller) {
    std::atomic<int> chunks{0};
    EXPECT_THROW(ParallelFor(1 << 16, 16,
                             [&](std::size_t b, std::size_t) {
                                 ++chunks;
                                 if (b == 0) throw std::bad_alloc();
                             }),
                 std::bad_alloc);
    EXPECT_GT(chunks.load(), 0);
    // The pool is usable afterwards.
    std::atomic<std::size_t> sum{0};
    ParallelFor(1000, 10, [&](std::size_t b, std::size_t e) { sum += e - b; });
    EXPECT_EQ(sum.load(), 1000u);
}

}  // namespace
}  // namespace zembrol::spectral::detail
