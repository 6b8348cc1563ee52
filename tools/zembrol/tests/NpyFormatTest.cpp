// The .npy and raw float64 codecs of the command line: what NumPy writes is read to the bit in every
// type and byte order, what we write reads back, and each malformed file is refused with a message
// that names what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::cli {
namespace {

// A .npy file as numpy.save writes it: preamble, header padded with blanks to `total` bytes, data.
std::string Npy(const std::string& dict, std::string_view data, int major = 1) {
    std::string header = dict;
    // Magic (6 bytes), major and minor version (2), then the header length: 2 bytes in version 1.0
    // and 4 in the later ones, hence 10 or 12.
    const std::size_t preamble = major == 1 ? 10 : 12;
    while ((preamble + header.size() + 1) % 64 != 0) header += ' ';
    // The newline is the one byte the loop above left room for, so the data starts at a multiple
    // of 64: a 57-byte dict in version 1.0 gets 60 blanks, and 10 + 57 + 60 + 1 = 128.
    header += '\n';
    std::string out = "\x93NUMPY";
    out += static_cast<char>(major);
    out += '\0';
    // The length covers the blanks and the newline but not the preamble, 118 in that example, and
    // is stored lowest byte first in both widths.
    const auto length = static_cast<std::uint32_t>(header.size());
    for (std::size_t i = 0; i < (major == 1 ? 2u : 4u); ++i)
        out += static_cast<char>((length >> (8 * i)) & 0xff);
    return out + header + std::string(data);
}

// The lowest `size` bytes of `v` in the given order, built with shifts so that the result does not
// depend on the machine's own byte order. For 0x3fc00000 (1.5f) with size 4, the shifts 0, 8, 16,
// 24 give 00 00 c0 3f; big-endian takes them as 24, 16, 8, 0 and gives 3f c0 00 00.
std::string Bytes(std::uint64_t v, int size, bool little) {
    std::string out;
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (little ? i : size - 1 - i);
        out += static_cast<char>((v >> shift) & 0xff);
    }
    return out;
}

// What ReadNpyFile makes of `bytes` in a file is what DecodeNpy makes of them: the same values to
// the bit, or the same message.
void ExpectFileReadAsDecoded(const std::string& bytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zembrol-npy-read-" + std::to_string(::getpid()) + ".npy"))
            .string();
    {
        // The inner scope closes the stream, which flushes it, before ReadNpyFile opens the path.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // A reader that throws leaves its array as constructed and its message set, so one reader
    // refusing what the other accepts shows up as a difference between the messages.
    NpyArray decoded, read;
    std::string decodeError, readError;
    try {
        // The decoder gets the path as its name, since the messages begin with the name and must
        // match those of the file reader.
        decoded = DecodeNpy(bytes, path);
    } catch (const NpyError& e) {
        decodeError = e.what();
    }
    try {
        read = ReadNpyFile(path);
    } catch (const NpyError& e) {
        readError = e.what();
    }
    // Removed before the checks, because a failing ASSERT returns from the function at once and
    // would leave the file behind.
    std::filesystem::remove(path);
    EXPECT_EQ(readError, decodeError);
    EXPECT_EQ(read.shape, decoded.shape);
    ASSERT_EQ(read.values.size(), decoded.values.size());
    for (std::size_t i = 0; i < read.values.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.values[i]),
                  std::bit_cast<std::uint64_t>(decoded.values[i]));
}

