// The portable twiddles against the x87 build's, entry for entry on the table of 2^24 points (every
// smaller table's angles are entries of it), with quadruple precision from libquadmath.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "spectral/detail/PortableTwiddle.hpp"

#if defined(__x86_64__) && defined(ZEMBROL_HAVE_QUADMATH)
#include <quadmath.h>

namespace {

using namespace zembrol::spectral::detail;

struct QuadMath {
    static __float128 Frexp(__float128 v, int* e) { return frexpq(v, e); }
    static __float128 Ldexp(__float128 v, int e) { return ldexpq(v, e); }
    static __float128 Floor(__float128 v) { return floorq(v); }
    static __float128 Cos(__float128 v) { return cosq(v); }
    static __float128 Sin(__float128 v) { return sinq(v); }
};

bool Same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PortableTwiddleTest, GivesTheX87TableOnEveryEntryUpTo2To24Points) {
    constexpr std::size_t n = std::size_t{1} << kExceptionGridBits;
    const unsigned workers = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::mutex lock;
    std::vector<std::size_t> differing;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            std::vector<std::size_t> mine;
            for (std::size_t m = w; m < n / 2; m += workers) {
                const Twiddle want = TwiddleOf(m, n), got = PortableTwiddleOf<__float128, QuadMath>(m, n);
                if (!Same(want.c, got.c) || !Same(want.s, got.s)) mine.push_back(m);
            }
            const std::lock_guard<std::mutex> hold(lock);
            differing.insert(differing.end(), mine.begin(), mine.end());
        });
    for (auto& t : threads) t.join();
    std::sort(differing.begin(), differing.end());
    // On a mismatch the list to put into TwiddleExceptions: entries missing or wrong there.
    for (std::size_t i = 0; i < differing.size() && i < 400; ++i) {
        const Twiddle t = TwiddleOf(differing[i], n);
        std::printf("        {%zu, %a, %a},\n", differing[i], t.c, t.s);
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " entries differ";
}

TEST(PortableTwiddleTest, SmallerTablesFindTheirExceptionsOnTheFineGrid) {
    // Every listed angle, seen from each smaller table that holds it.
    for (const TwiddleException& e : TwiddleExceptions())
        for (int bits = 1; bits <= kExceptionGridBits; ++bits) {
            const std::size_t step = std::size_t{1} << (kExceptionGridBits - bits);
            if (e.m % step != 0) continue;
            const std::size_t n = std::size_t{1} << bits, m = e.m / step;
            const Twiddle want = TwiddleOf(m, n), got = PortableTwiddleOf<__float128, QuadMath>(m, n);
            EXPECT_TRUE(Same(want.c, got.c) && Same(want.s, got.s)) << m << " of " << n;
        }
}

}  // namespace
#endif
