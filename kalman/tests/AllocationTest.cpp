// Once a series runs, taking a sample allocates nothing: heap allocations are counted through a
// replaced global operator new while long series run in both modes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>
#include <vector>

#include "kalman/KalmanFiltering.hpp"

namespace {
// Tests read this as a difference between two loads, so whatever the test framework or the set-up
// allocated before does not matter.
std::atomic<long> gAllocations{0};
}

// The default operator new[] forwards here, so array allocations are counted too. A request for 0
// bytes asks malloc for 1, since malloc(0) may return null, which would be taken for exhaustion.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Memory from the replacement above comes from malloc, so it has to go back through free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zembrol::kalman {
namespace {

struct AllocationCase {
    int n;
    TMode mode;
    int m;
};
void PrintTo(const AllocationCase& c, std::ostream* os) {
    *os << "n=" << c.n << " mode=" << int(c.mode) << " m=" << c.m;
}
class NoAllocationPerSample : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(NoAllocationPerSample, AfterTheFirstSample) {
    const auto [n, mode, m] = GetParam();
    TKalmanFiltering kalman(nullptr);
    double sum = 0;
    kalman.SetOnNextItem([&](platform::TObject*, double x) { sum += x; });
    kalman.SetOnNextPrioriEstimation([&](platform::TObject*, double x) { sum += x; });
    kalman.SetOnNextPosterioriEstimation([&](platform::TObject*, double x) { sum += x; });
    kalman.SetFilterExponent(n);
    kalman.SetMode(mode);
    kalman.SetSizeTeachingSequence(m);
    for (int series = 0; series < 2; ++series) {
        kalman.ClearFilter();
        // The counter is read after this sample, so what starting a series allocates stays outside
        // the measurement.
        kalman.AddInputDataItem(0.5);
        const long before = gAllocations.load();
        // Runs well past n + m + 1 samples: with n = 10 and m = 989 the window of 1000 fills and
        // then slides about 300 times.
        for (int i = 1; i < n + m + 300; ++i) {
            kalman.AddInputDataItem(std::sin(0.01 * i) * 100);
            if (i % 17 == 0) kalman.GoAlongPolynomial();
            sum += kalman.GetPosterioriEstimationItem(0);
        }
        EXPECT_EQ(gAllocations.load() - before, 0) << "series " << series;
    }
    // An infinite sum is the one result that fails; NaN is accepted, as allocation is the subject
    // here.
    EXPECT_TRUE(std::isfinite(sum) || std::isnan(sum));
}

// Without handlers, where a run of samples takes its register-resident path.
TEST_P(NoAllocationPerSample, InARunOfSamples) {
    const auto [n, mode, m] = GetParam();
    TKalmanFiltering kalman(nullptr);
    kalman.SetFilterExponent(n);
    kalman.SetMode(mode);
    kalman.SetSizeTeachingSequence(m);
    // Sized before the counter is read, so the vector's own storage is not counted.
    std::vector<double> xs(static_cast<std::size_t>(n + m + 300));
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = std::sin(0.01 * static_cast<double>(i)) * 100;
    kalman.AddInputDataItem(0.5);
    const long before = gAllocations.load();
    kalman.AddInputData(xs);
    // The second run starts in the steady state, with the start-up already behind it.
    kalman.AddInputData(xs);
    EXPECT_EQ(gAllocations.load() - before, 0);
    EXPECT_TRUE(std::isfinite(kalman.GetPosterioriEstimationItem(0)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoAllocationPerSample,
    ::testing::Values(AllocationCase{0, mdRecursive, 0}, AllocationCase{2, mdRecursive, 0},
                      AllocationCase{5, mdRecursive, 50}, AllocationCase{10, mdRecursive, 50},
                      AllocationCase{0, mdMovingaverage, 9}, AllocationCase{2, mdMovingaverage, 97},
                      AllocationCase{10, mdMovingaverage, 989}));

}  // namespace
}  // namespace zembrol::kalman
