// The worker pool: every item once, nested and failing bodies, concurrent callers, a forked child.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"
#include "spectral/detail/Parallel.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/wait.h>
#include <unistd.h>
#define ZEMBROL_TEST_FORK 1
#endif
#if defined(__SANITIZE_THREAD__)
#define ZEMBROL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEMBROL_TEST_TSAN 1
#endif
#endif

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

// Ranges cut into few chunks wake only some workers; many such regions in a row, from several
// threads at once, must each see every item exactly once.
TEST(ParallelForTest, ManySmallRegionsFromSeveralThreads) {
    std::vector<std::thread> callers;
    std::atomic<bool> ok{true};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (std::size_t round = 0; round < 300; ++round) {
                const std::size_t n = 2 + (round * 7 + static_cast<std::size_t>(t)) % 40;
                std::vector<std::atomic<int>> hits(n);
                ParallelFor(n, 1 + round % 5, [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = b; i < e; ++i) ++hits[i];
                });
                for (auto& h : hits)
                    if (h.load() != 1) ok = false;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_TRUE(ok.load());
}

std::vector<double> FilteredSeries() {
    TLowPassFilter filter(nullptr);
    for (int i = 0; i < (1 << 17); ++i)
        filter.AddInputDataItem(std::sin(i * 0.01) + 0.25 * std::sin(i * 1.7) + (i % 13) * 0.01);
    filter.Execute();
    std::vector<double> out;
    for (int i = 0; i < filter.SampleCount(); i += 97) out.push_back(filter.GetOutputDataItem(i));
    return out;
}

#if defined(ZEMBROL_TEST_FORK)
// A child of fork() has none of the parent's workers; its regions, and a whole run, must neither
// hang nor differ, also when the parent forked while another of its threads kept the pool busy.
TEST(ParallelForTest, AForkedChildRunsRegionsAndTheFilter) {
#if defined(ZEMBROL_TEST_TSAN)
    GTEST_SKIP() << "ThreadSanitizer does not support starting threads in a child of a threaded process";
#endif
#if defined(__SANITIZE_ADDRESS__)
    // This libasan takes no allocator locks around fork(): a child forked while another thread
    // allocates can deadlock inside the sanitizer's malloc, whatever the pool does.
    GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe in a threaded process";
#endif
    const std::vector<double> expected = FilteredSeries();  // the pool is up before the fork
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        std::vector<double> data(1 << 16);
        while (!stop.load())
            ParallelFor(data.size(), 256, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) data[i] += 1;
            });
    });
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);  // a hang fails the test instead of stalling it
            std::atomic<std::size_t> sum{0};
            ParallelFor(1 << 20, 64, [&](std::size_t b, std::size_t e) { sum += e - b; });
            const bool same = sum.load() == (std::size_t{1} << 20) && FilteredSeries() == expected;
            _exit(same ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's results differ";
    }
    stop = true;
    busy.join();
}
#endif

}  // namespace
}  // namespace zembrol::spectral::detail
