#include "kalman/KalmanTracking.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zembrol::kalman {

namespace {

// A NaN is the one value that differs from itself; written so, the look at a series without one
// runs on the vector unit.
std::size_t FirstNaN(std::span<const double> x, std::size_t from) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (x[i] != x[i]) return i;
    return x.size();
}

bool HasHandlers(const TKalmanFiltering& f) {
    return f.OnNextItem().Assigned() || f.OnNextPrioriEstimation().Assigned() ||
           f.OnNextPosterioriEstimation().Assigned();
}

// A run of samples none of which is missing. Once the filter has an estimate it keeps one for the
// rest of the run (only a handler could clear it), so the samples after the first estimate go to
// AddInputData at once.
void RunPresent(TKalmanFiltering& f, std::span<const double> x, std::size_t width, double* post, double* prio,
                std::uint8_t* ready) {
    std::size_t i = 0;
    const bool handled = HasHandlers(f);
    for (; i < x.size() && (handled || !f.HasEstimate()); ++i) {
        f.AddInputData(x.subspan(i, 1), std::span<double>(post + i * width, width),
                       std::span<double>(prio + i * width, width));
        if (ready != nullptr) ready[i] = f.HasEstimate();
    }
    if (i == x.size()) return;
    const std::size_t rest = x.size() - i;
    f.AddInputData(x.subspan(i), std::span<double>(post + i * width, rest * width),
                   std::span<double>(prio + i * width, rest * width));
    if (ready != nullptr) std::fill_n(ready + i, rest, std::uint8_t{1});
}

// 32 bins per octave: a bin's key is the top 16 bits of the error's size, sign apart.
constexpr int kKeyShift = 47;

constexpr std::uint64_t kStateMark = 0x5a4b464552524f31ull;  // "ZKFERRO1"

double SizeOfKey(std::int64_t magnitude) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(magnitude) << kKeyShift);
}

}  // namespace

TMissingSampleError::TMissingSampleError(std::size_t i)
    : std::invalid_argument("sample " + std::to_string(i) + " is missing (NaN)"), index(i) {}

void AddInputDataTracked(TKalmanFiltering& f, std::span<const double> samples, TMissingPolicy policy,
                         const TTrackedRows& rows) {
    const auto width = static_cast<std::size_t>(f.FilterExponent()) + 1;
    const std::size_t n = samples.size();
    if (n > std::numeric_limits<std::size_t>::max() / width || rows.posteriori.size() < n * width ||
        rows.priori.size() < n * width || (!rows.ready.empty() && rows.ready.size() < n))
        throw std::length_error("AddInputDataTracked: an array holds fewer values than the samples need");
    if (policy == mpRaise)
        if (const std::size_t at = FirstNaN(samples, 0); at < n) throw TMissingSampleError(at);
    double* const post = rows.posteriori.data();
    double* const prio = rows.priori.data();
    std::vector<std::uint8_t> ownReady;
    std::uint8_t* ready = rows.ready.empty() ? nullptr : rows.ready.data();
    if (ready == nullptr && rows.errors != nullptr) {
        ownReady.resize(n);
        ready = ownReady.data();
    }
    for (std::size_t i = 0; i < n;) {
        if (policy == mpPredict && samples[i] != samples[i]) {
            f.AddMissingDataItem();
            for (std::size_t j = 0; j < width; ++j) {
                post[i * width + j] = f.GetPosterioriEstimationItem(static_cast<int>(j));
                prio[i * width + j] = f.GetPrioriEstimationItem(static_cast<int>(j));
            }
            if (ready != nullptr) ready[i] = f.HasEstimate();
            ++i;
            continue;
        }
        const std::size_t end = policy == mpPredict ? FirstNaN(samples, i) : n;
        RunPresent(f, samples.subspan(i, end - i), width, post + i * width, prio + i * width,
                   ready != nullptr ? ready + i : nullptr);
        i = end;
    }
    if (rows.errors != nullptr)
        for (std::size_t i = 0; i < n; ++i)
            rows.errors->Add(samples[i], post + i * width, samples[i] != samples[i], ready[i] != 0);
}

