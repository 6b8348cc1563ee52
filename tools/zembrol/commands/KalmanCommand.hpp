#pragma once
/// `zembrol kalman [FILE]`: follows a series sample by sample with TKalmanFiltering and writes one
/// CSV line per sample as it arrives, so it works on an endless pipe in memory bounded by the
/// window. Only the setting options given are applied, over the stored component or a new one.
/// Several files with --out-dir are a batch (KalmanBatch.hpp).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/KalmanTracking.hpp"
#include "tools/zembrol/commands/Command.hpp"
#include "tools/zembrol/commands/PlotOption.hpp"
#include "tools/zembrol/commands/StoredComponent.hpp"
#include "tools/zembrol/io/BinaryIo.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::plot {
struct KalmanTrack;
}

namespace zembrol::cli {

struct KalmanOptions {
    std::vector<std::string> inputs;  // none: standard input; several need outDir (KalmanBatch.hpp)
    // The properties, each set only when its option is given.
    std::optional<int> order;  // FilterExponent
    std::optional<kalman::TMode> mode;
    std::optional<int> teach;  // SizeTeachingSequence
    // What the run does beyond the samples.
    int predict = 0;                                // GoAlongPolynomial steps after the input ends
    std::optional<kalman::TMissingPolicy> missing;  // --missing: what a NaN sample is
    std::optional<double> dt;                       // --dt: time units per sample
    std::optional<double> level;                    // --level: intervals around the predictions
    bool time = false;
    bool columns = false;           // --columns: CSV, one series per column (KalmanColumns.hpp)
    StoredComponentOptions stored;  // --form FILE --component NAME
    PlotOptions plot;               // --plot FILE --plot-size WxH
    BinaryIoOptions io;             // .npy and raw float64 input and output
    std::string outDir;             // --out-dir DIR: one output per input
    std::optional<int> jobs;        // --jobs N: inputs at a time
    bool progress = false;          // --progress: count the inputs done
};

CLI::App* SetupKalman(CLI::App& parent, KalmanOptions& options);

/// The longest --predict that --level gives intervals for.
inline constexpr int kMaxIntervalSteps = static_cast<int>(kalman::TForecastErrors::kMaxHorizon);
/// What is wrong with the tracking options together (--level without --predict...), or "".
std::string KalmanTrackingProblem(const KalmanOptions& options);
int RunKalman(const KalmanOptions& options);

/// Sets the properties whose options were given.
void ApplyKalmanOptions(const KalmanOptions& options, kalman::TKalmanFiltering& filter);

/// What a run of one input leaves besides its text.
struct KalmanTotals {
    long long samples = 0;
    std::chrono::steady_clock::duration inside{};  // in AddInputData, with --time only
    std::vector<double> results;                   // binary: the rows of sample, post0..N, prio0..N
    std::vector<std::size_t> shape;                // binary: theirs as an array
    /// Binary: where the bytes go as they are made, when the input's shape tells the output's (an
    /// array), instead of into `results`: the .npy header first (with `npyHeader`), then the rows.
    std::function<void(std::string_view bytes)> stream;
    bool npyHeader = true;
    bool streamed = false;  // set by StreamKalman: the rows went to `stream`
};

/// One input (a file, "-", or a .npy array) through `filter`, set up beforehand: CSV lines
/// streamed into `out`, or with `binary` the rows collected into totals.results (NaN for the sample
/// of a prediction). Throws InputError for a bad line, once the lines before it are written, and
/// NpyError for an array that cannot be read or that text cannot hold. False when a signal
/// stopped it between two lines.
bool StreamKalman(const KalmanOptions& options, kalman::TKalmanFiltering& filter, const std::string& input,
                  bool binary, Output& out, plot::KalmanTrack* track, KalmanTotals& totals);

}  // namespace zembrol::cli
