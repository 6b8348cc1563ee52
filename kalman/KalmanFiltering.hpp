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
///
/// mdRecursive: recursive least squares whose gain adapts while fewer than FilterExponent +
/// SizeTeachingSequence samples precede the new one (infinite memory). mdMovingaverage: a least-squares
/// fit over the last FilterExponent + SizeTeachingSequence + 1 samples (finite memory).
#include <cstdint>
#include <vector>

#include "platform/Component.hpp"
#include "platform/Events.hpp"
#include "platform/Extended.hpp"

namespace zembrol::kalman {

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

    //==== published properties (in published order) =============================
    int FilterExponent() const { return FFilterExponent; }
    void SetFilterExponent(int value);             // clamped to 0..10
    TMode Mode() const { return FMode; }
    void SetMode(TMode value) { FMode = value; }   // stored unchanged
    int SizeTeachingSequence() const { return FSizeTeachingSequence; }
    void SetSizeTeachingSequence(int value);       // 0 and below store 0

    const TNotifyEventNextEstimation& OnNextItem() const { return FOnNextItem; }
    void SetOnNextItem(TNotifyEventNextEstimation value) { FOnNextItem = std::move(value); }
    const TNotifyEventNextEstimation& OnNextPrioriEstimation() const { return FOnNextPrioriEstimation; }
    void SetOnNextPrioriEstimation(TNotifyEventNextEstimation value) { FOnNextPrioriEstimation = std::move(value); }
    const TNotifyEventNextEstimation& OnNextPosterioriEstimation() const { return FOnNextPosterioriEstimation; }
    void SetOnNextPosterioriEstimation(TNotifyEventNextEstimation value) {
        FOnNextPosterioriEstimation = std::move(value);
    }

    //==== processing ============================================================
    void ClearFilter();                  // the next sample starts a new series
    void AddInputDataItem(double sample);
    void GoAlongPolynomial();            // one step along the polynomial without a sample

    //==== results: 0 for an index outside 0..FilterExponent ======================
    double GetPrioriEstimationItem(int index) const;
    double GetPosterioriEstimationItem(int index) const;

    //==== matrix routines: output first emptied, then sized and filled; 0 done, -1 shapes do not fit ====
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
    // Model matrices, estimates and internal steps: see KalmanFiltering.cpp.
};

}  // namespace zembrol::kalman
