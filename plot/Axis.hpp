#pragma once
/// Axis ranges and their ticks, as a reader of a plot expects them: ticks at round numbers (1, 2 or 5
/// times a power of ten), labels that show every tick with the same number of decimals, a log axis
/// ticked at the decades. Pure arithmetic, no drawing.
#include <string>
#include <vector>

namespace zembrol::plot {

/// The data range shown along one direction of a panel. On a log axis lo and hi are positive and
/// values at or below zero are drawn at lo.
struct Axis {
    double lo = 0.0;
    double hi = 1.0;
    bool log = false;
    double minStep = 0.0;  // ticks no closer than this (1 for an axis of whole numbers)

    /// Where `value` lies between lo (0) and hi (1), on the axis's own scale.
    double Fraction(double value) const;
};

/// A linear axis around the finite values in [min, max], widened by `margin` (a fraction of the
/// range) on either side. An empty range (min == max, or within 10^-12 of their size) is widened
/// by a tenth of the value (a unit around 0) on either side, and
/// no finite value at all gives 0..1.
Axis LinearAxis(double min, double max, double margin = 0.05);
/// A log axis from the decade at or below `min` to the decade at or above `max` (both > 0).
Axis LogAxis(double min, double max);

/// The step of about `target` ticks over [lo, hi]: 1, 2 or 5 times a power of ten.
double TickStep(double lo, double hi, int target);
/// Ticks at the multiples of TickStep inside [lo, hi] (a tiny slack keeps an end that is a tick).
std::vector<double> LinearTicks(double lo, double hi, int target);
/// The decades inside [lo, hi]; where they are fewer than three, also 2 and 5 times each decade.
std::vector<double> LogTicks(double lo, double hi);
/// The ticks of an axis (LinearTicks with `target` or LogTicks).
std::vector<double> Ticks(const Axis& axis, int target);

/// A tick label: as many decimals as the step needs ("0.2", "1000", "2000000"); exponent form from
/// 10^9 on and below 10^-4 ("2e+09"); "0" for a tick that is zero up to rounding. On a log axis that
/// reaches beyond 10^-3 .. 10^5 every label is a power ("1e7").
std::string TickLabel(double value, double step);
/// The labels of a set of ticks, with decimals chosen for the whole set.
std::vector<std::string> TickLabels(const Axis& axis, const std::vector<double>& ticks);

}  // namespace zembrol::plot
