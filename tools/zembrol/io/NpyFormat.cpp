#include "tools/zembrol/io/NpyFormat.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/Parallel.hpp"

namespace zembrol::cli {

namespace {

constexpr std::string_view kMagic = "\x93NUMPY";

template <typename Unsigned>
Unsigned Swapped(Unsigned v) {
    if constexpr (sizeof v == 2) return __builtin_bswap16(v);
    if constexpr (sizeof v == 4) return __builtin_bswap32(v);
    if constexpr (sizeof v == 8) return __builtin_bswap64(v);
}

template <typename Unsigned>
Unsigned LoadUnsigned(const char* p, bool little) {
    Unsigned v = 0;
    std::memcpy(&v, p, sizeof v);
    if (little != (std::endian::native == std::endian::little)) v = Swapped(v);
    return v;
}

template <typename Unsigned>
void StoreLittle(char* p, Unsigned v) {
    if constexpr (std::endian::native != std::endian::little) v = Swapped(v);
    std::memcpy(p, &v, sizeof v);
}

// The header is a Python dict literal as numpy.lib.format writes it:
//   {'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }
// followed by blanks and a newline. Only what that form needs is read: strings, True/False,
// tuples of non-negative integers.
class HeaderParser {
public:
    HeaderParser(std::string_view text, const std::string& name) : FText(text), FName(name) {}

    struct Header {
        std::string descr;
        bool fortranOrder = false;
        std::vector<std::size_t> shape;
    };

    Header Parse() {
        Header header;
        bool haveDescr = false, haveOrder = false, haveShape = false;
        Expect('{', "'{' opening the header");
        for (;;) {
            Blanks();
            if (Peek() == '}') break;
            const std::string key = String("a key");
            Blanks();
            Expect(':', "':' after '" + key + "'");
            Blanks();
            if (key == "descr") {
                Once(haveDescr, key);
                header.descr = String("a string for 'descr'");
            } else if (key == "fortran_order") {
                Once(haveOrder, key);
                header.fortranOrder = Boolean();
            } else if (key == "shape") {
                Once(haveShape, key);
                header.shape = Tuple();
            } else {
                Fail("unknown key '" + key + "'");
            }
            Blanks();
            if (Peek() == ',') {
                ++FAt;
                continue;
            }
            if (Peek() != '}') Fail("expected ',' or '}' after the value of '" + key + "'");
        }
        ++FAt;
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\n' || FText[FAt] == '\t')) ++FAt;
        if (FAt != FText.size()) Fail("unexpected text after '}'");
        if (!haveDescr) Fail("no 'descr'");
        if (!haveOrder) Fail("no 'fortran_order'");
        if (!haveShape) Fail("no 'shape'");
        return header;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw NpyError(FName + ": .npy header: " + what);
    }
    char Peek() const { return FAt < FText.size() ? FText[FAt] : '\0'; }
    void Blanks() {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\n')) ++FAt;
    }
    void Expect(char c, const std::string& what) {
        Blanks();
        if (Peek() != c) Fail("expected " + what);
        ++FAt;
    }
    void Once(bool& seen, const std::string& key) {
        if (seen) Fail("'" + key + "' given twice");
        seen = true;
    }
    std::string String(const std::string& what) {
        const char quote = Peek();
        if (quote != '\'' && quote != '"') Fail("expected " + what);
        const std::size_t end = FText.find(quote, FAt + 1);
        if (end == std::string_view::npos) Fail("a string is not closed");
        std::string value(FText.substr(FAt + 1, end - FAt - 1));
        FAt = end + 1;
        return value;
    }
    bool Boolean() {
        if (FText.substr(FAt, 4) == "True") {
            FAt += 4;
            return true;
        }
        if (FText.substr(FAt, 5) == "False") {
            FAt += 5;
            return false;
        }
        Fail("expected True or False for 'fortran_order'");
    }
    std::vector<std::size_t> Tuple() {
        Expect('(', "a tuple for 'shape'");
        std::vector<std::size_t> values;
        for (;;) {
            Blanks();
            if (Peek() == ')') break;
            if (Peek() < '0' || Peek() > '9') Fail("expected a non-negative integer in 'shape'");
            std::size_t v = 0;
            while (Peek() >= '0' && Peek() <= '9') {
                const std::size_t digit = static_cast<std::size_t>(Peek() - '0');
                if (v > (std::numeric_limits<std::size_t>::max() - digit) / 10)
                    Fail("a dimension is too large");
                v = v * 10 + digit;
                ++FAt;
            }
            // Python writes 3 or 3L (Python 2) for an integer.
            if (Peek() == 'L') ++FAt;
            values.push_back(v);
            Blanks();
            if (Peek() == ',') {
                ++FAt;
                continue;
            }
            if (Peek() != ')') Fail("expected ',' or ')' in 'shape'");
        }
        ++FAt;
        return values;
    }

