#pragma once
/// `zembrol kalman --columns [FILE]`: one Kalman filter per column of a CSV input (ColumnsInput.hpp),
/// all with the same settings. The output is CSV with, for each input column NAME, the columns
/// NAME.post0 .. NAME.postN and NAME.prio0 .. NAME.prioN; each input row gives one output row at once,
/// with empty cells for a column that has ended. Memory stays constant in the recursive mode (the
/// window mode holds its window per column).
#include "KalmanCommand.hpp"

namespace zembrol::cli {

int RunKalmanColumns(const KalmanOptions& options);

}  // namespace zembrol::cli
