#pragma once
/// Many inputs in one command: `zembrol lowpass FILE... --out-dir DIR`. Each input gives one output
/// file DIR/NAME.EXT, NAME being the input's file name without its extension, EXT the job's
/// extension (a .npy input's output may keep .npy: see BatchJob). The rules:
///
///   - An output replaces DIR/NAME.EXT as platform/SafeFile.hpp does: written as a new file and put
///     in place only once it is complete and closed, so DIR never holds a half-written output: not
///     after a bad input, a full disk, nor Ctrl-C; a killed run leaves nothing behind either.
///   - Inputs run in parallel on `jobs` worker threads, each holding a TSingleThreadScope: N series
///     at a time use N threads, not N times the pool of one run.
///   - A bad input is reported by name (and line) at once and the others still run; at the end the
///     command exits with kExitUsage naming every input that failed.
///   - Ctrl-C or SIGTERM stops every worker at its next stopping point; the outputs finished until
///     then stay, none is partial, and the status is that of the signal.
///   - Before anything runs, the batch is refused when two inputs would write the same output, when
///     an output would replace one of the inputs, or when an input is standard input.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

struct BatchJob {
    std::string who;                  // "zembrol lowpass", for the messages
    std::vector<std::string> inputs;  // file names
    std::string outDir;               // made when missing
    std::string extension;            // of the outputs, with its dot: ".txt"
    std::string npyExtension;         // of the outputs of .npy inputs; empty: `extension` for all
    int jobs = 1;                     // worker threads, at most one per input
    bool progress = false;            // count the series done on standard error
};

/// Runs one input into `out`: false when it stopped for a signal (the output is then dropped).
/// Throws InputError (or NoMemoryError, std::bad_alloc) for an input that fails.
using BatchStep = std::function<bool(const std::string& input, Output& out)>;

/// Whether a command line with these inputs and --out-dir asks for a batch: --out-dir, or more
/// than one input.
bool IsBatch(const std::vector<std::string>& inputs, const std::string& outDir);
/// What is wrong with a batch's inputs and --out-dir together, or "": several inputs without a
/// DIR, or a DIR without inputs.
std::string BatchInputsProblem(const std::vector<std::string>& inputs, const std::string& outDir);

/// Runs the batch and returns the exit status (kExitOk, kExitUsage, or the signal's status).
int RunBatch(const BatchJob& job, const BatchStep& step);

/// Writes a .npy array of float64 with `shape` into `out`, in pieces: its image is never held
/// beside the values.
void WriteNpyTo(Output& out, const std::vector<std::size_t>& shape, const std::vector<double>& values);

/// DIR/NAME.EXT of `input` (see above).
std::string BatchOutputPath(const BatchJob& job, const std::string& input);

}  // namespace zembrol::cli
