// The thread count: the setting, the environment variable, the single-thread scope, and that the
// results do not depend on any of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"
#include "spectral/Threads.hpp"
#include "spectral/detail/Parallel.hpp"

namespace zembrol::spectral {
namespace {

// Threads of this process, from the kernel's count.
int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// The kernel's count once it settles on `expected`, or after half a minute: a joined thread is only
// taken off the count a moment after pthread_join returns (its exit finishes in the kernel after
// it has woken the joiner), a moment that a loaded machine may stretch.
int ProcessThreadsSettlingOn(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = ProcessThreads();
    while (n != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ProcessThreads();
    }
    return n;
}

std::set<std::thread::id> ThreadsOfARegion() {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    detail::ParallelFor(1 << 16, 16, [&](std::size_t, std::size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
    });
    return ids;
}

// As ThreadsOfARegion, but each chunk waits (up to a few seconds in all) until a second thread has
// joined the region: on a loaded machine the calling thread may otherwise run every chunk before a
// woken worker is scheduled, and the region looks single-threaded when it is not.
std::set<std::thread::id> ThreadsJoiningARegion() {
    std::mutex mutex;
    std::condition_variable joined;
    std::set<std::thread::id> ids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    detail::ParallelFor(1 << 16, 16, [&](std::size_t, std::size_t) {
        std::unique_lock lock(mutex);
        ids.insert(std::this_thread::get_id());
        joined.notify_all();
        joined.wait_until(lock, deadline, [&] { return ids.size() > 1; });
    });
    return ids;
}

std::vector<double> FilterOnce(int count) {
    TLowPassFilter filter(nullptr);
    for (int i = 0; i < count; ++i)
        filter.AddInputDataItem(std::sin(i * 0.013) + 0.3 * std::sin(i * 2.1) + (i % 7) * 0.02);
    filter.Execute();
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(filter.GetOutputDataItem(i));
    for (int i = 0; i < filter.SpectrumCount(); ++i) out.push_back(filter.GetInputSpectrumItem(i));
    return out;
}

// Restores the default count when a test ends, whatever it set.
struct DefaultCountAfter {
    ~DefaultCountAfter() { SetThreadCount(0); }
};

TEST(ThreadsTest, OneThreadMeansNoWorkersAndTheSameBits) {
    DefaultCountAfter restore;
    SetThreadCount(4);
    EXPECT_EQ(ThreadCount(), 4);
    const std::vector<double> spread = FilterOnce(100000);
    const int withPool = ProcessThreads();
    SetThreadCount(1);
    EXPECT_EQ(ThreadCount(), 1);
    EXPECT_EQ(detail::ParallelWidth(), 1u);
    EXPECT_EQ(ProcessThreadsSettlingOn(withPool - 3), withPool - 3) << "the three workers are stopped";
    EXPECT_EQ(ThreadsOfARegion(), std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(FilterOnce(100000), spread);
    SetThreadCount(3);
    EXPECT_EQ(detail::ParallelWidth(), 3u);
    EXPECT_EQ(FilterOnce(100000), spread);
}

TEST(ThreadsTest, OutOfRangeCountsAreClamped) {
    DefaultCountAfter restore;
    SetThreadCount(-5);  // the default
    EXPECT_GE(ThreadCount(), 1);
    EXPECT_LE(ThreadCount(), 16);
    SetThreadCount(1000);
    EXPECT_EQ(ThreadCount(), 256);
    SetThreadCount(2);
    EXPECT_EQ(ThreadCount(), 2);
}

TEST(ThreadsTest, ASingleThreadScopeKeepsRunsOnItsThread) {
    DefaultCountAfter restore;
    SetThreadCount(4);
    const std::vector<double> spread = FilterOnce(70000);
    std::vector<double> alone;
    std::set<std::thread::id> ids;
    std::thread batchWorker([&] {
        TSingleThreadScope scope;
        EXPECT_TRUE(SingleThreadScopeActive());
        { TSingleThreadScope nested; }
        EXPECT_TRUE(SingleThreadScopeActive()) << "scopes nest";
        EXPECT_EQ(detail::ParallelWidth(), 1u);
        ids = ThreadsOfARegion();
        alone = FilterOnce(70000);
    });
    const std::thread::id workerId = batchWorker.get_id();
    batchWorker.join();
    EXPECT_EQ(ids, std::set<std::thread::id>{workerId});
    EXPECT_EQ(alone, spread);
    EXPECT_FALSE(SingleThreadScopeActive());
    EXPECT_GT(ThreadsJoiningARegion().size(), 1u) << "other threads still spread their work";
}

// The environment variable is read when the pool first starts: checked in a fresh process (this
// test program run again, with the variable set, on the disabled child test below).
TEST(ThreadsTest, TheEnvironmentVariableSetsTheCount) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) GTEST_SKIP() << "no /proc/self/exe";
    self[length] = '\0';
    struct Case {
        const char* value;
        const char* expected;  // "default": one per usable core, at most 16
    };
    for (const Case& c : {Case{"1", "1"}, Case{"3", "3"}, Case{"999", "256"}, Case{"0", "default"},
                          Case{"two", "default"}, Case{"4x", "default"}, Case{"", "default"}}) {
        const std::string command =
            std::string("ZEMBROL_THREADS='") + c.value + "' ZEMBROL_TEST_EXPECTED_THREADS=" + c.expected +
            " '" + self +
            "' --gtest_also_run_disabled_tests --gtest_filter=ThreadsChild.DISABLED_CountFromTheEnvironment "
            ">/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "ZEMBROL_THREADS=" << c.value;
    }
}

TEST(ThreadsChild, DISABLED_CountFromTheEnvironment) {
    const char* expected = std::getenv("ZEMBROL_TEST_EXPECTED_THREADS");
    if (!expected) GTEST_SKIP() << "run by TheEnvironmentVariableSetsTheCount";
    const int before = ProcessThreads();
    const std::vector<double> out = FilterOnce(1 << 15);
    ASSERT_FALSE(out.empty());
    const int count = ThreadCount();
    if (std::string(expected) == "default") {
        const unsigned cores = std::thread::hardware_concurrency();
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 16);
        EXPECT_LE(static_cast<unsigned>(count), std::max(cores, 1u));
    } else {
        EXPECT_EQ(count, std::atoi(expected));
    }
    if (std::string(expected) == "1") {
        EXPECT_EQ(ProcessThreads(), before) << "no worker thread was started";
    }
}

}  // namespace
}  // namespace zembrol::spectral
