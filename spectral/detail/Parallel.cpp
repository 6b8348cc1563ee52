#include "spectral/detail/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define ZEMBROL_HAS_ATFORK 1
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
        // Several chunks per thread even out uneven progress; never below the grain. Only as many
        // workers as there are chunks besides the caller's are woken: a wake-up costs more than a
        // small chunk of work.
        const std::size_t wanted = Width() * 4;
        const std::size_t chunk = std::max(grain, (n + wanted - 1) / wanted);
        const std::size_t chunks = (n + chunk - 1) / chunk;
        const std::size_t helpers = std::min(FWorkers.size(), chunks - 1);
        {
            std::lock_guard lock(FMutex);
            FBody = &body;
            FCount = n;
            FChunk = chunk;
            FNext.store(0, std::memory_order_relaxed);
            FPending = helpers;
            FSlots = helpers;
        }
        if (helpers == FWorkers.size())
            FWake.notify_all();
        else
            for (std::size_t i = 0; i < helpers; ++i) FWake.notify_one();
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
        for (;;) {
            const RangeBody* body = nullptr;
            std::size_t n = 0, chunk = 0;
            {
                std::unique_lock lock(FMutex);
                // A slot, not a generation: a worker that was not needed by one region sleeps on.
                FWake.wait(lock, [&] { return FStop || FSlots > 0; });
                if (FStop) return;
                --FSlots;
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
    std::size_t FSlots = 0;  // workers still to join the running region
    bool FStop = false;
    std::exception_ptr FError;
};

// The pool is never destroyed: workers may still sleep on it while the process exits, and a
// child of fork() holds a copy whose threads do not exist, which must be neither joined nor used.
std::atomic<TPool*> gPool{nullptr};

#if defined(ZEMBROL_HAS_ATFORK)
// Only the forking thread lives on in a child: it starts a fresh pool on its first parallel
// region. The old one (its threads gone, its mutex perhaps held) is abandoned, not touched.
void ForgetPoolInChild() { gPool.store(nullptr, std::memory_order_relaxed); }
#endif

TPool& Pool() {
    TPool* pool = gPool.load(std::memory_order_acquire);
    if (pool) return *pool;
#if defined(ZEMBROL_HAS_ATFORK)
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetPoolInChild);
    static_cast<void>(registered);
#endif
    auto fresh = std::make_unique<TPool>();
    if (gPool.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *pool;  // another thread was first; ours is joined and freed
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
