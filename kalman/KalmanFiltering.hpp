#pragma once
/// TKalmanFiltering follows a series sample by sample with a polynomial model of order
/// FilterExponent (0..10) and yields, on every sample, the corrected (a-posteriori) state at the newest
/// sample and the predicted (a-priori) state one step later: element 0 is the value, element j the
/// j-th derivative per sample step.
///
///     TComponent form(nullptr);
///     auto* kalman = new TKalmanFiltering(&form);   // the form destroys it
///     kalman->SetFilterExponent(1);
///     for (double x : series) {
///         kalman->AddInputDataItem(x);
///         double value = kalman->GetPosterioriEstimationItem(0);
///         double slope = kalman->GetPosterioriEstimationItem(1);
///     }
///     kalman->AddInputData(more);   // a whole array: the same as the loop, to the bit
///
/// mdRecursive: recursive least squares whose gain adapts while fewer than FilterExponent +
/// SizeTeachingSequence samples precede the new one (infinite memory). mdMovingaverage: a least-squares
/// fit over the last FilterExponent + SizeTeachingSequence + 1 samples (finite memory).
///
/// Settings during a series. A series starts with the first AddInputDataItem after creation or
/// ClearFilter and keeps the FilterExponent and Mode in force at that sample, and in mdMovingaverage
/// also the window length FilterExponent + SizeTeachingSequence + 1. Writing them later changes nothing
/// until the next series. In mdRecursive SizeTeachingSequence is read on every sample: it moves the
/// point where the gain stops adapting (raised after the gain froze, adaptation resumes at the current
/// sample; the samples in between are not counted).
///
/// Readers. GetPrioriEstimationItem / GetPosterioriEstimationItem return 0 while FilterExponent exceeds
/// the number of samples of the series, for an index outside 0..FilterExponent, and for an index the
/// estimate held does not have (before the first sample, or a series of a lower order than the current
/// FilterExponent). Otherwise they return the element rounded to double; after ClearFilter they read
/// the previous series' estimates until its next sample.
///
/// GoAlongPolynomial before the first sample since creation does nothing (no estimate exists, no event
/// fires). After ClearFilter it still advances the previous series' estimates.
///
/// Events fire inside AddInputDataItem in the order OnNextPosterioriEstimation, OnNextPrioriEstimation,
/// OnNextItem (the first two only when an estimate was made). A handler that calls ClearFilter or
/// AddInputDataItem takes the series over: the interrupted call stops when that handler returns. An
/// exception from a handler reaches the caller with the sample not counted.
///
/// The sample count is 64-bit and stops at its maximum; FilterExponent + SizeTeachingSequence is formed
/// in 64 bits, so neither wraps.
///
/// Arithmetic: 80-bit extended throughout; the results are exactly those of the whole-matrix products
/// of the algorithm, each running sum taken in its order (signed zeros and NaNs included).
///
/// Cost: in mdRecursive about (FilterExponent+1)² multiply-adds per sample, plus one inversion per
/// sample while the gain adapts; in mdMovingaverage (FilterExponent+1) × window multiply-adds per
/// sliding sample (the fit over the full window is formed once per series), nothing while the window
/// grows. No sample allocates memory once a series runs, except that a window of more than 65536
/// samples grows its storage while it fills.
#include <cstdint>
#include <span>
#include <vector>

#include "../platform/Component.hpp"
#include "../platform/Events.hpp"
#include "../platform/Extended.hpp"
#include "detail/FixedMatrix.hpp"

namespace zembrol::platform {
class ClassInfo;
}

namespace zembrol::kalman {
namespace detail {
struct TKernels;
}

using platform::TComponent;
using platform::TObject;

/// Rows of extended reals; element [i][j] is row i, column j. The column count is row 0's length.
using TMatrixDbl = std::vector<std::vector<Extended>>;

enum TMode : std::uint8_t { mdRecursive = 0, mdMovingaverage = 1 };

/// Estimation report: Sender is the filter, Estimation a value (the sample, or element 0 of an estimate).
using TNotifyEventNextEstimation = platform::TEvent<double>;

class TKalmanFiltering : public TComponent {
public:
    //==== construction ==========================================================
    explicit TKalmanFiltering(TComponent* owner);  // the owner destroys it
    ~TKalmanFiltering() override;
    static const platform::ClassInfo& Info();  // published properties, for form files and the designer

    //==== published properties (in published order) =============================
    int FilterExponent() const { return FFilterExponent; }
    void SetFilterExponent(int value);  // clamped to 0..10
    TMode Mode() const { return FMode; }
    void SetMode(TMode value) { FMode = value; }  // stored unchanged
    int SizeTeachingSequence() const { return FSizeTeachingSequence; }
    void SetSizeTeachingSequence(int value);  // 0 and below store 0

