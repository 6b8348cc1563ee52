#pragma once
/// `zembrol kalman [FILE]`: follows a series sample by sample with TKalmanFiltering and writes one
/// CSV line per sample as it arrives, so it works on an endless pipe in memory bounded by the
/// window. Only the setting options given are applied, over the stored component or a new one.
#include <optional>
#include <string>

#include "BinaryIo.hpp"
#include "Command.hpp"
#include "PlotOption.hpp"
#include "StoredComponent.hpp"
#include "kalman/KalmanFiltering.hpp"

namespace zembrol::cli {

struct KalmanOptions {
    std::string input = "-";
    // The properties, each set only when its option is given.
    std::optional<int> order;  // FilterExponent
    std::optional<kalman::TMode> mode;
    std::optional<int> teach;  // SizeTeachingSequence
    // What the run does beyond the samples.
    int predict = 0;  // GoAlongPolynomial steps after the input ends
    bool time = false;
    bool columns = false;           // --columns: CSV, one series per column (KalmanColumns.hpp)
    StoredComponentOptions stored;  // --form FILE --component NAME
    PlotOptions plot;               // --plot FILE --plot-size WxH
    BinaryIoOptions io;             // .npy and raw float64 input and output
};

CLI::App* SetupKalman(CLI::App& parent, KalmanOptions& options);
int RunKalman(const KalmanOptions& options);

/// Sets the properties whose options were given.
void ApplyKalmanOptions(const KalmanOptions& options, kalman::TKalmanFiltering& filter);

}  // namespace zembrol::cli
