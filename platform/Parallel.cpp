#include "platform/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Threads.hpp"

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define ZEMBROL_HAS_ATFORK 1
#endif

namespace zembrol::platform {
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

// Threads a pool may have in all, whoever asks for more.
constexpr int kMaxThreads = 256;
// The default, without a setting or ZEMBROL_THREADS: one per usable core up to this many.
constexpr unsigned kDefaultMaxThreads = 16;

std::atomic<int> gConfiguredThreads{0};  // SetThreadCount's value; 0 for the default
thread_local int tSingleThreadDepth = 0;
thread_local bool tInRegion = false;  // this thread is inside a region's body or hands it out

// How long an idle worker keeps watching for the next region before it sleeps, and how long the
// caller watches for the last chunk before it sleeps. Waking a sleeping thread costs the waker a
// system call per thread (on a virtual machine an interrupt to another processor each, tens of
// microseconds for a full pool), which is more than a short region's whole work; runs that come
// in quick succession (the stages of one run, the calls of a loop) find the workers awake.
constexpr auto kIdleSpin = std::chrono::microseconds(200);
constexpr auto kFinishSpin = std::chrono::microseconds(100);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until `done()` or until `limit` has passed; returns done()'s last value.
template <typename Done>
bool SpinUntil(std::chrono::microseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

// ZEMBROL_THREADS when it holds a positive integer (above kMaxThreads means kMaxThreads), else 0.
int EnvironmentThreads() {
    const char* text = std::getenv("ZEMBROL_THREADS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1) return 0;
    return static_cast<int>(std::min<long>(value, kMaxThreads));
}

// Threads in all that a pool is started with now.
std::size_t WantedThreads() {
    if (const int configured = gConfiguredThreads.load(std::memory_order_relaxed); configured > 0)
        return static_cast<std::size_t>(configured);
    if (const int environment = EnvironmentThreads(); environment > 0)
        return static_cast<std::size_t>(environment);
    return std::clamp<unsigned>(UsableCores(), 1, kDefaultMaxThreads);
}

class TPool {
public:
    explicit TPool(std::size_t workers) { Start(workers); }

    ~TPool() { Stop(); }

    /// Stops the workers and starts `workers` new ones, once no region is running.
    void Resize(std::size_t workers) {
        if (tInRegion) throw std::logic_error("SetThreadCount called from inside a parallel region");
        bool idle = false;
        while (!FBusy.compare_exchange_weak(idle, true, std::memory_order_acquire)) {
            idle = false;
            std::this_thread::yield();
        }
        struct TRelease {
            std::atomic<bool>& busy;
            ~TRelease() { busy.store(false, std::memory_order_release); }
        } release{FBusy};
        if (workers == FWorkers.size()) return;
        Stop();
        Start(workers);
    }

    std::size_t Width() const { return FWidth.load(std::memory_order_relaxed); }

    void Run(std::size_t n, std::size_t grain, const RangeBody& body) {
        // One region at a time; a nested call (from a body, on any thread) or a concurrent one
        // runs inline. A flag, not a mutex: the calling thread may itself be the one asking again.
        bool idle = false;
        if (FWidth.load(std::memory_order_relaxed) == 1 ||
            !FBusy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            body(0, n);
            return;
        }
        struct TRelease {
            std::atomic<bool>& busy;
            ~TRelease() {
                busy.store(false, std::memory_order_release);
                tInRegion = false;
            }
        } release{FBusy};
        tInRegion = true;
        if (FWorkers.empty()) {  // resized to no workers since the test above
            body(0, n);
            return;
        }
        // Several chunks per thread even out uneven progress; never below the grain. Only as many
        // workers as there are chunks besides the caller's are woken: a wake-up costs more than a
        // small chunk of work.
        const std::size_t wanted = (FWorkers.size() + 1) * 4;
        const std::size_t chunk = std::max(grain, (n + wanted - 1) / wanted);
        const std::size_t chunks = (n + chunk - 1) / chunk;
        const std::size_t helpers = std::min(FWorkers.size(), chunks - 1);
        // No worker reads these between regions: it takes a slot first, and the slots of the last
        // region were all taken before it ended.
        FBody = &body;
        FCount = n;
        FChunk = chunk;
        FNext.store(0, std::memory_order_relaxed);
        FPending.store(helpers, std::memory_order_relaxed);
        FSlots.store(helpers);
        // The workers still watching come by themselves; only the shortfall is woken. A worker going
        // to sleep counts itself before it tests the slots, and the slots are set here before the
        // count is read (both sequentially consistent), so one of the two sees the other; the
        // notification is made under the mutex, so it reaches a sleeper that has counted itself.
        // Woken together rather than passed on from worker to worker: on a busy machine each
        // wake-up waits for a processor, and a chain would wait for them one after another.
        const std::size_t sleeping = FSleeping.load();
        const std::size_t watching = FWorkers.size() - std::min(sleeping, FWorkers.size());
        if (helpers > watching) {
            const std::size_t toWake = helpers - watching;
            std::lock_guard lock(FMutex);
            if (toWake >= sleeping)
                FWake.notify_all();
            else
                for (std::size_t i = 0; i < toWake; ++i) FWake.notify_one();
        }
        Work(body, n, chunk);
        if (!SpinUntil(kFinishSpin, [this] { return FPending.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock lock(FMutex);
            FDone.wait(lock, [this] { return FPending.load(std::memory_order_acquire) == 0; });
        }
        std::lock_guard lock(FMutex);
        FBody = nullptr;
        // An exception of a body (a failed allocation) reaches the caller, once every chunk is done.
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    void Start(std::size_t workers) {
        try {
            for (std::size_t i = 0; i < workers; ++i) FWorkers.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            // Fewer threads than hoped for: run with those that started.
        }
        FWidth.store(FWorkers.size() + 1, std::memory_order_relaxed);
    }

    void Stop() {
        {
            std::lock_guard lock(FMutex);
            FStop.store(true, std::memory_order_relaxed);
        }
        FWake.notify_all();
        for (auto& worker : FWorkers) worker.join();
        FWorkers.clear();
        FWidth.store(1, std::memory_order_relaxed);
        std::lock_guard lock(FMutex);
        FStop.store(false, std::memory_order_relaxed);
    }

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

    // Takes one of the running region's worker slots, if one is left.
    bool TakeSlot() {
        std::size_t slots = FSlots.load(std::memory_order_relaxed);
        while (slots > 0)
            if (FSlots.compare_exchange_weak(slots, slots - 1)) return true;
        return false;
    }

    void WorkerLoop() {
        tInRegion = true;  // a worker only ever runs bodies
        const auto wanted = [this] { return FSlots.load() > 0 || FStop.load(std::memory_order_relaxed); };
        for (;;) {
            // A worker not needed by one region watches on, then sleeps until a region has a slot.
            SpinUntil(kIdleSpin, wanted);
            if (FStop.load(std::memory_order_acquire)) return;
            if (!TakeSlot()) {
                std::unique_lock lock(FMutex);
                FSleeping.fetch_add(1);
                FWake.wait(lock, wanted);
                FSleeping.fetch_sub(1);
                continue;
            }
            const RangeBody* const body = FBody;
            Work(*body, FCount, FChunk);
            if (FPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // Under the mutex: the caller tests FPending and goes to sleep under it.
                std::lock_guard lock(FMutex);
                FDone.notify_one();
            }
        }
    }

    std::vector<std::thread> FWorkers;
    std::atomic<std::size_t> FWidth{1};
    std::atomic<bool> FBusy{false};  // a parallel region is running
    std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FDone;
    const RangeBody* FBody = nullptr;
    std::size_t FCount = 0;
    std::size_t FChunk = 1;
    std::atomic<std::size_t> FNext{0};
    std::atomic<std::size_t> FPending{0};   // helpers of the running region not yet done
    std::atomic<std::size_t> FSlots{0};     // workers still to join the running region
    std::atomic<std::size_t> FSleeping{0};  // workers asleep on FWake, or about to be
    std::atomic<bool> FStop{false};
    std::exception_ptr FError;
};

// The pool is never destroyed: workers may still sleep on it while the process exits, and a
// child of fork() holds a copy whose threads do not exist, which must be neither joined nor used.
std::atomic<TPool*> gPool{nullptr};

#if defined(ZEMBROL_HAS_ATFORK)
// Only the forking thread lives on in a child: it starts a fresh pool on its first parallel
// region. The old one (its threads gone, its mutex perhaps held) is abandoned, not touched.
void ForgetPoolInChild() {
    gPool.store(nullptr, std::memory_order_relaxed);
}
#endif

TPool& Pool() {
    TPool* pool = gPool.load(std::memory_order_acquire);
    if (pool) return *pool;
#if defined(ZEMBROL_HAS_ATFORK)
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetPoolInChild);
    static_cast<void>(registered);
#endif
    auto fresh = std::make_unique<TPool>(WantedThreads() - 1);
    if (gPool.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *pool;  // another thread was first; ours is joined and freed
}

}  // namespace

void ParallelFor(std::size_t n, std::size_t grain, const RangeBody& body) {
    if (n == 0) return;
    if (n <= grain || tSingleThreadDepth > 0) {
        body(0, n);
        return;
    }
    Pool().Run(n, grain, body);
}

std::size_t ParallelWidth() {
    return tSingleThreadDepth > 0 ? 1 : Pool().Width();
}

int ThreadCount() {
    // Asking starts no threads.
    if (const TPool* pool = gPool.load(std::memory_order_acquire)) return static_cast<int>(pool->Width());
    return static_cast<int>(WantedThreads());
}

int DefaultBatchWorkers() {
    if (const int configured = gConfiguredThreads.load(std::memory_order_relaxed); configured > 0)
        return configured;
    if (const int environment = EnvironmentThreads(); environment > 0) return environment;
    return static_cast<int>(std::clamp<unsigned>(UsableCores(), 1, kMaxThreads));
}

void SetThreadCount(int count) {
    static std::mutex mutex;  // one change at a time: the setting and the pool's size agree
    std::lock_guard lock(mutex);
    gConfiguredThreads.store(std::clamp(count, 0, kMaxThreads), std::memory_order_relaxed);
    if (TPool* pool = gPool.load(std::memory_order_acquire)) pool->Resize(WantedThreads() - 1);
}

TSingleThreadScope::TSingleThreadScope() {
    ++tSingleThreadDepth;
}
TSingleThreadScope::~TSingleThreadScope() {
    --tSingleThreadDepth;
}

bool SingleThreadScopeActive() {
    return tSingleThreadDepth > 0;
}

}  // namespace zembrol::platform
