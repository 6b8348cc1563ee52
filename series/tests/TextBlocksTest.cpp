// Text parsed and formatted in parallel blocks against the line-by-line loop it replaces: the same
// samples, the same first bad line and the same bytes, on texts large enough to be cut into many
// blocks, with bad lines at the start, in the middle, at a block's edge and at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "series/TextBlocks.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {
namespace {

// The line-by-line loop: ParseSampleLine on each line, stopping at the first that is not a sample.
ParsedLines ParseOneByOne(std::string_view text, std::size_t limit = SIZE_MAX) {
    ParsedLines out;
    std::size_t at = 0;
    while (at < text.size() && out.samples.size() < limit) {
        std::size_t newline = text.find('\n', at);
        if (newline == std::string_view::npos) newline = text.size();
        const std::string_view line = text.substr(at, newline - at);
        double value = 0;
        const LineKind kind = ParseSampleLine(line, value);
        if (kind == LineKind::Sample) out.samples.push_back(value);
        if (kind == LineKind::NotANumber || kind == LineKind::OutOfRange) {
            out.bad = true;
            out.badKind = kind;
            out.badText = line;
            break;
        }
        ++out.lines;
        at = std::min(newline + 1, text.size());
    }
    out.bytes = at;
    return out;
}

std::string Text(std::size_t lines, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> kind(0, 99);
    std::normal_distribution<double> noise(0, 1e3);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        const int k = kind(random);
        const char* const special[] = {"# a comment", "", "  +1.5e3\r", "nan", "-inf "};
        if (k < 5)
            text += special[k];
        else
            AppendNumber(text, noise(random));
        text += '\n';
    }
    return text;
}

void ExpectSame(const ParsedLines& a, const ParsedLines& b) {
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a.samples[i]), std::bit_cast<std::uint64_t>(b.samples[i]))
            << i;
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.bad, b.bad);
    EXPECT_EQ(a.badKind, b.badKind);
    EXPECT_EQ(a.badText, b.badText);
    if (a.bad) {
        EXPECT_EQ(a.badText.data(), b.badText.data()) << "a view into the same text";
    }
}

TEST(ParseLines, MatchesTheLineByLineLoop) {
    const std::string good = Text(200000, 1);
    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases = {{"good", good},
                               {"no final newline", good + "42"},
                               {"bad first", "x\n" + good},
                               {"bad last", good + "1e400"},
                               {"small", "1\n2\n# c\n3"},
                               {"empty", ""}};
    // Bad lines in the middle and just after a likely block edge (a multiple of 32 KiB).
    for (std::size_t at : {good.size() / 2, std::size_t{1} << 15, (std::size_t{1} << 15) * 7 + 3}) {
        std::string text = good;
        const std::size_t line = text.find('\n', at) + 1;
        text.insert(line, "12abc\n");
        cases.push_back({"bad at " + std::to_string(at), text});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedLines blocks;
        ParseLines(c.text, blocks);
        ExpectSame(blocks, ParseOneByOne(c.text));
    }
}

TEST(ParseLines, StopsAfterTheLineOfTheLimitsSample) {
    const std::string text = Text(200000, 4);
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{99999},
                              std::size_t{190000}, std::size_t{400000}}) {
        SCOPED_TRACE(limit);
        ParsedLines blocks;
        ParseLines(text, blocks, limit);
        ExpectSame(blocks, ParseOneByOne(text, limit));
    }
}

TEST(ParseLines, AppendsToTheSamplesAlreadyThere) {
    ParsedLines out;
    out.samples = {7};
    const std::string text = Text(100000, 2);
    ParseLines(text, out);
    ParsedLines expected = ParseOneByOne(text);
    expected.samples.insert(expected.samples.begin(), 7.0);
    ExpectSame(out, expected);
}

TEST(FormatLines, WritesTheBytesOfTheSerialLoopInOrder) {
    std::vector<double> values(300001);
    std::mt19937_64 random(3);
    for (double& v : values) v = std::bit_cast<double>(random());
    auto line = [&](std::size_t i, std::string& out) {
        AppendNumber(out, values[i]);
        out += ',';
        AppendNumber(out, static_cast<double>(i));
        out += '\n';
    };
    for (std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{4097}, values.size()}) {
        std::string blocks = "head\n", serial = "head\n";
        FormatLines(count, line, blocks, 2 * kLongestNumber + 2);
        for (std::size_t i = 0; i < count; ++i) line(i, serial);
        EXPECT_EQ(blocks, serial) << count;
    }
}

TEST(StreamLines, HandsOnTheBytesOfTheSerialLoopInOrderAndStopsBetweenBlocks) {
    std::vector<double> values(300001);
    std::mt19937_64 random(5);
    for (double& v : values) v = std::bit_cast<double>(random());
    auto line = [&](std::size_t i, std::string& out) {
        AppendNumber(out, values[i]);
        out += '\n';
    };
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1025}, values.size()}) {
        std::string serial;
        for (std::size_t i = 0; i < count; ++i) line(i, serial);
        std::string streamed;
        std::size_t pieces = 0;
        const bool complete = StreamLines(
            count, line, kLongestNumber + 1,
            [&](std::string_view text) {
                streamed += text;
                ++pieces;
            },
            [] { return false; });
        EXPECT_TRUE(complete) << count;
        EXPECT_EQ(streamed, serial) << count;

        // Stopped after two pieces: those two, whole lines, and nothing after them.
        std::string start;
        std::size_t asked = 0;
        const bool stopped = !StreamLines(
            count, line, kLongestNumber + 1, [&](std::string_view text) { start += text; },
            [&] { return ++asked > 2; });
        EXPECT_EQ(stopped, pieces > 2) << count;
        EXPECT_EQ(start, serial.substr(0, start.size())) << count;
        if (pieces > 2) {
            EXPECT_LT(start.size(), serial.size());
            EXPECT_EQ(start.back(), '\n');
        }
    }
}

TEST(StreamLines, AFailingSinkStopsTheBlocksAfterItAndReachesTheCaller) {
    auto line = [](std::size_t i, std::string& out) { out += std::to_string(i) + '\n'; };
    std::size_t calls = 0;
    EXPECT_THROW(StreamLines(
                     1 << 20, line, 16,
                     [&](std::string_view) {
                         if (++calls == 3) throw std::runtime_error("disk full");
                     },
                     [] { return false; }),
                 std::runtime_error);
    EXPECT_EQ(calls, 3u);
}

}  // namespace
}  // namespace zembrol::cli