void ScaleDerivatives(std::span<double> rows, std::size_t width, double dt) {
    if (dt == 1.0 || width < 2) return;
    double divisor[11];
    for (std::size_t j = 0; j < width && j < 11; ++j) divisor[j] = std::pow(dt, static_cast<double>(j));
    for (std::size_t at = 0; at + width <= rows.size(); at += width)
        for (std::size_t j = 1; j < width; ++j) rows[at + j] /= divisor[j];
}

//==== forecast errors ============================================================

TForecastErrors::TForecastErrors(int order, std::size_t horizon, std::size_t memory)
    : FOrder(order), FWidth(static_cast<std::size_t>(order) + 1), FHorizon(horizon), FMemory(memory) {
    if (order < 0 || order > 10) throw std::invalid_argument("TForecastErrors: the order must be 0..10");
    if (horizon < 1 || horizon > kMaxHorizon)
        throw std::invalid_argument("TForecastErrors: the horizon must be 1 .. " +
                                    std::to_string(kMaxHorizon) + " steps");
    if (memory < 1 || memory > 65535)
        throw std::invalid_argument("TForecastErrors: memory must be 1 .. 65535");
    FCoefficients.resize(FHorizon * FWidth);
    for (std::size_t h = 1; h <= FHorizon; ++h) {
        double term = 1.0;
        for (std::size_t d = 0; d < FWidth; ++d) {
            FCoefficients[(h - 1) * FWidth + d] = term;
            term = term * static_cast<double>(h) / static_cast<double>(d + 1);
        }
    }
    Reset();
}

void TForecastErrors::Reset() {
    FStates.assign(FHorizon * FWidth, 0.0);
    FReady.assign(FHorizon, 0);
    FNewest = FHorizon - 1;
    FStored = 0;
    FKeys.assign(FHorizon * FWidth * FMemory, 0);
    FCounts.assign(FHorizon, 0);
    FNext.assign(FHorizon, 0);
    FHistograms.assign(FHorizon * FWidth, THistogram{});
}

std::size_t TForecastErrors::Count(std::size_t h) const {
    return h >= 1 && h <= FHorizon ? FCounts[h - 1] : 0;
}

std::int32_t TForecastErrors::KeyOf(double error) {
    if (error == 0.0) return 0;
    const auto magnitude =
        static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(std::fabs(error)) >> kKeyShift) + 1;
    return error < 0 ? -magnitude : magnitude;
}

void TForecastErrors::Tally(THistogram& histogram, std::int32_t key, int by) {
    if (key == 0) {
        histogram.zeros = static_cast<std::uint32_t>(static_cast<int>(histogram.zeros) + by);
        return;
    }
    std::vector<std::uint16_t>& bins = key > 0 ? histogram.positive : histogram.negative;
    std::int32_t& base = key > 0 ? histogram.positiveBase : histogram.negativeBase;
    const std::int32_t magnitude = key > 0 ? key : -key;
    if (bins.empty()) {
        base = magnitude;
        bins.assign(1, 0);
    } else if (magnitude < base) {
        bins.insert(bins.begin(), static_cast<std::size_t>(base - magnitude), 0);
        base = magnitude;
    } else if (static_cast<std::size_t>(magnitude - base) >= bins.size()) {
        bins.resize(static_cast<std::size_t>(magnitude - base) + 1, 0);
    }
    auto& bin = bins[static_cast<std::size_t>(magnitude - base)];
    bin = static_cast<std::uint16_t>(bin + by);
}

