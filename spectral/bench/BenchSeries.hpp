#pragma once
/// The series every spectral benchmark filters: three periods (200, 37 and 11.3 samples), uniform
/// noise, a spike every 10007 samples and a level step half-way, so that the outlier step, the
/// noise threshold and the harmonic list all have real work to do. numpy_pipeline.py builds the
/// same series with the same formula. Other `variant`s shift the noise (variant 0 is that series):
/// series of one length that differ as a batch of recordings differs.
#include <cmath>
#include <cstddef>
#include <vector>

namespace zembrol::spectral::bench {

inline std::vector<double> BenchSeries(std::size_t count, unsigned variant = 0) {
    std::vector<double> series(count);
    const double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        // A hash of the position instead of a generator: the same noise in C++ and in NumPy.
        const double h = std::sin((t + 1048576.0 * variant) * 12.9898) * 43758.5453;
        const double noise = h - std::floor(h) - 0.5;
        double x = 3.0 * std::sin(twoPi * t / 200.0) + 1.5 * std::sin(twoPi * t / 37.0) +
                   0.8 * std::sin(twoPi * t / 11.3) + 2.0 * noise;
        if (i % 10007 == 5003) x += 25.0;
        if (2 * i >= count) x += 4.0;
        series[i] = x;
    }
    return series;
}

}  // namespace zembrol::spectral::bench
