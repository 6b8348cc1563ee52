#pragma once
/// `zembrol lowpass FILE... --out-dir DIR [--jobs N]`: the filter on many series, one output file
/// each, run in parallel as BatchRun.hpp describes. Every setting option applies to every input.
#include <mutex>
#include <span>

#include "LowpassCommand.hpp"

namespace zembrol::cli {

/// Adds --out-dir and --jobs.
void AddLowpassBatchOptions(CLI::App& app, LowpassOptions& options);

/// Whether the command line asks for a batch: --out-dir, or more than one input.
bool IsLowpassBatch(const LowpassOptions& options);

/// Runs the batch and returns the exit status.
int RunLowpassBatch(const LowpassOptions& options);

/// The filter as the options set it, run from any thread: each run stops itself at its next report
/// after a signal (the process's message hook is one for all threads).
class LowpassRunner {
public:
    LowpassRunner(const LowpassOptions& options, const StoredComponent& stored)
        : FOptions(options), FStored(stored) {}
    /// A filter of `owner` that has run on `series`, or nullptr when a signal stopped it.
    spectral::TLowPassFilter* Run(platform::TComponent& owner, std::span<const double> series) const;

private:
    const LowpassOptions& FOptions;
    const StoredComponent& FStored;
    mutable std::mutex FMutex;  // the stored component is read by one run at a time
};

/// --columns: the filter on each column of the CSV `input` (ColumnsInput.hpp), written to `out` as
/// CSV with the same header. False when a signal stopped it; throws InputError.
bool RunLowpassColumns(const LowpassRunner& runner, int resolution, const std::string& input, Output& out);

/// `zembrol lowpass --columns [FILE]`: the columns of one input to standard output.
int RunLowpassColumnsCommand(const LowpassOptions& options);

}  // namespace zembrol::cli
