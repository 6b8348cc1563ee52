#include "tools/zembrol/commands/LowpassBatch.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/Batch.hpp"
#include "platform/InputRange.hpp"
#include "series/SeriesInput.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/commands/BatchRun.hpp"
#include "tools/zembrol/commands/OptionValues.hpp"
#include "tools/zembrol/io/BinaryIo.hpp"
#include "tools/zembrol/io/ColumnsInput.hpp"

namespace zembrol::cli {

using namespace zembrol::spectral;

void AddLowpassBatchOptions(CLI::App& app, LowpassOptions& o) {
    app.add_flag(
        "--columns", o.columns,
        "Input is CSV with a header, one series per column (an empty cell is a missing value); writes CSV");
    app.add_option(
           "--out-dir", o.outDir,
           "Write one output per input into DIR: NAME.txt, NAME.json with --json, NAME.npy for a .npy input")
        ->type_name("DIR");
    AddWholeNumberOption(
        app, "--jobs", o.jobs, 1, 256,
        "Inputs (or rows of a 2-D .npy array) run at a time; with one series, threads of its run",
        "every core");
}

void LowpassRunner::Prepare(TLowPassFilter& filter) const {
    FStored.ApplyTo(filter);
    ApplyLowpassOptions(FOptions, filter);
    // The process's message hook is one for all threads: each run stops itself at its reports.
    TLowPassFilter* const self = &filter;
    filter.SetOnStepExecute([self](platform::TObject*, double) {
        if (InterruptScope::Requested()) self->BreakExecute();
    });
}

TLowPassFilter* LowpassRunner::Run(platform::TComponent& owner, std::span<const double> series) const {
    auto* filter = new TLowPassFilter(&owner);
    Prepare(*filter);
    filter->AddInputData(series);
    filter->Execute();
    return InterruptScope::Requested() ? nullptr : filter;
}

namespace {

// Bytes of the rows of one block, at most: blocks this small keep the threads' last blocks short
// and the two blocks of every thread in its cache, and are still few system calls for a file.
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

}  // namespace

bool RunLowpassRows(const LowpassRunner& runner, int resolution, const RowBlocks& io, std::size_t count,
                    std::size_t length, int jobs, bool progress) {
    // No values, nothing to run: an array of (10^12, 0) must cost no more than one of (0, 5).
    if (count == 0 || length == 0) return !InterruptScope::Requested();
    const bool sideBySide = TLowPassFilter::SpectrumCountFor(static_cast<std::int64_t>(length), resolution) <=
                            kRowsInParallelBins;
    const std::size_t wanted =
        sideBySide ? std::min(count, static_cast<std::size_t>(std::max(jobs, 1))) : std::size_t{1};
    // Eight blocks a thread at least, so that the threads end close together.
    const std::size_t rowBytes = std::max<std::size_t>(length, 1) * sizeof(double);
    const std::size_t blockRows =
        std::max<std::size_t>(1, std::min(kBlockBytes / rowBytes, count / (8 * wanted)));
    const std::size_t blocks = (count + blockRows - 1) / blockRows;

    platform::TBatch batch(blocks, static_cast<int>(wanted));
    batch.SetStopCheck(&InterruptScope::Requested);
    std::size_t drawn = 0;
    if (progress)
        batch.SetProgress(count, [&](std::size_t done, std::size_t total) {
            // A hundred lines at most, and the last.
            if (done == total || (done - drawn) * 100 >= total) {
                drawn = done;
                std::fprintf(stderr, "\rzembrol lowpass: %zu/%zu series", done, total);
                std::fflush(stderr);
            }
        });
    const auto endLine = [&] {
        if (progress && drawn > 0) std::fputc('\n', stderr);
    };
    try {
        batch.Run([&] {
            // Kept from row to row: its arrays and twiddles serve the next series of the same length.
            TLowPassFilter filter(nullptr);
            runner.Prepare(filter);
            std::vector<double> in, out;
            for (std::size_t block = batch.Next(); block < blocks; block = batch.Next()) {
                const std::size_t first = block * blockRows, rows = std::min(blockRows, count - first);
                in.resize(rows * length);
                out.resize(rows * length);
                io.read(first, in);
                if (const std::size_t at = platform::FirstTooLargeSample(in); at < in.size())
                    throw InputError("series " + std::to_string(first + at / length + 1) + ": " +
                                     platform::TooLargeSampleText(at % length, in[at]));
                for (std::size_t r = 0; r < rows; ++r) {
                    filter.ClearArray();
                    filter.AddInputData(std::span<const double>(in).subspan(r * length, length));
                    filter.Execute();
                    if (InterruptScope::Requested()) return;
                    const std::span<const double> output = filter.OutputData();
                    std::copy(output.begin(), output.end(),
                              out.begin() + static_cast<std::ptrdiff_t>(r * length));
                }
                io.write(first, out);
                batch.Finished(block, rows);
            }
        });
    } catch (...) {
        endLine();
        throw;
    }
    endLine();
    return !InterruptScope::Requested();
}

bool RunLowpassRows(const LowpassRunner& runner, int resolution, std::span<const double> rows,
                    std::span<double> out, std::size_t count, std::size_t length, int jobs, bool progress) {
    const RowBlocks io{[&](std::size_t first, std::span<double> to) {
                           const auto from = rows.subspan(first * length, to.size());
                           std::copy(from.begin(), from.end(), to.begin());
                       },
                       [&](std::size_t first, std::span<const double> from) {
                           std::copy(from.begin(), from.end(),
                                     out.begin() + static_cast<std::ptrdiff_t>(first * length));
                       }};
    return RunLowpassRows(runner, resolution, io, count, length, jobs, progress);
}

bool RunLowpassColumns(const LowpassRunner& runner, int resolution, const std::string& input, Output& out) {
    Columns columns = ReadColumns(input);
    if (InterruptScope::Requested()) return false;
    for (std::size_t c = 0; c < columns.series.size(); ++c) {
        std::vector<double>& series = columns.series[c];
        if (const std::string problem =
                SpectrumTooLarge(static_cast<std::int64_t>(series.size()), resolution);
            !problem.empty())
            throw InputError(input + ": column " + QuoteText(columns.names[c]) + ": " + problem);
        if (series.empty()) continue;
        if (const std::size_t at = platform::FirstTooLargeSample(series); at < series.size())
            throw InputError(input + ": column " + QuoteText(columns.names[c]) + ": " +
                             platform::TooLargeSampleText(at, series[at]));
        const std::string column = input + ": column " + QuoteText(columns.names[c]);
        CleanedSeries cleaned(series, runner.Options().real, column);
        platform::TComponent owner(nullptr);
        const TLowPassFilter* filter = runner.Run(owner, series);
        if (filter == nullptr) return false;
        cleaned.Finish(*filter, "zembrol lowpass: " + column);
        const std::span<const double> output = cleaned.Output(*filter);
        series.assign(output.begin(), output.end());
    }
    return WriteColumns(out, columns.header, columns.series, columns.rows);
}

bool RunLowpassNpy(const LowpassRunner& runner, int resolution, const std::string& input, Output& out,
                   int jobs) {
    NpyArray array;
    try {
        array = ReadBinaryInput(input, BinaryIoOptions{});
    } catch (const NpyError& e) {
        throw InputError(e.what());
    }
    const std::size_t length = array.shape.back();
    const std::size_t count = array.shape.size() == 2 ? array.shape[0] : 1;
    if (const std::string problem = SpectrumTooLarge(static_cast<std::int64_t>(length), resolution);
        !problem.empty())
        throw InputError(input + ": series of " + problem);
    if (InterruptScope::Requested()) return false;
    std::vector<double>& values = array.values;
    if (const std::size_t at = platform::FirstTooLargeSample(values); at < values.size())
        throw InputError(input + ": " +
                         (count > 1 ? "series " + std::to_string(at / length + 1) + ": " : "") +
                         platform::TooLargeSampleText(at % std::max<std::size_t>(length, 1), values[at]));
    if (count == 1) {
        platform::TComponent owner(nullptr);
        const TLowPassFilter* filter = runner.Run(owner, values);
        if (filter == nullptr) return false;
        std::copy(filter->OutputData().begin(), filter->OutputData().end(), values.begin());
    } else if (!RunLowpassRows(runner, resolution, values, values, count, length, jobs, false)) {
        return false;
    }
    WriteNpyTo(out, array.shape, values);
    return true;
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
    const std::unique_ptr<StoredComponent> stored =
        LoadStoredComponent(o.stored, TLowPassFilter::Info(), who);
    if (!stored) return kExitUsage;
    if (o.jobs) platform::SetThreadCount(*o.jobs);
    const LowpassRunner runner(o, *stored);
    Output& out = StandardOutput();
    bool complete = false;
    try {
        complete = RunLowpassColumns(runner, LowpassResolution(o, *stored),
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

bool IsLowpassBatch(const LowpassOptions& o) {
    return IsBatch(o.inputs, o.outDir);
}

int RunLowpassBatch(const LowpassOptions& o) {
    const char* who = "zembrol lowpass";
    if (const std::string problem = BatchInputsProblem(o.inputs, o.outDir); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return kExitUsage;
    }
    if (o.plot.Requested() || o.time || o.repeat > 1 || !o.io.output.empty() || o.io.format != "text") {
        std::fprintf(
            stderr,
            "%s: --plot, --time, --repeat, -o and --format take one input, not a batch with --out-dir\n",
            who);
        return kExitUsage;
    }
    // --format is text here (refused above otherwise), so the binary inputs are the .npy files.
    if (o.json || o.columns)
        for (const std::string& input : o.inputs)
            if (IsNpyName(input)) {
                std::fprintf(stderr, "%s: %s: %s takes text inputs; a .npy input gives NAME.npy\n", who,
                             input.c_str(), o.json ? "--json" : "--columns");
                return kExitUsage;
            }
    const std::unique_ptr<StoredComponent> stored =
        LoadStoredComponent(o.stored, TLowPassFilter::Info(), who);
    if (!stored) return kExitUsage;
    const int resolution = LowpassResolution(o, *stored);

    if (o.columns && o.json) {
        std::fprintf(stderr, "%s: --columns writes CSV, not --json\n", who);
        return kExitUsage;
    }
    BatchJob job{who,    o.inputs, o.outDir,  o.columns ? ".csv" : o.json ? ".json" : ".txt",
                 ".npy", 1,        o.progress};
    // One input has the cores to itself: --jobs is then the thread count of its run.
    if (o.inputs.size() == 1) {
        if (o.jobs) platform::SetThreadCount(*o.jobs);
    } else {
        job.jobs = o.jobs ? *o.jobs : platform::DefaultBatchWorkers();
    }

    // The rows of a 2-D array share the cores only when its file is the batch's only input.
    const int rowJobs = o.inputs.size() == 1 ? platform::DefaultBatchWorkers() : 1;
    const LowpassRunner runner(o, *stored);
    const BatchStep step = [&](const std::string& input, Output& out) {
        if (o.columns) return RunLowpassColumns(runner, resolution, input, out);
        if (IsNpyName(input)) return RunLowpassNpy(runner, resolution, input, out, rowJobs);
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
