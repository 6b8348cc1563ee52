#include "LowpassBatch.hpp"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "BatchRun.hpp"
#include "BinaryIo.hpp"
#include "ColumnsInput.hpp"
#include "Interrupt.hpp"
#include "OptionValues.hpp"
#include "SeriesInput.hpp"
#include "platform/Threads.hpp"

namespace zembrol::cli {

using namespace zembrol::spectral;

void AddLowpassBatchOptions(CLI::App& app, LowpassOptions& o) {
    app.add_flag("--columns", o.columns,
                 "Input is CSV with a header, one series per column (an empty cell ends one); writes CSV");
    app.add_option("--out-dir", o.outDir,
                   "Write one output per input into DIR: NAME.txt, or NAME.json with --json")
        ->type_name("DIR");
    AddWholeNumberOption(app, "--jobs", o.jobs, 1, 256,
                         "Inputs run at a time with --out-dir; with one input, threads of its run",
                         "every core");
}

TLowPassFilter* LowpassRunner::Run(platform::TComponent& owner, std::span<const double> series) const {
    auto* filter = new TLowPassFilter(&owner);
    {
        const std::lock_guard lock(FMutex);
        FStored.ApplyTo(*filter);
    }
    ApplyLowpassOptions(FOptions, *filter);
    filter->AddInputData(series);
    // The process's message hook is one for all threads: each run stops itself at its reports.
    filter->SetOnStepExecute([filter](platform::TObject*, double) {
        if (InterruptScope::Requested()) filter->BreakExecute();
    });
    filter->Execute();
    return InterruptScope::Requested() ? nullptr : filter;
}

// Each result replaces its input series in place, and nothing is written until all columns are
// filtered, so a signal or a column that is too long leaves no partial table from this step. An
// empty column is skipped but keeps its place under the header.
bool RunLowpassColumns(const LowpassRunner& runner, int resolution, const std::string& input, Output& out) {
    Columns columns = ReadColumns(input);
    if (InterruptScope::Requested()) return false;
    for (std::size_t c = 0; c < columns.series.size(); ++c) {
        std::vector<double>& series = columns.series[c];
        const auto length = static_cast<std::int64_t>(series.size());
        // Checked before the filter gets the series, so that the error can name the column and its
        // length.
        if (TLowPassFilter::SpectrumCountFor(length, resolution) > TLowPassFilter::MaxSpectrumCount)
            throw InputError(input + ": column " + QuoteText(columns.names[c]) + ": " +
                             std::to_string(length) + " samples at --resolution " +
                             std::to_string(resolution) + " need more than 2^30 spectrum bins");
        if (series.empty()) continue;
        platform::TComponent owner(nullptr);
        const TLowPassFilter* filter = runner.Run(owner, series);
        if (filter == nullptr) return false;
        series.assign(filter->OutputData().begin(), filter->OutputData().end());
    }
    return WriteColumns(out, columns.header, columns.series);
}

int RunLowpassColumnsCommand(const LowpassOptions& o) {
    const char* who = "zembrol lowpass";
    if (o.json || o.plot.Requested() || o.time || o.repeat > 1 || !o.io.output.empty() ||
        o.io.format != "text") {
        std::fprintf(
            stderr,
            "%s: --columns writes CSV; --json, --plot, --time, --repeat, -o and --format do not go with it\n",
            who);
        return kExitUsage;
    }
    std::optional<StoredComponent> stored;
    try {
        stored.emplace(o.stored, TLowPassFilter::Info());
    } catch (const platform::EFormError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    }
    if (o.jobs) platform::SetThreadCount(*o.jobs);
    TLowPassFilter settings(nullptr);
    stored->ApplyTo(settings);
    ApplyLowpassOptions(o, settings);
    const LowpassRunner runner(o, *stored);
    Output& out = StandardOutput();
    bool complete = false;
    try {
        complete = RunLowpassColumns(runner, settings.FrequencyResolution(),
                                     o.inputs.empty() ? "-" : o.inputs.front(), out);
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    }
    out.Flush();
    if (!complete) {
        std::fprintf(stderr, "%s: interrupted; the lines written so far are complete\n", who);
        return InterruptScope::ExitStatus();
    }
    return kExitOk;
}

// Several inputs count as a batch even without --out-dir, so that RunLowpassBatch can refuse them
// with a message. A single input with --out-dir is a batch of one.
bool IsLowpassBatch(const LowpassOptions& o) {
    return !o.outDir.empty() || o.inputs.size() > 1;
}

int RunLowpassBatch(const LowpassOptions& o) {
    const char* who = "zembrol lowpass";
    if (o.outDir.empty()) {
        std::fprintf(stderr, "%s: %zu inputs need --out-dir DIR, for one output file each\n", who,
                     o.inputs.size());
        return kExitUsage;
    }
    if (o.inputs.empty()) {
        std::fprintf(stderr, "%s: --out-dir needs the input files on the command line\n", who);
        return kExitUsage;
    }
    if (o.plot.Requested() || o.time || o.repeat > 1 || !o.io.output.empty() || o.io.format != "text") {
        std::fprintf(
            stderr,
            "%s: --plot, --time, --repeat, -o and --format take one input, not a batch with --out-dir\n",
            who);
        return kExitUsage;
    }
    for (const std::string& input : o.inputs)
        if (BinaryInput(input, o.io)) {
            std::fprintf(
                stderr,
                "%s: %s: a batch takes text inputs; a .npy array of shape (B, L) is a batch of its own\n",
                who, input.c_str());
            return kExitUsage;
        }
    std::optional<StoredComponent> stored;
    try {
        stored.emplace(o.stored, TLowPassFilter::Info());
    } catch (const platform::EFormError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    }
    const int resolution = [&] {
        TLowPassFilter settings(nullptr);
        stored->ApplyTo(settings);
        ApplyLowpassOptions(o, settings);
        return settings.FrequencyResolution();
    }();

    if (o.columns && o.json) {
        std::fprintf(stderr, "%s: --columns writes CSV, not --json\n", who);
        return kExitUsage;
    }
    BatchJob job{who, o.inputs, o.outDir, o.columns ? ".csv" : o.json ? ".json" : ".txt", 1, o.progress};
    // One input has the cores to itself: --jobs is then the thread count of its run.
    if (o.inputs.size() == 1) {
        if (o.jobs) platform::SetThreadCount(*o.jobs);
    } else {
        job.jobs = o.jobs ? *o.jobs : platform::ThreadCount();
    }

    const LowpassRunner runner(o, *stored);
    const BatchStep step = [&](const std::string& input, Output& out) {
        if (o.columns) return RunLowpassColumns(runner, resolution, input, out);
        std::vector<double> series = ReadLowpassSeries(input, resolution);
        if (InterruptScope::Requested()) return false;
        platform::TComponent owner(nullptr);
        TLowPassFilter* filter = runner.Run(owner, series);
        if (filter == nullptr) return false;
        return WriteLowpassResult(*filter, o.json, out);
    };
    return RunBatch(job, step);
}

}  // namespace zembrol::cli
