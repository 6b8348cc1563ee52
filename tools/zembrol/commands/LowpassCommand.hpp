#pragma once
/// `zembrol lowpass [FILE...]`: cleans a series with TLowPassFilter. Each setting option is one
/// property of the filter; only the options given are applied, over the stored component of
/// --form or the construction values, and the help takes its defaults from a new filter.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"
#include "tools/zembrol/commands/Command.hpp"
#include "tools/zembrol/commands/LowpassRealData.hpp"
#include "tools/zembrol/commands/PlotOption.hpp"
#include "tools/zembrol/commands/StoredComponent.hpp"
#include "tools/zembrol/io/BinaryIo.hpp"

namespace zembrol::cli {

struct LowpassOptions {
    std::vector<std::string> inputs;  // none: standard input; several: a batch (BatchRun.hpp)
    // The properties, each set only when its option is given.
    std::optional<spectral::TMode> mode;
    std::optional<double> bandWidth;
    std::optional<int> frequencyResolution;
    std::optional<bool> overshoot;
    std::optional<spectral::TEnumDegree> suppressionDegree;
    std::optional<spectral::TEnumDegree> noiseDegree;
    // How the run is done and shown.
    bool json = false;
    bool progress = false;
    bool time = false;
    int repeat = 1;
    bool columns = false;           // --columns: CSV, one series per column (ColumnsInput.hpp)
    std::string outDir;             // --out-dir DIR: one output file per input
    std::optional<int> jobs;        // --jobs N: inputs at a time in a batch, else threads of the one run
    StoredComponentOptions stored;  // --form FILE --component NAME
    PlotOptions plot;               // --plot FILE --plot-size WxH
    BinaryIoOptions io;             // .npy and raw float64 input and output
    RealDataOptions real;           // --rate --cutoff --nan --detrend --peaks --quiet
};

CLI::App* SetupLowpass(CLI::App& parent, LowpassOptions& options);
int RunLowpass(const LowpassOptions& options);

/// Sets the properties whose options were given.
void ApplyLowpassOptions(const LowpassOptions& options, spectral::TLowPassFilter& filter);
/// The FrequencyResolution a run of these options and this stored component uses (a series is
/// checked against it as it is read).
int LowpassResolution(const LowpassOptions& options, const StoredComponent& stored);
/// "" when a series of `length` samples fits the filter at `resolution`; else why it does not:
/// "N samples at --resolution R need more than 2^30 spectrum bins".
std::string SpectrumTooLarge(std::int64_t length, int resolution);

class Output;
/// Reads the series of `path` for a run at `resolution`; throws InputError for a bad line, or for a
/// series whose spectrum would pass the filter's limit (at the first sample too many).
std::vector<double> ReadLowpassSeries(const std::string& path, int resolution);
/// Writes the run's output as the command prints it (one number per line, or --json's object);
/// false when a signal stopped it after a whole line.
bool WriteLowpassResult(const spectral::TLowPassFilter& filter, bool json, Output& out);

}  // namespace zembrol::cli
