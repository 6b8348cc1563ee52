#include "tools/zembrol/io/BinaryIo.hpp"

#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

void AddBinaryIoOptions(CLI::App& app, BinaryIoOptions& o) {
    app.add_option(
        "-o,--output", o.output,
        "Write the results to FILE: a .npy array when FILE ends in .npy, raw float64 with --format f64");
    app.add_option("--format", o.format,
                   "text, or f64: raw little-endian float64 for input that is not a .npy file and for output "
                   "that is not one")
        ->check(CLI::IsMember({"text", "f64"}))
        ->default_str("text");
}

bool BinaryInput(const std::string& input, const BinaryIoOptions& o) {
    return IsNpyName(input) || o.format == "f64";
}

bool BinaryOutput(const BinaryIoOptions& o) {
    return IsNpyName(o.output) || o.format == "f64";
}

std::string BinaryIoProblem(const BinaryIoOptions& o, const std::string& textOnly) {
    if (!o.output.empty() && !BinaryOutput(o))
        return "-o writes binary results: name a .npy file or give --format f64 (text goes to standard "
               "output)";
    if (BinaryOutput(o) && !textOnly.empty())
        return textOnly + " writes text; it cannot go with binary output";
    return {};
}

NpyArray ReadBinaryInput(const std::string& input, const BinaryIoOptions& o) {
    static_cast<void>(o);  // the name decides: a .npy file is one whatever --format says
    const std::string name = input.empty() || input == "-" ? "<stdin>" : input;
    if (IsNpyName(input)) {
        NpyArray array = ReadNpyFile(input);
        CheckSeriesShape(array.shape, input);
        return array;
    }
    const std::string bytes = ReadWholeFile(input);
    // Raw doubles are never only digits, signs and line ends: such bytes are a text series.
    const bool text = bytes.find_first_not_of("0123456789+-.eE \t\r\n") == std::string::npos &&
                      bytes.find('\n') != std::string::npos &&
                      bytes.find_first_of("0123456789") != std::string::npos;
    if (text)
        throw NpyError(name +
                       ": --format f64 reads raw float64 values, but this is text (digits and line "
                       "ends); leave --format out to read it as numbers, one per line");
    NpyArray array = DecodeRawFloat64(bytes, name);
    CheckSeriesShape(array.shape, input);
    return array;
}

void CheckSeriesShape(const std::vector<std::size_t>& shape, const std::string& input) {
    if (shape.size() == 1 || shape.size() == 2) return;
    throw NpyError((input.empty() || input == "-" ? "<stdin>" : input) + ": .npy shape " + ShapeText(shape) +
                   ": one series (one dimension) or a batch of series (two) expected");
}

void WriteBinaryOutput(const BinaryIoOptions& o, const std::vector<std::size_t>& shape,
                       const std::vector<double>& values) {
    if (IsNpyName(o.output)) {
        WriteNpyFile(o.output, shape, values);
        return;
    }
    std::string bytes;
    AppendRawFloat64(bytes, values.data(), values.size());
    if (!o.output.empty()) {
        WriteFileReplacing(o.output, bytes);
        return;
    }
    StandardOutput().Write(bytes);
}

}  // namespace zembrol::cli
