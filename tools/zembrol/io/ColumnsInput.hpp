#pragma once
/// `--columns`: series side by side in a CSV file. The first line is the header, one name per column;
/// every later line holds one cell per column, each a number as SeriesInput.hpp reads them. An empty
/// cell (or a line with fewer cells than the header) ends that column: series of several lengths fit
/// in one file. Blank lines and lines starting with '#' are skipped; a CR before the newline and
/// blanks around a cell are ignored. Errors name the line: a cell that is not a number, more cells
/// than the header names, a value below the end of its column.
///
/// ColumnsReader reads one line at a time, so a stream of rows runs in constant memory.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

class ColumnsReader {
public:
    /// Opens `path` ("-" or "": standard input) and reads the header; throws InputError.
    explicit ColumnsReader(const std::string& path);
    ~ColumnsReader();

    const std::vector<std::string>& Names() const { return FNames; }
    /// The header line as it was, for an output with the same header.
    const std::string& Header() const { return FHeader; }

    /// The next row: `present[i]` tells whether column i has a value, then in `values[i]`. False at
    /// the end of the input. Throws InputError for a bad line.
    bool NextRow(std::vector<double>& values, std::vector<char>& present);

    /// Called before a read that may wait for more input (a pipe): the moment to flush the output.
    void SetBeforeWait(std::function<void()> hook) { FBeforeWait = std::move(hook); }

    const std::string& Name() const { return FName; }
    std::int64_t LineNumber() const { return FLineNumber; }

private:
    bool NextLine(std::string& line);
    std::string FName;
    std::unique_ptr<std::istream> FOwned;
    std::istream* FIn = nullptr;
    std::string FHeader;
    std::vector<std::string> FNames;
    std::vector<char> FEnded;
    std::int64_t FLineNumber = 0;
    std::function<void()> FBeforeWait;
};

/// Every column of `path`, whole (for the spectral filter, which needs the finished series).
struct Columns {
    std::string header;
    std::vector<std::string> names;
    std::vector<std::vector<double>> series;
};
Columns ReadColumns(const std::string& path);

/// Writes rows of columns of several lengths: cell r of column c, or an empty cell past its end.
/// False when a signal stopped it after a whole line.
bool WriteColumns(Output& out, const std::string& header, const std::vector<std::vector<double>>& columns);

}  // namespace zembrol::cli
