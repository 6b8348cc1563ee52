#pragma once
/// `zembrol lowpass FILE... --out-dir DIR [--jobs N]`: the filter on many series, one output file
/// each, run in parallel as BatchRun.hpp describes. Every setting option applies to every input.
/// A text input gives NAME.txt (NAME.json with --json); a .npy input gives NAME.npy, float64 of
/// the input's shape, each row of a 2-D array being a series of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tools/zembrol/commands/LowpassCommand.hpp"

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
    /// Gives `filter` the stored component's properties and the options, and has it stop itself at
    /// its next report after a signal.
    void Prepare(spectral::TLowPassFilter& filter) const;
    const LowpassOptions& Options() const { return FOptions; }

private:
    const LowpassOptions& FOptions;
    const StoredComponent& FStored;
};

/// Where the rows of a batch come from and where their outputs go, a block of whole rows at a time:
/// `read(first, to)` fills `to` with rows first, first + 1, ... and `write(first, from)` takes their
/// outputs. Both are called from every worker at once, each block by one worker; they throw to
/// stop the batch (an NpyError).
struct RowBlocks {
    std::function<void(std::size_t first, std::span<double> to)> read;
    std::function<void(std::size_t first, std::span<const double> from)> write;
};

/// The rows of a 2-D array (run at `resolution`), `count` series of `length` samples each, read
/// and written through `io`, on `jobs` threads that each run whole series on their own (a
/// TSingleThreadScope), the filter and the two blocks of each thread kept from one block of rows
/// to the next: a batch of short series costs no memory of its own size. Series longer than
/// kRowsInParallelBins run one after another instead, each spread over the pool: that many filters
/// side by side would hold gigabytes. Each row's output is that of `zembrol lowpass` on the row
/// alone. `progress` counts the series done on standard error. False when a signal stopped it
/// (some blocks are then not written); a failed run's or block's exception (std::bad_alloc,
/// NpyError) stops the others and reaches the caller once they stopped.
bool RunLowpassRows(const LowpassRunner& runner, int resolution, const RowBlocks& io, std::size_t count,
                    std::size_t length, int jobs, bool progress);
/// The same on rows held in memory, the outputs into the same places of `out` (which may be `rows`).
bool RunLowpassRows(const LowpassRunner& runner, int resolution, std::span<const double> rows,
                    std::span<double> out, std::size_t count, std::size_t length, int jobs, bool progress);

/// Spectrum bins of a series up to which the rows of an array run side by side.
inline constexpr std::int64_t kRowsInParallelBins = std::int64_t{1} << 18;

/// --columns: the filter on each column of the CSV `input` (ColumnsInput.hpp), written to `out` as
/// CSV with the same header. False when a signal stopped it; throws InputError.
bool RunLowpassColumns(const LowpassRunner& runner, int resolution, const std::string& input, Output& out);

/// A .npy input of a batch (BinaryIo.hpp) into `out` as a .npy array of its shape, float64: one
/// series, or each row of a (B, L) array as a series of its own, the rows on `jobs` threads. False
/// when a signal stopped it; throws InputError for a file that cannot be read or run.
bool RunLowpassNpy(const LowpassRunner& runner, int resolution, const std::string& input, Output& out,
                   int jobs);

/// `zembrol lowpass --columns [FILE]`: the columns of one input to standard output.
int RunLowpassColumnsCommand(const LowpassOptions& options);

}  // namespace zembrol::cli
