// Each vector form of the rotated butterflies against the scalar butterfly, bit for bit, on runs of
// every kind of operand: ordinary values, values from one end of the exponent range to the other,
// signed zeros, infinities, NaNs and denormals, exact small values, and sums that cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Cpu.hpp"
#include "spectral/detail/Butterfly.hpp"
#include "spectral/detail/Twiddles.hpp"
#include "spectral/detail/VectorButterflies.hpp"

namespace {

using namespace zembrol::spectral::detail;
using Run = void (*)(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*, std::size_t);

struct Form {
    const char* name;
    Run forward, inverse;
    bool available;
};

std::vector<Form> Forms() {
    using zembrol::platform::CpuLevel;
    using zembrol::platform::ProcessorCpuLevel;
    std::vector<Form> forms;
#if defined(__x86_64__)
    forms.push_back(
        {"avx512", RotatedRunAvx512<false>, RotatedRunAvx512<true>, ProcessorCpuLevel() >= CpuLevel::Avx512});
    forms.push_back(
        {"avx2", RotatedRunAvx2<false>, RotatedRunAvx2<true>, ProcessorCpuLevel() >= CpuLevel::Avx2});
#elif defined(__aarch64__)
    forms.push_back({"neon", RotatedRunNeon<false>, RotatedRunNeon<true>, true});
#endif
    return forms;
}

double Operand(std::mt19937_64& random, int kind) {
    std::normal_distribution<double> normal;
    const double v = normal(random);
    switch (kind) {
        case 1:
            return std::ldexp(v, static_cast<int>(random() % 2000) - 1000);
        case 2:
            return random() % 3 == 0 ? (random() % 2 ? 0.0 : -0.0) : v;
        case 3: {
            const double special[] = {INFINITY, -INFINITY, NAN, 0.0, -0.0, 4.9e-324, 1e308, -1e-310};
            return random() % 6 == 0 ? special[random() % 8] : v;
        }
        case 4:
            return std::round(v * 8) / 8;  // few bits: sums that fit, ties
        case 5:
            return std::ldexp(1.0, static_cast<int>(random() % 40)) *
                   (1 + std::ldexp(double(random() % 16), -52));
        default:
            return v;
    }
}

TEST(VectorButterflyTest, EveryFormGivesTheScalarButterfliesBits) {
    const auto forms = Forms();
    std::mt19937_64 random(20270105);
    for (const Form& form : forms) {
        if (!form.available) continue;
        for (int trial = 0; trial < 1500; ++trial) {
            const std::size_t h = std::size_t{8} << (random() % 7), stride = std::size_t{1} << (random() % 3);
            std::vector<Twiddle> tw(h * stride);
            for (std::size_t j = 0; j < tw.size(); ++j) tw[j] = TwiddleOf(j, 4 * h * stride);
            const int kind = trial % 6;
            std::vector<double> re(2 * h), im(2 * h);
            for (std::size_t k = 0; k < 2 * h; ++k) {
                re[k] = Operand(random, kind);
                // Sums that cancel to the last bits: the second operand near minus the first.
                im[k] = kind == 5 ? -re[k] * (1 + std::ldexp(1.0, -52)) : Operand(random, kind);
            }
            const bool inverse = (trial & 1) != 0;
            auto wantRe = re, wantIm = im, gotRe = re, gotIm = im;
            for (std::size_t j = 0; j < h; ++j)
                inverse ? Rotated<true>(wantRe.data(), wantIm.data(), j, j + h, tw[j * stride])
                        : Rotated<false>(wantRe.data(), wantIm.data(), j, j + h, tw[j * stride]);
            (inverse ? form.inverse : form.forward)(gotRe.data(), gotIm.data(), 0, h, h, tw.data(), stride);
            for (std::size_t k = 0; k < 2 * h; ++k) {
                ASSERT_EQ(std::memcmp(&wantRe[k], &gotRe[k], sizeof(double)), 0)
                    << form.name << " kind " << kind << " re[" << k << "]: " << wantRe[k] << " vs "
                    << gotRe[k];
                ASSERT_EQ(std::memcmp(&wantIm[k], &gotIm[k], sizeof(double)), 0)
                    << form.name << " kind " << kind << " im[" << k << "]: " << wantIm[k] << " vs "
                    << gotIm[k];
            }
        }
    }
}

}  // namespace
