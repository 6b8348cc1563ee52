#pragma once
/// Tracking a real series with TKalmanFiltering: missing samples, rows marked by whether they hold an
/// estimate, forecast intervals from the filter's own past errors, and derivatives per unit of time.
/// Free functions and a companion class over the component's public interface; the component's
/// published properties and results are untouched.
///
///     TForecastErrors errors(kalman.FilterExponent(), 24);   // intervals up to 24 steps ahead
///     AddInputDataTracked(kalman, samples, mpPredict, {post, prio, ready, &errors});
///     kalman.Forecast(24, mean);                             // the filter is left as it was
///     errors.Bounds(24, 0.9, lower, upper);                  // offsets from the mean
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "KalmanFiltering.hpp"

namespace zembrol::kalman {

/// What a NaN sample is. mpPropagate: a sample like any other (the estimates turn NaN, as the
/// component has it); mpPredict: a missing sample, stepped over by AddMissingDataItem; mpRaise: refused.
enum TMissingPolicy : std::uint8_t { mpPropagate = 0, mpPredict = 1, mpRaise = 2 };

/// A NaN sample under mpRaise; `index` counts from the first sample of the call.
class TMissingSampleError : public std::invalid_argument {
public:
    explicit TMissingSampleError(std::size_t index);
    std::size_t index;
};

class TForecastErrors;

/// Where AddInputDataTracked writes each sample's results; empty spans and a null pointer are not
/// written.
struct TTrackedRows {
    std::span<double> posteriori;       // W = FilterExponent + 1 values per sample, as AddInputData's
    std::span<double> priori;           // the same for the a-priori estimate
    std::span<std::uint8_t> ready;      // 1 where the row holds an estimate (HasEstimate after it)
    TForecastErrors* errors = nullptr;  // given every row, to learn the filter's forecast errors
};

/// The samples in order under `policy`. Samples that are not missing run as AddInputData runs them
/// (the same bits, the same speed: a series without NaN costs one look at each sample more); a
/// missing one runs AddMissingDataItem and its row holds what the readers return after it. With
/// mpRaise a NaN throws TMissingSampleError before any sample is taken. Throws std::length_error,
/// before any sample, when a span given is too short.
void AddInputDataTracked(TKalmanFiltering& filter, std::span<const double> samples, TMissingPolicy policy,
                         const TTrackedRows& rows);

/// Element j of each row (W values per row) divided by dt^j (std::pow): derivatives per unit of
/// time instead of per sample. dt = 1 leaves the rows as they are.
void ScaleDerivatives(std::span<double> rows, std::size_t width, double dt);

/// The filter's forecast errors on its own series, for intervals around Forecast's rows.
///
/// Method. After every sample that has an estimate, the estimates of the last `horizon` samples
/// are each carried forward along their polynomial to this sample, h = 1 .. horizon steps: the
/// error at horizon h is the sample minus the value forecast h steps before (for a derivative, the
/// filter's estimate now minus the one forecast, as a derivative is never observed). Missing
/// samples and rows without an estimate give no error. The last `memory` errors of each horizon
/// and element are kept, counted in a histogram of 32 bins per octave of their size (signs apart),
/// so the bounds are order statistics of those errors to about 1 % of their size. For N errors and
/// a = (1 - level) / 2, the interval runs from the floor(a (N + 1))-th smallest to the
/// ceil((1 - a)(N + 1))-th: for errors that come as those before them did, it covers a new one
/// with probability `level`; with too few errors for that, the bound is infinite.
///
/// Cost: per sample about horizon × (W + 1) × W / 2 multiply-adds and 2 × horizon × W counts
/// (several times a plain run: keep one only when intervals are wanted); Bounds walks the
/// histogram's bins, independent of the length of the series.
class TForecastErrors {
public:
    static constexpr std::size_t kDefaultMemory = 2000;
    /// The longest horizon: its errors take up to horizon × W × memory × 4 bytes (80 MB a state element).
    static constexpr std::size_t kMaxHorizon = 10000;

    /// `order` 0..10 (FilterExponent of the series), horizon 1 .. kMaxHorizon, memory 1 .. 65535 errors.
    TForecastErrors(int order, std::size_t horizon, std::size_t memory = kDefaultMemory);

    int Order() const { return FOrder; }
    std::size_t Horizon() const { return FHorizon; }
    std::size_t Memory() const { return FMemory; }
    /// Errors kept at horizon h (1 .. Horizon()).
    std::size_t Count(std::size_t h) const;

    /// The row of a-posteriori estimates after `sample` (W values), whether the sample was missing
    /// and whether the row holds an estimate.
    void Add(double sample, const double* posteriori, bool missing, bool ready);
    /// A new series: no estimate and no error from before.
    void Reset();

    /// For h = 1 .. steps (at most Horizon()), row h - 1 of `lower` and `upper` (W values each)
    /// receives the offsets from the forecast of the interval of probability `level` (0 < level < 1).
    /// Throws std::invalid_argument for a level outside (0, 1) or more steps than the horizon, and
    /// std::length_error for arrays shorter than steps × W.
    void Bounds(std::size_t steps, double level, std::span<double> lower, std::span<double> upper) const;

    /// Everything kept, as bytes for RestoreState (same build, same kind of machine); RestoreState
    /// throws std::invalid_argument for bytes that are not, leaving the object as it was.
    std::vector<std::uint8_t> SaveState() const;
    void RestoreState(std::span<const std::uint8_t> state);

private:
    // One horizon and element: the counts of its errors by bin, negative and positive apart.
    struct THistogram {
        std::int32_t negativeBase = 0, positiveBase = 0;
        std::vector<std::uint16_t> negative, positive;  // count of bin base + i
        std::uint32_t zeros = 0;
    };
    static std::int32_t KeyOf(double error);
    static void Tally(THistogram& histogram, std::int32_t key, int by);
    static double Quantile(const THistogram& histogram, std::size_t rank);

    int FOrder;
    std::size_t FWidth, FHorizon, FMemory;
    std::vector<double> FCoefficients;  // h^d / d!, horizon rows of W
    std::vector<double> FStates;        // the last `horizon` estimate rows, a ring
    std::vector<std::uint8_t> FReady;   // whether each of them holds an estimate
    std::size_t FNewest = 0, FStored = 0;
    // Per horizon, a ring of the bins of its last `memory` errors, the W elements of one together.
    std::vector<std::int32_t> FKeys;
    std::vector<std::uint32_t> FCounts, FNext;  // per horizon: errors kept, next place in the ring
    std::vector<THistogram> FHistograms;        // per horizon and element
};

}  // namespace zembrol::kalman