TEST(NpyDecode, ReadsEveryTypeAndByteOrderToTheBit) {
    // Values that a numeric comparison or a conversion could blur: -0.0 equals 0.0 under ==, 0.1
    // has no exact float, and the smallest subnormal becomes 0 as a float.
    const std::vector<double> values = {
        1.5,   -0.0, std::numeric_limits<double>::infinity(), 0.1, std::numeric_limits<double>::denorm_min(),
        -3e300};
    for (bool little : {true, false}) {
        std::string f8, f4;
        for (double v : values) {
            f8 += Bytes(std::bit_cast<std::uint64_t>(v), 8, little);
            f4 += Bytes(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4, little);
        }
        const std::string order = little ? "<" : ">";
        const NpyArray a =
            DecodeNpy(Npy("{'descr': '" + order + "f8', 'fortran_order': False, 'shape': (6,), }", f8), "a");
        const NpyArray b = DecodeNpy(
            Npy("{'descr': '" + order + "f4', 'fortran_order': False, 'shape': (2, 3), }", f4, 3), "b");
        EXPECT_EQ(a.shape, (std::vector<std::size_t>{6}));
        EXPECT_EQ(b.shape, (std::vector<std::size_t>{2, 3}));
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.values[i]), std::bit_cast<std::uint64_t>(values[i]))
                << i;
            // A float64 from an f4 file carries only float precision, so the expected value makes
            // the same round trip: 0.1 becomes about 0.10000000149.
            const double widened = static_cast<float>(values[i]);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(b.values[i]), std::bit_cast<std::uint64_t>(widened)) << i;
        }
    }
}

TEST(NpyDecode, ReadsTheHeaderFormsPythonWrites) {
    const std::string one = Bytes(std::bit_cast<std::uint64_t>(2.5), 8, true);
    // Keys in any order, double quotes, no trailing comma, Python 2 long integers, version 2.0.
    for (const std::string& dict :
         {std::string("{'shape': (1,), 'fortran_order': False, 'descr': '<f8'}"),
          std::string("{\"descr\": \"<f8\", \"fortran_order\": False, \"shape\": (1L,)}"),
          std::string("{'descr':'<f8','fortran_order':False,'shape':(1, 1),}")}) {
        SCOPED_TRACE(dict);
        EXPECT_EQ(DecodeNpy(Npy(dict, one), "x").values, std::vector<double>{2.5});
        EXPECT_EQ(DecodeNpy(Npy(dict, one, 2), "x").values, std::vector<double>{2.5});
    }
    // A zero dimension means zero elements, so a file with no data after its header is valid and
    // not cut short.
    EXPECT_TRUE(
        DecodeNpy(Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (0,), }", ""), "x").values.empty());
}

TEST(NpyDecode, RefusesMalformedFilesNamingTheFault) {
    const std::string f8x2 = std::string(16, '\0');
    const auto dict = [](const std::string& descr, const std::string& order, const std::string& shape) {
        return "{'descr': '" + descr + "', 'fortran_order': " + order + ", 'shape': " + shape + ", }";
    };
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string badVersion = Npy(dict("<f8", "False", "(2,)"), f8x2);
    badVersion[6] = 4;
    std::string cutHeader = Npy(dict("<f8", "False", "(2,)"), "");
    cutHeader.resize(40);
    const std::vector<Case> cases = {
        {"PK\x03\x04 a zip file", "a.npy: not a .npy file (it does not start with \\x93NUMPY)"},
        {"\x93NUMPY\x01", "cut short in its preamble"},
        {badVersion, ".npy version 4.0; 1.0, 2.0 or 3.0 expected"},
        {cutHeader, ".npy header of 118 bytes, but the file ends after 30"},
        {Npy(dict("<i8", "False", "(2,)"), f8x2), "'descr' is '<i8'; float64 or float32 expected"},
        {Npy(dict("|f8", "False", "(2,)"), f8x2), "'descr' is '|f8'"},
        {Npy(dict("<c16", "False", "(1,)"), f8x2), "'descr' is '<c16'"},
        {Npy(dict("<f8", "True", "(2,)"), f8x2), "Fortran order; C order expected"},
        {Npy(dict("<f8", "False", "(3,)"), f8x2), ".npy data of 16 bytes; shape (3,) of '<f8' needs 24"},
        {Npy(dict("<f8", "False", "(1,)"), f8x2), ".npy data of 16 bytes; shape (1,) of '<f8' needs 8"},
        {Npy(dict("<f8", "False", "(99999999999999999999,)"), f8x2), "a dimension is too large"},
        {Npy(dict("<f8", "False", "(4294967296, 4294967296)"), f8x2), "is too large"},
        // A zero dimension empties the array but does not make the others loadable: NumPy refuses these.
        {Npy(dict("<f8", "False", "(0, 18446744073709551615)"), ""),
         "(0, 18446744073709551615) is too large"},
        {Npy(dict("<f4", "False", "(3037000500, 0, 3037000500)"), ""), "is too large"},
        {Npy(dict("<f8", "False", "(-2,)"), f8x2), "expected a non-negative integer in 'shape'"},
        {Npy(dict("<f8", "Maybe", "(2,)"), f8x2), "expected True or False for 'fortran_order'"},
        {Npy("{'descr': '<f8', 'shape': (2,), }", f8x2), "no 'fortran_order'"},
        {Npy("{'descr': '<f8', 'fortran_order': False}", f8x2), "no 'shape'"},
        {Npy("{'fortran_order': False, 'shape': (2,)}", f8x2), "no 'descr'"},
        {Npy("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", f8x2),
         "'descr' given twice"},
        {Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'extra': 1}", f8x2),
         "unknown key 'extra'"},
        {Npy("{'descr': '<f8' 'fortran_order': False, 'shape': (2,)}", f8x2),
         "expected ',' or '}' after the value"},
        {Npy("{'descr' '<f8', 'fortran_order': False, 'shape': (2,)}", f8x2), "expected ':' after 'descr'"},
        {Npy("['descr', '<f8']", f8x2), "expected '{' opening the header"},
        {Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)} x", f8x2), "unexpected text after '}'"},
        {Npy(std::string("{'descr': '<f8'\0, 'fortran_order': False, 'shape': (2,)}", 57), f8x2), "NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectFileReadAsDecoded(c.bytes);
        try {
            DecodeNpy(c.bytes, "a.npy");
            ADD_FAILURE() << "accepted";
        } catch (const NpyError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("a.npy: ", 0), 0u) << e.what();
        }
    }
}

