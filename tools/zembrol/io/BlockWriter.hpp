#pragma once
/// Lines formatted in parallel blocks (TLineFormatter) and written to an Output by a thread of its
/// own, so that the write(2) calls and the kernel's copy of the text into its cache overlap the
/// making of the next block instead of following it. The bytes reach the Output in the order they
/// were given; at most two blocks wait for the writer, so memory stays bounded on an endless
/// stream. With one thread (ZEMBROL_THREADS=1, a TSingleThreadScope) the writing is done at once on
/// the calling thread.
///
///     TBlockWriter writer(out);
///     writer.Write(header);
///     writer.Format(count, line, longestLine);   // returns once formatted, the writing goes on
///     writer.Flush();                            // everything written; a reader on a pipe sees it
///
/// While a TBlockWriter exists its Output is written only through it. A write that fails is
/// reported by every later Format, Write and Flush, which throw its OutputError; the text given
/// after it is dropped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "series/TextBlocks.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

class TBlockWriter {
public:
    explicit TBlockWriter(Output& out);
    ~TBlockWriter();  // drops what was not flushed yet: call Flush to have it written
    TBlockWriter(const TBlockWriter&) = delete;
    TBlockWriter& operator=(const TBlockWriter&) = delete;

    /// Formats `count` lines as TLineFormatter::Format does and queues their text; `alongside`
    /// runs meanwhile as TLineFormatter::FormatKept runs it.
    void Format(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                std::size_t longestLine, const std::function<void()>& alongside = {});
    /// Queues a copy of `text` after what is queued.
    void Write(std::string_view text);
    /// Waits until everything queued is written, then flushes the Output.
    void Flush();

private:
    struct TBlock {
        std::string text;  // written first
        bool formatted = false;
        TLineFormatter lines;  // then these, when formatted
    };

    TBlock& FreeBlock();  // a block nobody uses, waiting for the writer when two are queued
    void Queue(TBlock& block);
    void WriteBlock(const TBlock& block);
    void WriterLoop();
    void ThrowFailure();  // rethrows the writer's failure, each time after it

    Output& FOut;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TBlock>> FBlocks;  // every block made, reused as the writer frees them
    std::vector<TBlock*> FFree;
    std::deque<TBlock*> FQueued;
    bool FWriting = false;  // the writer holds a block
    bool FStop = false;
    std::exception_ptr FFailure;
    std::string FPending;  // small writes gathered on the calling thread, queued with the next block
    std::thread FWriter;   // not started with one thread
};

}  // namespace zembrol::cli
