#include "tools/zembrol/io/BlockWriter.hpp"

#include <signal.h>

#include "platform/Parallel.hpp"

namespace zembrol::cli {

namespace {

// Small writes are gathered up to this, as Output gathers them.
constexpr std::size_t kPendingAt = std::size_t{1} << 16;
// Blocks waiting for the writer before a new one waits for it: one being written, one ready.
constexpr std::size_t kMaxQueued = 2;

}  // namespace

TBlockWriter::TBlockWriter(Output& out) : FOut(out) {
    if (platform::ParallelWidth() <= 1) return;
    // SIGINT and SIGTERM stay with the threads that test for them (Interrupt.hpp): a signal taken
    // by the writer would not end a reader's wait.
    sigset_t held, previous;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    const bool masked = ::pthread_sigmask(SIG_BLOCK, &held, &previous) == 0;
    try {
        FWriter = std::thread([this] { WriterLoop(); });
    } catch (const std::system_error&) {
        // No thread to be had: the writing is done on the calling thread.
    }
    if (masked) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TBlockWriter::~TBlockWriter() {
    if (!FWriter.joinable()) return;
    {
        std::lock_guard lock(FMutex);
        FQueued.clear();
        FStop = true;
    }
    FChanged.notify_all();
    FWriter.join();
}

void TBlockWriter::Format(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                          std::size_t longestLine, const std::function<void()>& alongside) {
    TBlock& block = FreeBlock();
    block.text.swap(FPending);
    FPending.clear();
    block.lines.FormatKept(count, line, longestLine, alongside);
    block.formatted = true;
    Queue(block);
}

void TBlockWriter::Write(std::string_view text) {
    FPending.append(text);
    if (FPending.size() < kPendingAt) return;
    TBlock& block = FreeBlock();
    block.text.swap(FPending);
    FPending.clear();
    block.formatted = false;
    Queue(block);
}

void TBlockWriter::Flush() {
    if (!FPending.empty()) {
        TBlock& block = FreeBlock();
        block.text.swap(FPending);
        FPending.clear();
        block.formatted = false;
        Queue(block);
    }
    if (FWriter.joinable()) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return (FQueued.empty() && !FWriting) || FFailure; });
    }
    ThrowFailure();
    // The writer sleeps until something is queued: the Output is this thread's now.
    FOut.Flush();
}

TBlockWriter::TBlock& TBlockWriter::FreeBlock() {
    ThrowFailure();
    std::unique_lock lock(FMutex);
    if (FFree.empty() && FBlocks.size() > kMaxQueued)
        FChanged.wait(lock, [this] { return !FFree.empty() || FFailure; });
    if (FFailure) {
        lock.unlock();
        ThrowFailure();
    }
    if (FFree.empty()) {
        FBlocks.push_back(std::make_unique<TBlock>());
        FFree.push_back(FBlocks.back().get());
    }
    TBlock* block = FFree.back();
    FFree.pop_back();
    return *block;
}

void TBlockWriter::Queue(TBlock& block) {
    if (!FWriter.joinable()) {
        // One thread: written here and now, and free again at once.
        struct TRelease {
            TBlockWriter& writer;
            TBlock& block;
            ~TRelease() { writer.FFree.push_back(&block); }
        } release{*this, block};
        WriteBlock(block);
        return;
    }
    {
        std::lock_guard lock(FMutex);
        FQueued.push_back(&block);
    }
    FChanged.notify_all();
}

void TBlockWriter::WriteBlock(const TBlock& block) {
    FOut.Write(block.text);
    if (block.formatted) block.lines.HandOn([this](std::string_view text) { FOut.Write(text); });
}

void TBlockWriter::WriterLoop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || !FQueued.empty(); });
        if (FStop) return;
        TBlock* block = FQueued.front();
        FQueued.pop_front();
        FWriting = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            WriteBlock(*block);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        FWriting = false;
        FFree.push_back(block);
        if (failure) {
            // What follows a failed write is not written: the output ends with the last whole write.
            if (!FFailure) FFailure = failure;
            for (TBlock* dropped : FQueued) FFree.push_back(dropped);
            FQueued.clear();
        }
        FChanged.notify_all();
    }
}

void TBlockWriter::ThrowFailure() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(FMutex);
        failure = FFailure;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zembrol::cli