    const TNotifyEventNextEstimation& OnNextItem() const { return FOnNextItem; }
    void SetOnNextItem(TNotifyEventNextEstimation value) { FOnNextItem = std::move(value); }
    const TNotifyEventNextEstimation& OnNextPrioriEstimation() const { return FOnNextPrioriEstimation; }
    void SetOnNextPrioriEstimation(TNotifyEventNextEstimation value) {
        FOnNextPrioriEstimation = std::move(value);
    }
    const TNotifyEventNextEstimation& OnNextPosterioriEstimation() const {
        return FOnNextPosterioriEstimation;
    }
    void SetOnNextPosterioriEstimation(TNotifyEventNextEstimation value) {
        FOnNextPosterioriEstimation = std::move(value);
    }

    //==== processing ============================================================
    void ClearFilter();  // the next sample starts a new series
    void AddInputDataItem(double sample);
    /// The samples in order, exactly as that many AddInputDataItem calls (events, readers and every
    /// bit of the estimates alike). Without handlers, the samples of a recursive series whose gain has
    /// stopped adapting run with the state kept in registers (about twice as fast per sample), and a
    /// sliding window fits only its last position: no one can see the others.
    void AddInputData(std::span<const double> samples);
    /// The same run, keeping every sample's estimates: row i of `posteriori` and `priori` (W =
    /// FilterExponent + 1 values each at the call, row-major) receives what GetPosterioriEstimationItem
    /// and GetPrioriEstimationItem(0..W-1) read right after sample i; elements past the rows given are
    /// left alone. Throws std::length_error, before any sample is taken, when an array holds fewer than
    /// samples.size() × W values. Without handlers, on a series whose FilterExponent is still the one it
    /// started with, the frozen-gain samples run in registers as above, writing each row from there,
    /// and the sliding windows are fitted in parallel blocks across the process's worker threads.
    void AddInputData(std::span<const double> samples, std::span<double> posteriori,
                      std::span<double> priori);
    void GoAlongPolynomial();  // one step along the polynomial without a sample

    //==== results: 0 for an index outside 0..FilterExponent ======================
    double GetPrioriEstimationItem(int index) const;
    double GetPosterioriEstimationItem(int index) const;

    //==== tracking a real series (KalmanTracking.hpp builds on these) ============
    /// Whether the readers return an estimate of the running series: false before its first
    /// estimate (the start-up, and in mdMovingaverage until the window first slides), where they
    /// return zeros, and after ClearFilter.
    bool HasEstimate() const;
    /// One missing sample: the filter goes on with its own prediction for it. Before the series has
    /// an estimate there is none: a mdMovingaverage window still filling that holds at least
    /// FilterExponent + 1 samples takes the one-step extrapolation of their least-squares fit in the
    /// sample's place; otherwise the series starts again with the next sample. In
    /// mdRecursive the estimates go one step along the polynomial (as GoAlongPolynomial: the gain's
    /// adaptation counts the samples taken only); in mdMovingaverage the predicted value takes the
    /// sample's place in the window, as AddInputDataItem would take it (events included), so the
    /// window keeps its span in time and a gap longer than the window leaves only predictions in it.
    void AddMissingDataItem();
    /// Rows k = 0 .. steps-1 of what GetPosterioriEstimationItem(0..FilterExponent) would read after
    /// k + 1 GoAlongPolynomial calls, to the bit, without changing the filter or firing an event.
    /// Throws std::length_error when `rows` holds fewer than steps × (FilterExponent + 1) values.
    void Forecast(std::size_t steps, std::span<double> rows) const;
    /// The filter's state as bytes: the three settings, the series and every matrix, so that a
    /// filter given them by RestoreState continues, sample by sample, exactly as this one would.
    /// Events are not part of it. The bytes are for the same build on the same kind of machine
    /// (extended reals are stored as they lie in memory); RestoreState refuses others with
    /// std::invalid_argument, leaving the filter as it was.
    std::vector<std::uint8_t> SaveState() const;
    void RestoreState(std::span<const std::uint8_t> state);

    //==== matrix routines: output first emptied, then sized and filled; 0 done, -1 shapes do not fit ====
    // Inputs are read as they were at the call, so the output may be one of them (A := A × B).
    // A matrix without rows has no columns. A matrix whose rows differ in length is refused (-1).
    // InverseSymmetryMatrix refuses a matrix that is not square (-1); it inverts by LU without pivoting,
    // so a zero pivot gives IEEE infinities and NaNs in the result (shape and code 0 unchanged).
    static int CopyMatrix(const TMatrixDbl& A, TMatrixDbl& R);
    static int TransposeMatrix(const TMatrixDbl& A, TMatrixDbl& R);
    static int MultiplicationMatrix(const TMatrixDbl& A, const TMatrixDbl& B, TMatrixDbl& R);
    static int SumMatrix(const TMatrixDbl& A, const TMatrixDbl& B, TMatrixDbl& R);
    static int InverseSymmetryMatrix(const TMatrixDbl& A, TMatrixDbl& R);

protected:
    //==== settings ==============================================================
    int FFilterExponent = 2;
    TMode FMode = mdRecursive;
    int FSizeTeachingSequence = 0;
    TNotifyEventNextEstimation FOnNextItem;
    TNotifyEventNextEstimation FOnNextPrioriEstimation;
    TNotifyEventNextEstimation FOnNextPosterioriEstimation;

