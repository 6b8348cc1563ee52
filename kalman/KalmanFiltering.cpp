#include "kalman/KalmanFiltering.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "kalman/detail/Kernels.hpp"
#include "kalman/detail/MatrixRoutines.hpp"
#include "kalman/detail/ModelMatrices.hpp"
#include "platform/Parallel.hpp"

namespace zembrol::kalman {

namespace {

// Windows up to this many samples get all their storage at the first sample of a series; longer ones
// grow it while they fill, so a huge SizeTeachingSequence costs memory only for samples really taken.
constexpr std::size_t kReservedWindow = 65536;

// The sample count after `taken` more samples from `k`: it stops at its maximum instead of wrapping.
std::int64_t CountAfter(std::int64_t k, std::uint64_t taken) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    return taken >= static_cast<std::uint64_t>(kMax - k) ? kMax : k + static_cast<std::int64_t>(taken);
}

using TSquare = detail::TFixedMatrix<detail::kMaxOrder + 1, detail::kMaxOrder + 1>;

/// The normal matrix HᵀH of the n + 1 start-up rows and its inverse, as FormingWorkPMatrix forms them
/// from FormingWorkHMatrix's rows. They depend on the order alone, so each order's pair is formed
/// once per process, by the first series of that order, and copied by the next ones: a short
/// moving-average run otherwise spends a good part of its time inverting the same matrix again.
struct TStartUpProducts {
    TSquare normal;
    TSquare inverse;
};

// P = HᵀH and P⁻¹, the products of FormingWorkPMatrix, into matrices stored either way.
template <typename MH, typename MP, typename MI>
void FormNormalProducts(const MH& h, MP& normal, MI& inverse) {
    TSquare transposed;
    detail::TransposeMatrix(h, transposed);
    detail::MultiplicationMatrix(transposed, h, normal);
    detail::InverseSymmetryMatrix(normal, inverse);
}

const TStartUpProducts& StartUpProducts(int n) {
    static std::array<std::once_flag, detail::kMaxOrder + 1> formed;
    static std::array<TStartUpProducts, detail::kMaxOrder + 1> products;
    const auto order = static_cast<std::size_t>(n);
    std::call_once(formed[order], [&] {
        TSquare h;
        detail::FormWorkHMatrix(h, n);
        FormNormalProducts(h, products[order].normal, products[order].inverse);
    });
    return products[order];
}

// body.template operator()<W>(args...) with W = min(width, 5), a compile-time count of sums that the
// compiler keeps in registers.
template <typename Body, typename... Args>
void ByWidth(std::size_t width, const Body& body, Args... args) {
    switch (width) {
        case 1:
            body.template operator()<1>(args...);
            break;
        case 2:
            body.template operator()<2>(args...);
            break;
        case 3:
            body.template operator()<3>(args...);
            break;
        case 4:
            body.template operator()<4>(args...);
            break;
        default:
            body.template operator()<5>(args...);
            break;
    }
}

bool RectangularOrEmpty(const TMatrixDbl& m) {
    const std::size_t cols = detail::ColCount(m);
    return std::all_of(m.begin(), m.end(), [cols](const auto& row) { return row.size() == cols; });
}

}  // namespace

//==== construction ==============================================================

TKalmanFiltering::TKalmanFiltering(TComponent* owner) : TComponent(owner) {}

TKalmanFiltering::~TKalmanFiltering() = default;

//==== settings ==================================================================

void TKalmanFiltering::SetFilterExponent(int value) {
    FFilterExponent = detail::ClampOrder(value);
}

void TKalmanFiltering::SetSizeTeachingSequence(int value) {
    FSizeTeachingSequence = value <= 0 ? 0 : value;
}

//==== matrix routines ===========================================================

int TKalmanFiltering::CopyMatrix(const TMatrixDbl& A, TMatrixDbl& R) {
    if (!RectangularOrEmpty(A)) {
        R.clear();
        return -1;
    }
    return detail::CopyMatrix(A, R);
}

int TKalmanFiltering::TransposeMatrix(const TMatrixDbl& A, TMatrixDbl& R) {
    if (!RectangularOrEmpty(A)) {
        R.clear();
        return -1;
    }
    return detail::TransposeMatrix(A, R);
}

int TKalmanFiltering::MultiplicationMatrix(const TMatrixDbl& A, const TMatrixDbl& B, TMatrixDbl& R) {
    if (!RectangularOrEmpty(A) || !RectangularOrEmpty(B)) {
        R.clear();
        return -1;
    }
    return detail::MultiplicationMatrix(A, B, R);
}

