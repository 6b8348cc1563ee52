// Lines formatted in parallel and written on a thread of their own: the bytes that reach the file
// are those of the plain loop, in order, with the writer thread and without it, and a failed write
// is reported on the calling thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Threads.hpp"
#include "tools/zembrol/io/BlockWriter.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Header, blocks of every size around the parallel cut, small writes between them, a flush in the
// middle: once through the writer, once through the plain loop.
void WriteTheSameStream(bool oneThread) {
    std::vector<double> values(200003);
    std::mt19937_64 random(7);
    for (double& v : values) v = std::bit_cast<double>(random());
    auto line = [&](std::size_t offset) {
        return [&values, offset](std::size_t i, std::string& out) {
            AppendNumber(out, values[(offset + i) % values.size()]);
            out += ",x\n";
        };
    };
    // A file of its own for each test: ctest runs them side by side.
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" +
                             (oneThread ? "block_writer_1.txt" : "block_writer.txt");
    std::string expected;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        Output out(fd);
        std::optional<platform::TSingleThreadScope> alone;
        if (oneThread) alone.emplace();
        TBlockWriter writer(out);
        writer.Write("head\n");
        expected += "head\n";
        std::size_t offset = 0;
        for (std::size_t count : {0, 1, 5, 1023, 1024, 4097, 70000, 3, 200003, 0, 9999}) {
            writer.Format(count, line(offset), kLongestNumber + 3);
            for (std::size_t i = 0; i < count; ++i) line(offset)(i, expected);
            const std::string between = "between " + std::to_string(count) + "\n";
            writer.Write(between);
            expected += between;
            if (count == 3) writer.Flush();
            offset += count;
        }
        writer.Flush();
        out.Close();
    }
    EXPECT_EQ(ReadFile(path), expected);
    std::remove(path.c_str());
}

TEST(TBlockWriter, WritesTheBytesOfThePlainLoopInOrder) {
    WriteTheSameStream(false);
}

TEST(TBlockWriter, WritesTheSameBytesOnOneThread) {
    WriteTheSameStream(true);
}

TEST(TBlockWriter, AFailedWriteIsReportedByEveryLaterCall) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    Output out(fd);
    TBlockWriter writer(out);
    auto line = [](std::size_t i, std::string& text) {
        AppendNumber(text, static_cast<double>(i));
        text += '\n';
    };
    // Enough blocks that the writer fails while more are being formatted.
    EXPECT_THROW(
        {
            for (int block = 0; block < 50; ++block) writer.Format(100000, line, kLongestNumber + 1);
            writer.Flush();
        },
        OutputError);
    EXPECT_THROW(writer.Flush(), OutputError);
    EXPECT_THROW(writer.Format(10, line, kLongestNumber + 1), OutputError);
}

}  // namespace
}  // namespace zembrol::cli