    //==== model: the state has at most kMaxStates elements =======================
    static constexpr std::size_t kMaxStates = 11;
    // The filter's own matrices: their storage is taken at the first series (FixedMatrix.hpp).
    using TSquareMatrix = detail::TFixedMatrix<kMaxStates, kMaxStates, true>;
    using TRowMatrix = detail::TFixedMatrix<1, kMaxStates, true>;
    using TColumnMatrix = detail::TFixedMatrix<kMaxStates, 1, true>;

    // Model builders: each empties its output, sizes it and fills it; each returns 0. An order outside
    // 0..10 is clamped.
    int FormingTransformMatrix(TSquareMatrix& M, int n, int step);  // Taylor shift over `step` samples
    int FormingWorkHMatrix(TSquareMatrix& H, int n);                // rows h(-n) .. h(0)
    int FormingWorkNMatrix(TRowMatrix& N, std::int64_t k);  // h(-k), order = FilterExponent at the call
    int FormingWorkHnullMatrix(TRowMatrix& R, int n);       // h(0) = [1, 0, ..., 0]
    int FormingWorkPMatrix(const TSquareMatrix& H, TSquareMatrix& P);  // P = Hᵀ·H; also FWorkPInverse = P⁻¹

    // Internal steps of AddInputDataItem / GoAlongPolynomial.
    void InitializationFilter();
    void CalcTransientState();       // batch fit of the observations held, state at the newest sample
    int CalcPrioriEstimation();      // prediction one step on; 0
    int CalcPosterioriEstimation();  // recursive correction by the newest sample; 0

    /// Element `index` of an estimate in full precision, 0 outside it (for tests of the internals).
    Extended PrioriElement(std::size_t index) const;
    Extended PosterioriElement(std::size_t index) const;
    std::int64_t ItemCount() const { return FItemCount; }

    TSquareMatrix FTransformMatrix;
    TSquareMatrix FWorkH;         // design rows of the n + 1 start-up samples
    TSquareMatrix FWorkP;         // normal matrix
    TSquareMatrix FWorkPInverse;  // its inverse; in mdRecursive column 0 is the gain
    TRowMatrix FWorkHnull;
    TRowMatrix FWorkN;
    TColumnMatrix FWorkNTransposed;
    TColumnMatrix FPrioriEstimation;
    TColumnMatrix FPosterioriEstimation;
    double FLastObservation = 0.0;  // the newest sample (mdRecursive), held exactly
    std::int64_t FItemCount = 0;

private:
    void UpdateGain();
    bool GainAdapts(std::int64_t k) const;
    bool GainFrozen(std::int64_t k) const;
    bool WindowSlides(std::int64_t k) const;
    void FormWindowFit(std::size_t rows);
    void SlideWindow(std::span<const double> samples, double* postRows, double* prioRows);

    // Settings of the running series, taken at its first sample; FOrder < 0 before the first series.
    int FOrder = -1;
    const detail::TKernels* FKernels = nullptr;  // arithmetic specialised for n + 1 states
    TMode FSeriesMode = mdRecursive;
    std::int64_t FWindow = 0;   // n + m + 1 of a mdMovingaverage series
    std::uint64_t FSeries = 0;  // counts series starts, so a handler's restart is noticed

    TColumnMatrix FGain;     // FWorkPInverse × h(0)ᵀ, formed when FWorkPInverse changes
    bool FUnitGain = false;  // FGain[0][0] is exactly 1 (mdRecursive with m ≤ 1)
    // Start-up samples, then (mdMovingaverage) the window as a ring whose oldest sample is at FOldest;
    // samples are doubles, held exactly.
    std::vector<double> FObservations;
    std::size_t FOldest = 0;
    // G = (HᵀH)⁻¹·Hᵀ of the rows held, stored column by column (n + 1 values per observation);
    // FFitColumns = 0: not formed yet.
    std::vector<Extended> FFit;
    std::size_t FFitColumns = 0;
    // The window before a run of sliding samples, then the run's first samples, contiguous: the
    // windows of the run that reach back into the ring read it.
    std::vector<double> FJoined;
};

}  // namespace zembrol::kalman