int TKalmanFiltering::SumMatrix(const TMatrixDbl& A, const TMatrixDbl& B, TMatrixDbl& R) {
    if (!RectangularOrEmpty(A) || !RectangularOrEmpty(B)) {
        R.clear();
        return -1;
    }
    return detail::SumMatrix(A, B, R);
}

int TKalmanFiltering::InverseSymmetryMatrix(const TMatrixDbl& A, TMatrixDbl& R) {
    if (!RectangularOrEmpty(A)) {
        R.clear();
        return -1;
    }
    return detail::InverseSymmetryMatrix(A, R);
}

//==== model builders ============================================================

int TKalmanFiltering::FormingTransformMatrix(TSquareMatrix& M, int n, int step) {
    return detail::FormTransformMatrix(M, detail::ClampOrder(n), step);
}

int TKalmanFiltering::FormingWorkHMatrix(TSquareMatrix& H, int n) {
    return detail::FormWorkHMatrix(H, detail::ClampOrder(n));
}

int TKalmanFiltering::FormingWorkNMatrix(TRowMatrix& N, std::int64_t k) {
    return detail::FormTaylorRow(N, FFilterExponent, k);
}

int TKalmanFiltering::FormingWorkHnullMatrix(TRowMatrix& R, int n) {
    return detail::FormHnullMatrix(R, detail::ClampOrder(n));
}

int TKalmanFiltering::FormingWorkPMatrix(const TSquareMatrix& H, TSquareMatrix& P) {
    FormNormalProducts(H, P, FWorkPInverse);
    return 0;
}

//==== processing ================================================================

void TKalmanFiltering::ClearFilter() {
    FItemCount = 0;
}

// The gain adapts while fewer than n + m samples precede sample k; m is read anew on every sample.
inline bool TKalmanFiltering::GainAdapts(std::int64_t k) const {
    return k < FOrder + static_cast<std::int64_t>(FSizeTeachingSequence);
}

// Sample k of a recursive series comes after the start-up and no longer moves the gain.
inline bool TKalmanFiltering::GainFrozen(std::int64_t k) const {
    return k > 0 && k > FOrder && FSeriesMode == mdRecursive && !GainAdapts(k);
}

void TKalmanFiltering::AddInputData(std::span<const double> samples) {
    const bool handled = FOnNextItem.Assigned() || FOnNextPrioriEstimation.Assigned() ||
                         FOnNextPosterioriEstimation.Assigned();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t k = FItemCount;
        // Only a handler could change the settings or restart the series, so with none assigned a
        // frozen gain stays frozen for the rest of the samples, and a sliding window slides on.
        if (!handled && GainFrozen(k)) {
            const std::span<const double> rest = samples.subspan(i);
            const auto run = FUnitGain ? FKernels->runFrozenUnitGain : FKernels->runFrozenGain;
            run(rest.data(), rest.size(), &FGain[0][0], &FPrioriEstimation[0][0],
                &FPosterioriEstimation[0][0]);
            FLastObservation = rest.back();
            FItemCount = CountAfter(k, rest.size());
            return;
        }
        if (!handled && WindowSlides(k)) {
            const std::span<const double> rest = samples.subspan(i);
            SlideWindow(rest, nullptr, nullptr);
            FItemCount = CountAfter(k, rest.size());
            return;
        }
        AddInputDataItem(samples[i]);
    }
}

