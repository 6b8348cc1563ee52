#include "platform/Batch.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zembrol::platform {

TBatch::TBatch(std::size_t count, int workers)
    : FCount(count),
      FWorkers(std::max<std::size_t>(1, std::min(count, static_cast<std::size_t>(std::max(workers, 1))))),
      FReady(new std::atomic<bool>[count]()) {}

TBatch::~TBatch() {
    Stop();
    Join();
}

void TBatch::SetProgress(std::size_t total, std::function<void(std::size_t, std::size_t)> report) {
    FProgressTotal = total;
    FProgress = std::move(report);
}

void TBatch::Run(const std::function<void()>& worker) {
    if (FWorkers <= 1) {
        try {
            worker();
        } catch (...) {
            Fail(std::current_exception());
        }
    } else {
        Start(worker);
        Join();
    }
    Rethrow();
}

void TBatch::Body(const std::function<void()>& worker) {
    try {
        TSingleThreadScope alone;
        worker();
    } catch (...) {
        Fail(std::current_exception());
    }
}

void TBatch::Start(const std::function<void()>& worker) {
    if (FCount == 0) return;
    FWorker = worker;
    FThreads.reserve(FWorkers);
    try {
        for (std::size_t t = 0; t < FWorkers; ++t) FThreads.emplace_back([this] { Body(FWorker); });
    } catch (const std::system_error&) {
        // Fewer threads than planned: those that started share the items.
    }
    if (FThreads.empty()) Body(FWorker);
}

void TBatch::Join() {
    for (std::thread& t : FThreads)
        if (t.joinable()) t.join();
    FThreads.clear();
}

void TBatch::Rethrow() const {
    std::exception_ptr failure;
    {
        const std::lock_guard lock(FMutex);
        failure = FFailure;
    }
    if (failure) std::rethrow_exception(failure);
}

std::size_t TBatch::Next() {
    if (Stopped()) return FCount;
    if (FStopCheck && FStopCheck()) {
        Stop();
        return FCount;
    }
    const std::size_t i = FNext.fetch_add(1, std::memory_order_relaxed);
    return i < FCount ? i : FCount;
}

void TBatch::Finished(std::size_t i, std::size_t units) {
    FReady[i].store(true, std::memory_order_release);
    const bool last = FDone.fetch_add(1, std::memory_order_acq_rel) + 1 == FCount;
    if (FProgress) {
        const std::lock_guard lock(FMutex);
        FUnitsDone += units;
        FProgress(FUnitsDone, FProgressTotal);
    }
    if (last || FWakeEach) Wake();
}

void TBatch::Stop() {
    FStop.store(true, std::memory_order_relaxed);
    Wake();
}

void TBatch::Fail(std::exception_ptr failure) {
    {
        const std::lock_guard lock(FMutex);
        if (!FFailure) FFailure = std::move(failure);
    }
    Stop();
}

void TBatch::Wake() {
    const std::lock_guard lock(FMutex);
    FChanged.notify_all();
}

void TBatch::WaitReady(std::size_t i, std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    FChanged.wait_for(lock, timeout, [&] {
        return (i < FCount && Ready(i)) || Stopped() || FDone.load(std::memory_order_acquire) == FCount;
    });
}

}  // namespace zembrol::platform
