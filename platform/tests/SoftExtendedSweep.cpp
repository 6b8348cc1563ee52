// The long sweep of the extended emulation against the x87: PAIRS operand pairs (default 10^9) from
// the same stream as the unit tests, split over the cores, every operation and the conversion to
// double compared bit for bit. Prints the pairs per second and exits non-zero on the first mismatch.
//     soft_extended_sweep [PAIRS] [SEED]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/tests/support/OperandStream.hpp"
#include "platform/tests/support/X87.hpp"

using namespace zembrol::testing;
using zembrol::SoftExtended;

namespace {

std::atomic<bool> failed{false};

void Report(const char* name, SoftExtended a, SoftExtended b, SoftExtended got, SoftExtended want) {
    if (failed.exchange(true)) return;
    std::fprintf(stderr, "%s(%s, %s): %s, the x87 %s\n", name, Hex(a).c_str(), Hex(b).c_str(),
                 Hex(got).c_str(), Hex(want).c_str());
}

void Sweep(std::uint64_t seed, long long pairs) {
    OperandStream stream(seed);
    for (long long i = 0; i < pairs && !failed.load(std::memory_order_relaxed); ++i) {
        const SoftExtended a = stream.Next(), b = stream.Next();
        const long double x = ToX87(a), y = ToX87(b);
        const struct {
            const char* name;
            SoftExtended got;
            long double want;
        } checks[] = {{"add", a + b, Ops::Add(x, y)},
                      {"sub", a - b, Ops::Sub(x, y)},
                      {"mul", a * b, Ops::Mul(x, y)},
                      {"div", a / b, Ops::Div(x, y)},
                      {"sqrt", Sqrt(a), Ops::Root(x)}};
        for (const auto& c : checks)
            if (!SameBits(c.got, FromX87(c.want))) Report(c.name, a, b, c.got, FromX87(c.want));
        volatile long double vx = x;
        if (DoubleBits(static_cast<double>(a)) != DoubleBits(static_cast<double>(vx)))
            Report("double", a, a, a, FromX87(x));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long long pairs = argc > 1 ? std::atoll(argv[1]) : 1'000'000'000LL;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(Sweep, seed * 1000 + w, pairs / workers + (w < pairs % workers ? 1 : 0));
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld operand pairs on %u threads in %.1f s (%.3g pairs/s): %s\n", pairs, workers, seconds,
                pairs / seconds, failed ? "MISMATCH" : "every bit as the x87");
    return failed ? 1 : 0;
}