void TKalmanFiltering::AddInputData(std::span<const double> samples, std::span<double> posteriori,
                                    std::span<double> priori) {
    const auto width = static_cast<std::size_t>(FFilterExponent) + 1;
    const std::size_t rows = samples.size();
    if (rows > std::numeric_limits<std::size_t>::max() / width || posteriori.size() < rows * width ||
        priori.size() < rows * width)
        throw std::length_error(
            "TKalmanFiltering::AddInputData: an estimate array holds fewer than samples x (FilterExponent + "
            "1) values");
    const bool handled = FOnNextItem.Assigned() || FOnNextPrioriEstimation.Assigned() ||
                         FOnNextPosterioriEstimation.Assigned();
    for (std::size_t i = 0; i < rows; ++i) {
        const std::int64_t k = FItemCount;
        // The rows of the kernel have the series' width; the readers use the current FilterExponent.
        if (!handled && GainFrozen(k) && static_cast<std::size_t>(FOrder) + 1 == width) {
            const std::span<const double> rest = samples.subspan(i);
            const auto run = FUnitGain ? FKernels->runFrozenUnitGainRows : FKernels->runFrozenGainRows;
            run(rest.data(), rest.size(), &FGain[0][0], &FPrioriEstimation[0][0],
                &FPosterioriEstimation[0][0], posteriori.data() + i * width, priori.data() + i * width);
            FLastObservation = rest.back();
            FItemCount = CountAfter(k, rest.size());
            return;
        }
        if (!handled && WindowSlides(k) && static_cast<std::size_t>(FOrder) + 1 == width) {
            const std::span<const double> rest = samples.subspan(i);
            SlideWindow(rest, posteriori.data() + i * width, priori.data() + i * width);
            FItemCount = CountAfter(k, rest.size());
            return;
        }
        AddInputDataItem(samples[i]);
        for (std::size_t j = 0; j < width; ++j) {
            posteriori[i * width + j] = GetPosterioriEstimationItem(static_cast<int>(j));
            priori[i * width + j] = GetPrioriEstimationItem(static_cast<int>(j));
        }
    }
}

// Sample k of a window series slides a window whose fit is already formed (the first slide forms it).
inline bool TKalmanFiltering::WindowSlides(std::int64_t k) const {
    return FSeriesMode == mdMovingaverage && FOrder >= 0 && k > FWindow &&
           FObservations.size() == static_cast<std::size_t>(FWindow) && FFitColumns == FObservations.size();
}

// Sliding samples without handlers. Each window's fit depends on its own samples alone, so with rows
// to fill the windows are fitted in parallel blocks; without, only the last window's fit is seen.
// The ring and the estimates end as the sample-by-sample slide leaves them: the last window is
// fitted from the ring by the same kernel, in the same order of terms.
void TKalmanFiltering::SlideWindow(std::span<const double> samples, double* postRows, double* prioRows) {
    const std::size_t window = FObservations.size();
    const std::size_t count = samples.size();
    const std::size_t states = static_cast<std::size_t>(FOrder) + 1;
    if (postRows != nullptr) {
        // Window t of the run ends with sample t: the first window - 1 of them reach back into the ring.
        const std::size_t lead = std::min(count, window - 1);
        FJoined.resize(window - 1 + lead);
        for (std::size_t r = 1; r < window; ++r) FJoined[r - 1] = FObservations[(FOldest + r) % window];
        std::copy_n(samples.begin(), lead, FJoined.begin() + static_cast<std::ptrdiff_t>(window - 1));
        // Enough work per thread that spreading it outweighs waking the workers.
        constexpr std::size_t kParallelWork = 16384;  // multiply-adds
        // Each thread takes the next piece of windows when it is done with one, a share of what is
        // left that shrinks as the run goes on, down to about this much work: a thread slowed by
        // other load (on a shared machine some processors run at half speed for a while) then does
        // less instead of holding up the end, and the pieces are few. (Steps of this size all
        // along cost short runs 5-10 % more than one piece per thread: each piece restarts the
        // kernel's streams through the samples and the rows.) A piece is a whole number of the
        // kernel's blocks of six windows and of eight windows, so that it writes whole 64-byte
        // lines of the estimate rows, which no other thread writes at the same time.
        constexpr std::size_t kStepWork = 8192;  // multiply-adds
        constexpr std::size_t kStepUnit = 24;    // windows
        const std::size_t perWindow = states * (window + states);
        const std::size_t smallest = (kStepWork / perWindow / kStepUnit + 1) * kStepUnit;
        const std::size_t threads = std::clamp<std::size_t>(
            count / std::max<std::size_t>(1, kParallelWork / perWindow), 1, platform::ParallelWidth());
        const auto fitWindows = FKernels->fitWindows;
        const Extended* const fit = FFit.data();
        const double* const joined = FJoined.data();
        const auto fitRange = [&](std::size_t begin, std::size_t end) {
            const std::size_t split = std::clamp(lead, begin, end);
            if (begin < split)
                fitWindows(fit, joined + begin, window, split - begin, postRows + begin * states,
                           prioRows + begin * states);
            if (split < end)
                fitWindows(fit, samples.data() + (split - (window - 1)), window, end - split,
                           postRows + split * states, prioRows + split * states);
        };
        // Each window's rows are the same bits whichever thread and piece fits it. Alone, a thread
        // has no one to share the end with: one piece, the kernel's streams started once.
        if (threads == 1) {
            fitRange(0, count);
        } else {
            std::atomic<std::size_t> next{0};
            platform::ParallelFor(threads, 1, [&](std::size_t, std::size_t) {
                std::size_t begin = next.load(std::memory_order_relaxed);
                while (begin < count) {
                    const std::size_t share = (count - begin) / (2 * threads) / kStepUnit * kStepUnit;
                    const std::size_t end = std::min(count, begin + std::max(smallest, share));
                    if (next.compare_exchange_weak(begin, end, std::memory_order_relaxed)) {
                        fitRange(begin, end);
                        begin = next.load(std::memory_order_relaxed);
                    }
                }
            });
        }
    }
    // The ring takes the run's last samples, each where the sample-by-sample slide puts it.
    for (std::size_t i = count - std::min(count, window); i < count; ++i)
        FObservations[(FOldest + i) % window] = samples[i];
    FOldest = (FOldest + count) % window;
    FKernels->fitWindow(FFit.data(), FObservations.data(), window, FOldest, &FPosterioriEstimation[0][0]);
    FKernels->predict(&FPosterioriEstimation[0][0], &FPrioriEstimation[0][0]);
}

