#include "series/DemoSignal.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace zembrol::cli {

namespace {

// SplitMix64: tiny, well mixed, and specified bit for bit.
class Random {
public:
    explicit Random(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (FState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * 0x1p-53; }  // in (0, 1)
    double Gaussian() {  // Box-Muller, one value per pair of uniforms
        const double r = std::sqrt(-2.0 * std::log(Uniform()));
        return r * std::cos(2.0 * std::numbers::pi * Uniform());
    }

private:
    std::uint64_t FState;
};

}  // namespace

DemoSignal MakeDemoSignal() {
    DemoSignal s;
    s.count = 1024;
    s.waves = {{128.0, 2.0, 0.0}, {32.0, 1.0, 0.5}, {8.0, 0.6, 1.0}};
    s.stepAt = 640;
    s.stepHeight = 2.5;
    s.noiseSigma = 0.5;
    s.spikeAt = {97, 301, 455, 702, 888};
    s.spikeHeight = 6.0;

    Random random(20261221);
    const std::size_t n = static_cast<std::size_t>(s.count);
    s.clean.resize(n);
    s.cleanSlope.resize(n);
    s.noisy.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        double value = t >= static_cast<std::size_t>(s.stepAt) ? s.stepHeight : 0.0;
        double slope = 0.0;
        for (const DemoWave& w : s.waves) {
            const double omega = 2.0 * std::numbers::pi / w.period;
            value += w.amplitude * std::sin(omega * static_cast<double>(t) + w.phase);
            slope += w.amplitude * omega * std::cos(omega * static_cast<double>(t) + w.phase);
        }
        s.clean[t] = value;
        s.cleanSlope[t] = slope;
        s.noisy[t] = value + s.noiseSigma * random.Gaussian();
    }
    double sign = 1.0;
    for (int at : s.spikeAt) {
        s.noisy[static_cast<std::size_t>(at)] += sign * s.spikeHeight;
        sign = -sign;
    }
    return s;
}

}  // namespace zembrol::cli