TEST(NpyEncode, WritesWhatNumPyReadsAndWeReadBack) {
    // NaN is unequal to itself and -0.0 equals 0.0, which is why the read-back below compares
    // bits.
    const std::vector<double> values = {1, -0.0, std::nan(""), 1e-310, 6, 7};
    for (const auto& shape : {std::vector<std::size_t>{6}, std::vector<std::size_t>{2, 3}}) {
        const std::string bytes = EncodeNpy(shape, values);
        // NumPy's own layout: version 1.0, the header and preamble padded to 64 bytes, then the data.
        const std::size_t headerLength =
            static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
        // headerLength is put together from bytes 8 and 9, low byte first, through unsigned char
        // so that a byte above 127 is not sign-extended.
        EXPECT_EQ((10 + headerLength) % 64, 0u);
        EXPECT_EQ(bytes[10 + headerLength - 1], '\n');
        EXPECT_EQ(bytes.size(), 10 + headerLength + 48);
        const NpyArray back = DecodeNpy(bytes, "x");
        EXPECT_EQ(back.shape, shape);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back.values[i]), std::bit_cast<std::uint64_t>(values[i]));
    }
    // Byte for byte what numpy.save writes for np.array([1.0, 2.0, 3.0]).
    const std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }";
    // The explicit length 10 keeps the NUL bytes inside the preamble, where a plain C string would
    // end at the first. 0x76 is 118: 57 bytes of dict, 128 - 11 - 57 = 60 blanks and the newline.
    // The 24 bytes of data are cut off by substr.
    EXPECT_EQ(EncodeNpy({3}, {1, 2, 3}).substr(0, 128), std::string("\x93NUMPY\x01\x00\x76\x00", 10) + dict +
                                                            std::string(128 - 11 - dict.size(), ' ') + "\n");
}