void TKalmanFiltering::AddInputDataItem(double sample) {
    const std::int64_t k = FItemCount;
    // The common case first: mdRecursive with the gain frozen and nobody to see the correction alone.
    if (GainFrozen(k) && !FOnNextPosterioriEstimation.Assigned()) {
        FLastObservation = sample;
        FKernels->correctAndPredict(sample, &FGain[0][0], &FPrioriEstimation[0][0],
                                    &FPosterioriEstimation[0][0]);
        if (FOnNextPrioriEstimation.Assigned()) {
            const std::uint64_t series = FSeries;
            FOnNextPrioriEstimation(this, static_cast<double>(FPrioriEstimation[0][0]));
            if (FItemCount != k || FSeries != series) return;
        }
        if (FOnNextItem.Assigned()) {
            const std::uint64_t series = FSeries;
            FOnNextItem(this, sample);
            if (FItemCount != k || FSeries != series) return;
        }
        FItemCount = CountAfter(k, 1);
        return;
    }
    if (k == 0) InitializationFilter();
    const std::uint64_t series = FSeries;
    // A handler that cleared or fed the filter has taken the series over: stop here.
    auto takenOver = [&] { return FItemCount != k || FSeries != series; };
    const std::int64_t n = FOrder;

    if (k <= n) {
        FObservations[static_cast<std::size_t>(k)] = sample;
        if (k == n && FSeriesMode == mdRecursive) {
            CalcTransientState();
            if (takenOver()) return;
            CalcPrioriEstimation();
            if (takenOver()) return;
        }
    } else if (FSeriesMode == mdRecursive) {
        FLastObservation = sample;
        CalcPosterioriEstimation();
        if (takenOver()) return;
        CalcPrioriEstimation();
        if (takenOver()) return;
    } else if (k >= FWindow) {
        // The window slides: the newest sample takes the oldest one's place in the ring.
        FObservations[FOldest] = sample;
        if (++FOldest == FObservations.size()) FOldest = 0;
        CalcTransientState();
        if (takenOver()) return;
        CalcPrioriEstimation();
        if (takenOver()) return;
    } else {
        // The window grows. Its design rows follow from its length alone, so they are formed once it
        // is full (FormWindowFit); until then no estimate is made.
        // Written by index: a sample whose OnNextItem threw is taken again in the same place.
        FObservations.resize(static_cast<std::size_t>(k) + 1);
        FObservations[static_cast<std::size_t>(k)] = sample;
    }

    FOnNextItem(this, sample);
    if (takenOver()) return;
    FItemCount = CountAfter(k, 1);
}

void TKalmanFiltering::GoAlongPolynomial() {
    if (FOrder < 0) return;  // no series yet: nothing to advance
    detail::CopyMatrix(FPrioriEstimation, FPosterioriEstimation);
    CalcPrioriEstimation();
}

//==== results ===================================================================

double TKalmanFiltering::GetPrioriEstimationItem(int index) const {
    if (FFilterExponent > FItemCount) return 0.0;
    if (index > FFilterExponent || index < 0) return 0.0;
    if (static_cast<std::size_t>(index) >= FPrioriEstimation.Rows()) return 0.0;
    return static_cast<double>(FPrioriEstimation[static_cast<std::size_t>(index)][0]);
}

