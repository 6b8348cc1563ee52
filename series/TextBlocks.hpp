#pragma once
/// Text in parallel blocks: a run of lines parsed into samples, and lines of numbers formatted, each
/// cut into blocks that the process's worker threads take, the results put back in input order. A
/// line is parsed by ParseSampleLine and a number written by AppendNumber, so the samples, the errors
/// and the bytes are those of the line-by-line path.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "SeriesInput.hpp"

namespace zembrol::cli {

/// The samples of a run of lines, up to the first line that is not one or up to a number of samples.
struct ParsedLines {
    std::vector<double> samples;  // in order
    std::int64_t lines = 0;       // lines taken: those that gave the samples, skipped ones among them
    std::size_t bytes = 0;        // bytes of the lines taken, their '\n' included
    bool bad = false;             // a line that is not a sample ended the run:
    LineKind badKind = LineKind::Sample;
    std::string_view badText;  // that line, without its '\n' (a view into the text parsed)
};

/// Parses `text`, lines ending in '\n' (the last one may lack it), appending to `out.samples`; stops
/// at the first bad line or after the line of the `limit`-th sample.
void ParseLines(std::string_view text, ParsedLines& out,
                std::size_t limit = std::numeric_limits<std::size_t>::max());

/// Lines of text formatted in parallel blocks. Its buffers stay between calls, so that a stream of
/// blocks touches fresh memory only once.
class TLineFormatter {
public:
    /// Formats `count` lines and hands their text to `sink` in order, in one or more pieces.
    /// line(i, text) appends line i, '\n' included, at most `longestLine` bytes; it may be called on
    /// any thread, for every i once. (Room for the longest lines is made beforehand on the calling
    /// thread: a worker allocating would set up a heap arena of its own, address space that a process
    /// under a limit may not have.)
    void Format(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                std::size_t longestLine, const std::function<void(std::string_view)>& sink);

    /// The two halves of Format, for a caller that hands the text on later, from another thread
    /// perhaps: FormatKept formats and keeps the text until the next call, HandOn gives it to
    /// `sink` in order. `alongside`, when given, runs once on one of the threads meanwhile (work
    /// of one thread that need not wait for the lines, nor they for it).
    void FormatKept(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                    std::size_t longestLine, const std::function<void()>& alongside = {});
    void HandOn(const std::function<void(std::string_view)>& sink) const;

private:
    // Each block's text in a cache line of its own: a worker updates its string's size with every
    // number it appends, and two blocks sharing a line would have the workers take it from each
    // other on every one.
    struct alignas(64) TPart {
        std::string text;
    };
    std::vector<TPart> FParts;
    std::size_t FUsed = 0;  // the parts that hold the kept text
};

/// Appends `count` lines to `out` in order, as TLineFormatter::Format would hand them on.
void FormatLines(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                 std::string& out, std::size_t longestLine);

/// Formats `count` lines in blocks on the worker pool and hands each block's text to `sink` as soon
/// as it and every block before it are done, so that handing on (writing, say) overlaps formatting
/// the blocks after it. line is as for TLineFormatter::Format; sink runs on any thread, one call at
/// a time, in order, and must not allocate (a worker allocating would set up a heap arena of its
/// own). Before each block `stop` is asked: true hands on no more blocks, and neither does an
/// exception of sink, which reaches the caller. False when stopped before the last block.
bool StreamLines(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                 std::size_t longestLine, const std::function<void(std::string_view)>& sink,
                 const std::function<bool()>& stop);

}  // namespace zembrol::cli
