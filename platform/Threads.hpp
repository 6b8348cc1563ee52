#pragma once
/// How many threads the components spread their work over: the stages of TLowPassFilter::Execute
/// and the sliding windows of TKalmanFiltering::AddInputData share one pool and one thread count.
///
/// A run works on the calling thread and, for stages with enough work, on a process-wide pool of
/// worker threads. The results are the same bits whatever the number of threads. The rules:
///
///   - The thread count is the number of threads a run may use, the calling thread included.
///     1 means no worker threads at all: none is started, and a pool already running is stopped.
///   - Default: one thread per usable core (a CPU mask set with taskset or a container's cpuset
///     counts), at most 16. The environment variable ZEMBROL_THREADS=N, read when the pool is first
///     needed, sets N instead (1 .. 256); any other value of it is ignored.
///   - SetThreadCount(n) sets n (1 .. 256; 0 returns to the default above) for the stages that
///     start after it, also from a handler of a running filter. It waits while a stage is being
///     spread on another thread.
///   - A run started on a thread that holds a TSingleThreadScope works on that thread alone. A batch
///     runner that runs many series in parallel puts one scope in each of its own threads, so that
///     its N series use N threads and not N times the pool.
///   - Runs started on several threads at once share the pool: whichever is spreading a stage has
///     it, the others work on their own threads meanwhile (never more threads than the count plus
///     the callers).
///   - "Every core" for a batch of independent series (platform/Batch.hpp: the command line's
///     batches, lowpass_many and kalman_many of the Python module) is DefaultBatchWorkers(): the
///     count set by SetThreadCount or ZEMBROL_THREADS when one is set, else one per usable core
///     without the cap of 16 (up to 256), since a batch's threads share no work that could stall.
///   - A child of fork() starts a pool of its own when it first needs one, with the count in effect.
///   - A worker that has finished keeps watching for the next stage for about 0.2 ms (spinning on
///     its core) before it sleeps: stages and calls that follow each other closely find it awake,
///     and do not pay a wake-up per thread.
namespace zembrol::platform {

/// The thread count runs use now (the pool's workers plus the calling thread).
int ThreadCount();

/// Sets the thread count (see the rules above); values above 256 store 256, below 0 store 0.
void SetThreadCount(int count);

/// While one exists on a thread, runs started on that thread use that thread alone. Scopes nest.
class TSingleThreadScope {
public:
    TSingleThreadScope();
    ~TSingleThreadScope();
    TSingleThreadScope(const TSingleThreadScope&) = delete;
    TSingleThreadScope& operator=(const TSingleThreadScope&) = delete;
};

/// Worker threads of a batch by default (see the rules above).
int DefaultBatchWorkers();

/// Whether the calling thread holds a TSingleThreadScope.
bool SingleThreadScopeActive();

}  // namespace zembrol::platform