double TKalmanFiltering::GetPosterioriEstimationItem(int index) const {
    if (FFilterExponent > FItemCount) return 0.0;
    if (index > FFilterExponent || index < 0) return 0.0;
    if (static_cast<std::size_t>(index) >= FPosterioriEstimation.Rows()) return 0.0;
    return static_cast<double>(FPosterioriEstimation[static_cast<std::size_t>(index)][0]);
}

Extended TKalmanFiltering::PrioriElement(std::size_t index) const {
    return index < FPrioriEstimation.Rows() ? FPrioriEstimation[index][0] : 0.0L;
}

Extended TKalmanFiltering::PosterioriElement(std::size_t index) const {
    return index < FPosterioriEstimation.Rows() ? FPosterioriEstimation[index][0] : 0.0L;
}

//==== internal steps ============================================================

void TKalmanFiltering::InitializationFilter() {
    const int n = FFilterExponent;
    const auto states = static_cast<std::size_t>(n) + 1;
    // Every matrix of the model takes its storage with the first series, so that no later sample
    // allocates; an idle filter holds none.
    for (auto* square : {&FTransformMatrix, &FWorkH, &FWorkP, &FWorkPInverse}) square->Reserve();
    for (auto* row : {&FWorkHnull, &FWorkN}) row->Reserve();
    for (auto* column : {&FWorkNTransposed, &FPrioriEstimation, &FPosterioriEstimation, &FGain})
        column->Reserve();
    FOrder = n;
    FKernels = &detail::kKernels[states - 1];
    FSeriesMode = FMode;
    FWindow = static_cast<std::int64_t>(n) + FSizeTeachingSequence + 1;
    ++FSeries;

    FPrioriEstimation.Reshape(states, 1);
    FPosterioriEstimation.Reshape(states, 1);
    const std::size_t held =
        FSeriesMode == mdRecursive ? states : std::min(static_cast<std::size_t>(FWindow), kReservedWindow);
    FObservations.clear();
    FObservations.reserve(held);
    FObservations.assign(states, 0.0);
    FOldest = 0;
    FFit.reserve(states * held);
    FFitColumns = 0;

    FormingTransformMatrix(FTransformMatrix, n, 1);
    FormingWorkHMatrix(FWorkH, n);
    FormingWorkHnullMatrix(FWorkHnull, n);
    // FormingWorkPMatrix(FWorkH, FWorkP), formed once per order.
    const TStartUpProducts& products = StartUpProducts(n);
    FWorkP = products.normal;
    FWorkPInverse = products.inverse;
    UpdateGain();
}

// The internal steps run within a series; called before the first one they do nothing.

void TKalmanFiltering::CalcTransientState() {
    if (FKernels == nullptr) return;
    const std::size_t rows = FObservations.size();
    if (FFitColumns != rows) FormWindowFit(rows);
    // Posteriori = G · Observations, oldest observation first; the ring is read from FOldest on.
    FKernels->fitWindow(FFit.data(), FObservations.data(), rows, FOldest, &FPosterioriEstimation[0][0]);
    FOnNextPosterioriEstimation(this, static_cast<double>(FPosterioriEstimation[0][0]));
}

