#include "tools/zembrol/io/ColumnsInput.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {

namespace {

bool IsFieldBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsFieldBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsFieldBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<std::string_view> CsvFields(std::string_view line, std::deque<std::string>& scratch) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && IsFieldBlank(line[at])) ++at;
        if (at < line.size() && line[at] == '"') {
            // Quoted: up to the quote that is not doubled; "" inside stands for one quote.
            const std::size_t start = ++at;
            std::string* unquoted = nullptr;
            for (;;) {
                const std::size_t quote = line.find('"', at);
                if (quote == std::string_view::npos)
                    throw std::invalid_argument("a quote opened in field " +
                                                std::to_string(fields.size() + 1) +
                                                " is not closed on its line");
                if (quote + 1 < line.size() && line[quote + 1] == '"') {
                    if (unquoted == nullptr) unquoted = &scratch.emplace_back();
                    unquoted->append(line.substr(at, quote + 1 - at));
                    at = quote + 2;
                    continue;
                }
                if (unquoted != nullptr) {
                    unquoted->append(line.substr(at, quote - at));
                    fields.emplace_back(*unquoted);
                } else {
                    fields.push_back(line.substr(start, quote - start));
                }
                at = quote + 1;
                break;
            }
            while (at < line.size() && IsFieldBlank(line[at])) ++at;
            if (at == line.size()) return fields;
            if (line[at] != ',')
                throw std::invalid_argument("text after the closing quote of field " +
                                            std::to_string(fields.size()));
            ++at;
            continue;
        }
        const std::size_t comma = line.find(',', at);
        fields.push_back(Trim(line.substr(at, comma == std::string_view::npos ? comma : comma - at)));
        if (comma == std::string_view::npos) return fields;
        at = comma + 1;
    }
}

std::string CsvField(std::string_view field) {
    const bool quoted = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!field.empty() && (IsFieldBlank(field.front()) || IsFieldBlank(field.back())));
    if (!quoted) return std::string(field);
    std::string out = "\"";
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

ColumnsReader::ColumnsReader(const std::string& path) : FLines(path) {
    // A Ctrl-C ends a wait for the header as it ends any other wait.
    FLines.SetStopRequested(&InterruptScope::Requested);
    std::string_view header;
    if (!NextLine(header, true)) {
        if (InterruptScope::Requested()) return;
        throw InputError(Name() + ": no header line (the names of the columns)");
    }
    FHeader.assign(header);
    for (const std::string_view name : Fields(FHeader)) {
        if (name.empty())
            throw InputError(Name() + ":" + std::to_string(LineNumber()) + ": column " +
                             std::to_string(FNames.size() + 1) + " of the header has no name");
        FNames.emplace_back(name);
    }
}

ColumnsReader::~ColumnsReader() = default;

std::vector<std::string_view> ColumnsReader::Fields(std::string_view line) {
    FScratch.clear();
    try {
        return CsvFields(line, FScratch);
    } catch (const std::invalid_argument& e) {
        throw InputError(Name() + ":" + std::to_string(LineNumber()) + ": " + e.what());
    }
}

// The next line that is not a comment (nor, before the header, blank), without its CR.
bool ColumnsReader::NextLine(std::string_view& line, bool skipBlank) {
    while (FLines.NextTextLine(line)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos)
            throw InputError(Name() + ":" + std::to_string(LineNumber()) +
                             ": lines end in CR alone; give the file LF or CRLF line ends");
        const std::string_view content = Trim(line);
        if (!content.empty() && content.front() == '#') continue;
        if (content.empty() && skipBlank) continue;
        return true;
    }
    return false;
}

bool ColumnsReader::NextRow(std::vector<double>& values, std::vector<char>& present) {
    std::string_view line;
    if (FNames.empty() || !NextLine(line, false)) return false;
    values.assign(FNames.size(), std::numeric_limits<double>::quiet_NaN());
    present.assign(FNames.size(), 0);
    if (Trim(line).empty()) return true;  // a row of missing values
    const std::vector<std::string_view> cells = Fields(line);
    const std::string at = Name() + ":" + std::to_string(LineNumber()) + ": ";
    if (cells.size() > FNames.size())
        throw InputError(at + std::to_string(cells.size()) + " cells; the header names " +
                         std::to_string(FNames.size()) + " columns");
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].empty()) continue;
        switch (ParseSampleLine(cells[i], values[i])) {
            case LineKind::Sample:
                present[i] = 1;
                break;
            case LineKind::OutOfRange:
                throw InputError(at + "column " + QuoteText(FNames[i]) +
                                 ": out of range: " + QuoteText(cells[i]));
            default:
                throw InputError(at + "column " + QuoteText(FNames[i]) +
                                 ": not a number: " + QuoteText(cells[i]));
        }
    }
    return true;
}

Columns ReadColumns(const std::string& path) {
    ColumnsReader reader(path);
    Columns columns{reader.Header(), reader.Names(), std::vector<std::vector<double>>(reader.Names().size())};
    std::vector<double> values;
    std::vector<char> present;
    std::vector<std::size_t> missing(columns.names.size());  // of each column since its last value
    while (reader.NextRow(values, present)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!present[i]) {
                ++missing[i];
                continue;
            }
            // Missing values inside a column are NaN; those after its last value end it.
            columns.series[i].insert(columns.series[i].end(), missing[i],
                                     std::numeric_limits<double>::quiet_NaN());
            missing[i] = 0;
            columns.series[i].push_back(values[i]);
        }
        ++columns.rows;
    }
    return columns;
}

bool WriteColumns(Output& out, const std::string& header, const std::vector<std::vector<double>>& columns,
                  std::size_t rows) {
    std::string line = header + "\n";
    for (const auto& column : columns) rows = std::max(rows, column.size());
    for (std::size_t r = 0; r < rows; ++r) {
        out.Write(line);
        if (InterruptScope::Requested()) return false;
        line.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) line += ',';
            if (r < columns[c].size()) AppendNumber(line, columns[c][r]);
        }
        line += '\n';
    }
    out.Write(line);
    return !InterruptScope::Requested();
}

}  // namespace zembrol::cli