// The error of 0-based rank `rank` in ascending order, placed within its bin by its rank there.
double TForecastErrors::Quantile(const THistogram& histogram, std::size_t rank) {
    std::size_t before = 0;
    const auto within = [&](std::size_t count, std::int64_t magnitude, bool negative) {
        const double low = SizeOfKey(magnitude - 1), high = SizeOfKey(magnitude);
        const double share = (static_cast<double>(rank - before) + 0.5) / static_cast<double>(count);
        return negative ? -high + (high - low) * share : low + (high - low) * share;
    };
    for (std::size_t i = histogram.negative.size(); i-- > 0;) {
        const std::size_t count = histogram.negative[i];
        if (rank < before + count)
            return within(count, histogram.negativeBase + static_cast<std::int64_t>(i), true);
        before += count;
    }
    if (rank < before + histogram.zeros) return 0.0;
    before += histogram.zeros;
    for (std::size_t i = 0; i < histogram.positive.size(); ++i) {
        const std::size_t count = histogram.positive[i];
        if (rank < before + count)
            return within(count, histogram.positiveBase + static_cast<std::int64_t>(i), false);
        before += count;
    }
    return std::numeric_limits<double>::quiet_NaN();  // not reached: rank < the errors counted
}

void TForecastErrors::Add(double sample, const double* posteriori, bool missing, bool ready) {
    const std::size_t w = FWidth;
    if (ready && !missing && std::isfinite(sample)) {
        double error[11];
        // The state of h samples before, walking the ring backwards (no division on the way).
        std::size_t at = FNewest + 1;
        for (std::size_t h = 1; h <= FStored; ++h) {
            at = at == 0 ? FHorizon - 1 : at - 1;
            if (!FReady[at]) continue;
            const double* s = &FStates[at * w];
            const double* c = &FCoefficients[(h - 1) * w];
            bool finite = true;
            for (std::size_t j = 0; j < w; ++j) {
                double forecast = 0.0;
                for (std::size_t d = 0; j + d < w; ++d) forecast += s[j + d] * c[d];
                error[j] = (j == 0 ? sample : posteriori[j]) - forecast;
                finite = finite && std::isfinite(error[j]);
            }
            if (!finite) continue;
            const std::size_t slot = FNext[h - 1];
            const bool full = FCounts[h - 1] == FMemory;
            for (std::size_t j = 0; j < w; ++j) {
                THistogram& histogram = FHistograms[(h - 1) * w + j];
                std::int32_t& key = FKeys[((h - 1) * FMemory + slot) * w + j];
                if (full) Tally(histogram, key, -1);
                key = KeyOf(error[j]);
                Tally(histogram, key, +1);
            }
            FNext[h - 1] = static_cast<std::uint32_t>(slot + 1 == FMemory ? 0 : slot + 1);
            if (!full) ++FCounts[h - 1];
        }
    }
    FNewest = FNewest + 1 == FHorizon ? 0 : FNewest + 1;
    std::copy_n(posteriori, w, &FStates[FNewest * w]);
    FReady[FNewest] = ready ? 1 : 0;
    FStored = std::min(FStored + 1, FHorizon);
}

void TForecastErrors::Bounds(std::size_t steps, double level, std::span<double> lower,
                             std::span<double> upper) const {
    if (!(level > 0.0 && level < 1.0))
        throw std::invalid_argument("the level of an interval must lie strictly between 0 and 1");
    if (steps > FHorizon)
        throw std::invalid_argument("intervals reach " + std::to_string(FHorizon) + " steps, not " +
                                    std::to_string(steps));
    if (lower.size() < steps * FWidth || upper.size() < steps * FWidth)
        throw std::length_error(
            "TForecastErrors::Bounds: an array holds fewer than steps x (order + 1) values");
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // The ranks' products are nudged so that a level meant as 0.9 is not taken for 0.8999999...
    constexpr double kSlack = 1e-9;
    const double tail = (1.0 - level) / 2.0;
    for (std::size_t h = 1; h <= steps; ++h) {
        const double n = FCounts[h - 1];
        const double low = std::floor(tail * (n + 1) + kSlack);
        const double high = std::ceil((1.0 - tail) * (n + 1) - kSlack);
        for (std::size_t j = 0; j < FWidth; ++j) {
            const THistogram& histogram = FHistograms[(h - 1) * FWidth + j];
            const std::size_t at = (h - 1) * FWidth + j;
            lower[at] = low < 1 ? -kInfinity : Quantile(histogram, static_cast<std::size_t>(low) - 1);
            upper[at] = high > n ? kInfinity : Quantile(histogram, static_cast<std::size_t>(high) - 1);
        }
    }
}

