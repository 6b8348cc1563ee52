#pragma once
/// Binary series for people who have arrays: NumPy's .npy files and raw little-endian float64.
///
/// Reading: a .npy file of version 1, 2 or 3 holding float64 or float32 ('<f8', '>f8', '<f4', '>f4';
/// '=f8' and '=f4' in this machine's order) in C order, of any shape. Every value is widened to
/// double exactly. A header that is not what NumPy writes, a type or order outside these, or a file
/// shorter or longer than its shape is an NpyError naming what is wrong.
///
/// Writing: little-endian float64 in C order, version 1.0 (2.0 for a header beyond 64 KiB), header
/// padded to 64 bytes as NumPy pads it; raw float64 is the values alone. A file replaces its target
/// as platform/SafeFile.hpp does (a new file put in place once complete, so a failed or interrupted
/// write leaves no half-written file; a device or a FIFO written through).
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SafeFile.hpp"

namespace zembrol::cli {

/// "NAME: what is wrong", e.g. "a.npy: .npy header: 'descr' is '<i8'; float64 or float32 expected".
class NpyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An NpyError of writing (the output cannot be made, the disk is full): the command's status is
/// then that of a failed write, not of a bad input.
class NpyWriteError : public NpyError {
public:
    using NpyError::NpyError;
};

/// Values in C order with their shape (one or more dimensions; the last one runs fastest).
struct NpyArray {
    std::vector<std::size_t> shape;
    std::vector<double> values;
};

/// "(3,)", "(2, 3)": a shape as Python writes it.
std::string ShapeText(const std::vector<std::size_t>& shape);

/// True when `path` names a .npy file (by its ending, as NumPy's own np.save does).
bool IsNpyName(std::string_view path);

/// Decodes a whole .npy file; `name` is used in the messages. Throws NpyError.
NpyArray DecodeNpy(std::string_view bytes, const std::string& name);
/// Decodes raw little-endian float64 (a one-dimensional series). Throws NpyError when the size is
/// not a whole number of values.
NpyArray DecodeRawFloat64(std::string_view bytes, const std::string& name);

/// Reads and decodes the .npy file `path` ("-" or "" is standard input) as DecodeNpy does, with
/// the same messages. A regular file of float64 in this machine's byte order is read straight into
/// the array, in pieces on the worker pool. Throws NpyError.
NpyArray ReadNpyFile(const std::string& path);
/// Writes the .npy file of EncodeNpy(shape, values) as WriteFileReplacing does, without making its
/// image in memory first.
void WriteNpyFile(const std::string& path, const std::vector<std::size_t>& shape,
                  const std::vector<double>& values);

/// A file written in place of `path` piece by piece (platform::TReplacingFile), put in place by
/// Commit once complete; dropped without a Commit, it is removed. Errors are NpyErrors naming
/// `path` and the reason.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void Write(std::string_view bytes);
    void Commit();
    /// The new file's descriptor, for writing it otherwise than with Write.
    int Descriptor() const { return FFile->Descriptor(); }

private:
    std::string FPath;
    std::unique_ptr<platform::TReplacingFile> FFile;
};

/// A .npy file of float64 with a given shape whose values many threads write, each its own part,
/// straight from their own memory: a batch of short series needs no image of the whole output, and
/// no page of it is taken twice (once in memory, once in the page cache). The file is made beside
/// `path` under a temporary name, its whole size reserved on the disk first where the file system
/// can (a full disk is then found before any value is written), and renamed over `path` by Commit;
/// dropped without a Commit, it is removed.
class NpyFileWriter {
public:
    /// The writer, or nullptr on a machine whose doubles are not little-endian: write the ordinary
    /// way then. Throws NpyError when no file can be made beside `path` or the disk has no room.
    static std::unique_ptr<NpyFileWriter> TryOpen(const std::string& path,
                                                  const std::vector<std::size_t>& shape);
    ~NpyFileWriter();
    NpyFileWriter(const NpyFileWriter&) = delete;
    NpyFileWriter& operator=(const NpyFileWriter&) = delete;

    /// The number of values in the file.
    std::size_t Count() const { return FCount; }
    /// Values [first, first + values.size()) in C order; from any thread, each its own values.
    /// Throws NpyError.
    void Write(std::size_t first, std::span<const double> values) const;
    /// Makes the file complete under its own name, once every value was written. Throws NpyError.
    void Commit();

private:
    NpyFileWriter() = default;

    std::unique_ptr<ReplacingFile> FFile;
    std::string FPath;
    std::size_t FOffset = 0;  // of the first value in the file
    std::size_t FCount = 0;
};

/// A regular .npy file of float64 in this machine's byte order, read a part at a time from any
/// thread straight into the caller's memory: the rows of a batch need not be held all at once.
class NpyRowFile {
public:
    /// The file, or nullptr when it is not such a file (standard input, not a regular file, another
    /// type or byte order, or a header too short to read): ReadNpyFile then reads and checks it
    /// whole. Throws NpyError, with ReadNpyFile's messages, for a file that cannot be opened or read
    /// or whose header or length is wrong.
    static std::unique_ptr<NpyRowFile> TryOpen(const std::string& path);
    ~NpyRowFile();
    NpyRowFile(const NpyRowFile&) = delete;
    NpyRowFile& operator=(const NpyRowFile&) = delete;

    const std::vector<std::size_t>& Shape() const { return FShape; }
    /// The number of values in the file.
    std::size_t Count() const { return FCount; }
    /// Values [first, first + to.size()) in C order into `to`; from any thread. Throws NpyError.
    void Read(std::size_t first, std::span<double> to) const;
    /// All of it, read in pieces on the worker pool. Throws NpyError.
    NpyArray ReadAll() const;

private:
    NpyRowFile() = default;

    std::string FName;
    int FFd = -1;
    std::vector<std::size_t> FShape;
    std::size_t FOffset = 0;  // of the first value in the file
    std::size_t FCount = 0;
};

/// The preamble and header of a .npy file of little-endian float64 values with `shape`.
std::string NpyHeader(const std::vector<std::size_t>& shape);
/// The bytes of a .npy file holding `values` as little-endian float64 with `shape`.
std::string EncodeNpy(const std::vector<std::size_t>& shape, const std::vector<double>& values);
/// Appends `values` as raw little-endian float64.
void AppendRawFloat64(std::string& out, const double* values, std::size_t count);

/// The whole content of a file ("-" or "" is standard input). Throws NpyError if it cannot be read.
std::string ReadWholeFile(const std::string& path);
/// Writes `bytes` to `path` through a temporary file beside it, renamed over it once complete; on
/// failure the temporary file is removed and an NpyError says why.
void WriteFileReplacing(const std::string& path, std::string_view bytes);
/// The same with the file's bytes given in pieces, written one after another.
void WriteFileReplacing(const std::string& path, std::initializer_list<std::string_view> pieces);

}  // namespace zembrol::cli
