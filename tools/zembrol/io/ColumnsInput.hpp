#pragma once
/// `--columns`: series side by side in a CSV file. The first line is the header, one name per column;
/// every later line is one row, with one cell per column, each a number as SeriesInput.hpp reads
/// them. Fields follow RFC 4180: a field in double quotes may hold commas, and "" stands for one
/// quote ("x,y" is one name, "say ""hi""" is say "hi"); blanks around a field are ignored.
///
/// Every line after the header is one row, an empty line too: an empty cell (or a line with fewer
/// cells than the header, or an empty line) is a missing value in its row, never a skipped row.
/// Lines starting with '#' are comments and skipped. A CR before the newline is ignored; lines that
/// end in CR alone are refused. Errors name the line: a cell that is not a number, more cells than
/// the header names, a line longer than 1 MiB.
///
/// ColumnsReader reads one line at a time, so a stream of rows runs in constant memory.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "series/SeriesInput.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

/// The fields of one CSV line by RFC 4180 (see above), views into `line` or into `scratch` for a
/// quoted field with doubled quotes. Throws std::invalid_argument for a quote left open or text
/// after a closing quote.
std::vector<std::string_view> CsvFields(std::string_view line, std::deque<std::string>& scratch);
/// `field` as a CSV field: in quotes, its quotes doubled, when it holds a comma, a quote, a line
/// break or blanks at either end; as it is otherwise.
std::string CsvField(std::string_view field);

class ColumnsReader {
public:
    /// Opens `path` ("-" or "": standard input) and reads the header; throws InputError. A Ctrl-C
    /// before the header arrives leaves Names() empty (InterruptScope::Requested() tells).
    explicit ColumnsReader(const std::string& path);
    ~ColumnsReader();

    const std::vector<std::string>& Names() const { return FNames; }
    /// The header line as it was, for an output with the same header.
    const std::string& Header() const { return FHeader; }

    /// The next row: `present[i]` tells whether column i has a value, then in `values[i]`; a
    /// missing one is NaN. False at the end of the input. Throws InputError for a bad line.
    bool NextRow(std::vector<double>& values, std::vector<char>& present);

    /// Called before a read that may wait for more input (a pipe): the moment to flush the output.
    void SetBeforeWait(std::function<void()> hook) { FLines.SetBeforeWait(std::move(hook)); }

    const std::string& Name() const { return FLines.Name(); }
    std::int64_t LineNumber() const { return FLines.LineNumber(); }

private:
    bool NextLine(std::string_view& line, bool skipBlank);
    std::vector<std::string_view> Fields(std::string_view line);

    SeriesReader FLines;
    std::string FHeader;
    std::vector<std::string> FNames;
    std::deque<std::string> FScratch;
};

/// Every column of `path`, whole (for the spectral filter, which needs the finished series). A
/// column's series runs to its last value; missing values before it are NaN.
struct Columns {
    std::string header;
    std::vector<std::string> names;
    std::vector<std::vector<double>> series;
    std::size_t rows = 0;  // of the input, after the header
};
Columns ReadColumns(const std::string& path);

/// Writes `rows` rows of columns of several lengths (more when a column is longer): cell r of
/// column c, or an empty cell past its end. False when a signal stopped it after a whole line.
bool WriteColumns(Output& out, const std::string& header, const std::vector<std::vector<double>>& columns,
                  std::size_t rows = 0);

}  // namespace zembrol::cli
