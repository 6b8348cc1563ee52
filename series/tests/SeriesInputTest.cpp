// SeriesReader's blocks of samples against its line-by-line reading: the same samples and the
// same first bad line, from a file several read buffers long and from a pipe that brings the text
// in pieces of every size, lines cut by the end of a read among them; and the wait hook, called
// before the reads of a pipe only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "series/SeriesInput.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {
namespace {

// Lines of every length up to 24 characters, comments and blank lines among them.
std::string Series(std::size_t lines, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        if (i % 1000 == 7)
            text += "# a comment";
        else if (i % 1000 == 8)
            text += "  ";
        else
            AppendNumber(text, std::bit_cast<double>(random() >> (i % 13)));
        text += '\n';
    }
    return text;
}

struct Reading {
    std::vector<std::uint64_t> samples;
    std::string error;
    int waits = 0;
};

Reading ReadBlocks(const std::string& path) {
    Reading r;
    SeriesReader reader(path);
    reader.SetBeforeWait([&r] { ++r.waits; });
    std::vector<double> block;
    try {
        while (reader.NextSamples(block))
            for (double x : block) r.samples.push_back(std::bit_cast<std::uint64_t>(x));
    } catch (const InputError& e) {
        r.error = e.what();
    }
    return r;
}

Reading ReadLines(const std::string& path) {
    Reading r;
    SeriesReader reader(path);
    double x = 0;
    try {
        while (reader.Next(x)) r.samples.push_back(std::bit_cast<std::uint64_t>(x));
    } catch (const InputError& e) {
        r.error = e.what();
    }
    return r;
}

void ExpectSameReading(const Reading& blocks, const Reading& lines) {
    ASSERT_EQ(blocks.samples.size(), lines.samples.size());
    EXPECT_TRUE(blocks.samples == lines.samples);
    EXPECT_EQ(blocks.error, lines.error);
}

TEST(SeriesReader, BlocksOfAFileAreItsLines) {
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-series_blocks.txt";
    // About 13 MB: lines cut by the end of each 4 MiB read; a last line without its '\n'; then
    // the same with a bad line far into the file.
    for (const std::string tail : {"1.25", "oops\n2\n"}) {
        {
            std::ofstream out(path, std::ios::binary);
            out << Series(600000, 1) << tail;
        }
        const Reading blocks = ReadBlocks(path);
        ExpectSameReading(blocks, ReadLines(path));
        EXPECT_EQ(blocks.waits, 0) << "a file never waits";
    }
    std::remove(path.c_str());
}

TEST(SeriesReader, BlocksOfAPipeInPiecesAreItsLines) {
    const std::string text = Series(50000, 2) + "3.5";
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-series_pipe.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const Reading lines = ReadLines(path);
    std::remove(path.c_str());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::mt19937 random(3);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t piece = std::min<std::size_t>(text.size() - at, 1 + random() % 70000);
            const ssize_t n = ::write(fds[1], text.data() + at, piece);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    const Reading blocks = ReadBlocks("/dev/fd/" + std::to_string(fds[0]));
    writer.join();
    ::close(fds[0]);
    ExpectSameReading(blocks, lines);
    EXPECT_GT(blocks.waits, 0) << "each read of a pipe may wait";
}

// Numbers beyond a double's range: too small ones read as strtod reads them (a subnormal number or
// a zero of their sign), too large ones are refused.
TEST(SeriesReader, TinyNumbersReadAsStrtodDoes) {
    struct Case {
        const char* text;
        LineKind kind;
        double value;
    };
    const Case cases[] = {
        {"1e-330", LineKind::Sample, 0.0},      {"1e-400", LineKind::Sample, 0.0},
        {"-1e-400", LineKind::Sample, -0.0},    {"+1e-999999", LineKind::Sample, 0.0},
        {"2e-320", LineKind::Sample, 2e-320},   {"3e-324", LineKind::Sample, 4.9406564584124654e-324},
        {"1e400", LineKind::OutOfRange, 0.0},   {"-1e400", LineKind::OutOfRange, 0.0},
        {"1e-400x", LineKind::NotANumber, 0.0},
    };
    for (const Case& c : cases) {
        double value = 1.0;
        EXPECT_EQ(ParseSampleLine(c.text, value), c.kind) << c.text;
        if (c.kind == LineKind::Sample) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
        }
    }
}

// The line limit holds whichever way a line is read: a file in large blocks, a pipe line by line,
// a line cut by the end of a read; the same message each time.
TEST(SeriesReader, LongLinesRefusedOnEveryPath) {
    // The reader stops at the long line; the writer's rest then meets a closed pipe.
    struct IgnorePipe {
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { std::signal(SIGPIPE, previous); }
    } ignorePipe;
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-series_long.txt";
    for (const std::size_t length : {kMaxLineBytes + 1, std::size_t{3} << 20, std::size_t{5} << 20}) {
        const std::string text = "1\n2\n" + std::string(length, '7') + "\n3\n";
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        const std::string expected = path + ":3: line longer than 1048576 bytes";
        EXPECT_EQ(ReadBlocks(path).error, expected) << length;
        EXPECT_EQ(ReadLines(path).error, expected) << length;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n =
                    ::write(fds[1], text.data() + at, std::min<std::size_t>(text.size() - at, 50000));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
        });
        const std::string pipe = "/dev/fd/" + std::to_string(fds[0]);
        EXPECT_EQ(ReadBlocks(pipe).error, pipe + ":3: line longer than 1048576 bytes") << length;
        ::close(fds[0]);
        writer.join();
    }
    // Exactly at the limit is a line like any other (here one that is not a number).
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(kMaxLineBytes, 'x') << "\n";
    }
    EXPECT_NE(ReadBlocks(path).error.find(":1: not a number"), std::string::npos);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zembrol::cli
