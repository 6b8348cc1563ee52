#pragma once
/// Samples whose results would overflow the range of a double. The spectral filter sums a whole
/// series into each bin, so values near the largest double give infinities, NaNs or plain garbage
/// (±1e308 came back as zeros); below kLargestSample the results of every series the limits allow
/// stay finite, with room to spare, and the command line and the Python module refuse finite
/// samples beyond it. The Kalman filter's estimates stay within a small factor of its samples: there
/// a run is refused at the first sample whose estimates overflow.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace zembrol::platform {

inline constexpr double kLargestSample = 1e250;

/// The index of the first finite sample beyond ±kLargestSample, or x.size() when there is none
/// (NaN and infinities are the caller's to judge: they are no overflow of ours).
inline std::size_t FirstTooLargeSample(std::span<const double> x) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > kLargestSample && std::isfinite(x[i])) return i;
    return x.size();
}

/// "1e+300 is beyond ±1e250: results would overflow the range of a double; scale the series down".
inline std::string TooLargeValueText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text) +
           " is beyond ±1e250: results would overflow the range of a double; scale the series down";
}

/// The first row of a recursive filter's run whose estimates left the range of a double although
/// its sample and every one before it are finite: `rows` samples, `width` estimates a row in
/// `post` and in `prio` (either may be nullptr: not kept); `rows` when there is none. (After a NaN
/// or an infinity among the samples the estimates carry it on: that is no overflow.)
inline std::size_t FirstOverflowedRow(std::span<const double> samples, const double* post, const double* prio,
                                      std::size_t width) {
    const auto finite = [width](const double* rows, std::size_t i) {
        if (rows == nullptr) return true;
        for (std::size_t j = 0; j < width; ++j)
            if (!std::isfinite(rows[i * width + j])) return false;
        return true;
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!std::isfinite(samples[i])) return samples.size();
        if (!finite(post, i) || !finite(prio, i)) return i;
    }
    return samples.size();
}

/// "the estimates overflow the range of a double (the sample is 1e+300); scale the series down".
inline std::string OverflowedText(double sample) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", sample);
    return std::string("the estimates overflow the range of a double (the sample is ") + text +
           "); scale the series down";
}

/// "sample 4: " and OverflowedText; `index` counts from 0, the message from 1.
inline std::string OverflowedRowText(std::size_t index, double sample) {
    return "sample " + std::to_string(index + 1) + ": " + OverflowedText(sample);
}

/// "sample 4: " and TooLargeValueText; `index` counts from 0, the message from 1.
inline std::string TooLargeSampleText(std::size_t index, double value) {
    return "sample " + std::to_string(index + 1) + ": " + TooLargeValueText(value);
}

}  // namespace zembrol::platform
