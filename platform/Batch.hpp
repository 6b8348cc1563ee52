#pragma once
/// Many independent items (series, input files, blocks of rows) run on a few threads of a batch's
/// own, each item whole on one thread. Every batch runner of the tree (the command line's batches
/// and row runs, the Python module's lowpass_many and kalman_many, the batch benchmarks) runs on
/// this. The rules:
///
///   - Each worker thread runs the batch's worker function, which takes items one at a time with
///     Next() until it returns Count(): items finish in any order, each on one thread.
///   - Each worker thread holds a TSingleThreadScope (platform/Threads.hpp): N items at a time use
///     N threads, not N times the pool. A batch of one worker that Run() runs on the calling thread
///     holds none: its items use the pool as a single run does.
///   - When the system refuses another thread (std::system_error), the threads already started
///     share the items; when it refuses the first, the calling thread runs the worker.
///   - The first exception a worker throws is kept and stops the batch: Next() returns Count() to
///     every worker from then on. Run() and Rethrow() rethrow it once every worker has stopped.
///   - Stop() from any thread, or the stop check (SetStopCheck) returning true, stops it the same
///     way, without an exception.
///   - Finished(i) marks item i done: Ready(i) and WaitReady let another thread take the results
///     in the order of the items while the workers run; the progress function (SetProgress) hears
///     the count done, on the worker, one call at a time.
///   - "Every core", for a batch, is DefaultBatchWorkers() (platform/Threads.hpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Threads.hpp"

namespace zembrol::platform {

class TBatch {
public:
    /// `count` items on up to `workers` threads (at least 1, at most one per item).
    TBatch(std::size_t count, int workers);
    ~TBatch();  // stops and joins the workers still running
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

    std::size_t Count() const { return FCount; }
    /// The threads the batch is planned for: min(workers, count), at least 1.
    std::size_t Workers() const { return FWorkers; }

    /// Before the batch starts: Next() also stops once `stop()` returns true (a signal's flag).
    void SetStopCheck(std::function<bool()> stop) { FStopCheck = std::move(stop); }
    /// Before the batch starts: `report(done, total)` after each Finished, with the units done
    /// (Finished's `units`, summed) out of `total`.
    void SetProgress(std::size_t total, std::function<void(std::size_t done, std::size_t total)> report);
    /// Before the batch starts: whether WaitReady wakes at every item finished (a caller that
    /// reports progress) or only at the last, the failure and Stop (it looks at its timeout).
    void SetWakeEach(bool each) { FWakeEach = each; }

    /// Runs `worker` on the planned threads and returns once they all stopped; rethrows the first
    /// exception of a worker. A batch planned for one thread runs on the calling thread.
    void Run(const std::function<void()>& worker);
    /// Starts `worker` on the planned threads, each in a TSingleThreadScope, and returns at once (or
    /// once the calling thread ran it, when no thread could be started).
    void Start(const std::function<void()>& worker);
    /// Waits for every worker started; rethrows nothing (see Rethrow).
    void Join();
    /// After Join: rethrows the first exception kept.
    void Rethrow() const;

    /// On a worker: the item to run next, or Count() once none is left or the batch stopped.
    std::size_t Next();
    /// On a worker: item `i` is done (its results written), counting `units` towards the progress.
    void Finished(std::size_t i, std::size_t units = 1);
    /// Stops the batch: no item is handed out any more, and a waiter wakes.
    void Stop();
    /// Keeps `failure` as the batch's if it is the first, and stops it.
    void Fail(std::exception_ptr failure);

    bool Stopped() const { return FStop.load(std::memory_order_relaxed); }
    /// The flag Stop sets, for code that polls it while an item runs (to cut the item short).
    const std::atomic<bool>* StopFlag() const { return &FStop; }
    /// Whether item `i` is done; its results are then visible to the calling thread.
    bool Ready(std::size_t i) const { return FReady[i].load(std::memory_order_acquire); }
    /// Items finished so far.
    std::size_t DoneCount() const { return FDone.load(std::memory_order_acquire); }
    /// Waits until item `i` is done, the batch stopped or every item is done, or `timeout` passed.
    void WaitReady(std::size_t i, std::chrono::milliseconds timeout);

private:
    void Body(const std::function<void()>& worker);
    void Wake();

    const std::size_t FCount;
    const std::size_t FWorkers;
    const std::unique_ptr<std::atomic<bool>[]> FReady;
    std::atomic<std::size_t> FNext{0}, FDone{0};
    std::atomic<bool> FStop{false};
    bool FWakeEach = false;
    std::function<void()> FWorker;  // what the started threads run
    std::function<bool()> FStopCheck;
    std::function<void(std::size_t, std::size_t)> FProgress;
    std::size_t FProgressTotal = 0, FUnitsDone = 0;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::exception_ptr FFailure;
    std::vector<std::thread> FThreads;
};

}  // namespace zembrol::platform
