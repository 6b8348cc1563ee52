#include "plot/Axis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zembrol::plot {

double Axis::Fraction(double value) const {
    if (log) {
        const double v = value > lo ? value : lo;
        return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
    }
    // In halves, so that a range as wide as the doubles themselves does not overflow.
    return (value * 0.5 - lo * 0.5) / (hi * 0.5 - lo * 0.5);
}

Axis LinearAxis(double min, double max, double margin) {
    if (!std::isfinite(min) || !std::isfinite(max) || min > max) return {0.0, 1.0, false};
    // A range within rounding of one value (a slope that is constant up to its last bits) is that
    // value: its ticks would all read alike.
    const double size = std::max(std::abs(min), std::abs(max));
    if (max - min <= size * 1e-12) {
        const double middle = min / 2 + max / 2;
        const double half = middle == 0.0 ? 1.0 : std::abs(middle) * 0.1;
        return {middle - half, middle + half, false};
    }
    const double pad = max * margin - min * margin;  // the difference itself may overflow
    const double top = std::numeric_limits<double>::max();
    return {std::max(min - pad, -top), std::min(max + pad, top), false};
}

Axis LogAxis(double min, double max) {
    if (!(min > 0.0) || !std::isfinite(max) || !(max >= min)) return {1.0, 10.0, true};
    double lo = std::pow(10.0, std::floor(std::log10(min)));
    double hi = std::pow(10.0, std::ceil(std::log10(max)));
    if (lo > min) lo /= 10.0;  // pow and log10 may land a hair beside an exact decade
    if (hi < max) hi *= 10.0;
    if (hi <= lo) hi = lo * 10.0;
    return {lo, hi, true};
}

double TickStep(double lo, double hi, int target) {
    const double raw = hi / std::max(target, 1) - lo / std::max(target, 1);
    if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
    // The finest round step that gives at most half as many ticks again as asked for.
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= raw / 1.5) return m * decade;
    return 10.0 * decade;
}

std::vector<double> LinearTicks(double lo, double hi, int target) {
    const double step = TickStep(lo, hi, target);
    const double slack = step * 1e-9;
    std::vector<double> ticks;
    // Compared as differences: hi + slack itself may overflow at the end of the doubles.
    for (double k = std::ceil(lo / step - 1e-9); ticks.size() < 100; k += 1.0) {
        const double t = k * step;
        if (!std::isfinite(t) || t - hi > slack) break;
        ticks.push_back(t);
    }
    return ticks;
}

std::vector<double> LogTicks(double lo, double hi) {
    std::vector<double> decades;
    for (double e = std::floor(std::log10(lo)); e <= std::ceil(std::log10(hi)) && decades.size() < 400;
         e += 1.0) {
        const double d = std::pow(10.0, e);
        if (d >= lo * (1 - 1e-9) && d <= hi * (1 + 1e-9)) decades.push_back(d);
    }
    if (decades.size() >= 3) {
        // Many decades: label every k-th so the labels keep their distance.
        const std::size_t every = (decades.size() + 7) / 8;
        std::vector<double> thinned;
        for (std::size_t i = 0; i < decades.size(); i += every) thinned.push_back(decades[i]);
        return thinned;
    }
    std::vector<double> ticks;
    for (double e = std::floor(std::log10(lo)); e <= std::ceil(std::log10(hi)); e += 1.0)
        for (double m : {1.0, 2.0, 5.0}) {
            const double t = m * std::pow(10.0, e);
            if (t >= lo * (1 - 1e-9) && t <= hi * (1 + 1e-9)) ticks.push_back(t);
        }
    return ticks;
}

std::vector<double> Ticks(const Axis& axis, int target) {
    if (axis.log) return LogTicks(axis.lo, axis.hi);
    // A short axis of whole numbers (ranks) is ticked at every one of them.
    if (axis.minStep > 0.0 &&
        (TickStep(axis.lo, axis.hi, target) < axis.minStep || (axis.hi - axis.lo) / axis.minStep <= 15)) {
        std::vector<double> ticks;
        for (double k = std::ceil(axis.lo / axis.minStep); k * axis.minStep <= axis.hi && ticks.size() < 100;
             k += 1.0)
            ticks.push_back(k * axis.minStep);
        return ticks;
    }
    return LinearTicks(axis.lo, axis.hi, target);
}

std::string TickLabel(double value, double step) {
    char text[32];
    if (std::abs(value) < step * 1e-6) return "0";
    const double magnitude = std::abs(value);
    // Whole numbers stay whole up to a billion ("2000000" reads at a glance, "2e+06" does not).
    if (magnitude >= 1e9 || magnitude < 1e-4 || (magnitude >= 1e6 && step < 1.0)) {
        std::snprintf(text, sizeof text, "%.3g", value);
        return text;
    }
    const int decimals =
        step >= 1.0 ? 0 : std::min(12, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {

// A decade or a multiple of one on a log axis that spans far: "1e7", "2e-3".
std::string PowerLabel(double value) {
    const int exponent = static_cast<int>(std::floor(std::log10(value) + 1e-9));
    const double mantissa = value / std::pow(10.0, exponent);
    char text[32];
    std::snprintf(text, sizeof text, "%.0fe%d", mantissa, exponent);
    return text;
}

}  // namespace

std::vector<std::string> TickLabels(const Axis& axis, const std::vector<double>& ticks) {
    std::vector<std::string> labels;
    if (axis.log) {
        // On a log axis each tick is its own step: 0.01, 0.1, 1, 10, ...; beyond 10^-3 .. 10^5 all
        // ticks take the power form, so the labels keep one style and one width.
        const bool powers = !ticks.empty() && (ticks.front() < 1e-3 || ticks.back() > 1e5);
        for (double t : ticks) labels.push_back(powers ? PowerLabel(t) : TickLabel(t, t));
        return labels;
    }
    const double step = ticks.size() >= 2 ? ticks[1] - ticks[0] : (ticks.empty() ? 1.0 : std::abs(ticks[0]));
    for (double t : ticks) labels.push_back(TickLabel(t, step > 0 ? step : 1.0));
    return labels;
}

}  // namespace zembrol::plot
