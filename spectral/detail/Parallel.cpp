#include "spectral/detail/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zembrol::spectral::detail {
namespace {

// The cores this process may run on: a CPU mask (taskset, a container's cpuset) counts, where
// the system offers one.
unsigned UsableCores() {
#if defined(__linux__)
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return static_cast<unsigned>(CPU_COUNT(&mask));
#endif
    return std::thread::hardware_concurrency();
}

class TPool {
public:
    TPool() {
        const unsigned hardware = UsableCores();
        const std::size_t workers = hardware > 1 ? std::min<std::size_t>(hardware - 1, 15) : 0;
        try {
            for (std::size_t i = 0; i < workers; ++i) FWorkers.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            // Fewer threads than hoped for: run with those that started.
        }
    }

    ~TPool() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        for (auto& worker : FWorkers) worker.join();
    }

    std::size_t Width() const { return FWorkers.size() + 1; }

    void Run(std::size_t n, std::size_t grain, const RangeBody& body) {
        // One region at a time; a nested call (from a body, on any thread) or a concurrent one
        // runs inline. A flag, not a mutex: the calling thread may itself be the one asking again.
        bool idle = false;
        if (FWorkers.empty() || !FBusy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            body(0, n);
            return;
        }
        struct TRelease {
            std::atomic<bool>& busy;
            ~TRelease() { busy.store(false, std::memory_order_release); }
        } release{FBusy};
        // Several chunks per thread even out uneven progress; never below the grain.
        const std::size_t wanted = Width() * 4;
        const std::size_t chunk = std::max(grain, (n + wanted - 1) / wanted);
        {
            std::lock_guard lock(FMutex);
            FBody = &body;
            FCount = n;
            FChunk = chunk;
            FNext.store(0, std::memory_order_relaxed);
            FPending = FWorkers.size();
            ++FGeneration;
        }
        FWake.notify_all();
        Work(body, n, chunk);
        std::unique_lock lock(FMutex);
        FDone.wait(lock, [this] { return FPending == 0; });
        FBody = nullptr;
        // An exception of a body (a failed allocation) reaches the caller, once every chunk is done.
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    void Work(const RangeBody& body, std::size_t n, std::size_t chunk) {
        for (;;) {
            const std::size_t begin = FNext.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= n) return;
            try {
                body(begin, std::min(n, begin + chunk));
            } catch (...) {
                std::lock_guard lock(FMutex);
                if (!FError) FError = std::current_exception();
            }
        }
    }

    void WorkerLoop() {
        std::uint64_t seen = 0;
        for (;;) {
            const RangeBody* body = nullptr;
            std::size_t n = 0, chunk = 0;
            {
                std::unique_lock lock(FMutex);
                FWake.wait(lock, [&] { return FStop || FGeneration != seen; });
                if (FStop) return;
                seen = FGeneration;
                body = FBody;
                n = FCount;
                chunk = FChunk;
            }
            Work(*body, n, chunk);
            {
                std::lock_guard lock(FMutex);
                if (--FPending == 0) FDone.notify_one();
            }
        }
    }

    std::vector<std::thread> FWorkers;
    std::atomic<bool> FBusy{false};  // a parallel region is running
    std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FDone;
    const RangeBody* FBody = nullptr;
    std::size_t FCount = 0;
    std::size_t FChunk = 1;
    std::atomic<std::size_t> FNext{0};
    std::size_t FPending = 0;
    std::uint64_t FGeneration = 0;
    bool FStop = false;
    std::exception_ptr FError;
};

TPool& Pool() {
    static TPool pool;
    return pool;
}

}  // namespace

void ParallelFor(std::size_t n, std::size_t grain, const RangeBody& body) {
    if (n == 0) return;
    if (n <= grain) {
        body(0, n);
        return;
    }
    Pool().Run(n, grain, body);
}

std::size_t ParallelWidth() { return Pool().Width(); }

}  // namespace zembrol::spectral::detail
