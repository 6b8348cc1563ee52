#pragma once
/// Binary input and output of the filter commands, beside their text (NpyFormat.hpp has the formats).
///
///   FILE ending in .npy      read as a .npy array: one series, or (B, L) a batch of B series of L
///   --format f64             input that is not a .npy file is raw little-endian float64
///   -o FILE.npy              the results as a .npy array (float64), written whole or not at all
///   -o FILE --format f64     the results as raw little-endian float64
///   --format f64 (no -o)     raw float64 on standard output
///
/// Text stays the default both ways. A batch needs binary output: text has no place for its second
/// axis.
#include <string>
#include <vector>

#include "tools/zembrol/commands/Command.hpp"
#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::cli {

struct BinaryIoOptions {
    std::string output;           // -o FILE; empty: standard output
    std::string format = "text";  // text | f64
};

void AddBinaryIoOptions(CLI::App& app, BinaryIoOptions& options);

bool BinaryInput(const std::string& input, const BinaryIoOptions& options);
bool BinaryOutput(const BinaryIoOptions& options);
/// What is wrong with the options together ("" when nothing): -o without a binary format, or
/// binary output asked for beside a text-only option such as --json (named in `textOnly`).
std::string BinaryIoProblem(const BinaryIoOptions& options, const std::string& textOnly);

/// Throws NpyError unless `shape` is one series (one dimension) or a batch of series (two).
void CheckSeriesShape(const std::vector<std::size_t>& shape, const std::string& input);
/// The input as an array (BinaryInput true) of one or two dimensions; throws NpyError.
NpyArray ReadBinaryInput(const std::string& input, const BinaryIoOptions& options);
/// Writes `values` with `shape` where the options say: a .npy file, a raw file, or raw on standard
/// output. Throws NpyError (a file) or OutputError (standard output).
void WriteBinaryOutput(const BinaryIoOptions& options, const std::vector<std::size_t>& shape,
                       const std::vector<double>& values);

}  // namespace zembrol::cli