// The batch fit over `rows` consecutive samples, newest last: WorkP = HᵀH, Q = WorkP⁻¹, G = Q·Hᵀ, with
// H's rows h(r - rows + 1). Every element's running sum takes its terms in the order of the row index,
// as the products of the whole matrices would. H's rows are formed once, into FFit's storage (reserved
// for the window: no allocation once a series runs), which G's columns then overwrite row by row.
void TKalmanFiltering::FormWindowFit(std::size_t rows) {
    const int n = FOrder;
    const std::size_t states = static_cast<std::size_t>(n) + 1;
    FFit.assign(states * rows, 0.0L);
    Extended* const hs = FFit.data();
    for (std::size_t r = 0; r < rows; ++r)
        detail::TaylorRowValues(hs + r * states, n, static_cast<std::int64_t>(rows - 1 - r));

    // WorkP[a][b] = Σ_r h_r[a]·h_r[b] from +0; the sum of [b][a] has the same terms (h[b]·h[a] rounds
    // as h[a]·h[b]) in the same order, so it is formed once. Up to five sums of a row are kept in
    // registers while the rows pass, instead of each term going through the matrix in memory.
    FWorkP.Reshape(states, states);
    const auto normalSums = [&]<std::size_t W>(std::size_t a, std::size_t b0) {
        Extended sum[W];
#pragma GCC unroll 5
        for (std::size_t j = 0; j < W; ++j) sum[j] = 0.0L;
        const Extended* h = hs;
        for (std::size_t r = 0; r < rows; ++r, h += states) {
            const Extended ha = h[a];
#pragma GCC unroll 5
            for (std::size_t j = 0; j < W; ++j) sum[j] = ha * h[b0 + j] + sum[j];
        }
#pragma GCC unroll 5
        for (std::size_t j = 0; j < W; ++j) {
            FWorkP[a][b0 + j] = sum[j];
            FWorkP[b0 + j][a] = sum[j];
        }
    };
    TSquare inverse;  // a temporary: on the stack
    if (rows == states) {
        // The window of n + 1 rows has the start-up rows: the same sums, already inverted.
        const TStartUpProducts& products = StartUpProducts(n);
        FWorkP = products.normal;
        inverse = products.inverse;
    } else {
        for (std::size_t a = 0; a < states; ++a)
            for (std::size_t b0 = a; b0 < states; b0 += 5) ByWidth(states - b0, normalSums, a, b0);
        detail::InverseSymmetryMatrix(FWorkP, inverse);
    }

    // G's column r = Q·h_r, each element's sum over q ascending; up to five elements at once, so that
    // their additions do not wait for one another.
    Extended column[kMaxStates];
    const auto fitSums = [&]<std::size_t W>(const Extended* h, std::size_t i0) {
        Extended sum[W];
#pragma GCC unroll 5
        for (std::size_t j = 0; j < W; ++j) sum[j] = 0.0L;
        for (std::size_t q = 0; q < states; ++q) {
            const Extended hq = h[q];
#pragma GCC unroll 5
            for (std::size_t j = 0; j < W; ++j) sum[j] = inverse[i0 + j][q] * hq + sum[j];
        }
#pragma GCC unroll 5
        for (std::size_t j = 0; j < W; ++j) column[i0 + j] = sum[j];
    };
    for (std::size_t r = 0; r < rows; ++r) {
        // Row r of H is read to the end before its place takes G's column.
        Extended* const h = hs + r * states;
        for (std::size_t i0 = 0; i0 < states; i0 += 5) ByWidth(states - i0, fitSums, h, i0);
        for (std::size_t i = 0; i < states; ++i) h[i] = column[i];
    }
    FFitColumns = rows;
    // The inverse of this normal matrix is the one a refit from the whole window would leave behind.
    detail::CopyMatrix(inverse, FWorkPInverse);
    UpdateGain();
}

// PrioriEstimation = TransformMatrix · PosterioriEstimation; the kernel knows the one-step shift that
// InitializationFilter builds.
int TKalmanFiltering::CalcPrioriEstimation() {
    if (FKernels == nullptr) return 0;
    FKernels->predict(&FPosterioriEstimation[0][0], &FPrioriEstimation[0][0]);
    FOnNextPrioriEstimation(this, static_cast<double>(FPrioriEstimation[0][0]));
    return 0;
}

int TKalmanFiltering::CalcPosterioriEstimation() {
    if (FKernels == nullptr) return 0;
    const std::int64_t k = FItemCount;
    if (GainAdapts(k)) {
        detail::FormTaylorRow(FWorkN, FOrder, k);
        detail::TransposeMatrix(FWorkN, FWorkNTransposed);
        TSquare outer, sum;  // temporaries: on the stack
        detail::MultiplicationMatrix(FWorkNTransposed, FWorkN, outer);
        detail::SumMatrix(FWorkP, outer, sum);
        detail::CopyMatrix(sum, FWorkP);
        detail::InverseSymmetryMatrix(FWorkP, FWorkPInverse);
        UpdateGain();
    }
    FKernels->correct(FLastObservation, &FGain[0][0], &FPrioriEstimation[0][0], &FPosterioriEstimation[0][0]);
    FOnNextPosterioriEstimation(this, static_cast<double>(FPosterioriEstimation[0][0]));
    return 0;
}

// Gain = WorkPInverse · h(0)ᵀ, the full product: the zero terms matter for signed zeros and NaNs.
void TKalmanFiltering::UpdateGain() {
    const std::size_t states = FWorkPInverse.Rows();
    FGain.Reshape(states, 1);
    for (std::size_t i = 0; i < states; ++i) {
        Extended sum = 0.0L;
        for (std::size_t p = 0; p < states; ++p) sum = FWorkPInverse[i][p] * FWorkHnull[0][p] + sum;
        FGain[i][0] = sum;
    }
    FUnitGain = states != 0 && FGain[0][0] == 1.0L;
}

}  // namespace zembrol::kalman
