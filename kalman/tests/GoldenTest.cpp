// Fixed results of fixed runs, as hashes of the bits of every estimate, the same from the x87, from
// its emulation on x86-64 and on arm64. The series are whole numbers over a power of two, with no
// library call, so that every machine feeds the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "platform/Component.hpp"
#include "tests/support/Fnv.hpp"

namespace zembrol::kalman {
namespace {

using zembrol::testing::Hash;

double Sample(int i) {
    const std::int64_t k = i;
    return static_cast<double>((k * k * 13) % 4093 - 2046 + 40 * k) / 256.0;
}

// Every sample's estimates, sample by sample and through the whole-array run.
std::uint64_t HashRun(TMode mode, int order, int teaching, int samples) {
    TComponent form(nullptr);
    auto* filter = new TKalmanFiltering(&form);
    filter->SetMode(mode);
    filter->SetFilterExponent(order);
    filter->SetSizeTeachingSequence(teaching);
    std::uint64_t h = zembrol::testing::kFnvOffset;
    for (int i = 0; i < samples; ++i) {
        filter->AddInputDataItem(Sample(i));
        for (int j = 0; j <= order; ++j) {
            h = Hash(h, std::bit_cast<std::uint64_t>(filter->GetPosterioriEstimationItem(j)));
            h = Hash(h, std::bit_cast<std::uint64_t>(filter->GetPrioriEstimationItem(j)));
        }
    }
    filter->ClearFilter();
    std::vector<double> series(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) series[static_cast<std::size_t>(i)] = Sample(i);
    std::vector<double> post(series.size() * static_cast<std::size_t>(order + 1)), prio(post.size());
    filter->AddInputData(series, post, prio);
    for (std::size_t i = 0; i < post.size(); ++i) {
        h = Hash(h, std::bit_cast<std::uint64_t>(post[i]));
        h = Hash(h, std::bit_cast<std::uint64_t>(prio[i]));
    }
    return h;
}

TEST(KalmanGoldenTest, ResultsAreTheSameOnEveryMachine) {
    const struct {
        TMode mode;
        int order, teaching, samples;
        std::uint64_t hash;
    } runs[] = {
        {mdRecursive, 0, 5, 400, 0x5541F61148DE91FDULL},
        {mdRecursive, 2, 20, 2000, 0xC3190EDB0C7B3CA1ULL},
        {mdRecursive, 10, 50, 2000, 0x5F50D826FDED0959ULL},
        {mdMovingaverage, 1, 10, 2000, 0x0FA30A9410078BB5ULL},
        {mdMovingaverage, 3, 100, 3000, 0xFBC0365D391D1519ULL},
        {mdMovingaverage, 10, 30, 1000, 0x1AAA105E6F9651A9ULL},
    };
    for (const auto& run : runs)
        EXPECT_EQ(HashRun(run.mode, run.order, run.teaching, run.samples), run.hash)
            << "mode " << static_cast<int>(run.mode) << ", order " << run.order << ", teaching "
            << run.teaching;
}

}  // namespace
}  // namespace zembrol::kalman
