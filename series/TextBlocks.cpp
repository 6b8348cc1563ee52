#include "series/TextBlocks.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Parallel.hpp"

namespace zembrol::cli {

namespace {

// Below these a block is not worth a worker's wake-up.
constexpr std::size_t kParseBlockBytes = std::size_t{1} << 15;
constexpr std::size_t kFormatBlockLines = 1024;
constexpr std::size_t kStreamBlockLines = std::size_t{1} << 14;

// Parses whole lines of `text` in order into `out` (which starts empty), stopping at a bad one or
// after `limit` samples.
void ParseSerial(std::string_view text, ParsedLines& out, std::size_t limit) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    while (at < end && out.samples.size() < limit) {
        const char* newline =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* lineEnd = newline != nullptr ? newline : end;
        const std::string_view line(at, static_cast<std::size_t>(lineEnd - at));
        double value = 0.0;
        const LineKind kind = ParseSampleLine(line, value);
        if (kind == LineKind::Sample) {
            out.samples.push_back(value);
        } else if (kind != LineKind::Skipped) {
            out.bad = true;
            out.badKind = kind;
            out.badText = line;
            break;
        }
        ++out.lines;
        at = newline != nullptr ? newline + 1 : end;
    }
    out.bytes = static_cast<std::size_t>(at - begin);
}

}  // namespace

void ParseLines(std::string_view text, ParsedLines& out, std::size_t limit) {
    out.lines = 0;
    out.bytes = 0;
    out.bad = false;
    const std::size_t wanted = std::min(platform::ParallelWidth() * 4, text.size() / kParseBlockBytes);
    if (wanted <= 1) {
        ParsedLines serial;
        ParseSerial(text, serial, limit);
        out.samples.insert(out.samples.end(), serial.samples.begin(), serial.samples.end());
        serial.samples = std::move(out.samples);
        out = std::move(serial);
        return;
    }
    // Blocks start after a '\n', so that each holds whole lines.
    std::vector<std::size_t> starts{0};
    for (std::size_t b = 1; b < wanted; ++b) {
        const std::size_t guess = std::max(starts.back(), text.size() / wanted * b);
        const std::size_t newline = text.find('\n', guess);
        if (newline == std::string_view::npos) break;
        if (newline + 1 > starts.back()) starts.push_back(newline + 1);
    }
    starts.push_back(text.size());
    const std::size_t blocks = starts.size() - 1;
    // A cache line each, as TLineFormatter's blocks: a worker moves its samples' end on every line.
    struct alignas(64) TPart : ParsedLines {};
    std::vector<TPart> parts(blocks);
    auto block = [&](std::size_t b) { return text.substr(starts[b], starts[b + 1] - starts[b]); };
    // A line has two bytes at least, so this room is never outgrown: the workers allocate nothing
    // (see FormatLines).
    for (std::size_t b = 0; b < blocks; ++b) parts[b].samples.reserve((starts[b + 1] - starts[b]) / 2 + 1);
    platform::ParallelFor(blocks, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t b = begin; b < end; ++b) {
            ParseSerial(block(b), parts[b], limit);
        }
    });
    std::size_t taken = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        ParsedLines& part = parts[b];
        // The block that holds the limit's sample is parsed again up to it; the others are whole.
        if (part.samples.size() > limit - taken) {
            part = ParsedLines{};
            ParseSerial(block(b), part, limit - taken);
        }
        out.samples.insert(out.samples.end(), part.samples.begin(), part.samples.end());
        taken += part.samples.size();
        out.lines += part.lines;
        out.bytes = starts[b] + part.bytes;
        if (part.bad) {
            out.bad = true;
            out.badKind = part.badKind;
            out.badText = part.badText;
            return;
        }
        if (taken >= limit) return;
    }
}

void TLineFormatter::Format(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                            std::size_t longestLine, const std::function<void(std::string_view)>& sink) {
    FormatKept(count, line, longestLine);
    HandOn(sink);
}

void TLineFormatter::FormatKept(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                                std::size_t longestLine, const std::function<void()>& alongside) {
    const std::size_t blocks =
        std::max<std::size_t>(1, std::min(platform::ParallelWidth() * 4, count / kFormatBlockLines));
    if (FParts.size() < blocks) FParts.resize(blocks);
    auto first = [&](std::size_t b) { return b == blocks ? count : count / blocks * b; };
    for (std::size_t b = 0; b < blocks; ++b) {
        FParts[b].text.clear();
        FParts[b].text.reserve((first(b + 1) - first(b)) * longestLine);
    }
    // The work alongside is the first item, so that it starts at once and the lines even out
    // around it.
    const std::size_t extra = alongside ? 1 : 0;
    platform::ParallelFor(blocks + extra, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            if (item < extra) {
                alongside();
                continue;
            }
            const std::size_t b = item - extra;
            for (std::size_t i = first(b); i < first(b + 1); ++i) line(i, FParts[b].text);
        }
    });
    FUsed = blocks;
}

void TLineFormatter::HandOn(const std::function<void(std::string_view)>& sink) const {
    for (std::size_t b = 0; b < FUsed; ++b) sink(FParts[b].text);
}

void FormatLines(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                 std::string& out, std::size_t longestLine) {
    TLineFormatter formatter;
    formatter.Format(count, line, longestLine, [&out](std::string_view text) { out += text; });
}

bool StreamLines(std::size_t count, const std::function<void(std::size_t, std::string&)>& line,
                 std::size_t longestLine, const std::function<void(std::string_view)>& sink,
                 const std::function<bool()>& stop) {
    if (count == 0) return true;
    // Several blocks per thread keep every worker busy while one of them hands a block on; a block
    // is small enough that a stop takes effect soon.
    const std::size_t width = platform::ParallelWidth();
    const std::size_t blockLines = std::clamp(count / (width * 8), kFormatBlockLines, kStreamBlockLines);
    const std::size_t blocks = (count + blockLines - 1) / blockLines;
    // One task per thread, each taking the next block until none is left: blocks are taken in
    // order, so the block whose turn it is always has a thread formatting or handing it on.
    const std::size_t tasks = std::min(width, blocks);
    std::vector<std::string> texts(tasks);
    for (std::string& text : texts) text.reserve(std::min(blockLines, count) * longestLine);
    constexpr std::size_t kStopped = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> turn{0};  // the block to hand on next, or kStopped
    auto end = [&turn](std::size_t value) {
        turn.store(value, std::memory_order_release);
        turn.notify_all();
    };
    platform::ParallelFor(tasks, 1, [&](std::size_t t0, std::size_t t1) {
        for (std::size_t t = t0; t < t1; ++t) {
            std::string& text = texts[t];
            for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
                text.clear();
                const std::size_t last = std::min(count, (b + 1) * blockLines);
                for (std::size_t i = b * blockLines; i < last; ++i) line(i, text);
                for (std::size_t at; (at = turn.load(std::memory_order_acquire)) != b;) {
                    if (at == kStopped) return;
                    turn.wait(at, std::memory_order_acquire);
                }
                try {
                    if (stop()) return end(kStopped);
                    sink(text);
                } catch (...) {
                    end(kStopped);
                    throw;
                }
                end(b + 1);
            }
        }
    });
    return turn.load(std::memory_order_acquire) == blocks;
}

}  // namespace zembrol::cli