    std::string_view FText;
    const std::string& FName;
    std::size_t FAt = 0;
};

}  // namespace

std::string ShapeText(const std::vector<std::size_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    if (shape.size() == 1) text += ',';
    return text + ")";
}

namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

}  // namespace

bool IsNpyName(std::string_view path) {
    return path.size() > 4 && path.substr(path.size() - 4) == ".npy";
}

namespace {

// Where a .npy file's values are and how they are stored.
struct NpyLayout {
    std::vector<std::size_t> shape;
    std::size_t count = 0;   // values
    std::size_t item = 8;    // bytes per value
    bool little = true;      // byte order of the values
    std::size_t offset = 0;  // of the first value in the file
};

// `bytes` holds the file's start, at least its preamble and header where the file has them;
// `fileSize` is the whole file's, for the checks of its length.
NpyLayout DecodeLayout(std::string_view bytes, std::size_t fileSize, const std::string& name) {
    if (bytes.substr(0, kMagic.size()) != kMagic)
        throw NpyError(name + ": not a .npy file (it does not start with \\x93NUMPY)");
    if (fileSize < 10) throw NpyError(name + ": .npy file cut short in its preamble");
    const int major = static_cast<unsigned char>(bytes[6]), minor = static_cast<unsigned char>(bytes[7]);
    if ((major != 1 && major != 2 && major != 3) || minor != 0)
        throw NpyError(name + ": .npy version " + std::to_string(major) + "." + std::to_string(minor) +
                       "; 1.0, 2.0 or 3.0 expected");
    std::size_t start = 10;
    std::size_t length = LoadUnsigned<std::uint16_t>(bytes.data() + 8, true);
    if (major >= 2) {
        if (fileSize < 12) throw NpyError(name + ": .npy file cut short in its preamble");
        length = LoadUnsigned<std::uint32_t>(bytes.data() + 8, true);
        start = 12;
    }
    if (fileSize - start < length)
        throw NpyError(name + ": .npy header of " + std::to_string(length) +
                       " bytes, but the file ends after " + std::to_string(fileSize - start));
    const std::string_view text = bytes.substr(start, length);
    if (text.find('\0') != std::string_view::npos) throw NpyError(name + ": .npy header holds a NUL byte");
    const auto header = HeaderParser(text, name).Parse();

    const std::string& d = header.descr;
    const bool known = d.size() == 3 && (d[0] == '<' || d[0] == '>' || d[0] == '=') && d[1] == 'f' &&
                       (d[2] == '8' || d[2] == '4');
    if (!known)
        throw NpyError(name + ": .npy header: 'descr' is '" + d +
                       "'; float64 or float32 expected ('<f8', '>f8', "
                       "'<f4', '>f4')");
    if (header.fortranOrder) throw NpyError(name + ": .npy array in Fortran order; C order expected");
    NpyLayout layout;
    layout.item = d[2] == '8' ? 8 : 4;
    // NumPy's own bound: the bytes of the dimensions that are not zero fit a signed 64-bit size,
    // even when another dimension is zero, so (0, 2^64-1) is refused as np.load refuses it.
    std::size_t count = 1, size = layout.item;
    constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    for (std::size_t dim : header.shape) {
        if (dim != 0 && size > kLargest / dim)
            throw NpyError(name + ": .npy shape " + ShapeText(header.shape) + " is too large");
        if (dim != 0) size *= dim;
        count *= dim;
    }
    layout.little = d[0] == '<' || (d[0] == '=' && std::endian::native == std::endian::little);
    layout.offset = start + length;
    const std::size_t dataSize = fileSize - layout.offset;
    if (dataSize != count * layout.item)
        throw NpyError(name + ": .npy data of " + std::to_string(dataSize) + " bytes; shape " +
                       ShapeText(header.shape) + " of '" + d + "' needs " +
                       std::to_string(count * layout.item));
    layout.shape = header.shape;
    layout.count = count;
    return layout;
}

}  // namespace

