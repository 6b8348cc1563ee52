// BreakExecute from a thread other than the one running Execute, as a user interface cancelling
// from a thread of its own. The program spectral_tsan_tests runs this file once more under
// ThreadSanitizer, which reports a cancel flag that is not atomic as a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/Application.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::spectral {
namespace {

TEST(CancelFromAnotherThreadTest, StopsTheRunAtItsNextReportPointAndNotTheNextRun) {
    platform::TComponent owner(nullptr);
    auto* filter = new TLowPassFilter(&owner);
    for (int i = 0; i < 1 << 15; ++i) filter->AddInputDataItem(std::sin(i * 0.01) + (i % 7) * 0.1);
    std::vector<double> percents;
    int afterExecute = 0;
    filter->SetOnStepExecute([&](TObject*, double percent) { percents.push_back(percent); });
    filter->SetAfterExecute([&](TObject*) { ++afterExecute; });

    // Relaxed on purpose: the test's own flags order nothing, so the request travels by the
    // filter's flag alone.
    std::atomic<bool> started = false, requested = false;
    std::thread canceller([&] {
        while (!started.load(std::memory_order_relaxed)) std::this_thread::yield();
        filter->BreakExecute();
        requested.store(true, std::memory_order_relaxed);
    });
    {
        // The first yield waits until the other thread has asked; its report point then stops.
        const platform::ScopedMessageHook hook([&] {
            started.store(true, std::memory_order_relaxed);
            while (!requested.load(std::memory_order_relaxed)) std::this_thread::yield();
        });
        filter->Execute();
    }
    canceller.join();
    EXPECT_TRUE(percents.empty()) << "first report at " << percents.front();
    EXPECT_EQ(afterExecute, 1);
    EXPECT_EQ(filter->HostHarmonicCount(), 0);
    for (int i = 1; i < filter->SampleCount(); ++i)  // the mean everywhere: nothing came back
        ASSERT_EQ(filter->GetOutputDataItem(i), filter->GetOutputDataItem(0)) << i;

    filter->Execute();  // the request was for the run it cancelled
    EXPECT_EQ(afterExecute, 2);
    ASSERT_FALSE(percents.empty());
    EXPECT_GT(percents.back(), 66);
}

}  // namespace
}  // namespace zembrol::spectral
