#pragma once
/// `zembrol lowpass FILE... --out-dir DIR [--jobs N]`: the filter on many series, one output file
/// each, run in parallel as BatchRun.hpp describes. Every setting option applies to every input.
#include "LowpassCommand.hpp"

namespace zembrol::cli {

/// Adds --out-dir and --jobs.
void AddLowpassBatchOptions(CLI::App& app, LowpassOptions& options);

/// Whether the command line asks for a batch: --out-dir, or more than one input.
bool IsLowpassBatch(const LowpassOptions& options);

/// Runs the batch and returns the exit status.
int RunLowpassBatch(const LowpassOptions& options);

}  // namespace zembrol::cli
