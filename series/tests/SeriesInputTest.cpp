// SeriesReader's blocks of samples against its line-by-line reading: the same samples and the
// same first bad line, from a file several read buffers long and from a pipe that brings the text
// in pieces of every size, lines cut by the end of a read among them; and the wait hook, called
// before the reads of a pipe only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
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

}  // namespace
}  // namespace zembrol::cli