NpyArray DecodeNpy(std::string_view bytes, const std::string& name) {
    const NpyLayout layout = DecodeLayout(bytes, bytes.size(), name);
    const std::string_view data = bytes.substr(layout.offset);
    NpyArray array;
    array.shape = layout.shape;
    array.values.resize(layout.count);
    for (std::size_t i = 0; i < layout.count; ++i) {
        if (layout.item == 8)
            array.values[i] =
                std::bit_cast<double>(LoadUnsigned<std::uint64_t>(data.data() + i * 8, layout.little));
        else
            array.values[i] =
                std::bit_cast<float>(LoadUnsigned<std::uint32_t>(data.data() + i * 4, layout.little));
    }
    return array;
}

NpyArray DecodeRawFloat64(std::string_view bytes, const std::string& name) {
    if (bytes.size() % 8 != 0)
        throw NpyError(name + ": " + std::to_string(bytes.size()) +
                       " bytes is not a whole number of float64 values (8 bytes each)");
    NpyArray array;
    array.shape = {bytes.size() / 8};
    array.values.resize(bytes.size() / 8);
    for (std::size_t i = 0; i < array.values.size(); ++i)
        array.values[i] = std::bit_cast<double>(LoadUnsigned<std::uint64_t>(bytes.data() + i * 8, true));
    return array;
}

std::string NpyHeader(const std::vector<std::size_t>& shape) {
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': " + ShapeText(shape) + ", }";
    // As numpy.lib.format pads it: blanks and a newline up to a multiple of 64 bytes, never none.
    constexpr std::size_t kAlign = 64;
    const bool wide = header.size() + 1 + 10 + kAlign > 65535;
    const std::size_t preamble = wide ? 12 : 10;
    header.append(kAlign - (preamble + header.size() + 1) % kAlign, ' ');
    header += '\n';
    std::string out(kMagic);
    out += static_cast<char>(wide ? 2 : 1);
    out += '\0';
    char length[4];
    if (wide) {
        StoreLittle(length, static_cast<std::uint32_t>(header.size()));
        out.append(length, 4);
    } else {
        StoreLittle(length, static_cast<std::uint16_t>(header.size()));
        out.append(length, 2);
    }
    out += header;
    return out;
}

std::string EncodeNpy(const std::vector<std::size_t>& shape, const std::vector<double>& values) {
    std::string out = NpyHeader(shape);
    AppendRawFloat64(out, values.data(), values.size());
    return out;
}

void AppendRawFloat64(std::string& out, const double* values, std::size_t count) {
    const std::size_t at = out.size();
    out.resize(at + count * 8);
    for (std::size_t i = 0; i < count; ++i)
        StoreLittle(out.data() + at + i * 8, std::bit_cast<std::uint64_t>(values[i]));
}

std::string ReadWholeFile(const std::string& path) {
    const bool standardInput = path.empty() || path == "-";
    const std::string name = standardInput ? "<stdin>" : path;
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw NpyError(name + ": cannot open: " + ErrnoText());
    struct Close {
        int fd;
        bool owned;
        ~Close() {
            if (owned) ::close(fd);
        }
    } closer{fd, !standardInput};
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) return bytes;
        if (errno == EINTR) continue;
        throw NpyError(name + ": cannot read: " + ErrnoText());
    }
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
    WriteFileReplacing(path, {bytes});
}

void WriteFileReplacing(const std::string& path, std::initializer_list<std::string_view> pieces) {
    ReplacingFile file(path);
    for (const std::string_view bytes : pieces) file.Write(bytes);
    file.Commit();
}