TEST(NpyReadFile, ReadsFilesAsTheyAreDecoded) {
    // Straight into the array ('<f8'), converted (the other types and orders), and large enough
    // to be read in several pieces on several threads.
    std::vector<double> values(3 * 1000003);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(0.001 * static_cast<double>(i)) * 1e3;
    ExpectFileReadAsDecoded(EncodeNpy({3, 1000003}, values));
    ExpectFileReadAsDecoded(EncodeNpy({0}, {}));
    std::string f4, be8;
    for (std::size_t i = 0; i < 100; ++i) {
        f4 += Bytes(std::bit_cast<std::uint32_t>(static_cast<float>(values[i])), 4, true);
        be8 += Bytes(std::bit_cast<std::uint64_t>(values[i]), 8, false);
    }
    ExpectFileReadAsDecoded(Npy("{'descr': '<f4', 'fortran_order': False, 'shape': (100,), }", f4));
    ExpectFileReadAsDecoded(Npy("{'descr': '>f8', 'fortran_order': False, 'shape': (4, 25), }", be8));
    ExpectFileReadAsDecoded(Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }",
                                Bytes(std::bit_cast<std::uint64_t>(2.5), 8, true) + Bytes(0, 8, true), 2));
    EXPECT_THROW(ReadNpyFile("/nonexistent/zembrol/x.npy"), NpyError);
}

TEST(NpyFileWriter, WritesTheFileOfEncodeNpyOrNone) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zembrol-npy-map-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.npy").string();
    const std::vector<std::size_t> shape = {7, 1001};
    std::vector<double> values(7 * 1001);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i) - 17;
    {
        // A null result means that this way of writing is not available on the machine, and the
        // rest of the test is skipped. Otherwise the writer is destroyed at the closing brace
        // without a Commit.
        const std::unique_ptr<NpyFileWriter> dropped = NpyFileWriter::TryOpen(path, shape);
        if (!dropped) GTEST_SKIP() << "doubles are not little-endian here";
    }
    // Dropped without a Commit: nothing is left.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    const std::unique_ptr<NpyFileWriter> writer = NpyFileWriter::TryOpen(path, shape);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->Count(), values.size());
    // In pieces, out of order, from several threads, as the workers of a batch write it.
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 7; ++t)
        threads.emplace_back([&, t] {
            // Thread 0 writes the last row, values 6006 to 7006, and thread 6 the first. The
            // ranges do not overlap, and t is captured by value because the loop changes it while
            // the threads run.
            const std::size_t row = 6 - t;
            writer->Write(row * 1001, std::span<const double>(values).subspan(row * 1001, 1001));
        });
    // All threads are joined before Commit, so that every row has been written when the file is
    // finished.
    for (std::thread& thread : threads) thread.join();
    writer->Commit();
    EXPECT_EQ(ReadWholeFile(path), EncodeNpy(shape, values));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}),
              1);
    // A directory that does not exist is reported by throwing, not by the null result that skips
    // the test above.
    EXPECT_THROW(NpyFileWriter::TryOpen((dir / "missing" / "out.npy").string(), shape), NpyError);
    std::filesystem::remove_all(dir);
}

TEST(RawFloat64, ReadsWholeValuesOnly) {
    std::string bytes = Bytes(std::bit_cast<std::uint64_t>(-1.25), 8, true) +
                        Bytes(std::bit_cast<std::uint64_t>(8.0), 8, true);
    EXPECT_EQ(DecodeRawFloat64(bytes, "r").values, (std::vector<double>{-1.25, 8.0}));
    std::string back;
    const std::vector<double> values = {-1.25, 8.0};
    AppendRawFloat64(back, values.data(), values.size());
    EXPECT_EQ(back, bytes);
    // 15 bytes are one value and seven bytes of another; the incomplete tail is refused rather
    // than dropped.
    bytes.pop_back();
    EXPECT_THROW(DecodeRawFloat64(bytes, "r"), NpyError);
}

TEST(WriteFileReplacing, LeavesTheOldFileWhenTheDirectoryIsGone) {
    const auto dir = std::filesystem::temp_directory_path() / ("zembrol-npy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.npy").string();
    WriteFileReplacing(path, "first");
    // The second text replaces the first as a whole, and the single directory entry below shows
    // that no temporary file remains.
    WriteFileReplacing(path, "second");
    EXPECT_EQ(ReadWholeFile(path), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}),
              1);
    EXPECT_THROW(WriteFileReplacing((dir / "missing" / "out.npy").string(), "x"), NpyError);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zembrol::cli
