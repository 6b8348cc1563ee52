#pragma once
/// `zembrol kalman --columns [FILE]`: one Kalman filter per column of a CSV input (ColumnsInput.hpp),
/// all with the same settings. The output is CSV with, for each input column NAME, the columns
/// NAME.post0 .. NAME.postN and NAME.prio0 .. NAME.prioN; each input row gives one output row at once,
/// with empty cells where a column has no value (its filter then takes no step). Memory stays
/// constant in the recursive mode (the
/// window mode holds its window per column).
#include <functional>
#include <optional>
#include <string>

#include "tools/zembrol/commands/KalmanCommand.hpp"

namespace zembrol::cli {

/// The tracking options of the columns: with `missing` given, an empty cell (or nan) is a missing
/// sample under that policy and each column NAME gains NAME.missing (1 for a missing sample);
/// derivatives are divided by dt^j.
struct KalmanColumnsTracking {
    std::optional<kalman::TMissingPolicy> missing;
    double dt = 1.0;
};

/// The columns of `input` into `out`. Throws InputError for a bad table, once the rows before the
/// bad line are written; false when a signal stopped it between two rows.
/// `setUp` gives each column's new filter its settings.
bool KalmanColumnsInto(const std::string& input, const std::function<void(kalman::TKalmanFiltering&)>& setUp,
                       Output& out, const KalmanColumnsTracking& tracking = {});

/// `zembrol kalman --columns [FILE]` on `input`, to standard output; the exit status.
int RunKalmanColumns(const KalmanOptions& options, const std::string& input);

}  // namespace zembrol::cli
