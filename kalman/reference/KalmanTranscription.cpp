/*
 * Fits a polynomial of order n to a stream of samples and predicts the next one, in extended
 * precision. Each item enters through AddInputDataItem, which sets up the matrices at item 0 and
 * gathers n + 1 samples. Recursive mode then solves once by least squares and corrects the
 * prediction with each new item; otherwise a window of n + m + 1 samples is filled and re-solved
 * per item. Either way the a posteriori state at the newest sample is moved one step ahead to
 * become the a priori state.
 */
#include "kalman/reference/KalmanTranscription.hpp"

#include <limits>

#include "kalman/detail/ModelMatrices.hpp"

namespace zembrol::kalman::testing {

using K = TKalmanFiltering;

namespace {
void Size(TMatrixDbl& M, std::size_t rows, std::size_t cols) {
    M.clear();
    M.resize(rows);
    for (auto& row : M) row.assign(cols, 0.0L);
}
// The base becomes extended before multiplying, so large sample ages cannot overflow an integer.
Extended Power(std::int64_t base, int exponent) {
    return detail::IntPower(static_cast<Extended>(base), exponent);
}
}  // namespace

// With n = 2 and step = 1 the rows are [1, 1, 0.5], [0, 1, 1], [0, 0, 1]. The 32-bit factorial
// holds up to 12!, which bounds n here and in the other builders.
int TKalmanTranscription::FormingTransformMatrix(TMatrixDbl& M, int n, int step) {
    Size(M, n + 1, n + 1);
    for (int i = 0; i <= n; ++i) {
        std::int32_t fact = 1;
        for (int j = i; j <= n; ++j) {
            if (j == i) {
                M[i][i] = 1.0L;
                fact = 1;
            } else {
                const int d = j - i;
                fact *= d;
                M[i][j] = Power(step, d) / static_cast<Extended>(fact);
            }
        }
    }
    return 0;
}

// Rows run from oldest to newest, matching Observations: for n = 2 the first is [1, -2, 2] and the
// last [1, 0, 0].
int TKalmanTranscription::FormingWorkHMatrix(TMatrixDbl& H, int n) {
    Size(H, n + 1, n + 1);
    for (int i = 0; i <= n; ++i) {
        H[i][0] = 1.0L;
        std::int32_t fact = 1;
        for (int j = 1; j <= n; ++j) {
            fact *= j;
            H[i][j] = Power(i - n, j) / static_cast<Extended>(fact);
        }
    }
    return 0;
}

// For n = 2 and k = 3 the row is [1, -3, 4.5].
int TKalmanTranscription::FormingWorkNMatrix(TMatrixDbl& N, int n, std::int64_t k) {
    Size(N, 1, n + 1);
    std::int32_t fact = 1;
    for (int i = 0; i <= n; ++i) {
        if (i > 1) fact *= i;
        N[0][i] = Power(-k, i) / static_cast<Extended>(fact);
    }
    return 0;
}

int TKalmanTranscription::FormingWorkHnullMatrix(TMatrixDbl& R, int n) {
    Size(R, 1, n + 1);
    R[0][0] = 1.0L;
    return 0;
}

// Also overwrites the member WorkPInverse, whichever matrix P refers to.
int TKalmanTranscription::FormingWorkPMatrix(TMatrixDbl H, TMatrixDbl& P) {
    TMatrixDbl T;
    K::TransposeMatrix(H, T);
    K::MultiplicationMatrix(T, H, P);
    K::InverseSymmetryMatrix(P, WorkPInverse);
    return 0;
}

void TKalmanTranscription::AddInputDataItem(double x) {
    const std::int64_t k = ItemCount;
    if (k == 0) InitializationFilter();
    if (k <= n) {
        Observations[k][0] = x;
        // n + 1 samples determine n + 1 coefficients, so this first fit passes through them all,
        // up to rounding.
        if (k == n && mode == mdRecursive) {
            CalcTransientState();
            CalcPrioriEstimation();
        }
    } else if (mode == mdRecursive) {
        LastObservation = x;
        CalcPosterioriEstimation();
        CalcPrioriEstimation();
    } else if (k > n + m) {
        // The window drops its oldest sample; WorkH stays as it is because its rows depend on age,
        // not on item number.
        for (std::int64_t i = 0; i <= n + m - 1; ++i) Observations[i][0] = Observations[i + 1][0];
        Observations[n + m][0] = x;
        CalcTransientState();
        CalcPrioriEstimation();
    } else {
        const std::size_t oldRows = WorkH.size();
        WorkH.resize(oldRows + 1);
        WorkH[oldRows].assign(n + 1, 0.0L);
        // Rows move down from the bottom up, so each is copied before it is overwritten. Row 0 is
        // then free for age k, that of the oldest sample.
        for (std::size_t r = oldRows; r-- > 0;) WorkH[r + 1] = WorkH[r];
        WorkH[0][0] = 1.0L;
        std::int32_t fact = 1;
        for (int j = 1; j <= n; ++j) {
            fact *= j;
            WorkH[0][j] = Power(-k, j) / static_cast<Extended>(fact);
        }
        FormingWorkPMatrix(WorkH, WorkP);
        Observations.resize(k + 1);
        Observations[k].assign(1, 0.0L);
        Observations[k][0] = x;
    }
    OnNextItem(this, x);
    // Advances only after the handlers and CalcPosterioriEstimation have used the current index,
    // and stops at the maximum instead of overflowing.
    ItemCount = k == std::numeric_limits<std::int64_t>::max() ? k : k + 1;
}

void TKalmanTranscription::InitializationFilter() {
    n = FFilterExponent;
    mode = FMode;
    m = FSizeTeachingSequence;
    PrioriEstimation.clear();
    PosterioriEstimation.clear();
    Observations.clear();
    Size(PrioriEstimation, n + 1, 1);
    Size(PosterioriEstimation, n + 1, 1);
    Size(Observations, n + 1, 1);
    FormingTransformMatrix(TransformMatrix, n, 1);
    FormingWorkHMatrix(WorkH, n);
    FormingWorkHnullMatrix(WorkHnull, n);
    FormingWorkPMatrix(WorkH, WorkP);
}

// Solves (HᵀH)⁻¹Hᵀ·Observations, so WorkH and Observations need equal row counts. WorkP keeps HᵀH,
// to which the recursive mode adds later samples.
void TKalmanTranscription::CalcTransientState() {
    TMatrixDbl Ht, Q, G;
    K::TransposeMatrix(WorkH, Ht);
    K::MultiplicationMatrix(Ht, WorkH, WorkP);
    K::InverseSymmetryMatrix(WorkP, Q);
    K::MultiplicationMatrix(Q, Ht, G);
    K::MultiplicationMatrix(G, Observations, PosterioriEstimation);
    OnNextPosterioriEstimation(this, static_cast<double>(PosterioriEstimation[0][0]));
}

int TKalmanTranscription::CalcPrioriEstimation() {
    K::MultiplicationMatrix(TransformMatrix, PosterioriEstimation, PrioriEstimation);
    OnNextPrioriEstimation(this, static_cast<double>(PrioriEstimation[0][0]));
    return 0;
}

int TKalmanTranscription::CalcPosterioriEstimation() {
    const std::int64_t k = ItemCount;
    TMatrixDbl Z, Gain, Outer, Sum;
    K::TransposeMatrix(WorkHnull, Z);
    // While learning, the oldest sample's row at age k joins the sum in WorkP. With n = 2 and a
    // teaching size of 10 this covers k = 3 to 11; afterwards WorkPInverse, and so the gain, stays
    // constant.
    if (k < n + static_cast<std::int64_t>(FSizeTeachingSequence)) {
        FormingWorkNMatrix(WorkN, n, k);
        K::TransposeMatrix(WorkN, WorkNTransposed);
        K::MultiplicationMatrix(WorkNTransposed, WorkN, Outer);
        K::SumMatrix(WorkP, Outer, Sum);
        K::CopyMatrix(Sum, WorkP);
        K::InverseSymmetryMatrix(WorkP, WorkPInverse);
    }
    K::MultiplicationMatrix(WorkPInverse, Z, Gain);
    const Extended innovation = LastObservation - PrioriEstimation[0][0];
    // Gain becomes the correction itself: each component times the prediction error.
    for (auto& row : Gain) row[0] = innovation * row[0];
    K::SumMatrix(PrioriEstimation, Gain, PosterioriEstimation);
    OnNextPosterioriEstimation(this, static_cast<double>(PosterioriEstimation[0][0]));
    return 0;
}

// Takes the prediction as the state and advances one more step without a measurement; ItemCount
// stays unchanged.
void TKalmanTranscription::GoAlongPolynomial() {
    if (n < 0) return;
    K::CopyMatrix(PrioriEstimation, PosterioriEstimation);
    CalcPrioriEstimation();
}

double TKalmanTranscription::Read(const TMatrixDbl& estimate, int index) const {
    if (FFilterExponent > ItemCount) return 0.0;
    if (index > FFilterExponent || index < 0) return 0.0;
    if (static_cast<std::size_t>(index) >= estimate.size()) return 0.0;
    return static_cast<double>(estimate[index][0]);
}

}  // namespace zembrol::kalman::testing
