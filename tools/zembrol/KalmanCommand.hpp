#pragma once
/// `zembrol kalman [FILE]`: follows a series sample by sample with TKalmanFiltering and writes one
/// CSV line per sample as it arrives, so it works on an endless pipe in constant memory.
#include <string>

#include "Command.hpp"
#include "StoredComponent.hpp"
#include "kalman/KalmanFiltering.hpp"

namespace zembrol::cli {

struct KalmanOptions {
    std::string input = "-";
    int order = 2;  // FilterExponent
    kalman::TMode mode = kalman::mdRecursive;
    int teach = 0;    // SizeTeachingSequence
    int predict = 0;  // GoAlongPolynomial steps after the input ends
    bool time = false;
    StoredComponentOptions stored;  // --form FILE --component NAME
};

CLI::App* SetupKalman(CLI::App& parent, KalmanOptions& options);
int RunKalman(const KalmanOptions& options);

void ApplyKalmanOptions(const KalmanOptions& options, kalman::TKalmanFiltering& filter);

}  // namespace zembrol::cli
