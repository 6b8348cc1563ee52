/*
 * Runs one Kalman filter per CSV column and turns each input row into one output row of estimates.
 * Options that do not fit this output are refused first. Then the reader supplies the column
 * names, a filter with the same settings is set up for each, and the header goes out. The filters,
 * the names and the cells of a row share one column index. A signal is looked at between rows, so
 * it never cuts a row short.
 */
#include "KalmanColumns.hpp"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "ColumnsInput.hpp"
#include "Interrupt.hpp"
#include "NumberFormat.hpp"
#include "Output.hpp"
#include "SeriesInput.hpp"

namespace zembrol::cli {

using namespace zembrol::kalman;

int RunKalmanColumns(const KalmanOptions& o) {
    const char* who = "zembrol kalman";
    if (o.predict > 0 || o.plot.Requested() || o.time || !o.io.output.empty() || o.io.format != "text") {
        std::fprintf(
            stderr,
            "%s: --columns writes CSV; --predict, --plot, --time, -o and --format do not go with it\n", who);
        return kExitUsage;
    }
    platform::TComponent owner(nullptr);
    std::vector<TKalmanFiltering*> filters;
    Output& out = StandardOutput();
    try {
        const StoredComponent stored(o.stored, TKalmanFiltering::Info());
        ColumnsReader reader(o.input);
        for (std::size_t c = 0; c < reader.Names().size(); ++c) {
            auto* filter = new TKalmanFiltering(&owner);
            stored.ApplyTo(*filter);
            ApplyKalmanOptions(o, *filter);
            filters.push_back(filter);
        }
        // All filters have the same settings, so the first one's order counts for all: order 2
        // gives width 3, post0 to post2 and prio0 to prio2.
        const auto width = static_cast<std::size_t>(filters.front()->FilterExponent()) + 1;
        std::string line;
        for (std::size_t c = 0; c < filters.size(); ++c) {
            for (const char* kind : {".post", ".prio"})
                for (std::size_t j = 0; j < width; ++j) {
                    // The line is empty only before the very first name, as each name ends in at
                    // least a kind and a digit.
                    if (!line.empty()) line += ',';
                    line += reader.Names()[c] + kind + std::to_string(j);
                }
        }
        line += '\n';
        out.Write(line);
        // A consumer at the other end of a pipe sees each row before we wait for the next one.
        reader.SetBeforeWait([&out] { out.Flush(); });
        // One pair of estimate buffers serves all columns, so a column's numbers must be appended
        // before the next filter overwrites them. For an ended column they still hold older
        // values, which the second look at present keeps out of the row.
        std::vector<double> values, post(width), prio(width);
        std::vector<char> present;
        while (!InterruptScope::Requested() && reader.NextRow(values, present)) {
            line.clear();
            for (std::size_t c = 0; c < filters.size(); ++c) {
                if (present[c]) filters[c]->AddInputData(std::span<const double>(&values[c], 1), post, prio);
                for (const std::vector<double>* estimates : {&post, &prio})
                    for (std::size_t j = 0; j < width; ++j) {
                        // The comma depends on the position, not on an empty line as in the
                        // header: an ended first column must keep its cells. At order 1 such a row
                        // begins with four commas before the second column's first number.
                        if (c > 0 || estimates == &prio || j > 0) line += ',';
                        if (present[c]) AppendNumber(line, (*estimates)[j]);
                    }
            }
            line += '\n';
            out.Write(line);
        }
    } catch (const platform::EFormError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    } catch (const InputError& e) {
        // The rows written so far stay a valid CSV: flush them before saying what went wrong.
        out.Flush();
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    }
    out.Flush();
    // The loop ends in the same way for the end of the input and for a signal; only the flag tells
    // them apart.
    if (InterruptScope::Requested()) {
        std::fprintf(stderr, "%s: interrupted; the lines written so far are complete\n", who);
        return InterruptScope::ExitStatus();
    }
    return kExitOk;
}

}  // namespace zembrol::cli
