#include "tools/zembrol/commands/KalmanColumns.hpp"

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/InputRange.hpp"
#include "series/SeriesInput.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/io/ColumnsInput.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

using namespace zembrol::kalman;

bool KalmanColumnsInto(const std::string& input, const std::function<void(TKalmanFiltering&)>& setUp,
                       Output& out, const KalmanColumnsTracking& tracking) {
    platform::TComponent owner(nullptr);
    std::vector<TKalmanFiltering*> filters;
    ColumnsReader reader(input);
    if (InterruptScope::Requested()) return false;  // stopped before the header came
    for (std::size_t c = 0; c < reader.Names().size(); ++c) {
        auto* filter = new TKalmanFiltering(&owner);
        setUp(*filter);
        filters.push_back(filter);
    }
    const auto width = static_cast<std::size_t>(filters.front()->FilterExponent()) + 1;
    std::string line;
    for (std::size_t c = 0; c < filters.size(); ++c) {
        for (const char* kind : {".post", ".prio"})
            for (std::size_t j = 0; j < width; ++j) {
                if (!line.empty()) line += ',';
                line += CsvField(reader.Names()[c] + kind + std::to_string(j));
            }
        if (tracking.missing) line += ',' + CsvField(reader.Names()[c] + ".missing");
    }
    line += '\n';
    out.Write(line);
    // A consumer at the other end of a pipe sees each row before we wait for the next one.
    reader.SetBeforeWait([&out] { out.Flush(); });
    std::vector<double> values, post(width), prio(width);
    std::vector<char> present, carries(filters.size(), 0);  // carries: a NaN or an infinity went in
    const TMissingPolicy policy = tracking.missing.value_or(mpPropagate);
    long long row = 0;
    try {
        while (!InterruptScope::Requested() && reader.NextRow(values, present)) {
            line.clear();
            ++row;
            for (std::size_t c = 0; c < filters.size(); ++c) {
                // With a policy, an empty cell is a missing sample of its column.
                const bool taken = present[c] || tracking.missing;
                const double sample = present[c] ? values[c] : std::nan("");
                const bool missing = std::isnan(sample);
                if (missing && policy == mpRaise)
                    throw InputError("row " + std::to_string(row) + ", column " + reader.Names()[c] +
                                     ": a missing sample, and --missing raise refuses it");
                if (taken) {
                    AddInputDataTracked(*filters[c], std::span<const double>(&sample, 1), policy,
                                        {post, prio, {}, nullptr});
                    // Only a NaN or an infinity that went in explains estimates beyond a double.
                    if (!carries[c] && std::isfinite(sample) &&
                        platform::FirstOverflowedRow({&sample, 1}, post.data(), prio.data(), width) == 0)
                        throw InputError(reader.Name() + ":" + std::to_string(reader.LineNumber()) +
                                         ": column " + QuoteText(reader.Names()[c]) + ": " +
                                         platform::OverflowedText(sample));
                    carries[c] =
                        carries[c] || (!std::isfinite(sample) && !(missing && policy != mpPropagate));
                    ScaleDerivatives(post, width, tracking.dt);
                    ScaleDerivatives(prio, width, tracking.dt);
                }
                for (const std::vector<double>* estimates : {&post, &prio})
                    for (std::size_t j = 0; j < width; ++j) {
                        if (c > 0 || estimates == &prio || j > 0) line += ',';
                        if (taken) AppendNumber(line, (*estimates)[j]);
                    }
                if (tracking.missing) line += missing ? ",1" : ",0";
            }
            line += '\n';
            out.Write(line);
        }
    } catch (const InputError&) {
        // The rows written so far stay a valid CSV: flush them before saying what went wrong.
        out.Flush();
        throw;
    }
    out.Flush();
    return !InterruptScope::Requested();
}

int RunKalmanColumns(const KalmanOptions& o, const std::string& input) {
    const char* who = "zembrol kalman";
    if (o.predict > 0 || o.plot.Requested() || o.time || !o.io.output.empty() || o.io.format != "text") {
        std::fprintf(
            stderr,
            "%s: --columns writes CSV; --predict, --plot, --time, -o and --format do not go with it\n", who);
        return kExitUsage;
    }
    const std::unique_ptr<StoredComponent> stored =
        LoadStoredComponent(o.stored, TKalmanFiltering::Info(), who);
    if (!stored) return kExitUsage;
    bool complete = false;
    try {
        complete = KalmanColumnsInto(input,
                                     [&](TKalmanFiltering& filter) {
                                         stored->ApplyTo(filter);
                                         ApplyKalmanOptions(o, filter);
                                     },
                                     StandardOutput(), {o.missing, o.dt.value_or(1.0)});
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    }
    if (!complete) {
        std::fprintf(stderr, "%s: interrupted; the lines written so far are complete\n", who);
        return InterruptScope::ExitStatus();
    }
    return kExitOk;
}

}  // namespace zembrol::cli
