#pragma once
/// Binary series for people who have arrays: NumPy's .npy files and raw little-endian float64.
///
/// Reading: a .npy file of version 1, 2 or 3 holding float64 or float32 ('<f8', '>f8', '<f4', '>f4';
/// '=f8' and '=f4' in this machine's order) in C order, of any shape. Every value is widened to
/// double exactly. A header that is not what NumPy writes, a type or order outside these, or a file
/// shorter or longer than its shape is an NpyError naming what is wrong.
///
/// Writing: little-endian float64 in C order, version 1.0 (2.0 for a header beyond 64 KiB), header
/// padded to 64 bytes as NumPy pads it; raw float64 is the values alone. A file is written beside its
/// target under a temporary name and renamed over it once complete, so a failed or interrupted write
/// leaves no half-written file.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zembrol::cli {

/// "NAME: what is wrong", e.g. "a.npy: .npy header: 'descr' is '<i8'; float64 or float32 expected".
class NpyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

/// The bytes of a .npy file holding `values` as little-endian float64 with `shape`.
std::string EncodeNpy(const std::vector<std::size_t>& shape, const std::vector<double>& values);
/// Appends `values` as raw little-endian float64.
void AppendRawFloat64(std::string& out, const double* values, std::size_t count);

/// The whole content of a file ("-" or "" is standard input). Throws NpyError if it cannot be read.
std::string ReadWholeFile(const std::string& path);
/// Writes `bytes` to `path` through a temporary file beside it, renamed over it once complete; on
/// failure the temporary file is removed and an NpyError says why.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace zembrol::cli
