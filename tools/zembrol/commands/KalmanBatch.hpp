#pragma once
/// `zembrol kalman FILE... --out-dir DIR [--jobs N]`: each input followed by a filter of its own,
/// one output file each, run in parallel as BatchRun.hpp describes. A text input gives NAME.csv,
/// the bytes `zembrol kalman NAME` prints (--predict lines included; with --columns its columns'
/// CSV); a .npy input gives NAME.npy, the array `zembrol kalman NAME.npy -o out.npy` writes. Every
/// setting option applies to every input.
#include "tools/zembrol/commands/KalmanCommand.hpp"

namespace zembrol::cli {

/// Adds --out-dir and --jobs.
void AddKalmanBatchOptions(CLI::App& app, KalmanOptions& options);

/// Whether the command line asks for a batch: --out-dir, or more than one input.
bool IsKalmanBatch(const KalmanOptions& options);

/// Runs the batch and returns the exit status.
int RunKalmanBatch(const KalmanOptions& options);

}  // namespace zembrol::cli
