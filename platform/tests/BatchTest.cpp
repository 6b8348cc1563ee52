#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Batch.hpp"
#include "platform/Threads.hpp"

namespace zembrol::platform {
namespace {

// Every item runs exactly once, whatever the counts of items and workers, on as many threads as
// planned, each alone (a scope) beside the others.
TEST(BatchTest, EveryItemRunsOnceOnThePlannedThreads) {
    struct Case {
        std::size_t items;
        int workers;
        std::size_t planned;
    };
    for (const Case c :
         {Case{0, 4, 1}, Case{1, 4, 1}, Case{5, 1, 1}, Case{5, 0, 1}, Case{3, 8, 3}, Case{1000, 6, 6}}) {
        SCOPED_TRACE(testing::Message() << c.items << " items, " << c.workers << " workers");
        TBatch batch(c.items, c.workers);
        EXPECT_EQ(batch.Workers(), c.planned);
        std::vector<std::atomic<int>> runs(c.items);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        bool everyOneAlone = true;
        batch.Start([&] {
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                everyOneAlone = everyOneAlone && SingleThreadScopeActive();
            }
            for (std::size_t i = batch.Next(); i < c.items; i = batch.Next()) {
                ++runs[i];
                batch.Finished(i);
            }
        });
        batch.Join();
        batch.Rethrow();
        for (std::size_t i = 0; i < c.items; ++i) EXPECT_EQ(runs[i], 1) << i;
        EXPECT_EQ(batch.DoneCount(), c.items);
        EXPECT_LE(threads.size(), c.planned);
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
        EXPECT_TRUE(everyOneAlone);
    }
}

// A batch of one worker run by Run stays on the calling thread and keeps the pool for its items.
TEST(BatchTest, OneWorkerRunsOnTheCallingThreadWithThePool) {
    TBatch batch(3, 1);
    std::vector<std::thread::id> where;
    bool alone = true;
    batch.Run([&] {
        alone = SingleThreadScopeActive();
        for (std::size_t i = batch.Next(); i < 3; i = batch.Next())
            where.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(where, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_FALSE(alone);
}

// The first exception is the one rethrown; it stops the other workers at their next item.
TEST(BatchTest, TheFirstFailureStopsTheBatchAndIsRethrown) {
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        TBatch batch(10000, workers);
        std::atomic<std::size_t> started{0};
        EXPECT_THROW(batch.Run([&] {
            for (std::size_t i = batch.Next(); i < batch.Count(); i = batch.Next()) {
                ++started;
                if (i == 10) throw std::runtime_error("item 10");
                if (i > 10) {
                    // Fails only after the batch stopped for item 10: a second failure is dropped.
                    while (!batch.Stopped()) std::this_thread::yield();
                    throw std::logic_error("a later item");
                }
            }
        }),
                     std::runtime_error);
        EXPECT_TRUE(batch.Stopped());
        EXPECT_LT(started.load(), 100u);
    }
}

// Stop, or the stop check, ends the batch without an exception; items not taken never run.
TEST(BatchTest, StopAndTheStopCheckEndTheBatch) {
    for (const bool byCheck : {false, true}) {
        SCOPED_TRACE(byCheck);
        std::atomic<bool> flag{false};
        TBatch batch(1000, 3);
        if (byCheck) batch.SetStopCheck([&] { return flag.load(); });
        std::atomic<std::size_t> ran{0};
        batch.Run([&] {
            for (std::size_t i = batch.Next(); i < batch.Count(); i = batch.Next()) {
                if (++ran == 20) {
                    if (byCheck)
                        flag = true;
                    else
                        batch.Stop();
                }
            }
        });
        EXPECT_TRUE(batch.Stopped());
        EXPECT_GE(ran.load(), 20u);
        EXPECT_LE(ran.load(), 23u);  // at most one more item on each worker
        EXPECT_EQ(batch.Next(), batch.Count());
    }
}

// The progress function hears the units done, one call at a time, the last with the total.
TEST(BatchTest, ProgressCountsUnitsOneCallAtATime) {
    const std::size_t items = 500, unitsPerItem = 3;
    TBatch batch(items, 5);
    std::vector<std::size_t> heard;
    std::atomic<int> inside{0};
    bool overlapped = false;
    batch.SetProgress(items * unitsPerItem, [&](std::size_t done, std::size_t total) {
        overlapped = overlapped || ++inside > 1;
        EXPECT_EQ(total, items * unitsPerItem);
        heard.push_back(done);
        --inside;
    });
    batch.Run([&] {
        for (std::size_t i = batch.Next(); i < items; i = batch.Next()) batch.Finished(i, unitsPerItem);
    });
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(heard.size(), items);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_EQ(heard.back(), items * unitsPerItem);
}

// A thread that waits for each item in turn sees every item's results once it is ready, in order,
// while the workers finish them in any order.
TEST(BatchTest, ResultsAreTakenInOrderWhileTheWorkersRun) {
    const std::size_t items = 2000;
    for (const bool wakeEach : {false, true}) {
        SCOPED_TRACE(wakeEach);
        TBatch batch(items, 4);
        batch.SetWakeEach(wakeEach);
        std::vector<std::size_t> results(items, 0);
        batch.Start([&] {
            for (std::size_t i = batch.Next(); i < items; i = batch.Next()) {
                results[i] = i * i + 1;
                batch.Finished(i);
            }
        });
        std::size_t taken = 0;
        bool right = true;
        while (taken < items) {
            for (; taken < items && batch.Ready(taken); ++taken)
                right = right && results[taken] == taken * taken + 1;
            if (taken < items) batch.WaitReady(taken, std::chrono::milliseconds(10));
        }
        batch.Join();
        EXPECT_TRUE(right);
    }
}

// "Every core" of a batch: the set thread count, else every usable core without the pool's cap.
TEST(BatchTest, DefaultWorkersFollowTheThreadCountOrEveryCore) {
    if (std::getenv("ZEMBROL_THREADS") != nullptr) GTEST_SKIP() << "ZEMBROL_THREADS is set";
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    const int cores = std::clamp(CPU_COUNT(&mask), 1, 256);
    EXPECT_EQ(DefaultBatchWorkers(), cores);
    SetThreadCount(3);
    EXPECT_EQ(DefaultBatchWorkers(), 3);
    SetThreadCount(0);
    EXPECT_EQ(DefaultBatchWorkers(), cores);
}

}  // namespace
}  // namespace zembrol::platform