std::vector<std::uint8_t> TForecastErrors::SaveState() const {
    const std::uint64_t head[] = {kStateMark, static_cast<std::uint64_t>(FOrder), FHorizon, FMemory, FNewest,
                                  FStored};
    std::vector<std::uint8_t> out(sizeof head + FStates.size() * sizeof(double) + FReady.size() +
                                  FKeys.size() * sizeof(std::int32_t) + 2 * FHorizon * sizeof(std::uint32_t));
    std::uint8_t* at = out.data();
    const auto put = [&at](const void* data, std::size_t bytes) {
        if (bytes != 0) std::memcpy(at, data, bytes);
        at += bytes;
    };
    put(head, sizeof head);
    put(FStates.data(), FStates.size() * sizeof(double));
    put(FReady.data(), FReady.size());
    put(FKeys.data(), FKeys.size() * sizeof(std::int32_t));
    put(FCounts.data(), FCounts.size() * sizeof(std::uint32_t));
    put(FNext.data(), FNext.size() * sizeof(std::uint32_t));
    return out;
}

void TForecastErrors::RestoreState(std::span<const std::uint8_t> state) {
    const auto fail = [] {
        throw std::invalid_argument("TForecastErrors::RestoreState: not a saved state of this build");
    };
    std::uint64_t head[6];
    if (state.size() < sizeof head) fail();
    std::memcpy(head, state.data(), sizeof head);
    if (head[0] != kStateMark || head[1] > 10 || head[2] < 1 || head[2] > kMaxHorizon || head[3] < 1 ||
        head[3] > 65535 || head[4] >= head[2] || head[5] > head[2])
        fail();
    TForecastErrors restored(static_cast<int>(head[1]), head[2], head[3]);
    const std::size_t w = restored.FWidth;
    const std::size_t bytes = sizeof head + restored.FStates.size() * sizeof(double) +
                              restored.FReady.size() + restored.FKeys.size() * sizeof(std::int32_t) +
                              2 * head[2] * sizeof(std::uint32_t);
    if (state.size() != bytes) fail();
    const std::uint8_t* at = state.data() + sizeof head;
    const auto take = [&at](void* data, std::size_t n) {
        std::memcpy(data, at, n);
        at += n;
    };
    restored.FNewest = head[4];
    restored.FStored = head[5];
    take(restored.FStates.data(), restored.FStates.size() * sizeof(double));
    take(restored.FReady.data(), restored.FReady.size());
    take(restored.FKeys.data(), restored.FKeys.size() * sizeof(std::int32_t));
    take(restored.FCounts.data(), restored.FCounts.size() * sizeof(std::uint32_t));
    take(restored.FNext.data(), restored.FNext.size() * sizeof(std::uint32_t));
    // The histograms follow from the bins kept: while a ring fills, its first Counts slots.
    for (std::size_t h = 0; h < restored.FHorizon; ++h) {
        if (restored.FCounts[h] > restored.FMemory || restored.FNext[h] >= restored.FMemory ||
            (restored.FCounts[h] < restored.FMemory && restored.FNext[h] != restored.FCounts[h]))
            fail();
        for (std::size_t j = 0; j < w; ++j)
            for (std::size_t slot = 0; slot < restored.FCounts[h]; ++slot) {
                const std::int32_t key = restored.FKeys[(h * restored.FMemory + slot) * w + j];
                if (key < -65536 || key > 65536) fail();
                Tally(restored.FHistograms[h * w + j], key, +1);
            }
    }
    *this = std::move(restored);
}

}  // namespace zembrol::kalman