ReplacingFile::ReplacingFile(const std::string& path) : FPath(path) {
    try {
        FFile = std::make_unique<platform::TReplacingFile>(path);
    } catch (const platform::EFileWriteError& e) {
        throw NpyWriteError(path + ": " + e.what());
    }
}

ReplacingFile::~ReplacingFile() = default;

void ReplacingFile::Write(std::string_view bytes) {
    try {
        FFile->Write(bytes);
    } catch (const platform::EFileWriteError& e) {
        FFile.reset();  // the new file goes at once, not when its owner does
        throw NpyWriteError(FPath + ": " + e.what());
    }
}

void ReplacingFile::Commit() {
    try {
        FFile->Commit();
    } catch (const platform::EFileWriteError& e) {
        throw NpyWriteError(FPath + ": " + e.what());
    }
}

}  // namespace zembrol::cli

namespace zembrol::cli {

namespace {

// Bytes at `offset` of `fd` into `to` until `count` or the end of the file: the count read.
std::size_t ReadAt(int fd, char* to, std::size_t count, std::size_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw NpyError(ErrnoText());
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Has the kernel map the pages of a fresh block, a share on every worker, before it is written:
// a block of gigabytes written on one thread pays every page's first touch on that thread.
void MapFreshPages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::size_t kChunk = std::size_t{1} << 21;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (data == nullptr || page == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page, last = (begin + bytes) / page * page;
    if (last <= first) return;
    platform::ParallelFor((last - first + kChunk - 1) / kChunk, 1, [&](std::size_t c0, std::size_t c1) {
        for (std::size_t c = c0; c < c1; ++c) {
            const std::uintptr_t at = first + c * kChunk;
            ::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kChunk, last - at),
                      MADV_POPULATE_WRITE);
        }
    });
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

}  // namespace

std::unique_ptr<NpyRowFile> NpyRowFile::TryOpen(const std::string& path) {
    if (path.empty() || path == "-") return nullptr;
    // A FIFO or a device is left unopened: opened here and again by ReadNpyFile, a FIFO would lose
    // its writer's bytes to the first open.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return nullptr;
    std::unique_ptr<NpyRowFile> file(new NpyRowFile());
    file->FName = path;
    file->FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->FFd < 0) throw NpyError(path + ": cannot open: " + ErrnoText());
    struct stat info {};
    if (::fstat(file->FFd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const auto size = static_cast<std::size_t>(info.st_size);

    // The preamble says how long the header is; the layout is then checked as DecodeNpy checks it.
    std::string head(std::min<std::size_t>(size, 12), '\0');
    try {
        head.resize(ReadAt(file->FFd, head.data(), head.size(), 0));
        if (head.size() >= 12 && head.compare(0, kMagic.size(), kMagic) == 0) {
            const bool wide = static_cast<unsigned char>(head[6]) >= 2;
            const std::size_t end =
                wide ? 12 + std::size_t{LoadUnsigned<std::uint32_t>(head.data() + 8, true)}
                     : 10 + std::size_t{LoadUnsigned<std::uint16_t>(head.data() + 8, true)};
            head.resize(std::min(size, end));
            head.resize(ReadAt(file->FFd, head.data(), head.size(), 0));
        }
    } catch (const NpyError& e) {
        throw NpyError(path + ": cannot read: " + e.what());
    }
    if (head.size() < std::min<std::size_t>(size, 12)) return nullptr;
    const NpyLayout layout = DecodeLayout(head, size, path);
    // Values stored otherwise than as this machine holds doubles are converted from the file's bytes.
    if (layout.item != 8 || layout.little != (std::endian::native == std::endian::little)) return nullptr;
    file->FShape = layout.shape;
    file->FOffset = layout.offset;
    file->FCount = layout.count;
    return file;
}

NpyRowFile::~NpyRowFile() {
    if (FFd >= 0) ::close(FFd);
}

void NpyRowFile::Read(std::size_t first, std::span<double> to) const {
    std::size_t got = 0;
    try {
        got = ReadAt(FFd, reinterpret_cast<char*>(to.data()), to.size_bytes(),
                     FOffset + first * sizeof(double));
    } catch (const NpyError& e) {
        throw NpyError(FName + ": cannot read: " + e.what());
    }
    if (got != to.size_bytes())
        throw NpyError(FName + ": cannot read: the file became shorter while it was read");
}

NpyArray NpyRowFile::ReadAll() const {
    NpyArray array;
    array.shape = FShape;
    array.values.reserve(FCount);
    MapFreshPages(array.values.data(), FCount * sizeof(double));
    array.values.resize(FCount);
    constexpr std::size_t kPiece = std::size_t{1} << 19;  // values: 4 MiB
    std::mutex mutex;
    std::exception_ptr failure;
    platform::ParallelFor((FCount + kPiece - 1) / kPiece, 1, [&](std::size_t p0, std::size_t p1) {
        for (std::size_t p = p0; p < p1; ++p) {
            const std::size_t at = p * kPiece, count = std::min(kPiece, FCount - at);
            try {
                Read(at, std::span<double>(array.values).subspan(at, count));
            } catch (const NpyError&) {
                const std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
            }
        }
    });
    if (failure) std::rethrow_exception(failure);
    return array;
}

NpyArray ReadNpyFile(const std::string& path) {
    if (const std::unique_ptr<NpyRowFile> file = NpyRowFile::TryOpen(path)) return file->ReadAll();
    const bool standardInput = path.empty() || path == "-";
    return DecodeNpy(ReadWholeFile(path), standardInput ? "<stdin>" : path);
}

void WriteNpyFile(const std::string& path, const std::vector<std::size_t>& shape,
                  const std::vector<double>& values) {
    if constexpr (std::endian::native == std::endian::little) {
        // The values' own bytes are the file's: written as they are, not copied into the file's image.
        const std::string header = NpyHeader(shape);
        WriteFileReplacing(
            path, {std::string_view(header), std::string_view(reinterpret_cast<const char*>(values.data()),
                                                              values.size() * sizeof(double))});
    } else {
        WriteFileReplacing(path, EncodeNpy(shape, values));
    }
}

}  // namespace zembrol::cli

namespace zembrol::cli {

std::unique_ptr<NpyFileWriter> NpyFileWriter::TryOpen(const std::string& path,
                                                      const std::vector<std::size_t>& shape) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    // A device or a pipe takes its bytes in order: the ordinary way writes them so.
    if (platform::TReplacingFile::WritesThrough(path)) return nullptr;
    std::size_t count = 1;
    for (const std::size_t dim : shape) count *= dim;
    const std::string header = NpyHeader(shape);
    std::unique_ptr<NpyFileWriter> writer(new NpyFileWriter());
    writer->FFile = std::make_unique<ReplacingFile>(path);
    writer->FPath = path;
    writer->FOffset = header.size();
    writer->FCount = count;
    writer->FFile->Write(header);
#if defined(__linux__)
    // Reserved where the file system can: a disk without room fails now, not after the batch ran.
    const auto bytes = static_cast<off_t>(header.size() + count * sizeof(double));
    if (::fallocate(writer->FFile->Descriptor(), 0, 0, bytes) != 0 && errno == ENOSPC)
        throw NpyWriteError(path + ": cannot write: " + ErrnoText());
#endif
    return writer;
}

NpyFileWriter::~NpyFileWriter() = default;

void NpyFileWriter::Write(std::size_t first, std::span<const double> values) const {
    const int fd = FFile->Descriptor();
    const char* bytes = reinterpret_cast<const char*>(values.data());
    const std::size_t offset = FOffset + first * sizeof(double);
    for (std::size_t done = 0; done < values.size_bytes();) {
        const ssize_t put =
            ::pwrite(fd, bytes + done, values.size_bytes() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            throw NpyWriteError(FPath + ": cannot write: " + (put < 0 ? ErrnoText() : "no progress"));
        done += static_cast<std::size_t>(put);
    }
}

void NpyFileWriter::Commit() {
    FFile->Commit();
}

}  // namespace zembrol::cli
