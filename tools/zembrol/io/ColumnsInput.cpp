#include "tools/zembrol/io/ColumnsInput.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "series/SeriesInput.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {

namespace {

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> Cells(std::string_view line) {
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(Trim(line.substr(start, comma - start)));
        if (comma == std::string_view::npos) return cells;
        start = comma + 1;
    }
}

}  // namespace

ColumnsReader::ColumnsReader(const std::string& path)
    : FName(path.empty() || path == "-" ? "<stdin>" : path) {
    if (path.empty() || path == "-") {
        FIn = &std::cin;
    } else {
        auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*file) throw InputError(FName + ": cannot open: " + std::strerror(errno));
        FOwned = std::move(file);
        FIn = FOwned.get();
    }
    if (!NextLine(FHeader)) throw InputError(FName + ": no header line (the names of the columns)");
    if (FHeader.rfind("\xEF\xBB\xBF", 0) == 0) FHeader.erase(0, 3);
    for (const std::string_view name : Cells(FHeader)) {
        if (name.empty())
            throw InputError(FName + ":" + std::to_string(FLineNumber) + ": column " +
                             std::to_string(FNames.size() + 1) + " of the header has no name");
        FNames.emplace_back(name);
    }
    FEnded.assign(FNames.size(), 0);
}

ColumnsReader::~ColumnsReader() = default;

bool ColumnsReader::NextLine(std::string& line) {
    for (;;) {
        if (InterruptScope::Requested()) return false;
        if (FBeforeWait && FIn->rdbuf()->in_avail() <= 0) FBeforeWait();
        if (!std::getline(*FIn, line)) break;
        ++FLineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view content = Trim(line);
        if (content.empty() || content.front() == '#') continue;
        return true;
    }
    if (FIn->bad()) throw InputError(FName + ": cannot read: " + std::strerror(errno));
    return false;
}

bool ColumnsReader::NextRow(std::vector<double>& values, std::vector<char>& present) {
    std::string line;
    if (!NextLine(line)) return false;
    const std::vector<std::string_view> cells = Cells(line);
    const std::string at = FName + ":" + std::to_string(FLineNumber) + ": ";
    if (cells.size() > FNames.size())
        throw InputError(at + std::to_string(cells.size()) + " cells; the header names " +
                         std::to_string(FNames.size()) + " columns");
    values.assign(FNames.size(), 0.0);
    present.assign(FNames.size(), 0);
    for (std::size_t i = 0; i < FNames.size(); ++i) {
        const std::string_view cell = i < cells.size() ? cells[i] : std::string_view{};
        if (cell.empty()) {
            FEnded[i] = 1;
            continue;
        }
        if (FEnded[i])
            throw InputError(at + "column " + QuoteText(FNames[i]) +
                             " has a value after its end (an empty cell above): " + QuoteText(cell));
        switch (ParseSampleLine(cell, values[i])) {
            case LineKind::Sample:
                present[i] = 1;
                break;
            case LineKind::OutOfRange:
                throw InputError(at + "column " + QuoteText(FNames[i]) +
                                 ": out of range: " + QuoteText(cell));
            default:
                throw InputError(at + "column " + QuoteText(FNames[i]) +
                                 ": not a number: " + QuoteText(cell));
        }
    }
    return true;
}

Columns ReadColumns(const std::string& path) {
    ColumnsReader reader(path);
    Columns columns{reader.Header(), reader.Names(), std::vector<std::vector<double>>(reader.Names().size())};
    std::vector<double> values;
    std::vector<char> present;
    while (reader.NextRow(values, present))
        for (std::size_t i = 0; i < values.size(); ++i)
            if (present[i]) columns.series[i].push_back(values[i]);
    return columns;
}

bool WriteColumns(Output& out, const std::string& header, const std::vector<std::vector<double>>& columns) {
    std::string line = header + "\n";
    std::size_t rows = 0;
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
