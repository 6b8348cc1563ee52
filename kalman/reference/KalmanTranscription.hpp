#pragma once
/// The filter as a plain transcription of its algorithm: growable matrices, every step allocating its
/// results and temporaries afresh, every product formed by the public matrix routines in the order the
/// algorithm states. It is the oracle that TKalmanFiltering must match to the bit; it applies the same
/// decisions on settings changed during a series (taken at the first sample; SizeTeachingSequence of
/// mdRecursive read on every sample) and on GoAlongPolynomial before the first sample (nothing).
#include <cstdint>

#include "kalman/KalmanFiltering.hpp"

namespace zembrol::kalman::testing {

class TKalmanTranscription : public TObject {
public:
    int FilterExponent() const { return FFilterExponent; }
    void SetFilterExponent(int value) { FFilterExponent = value < 0 ? 0 : (value > 10 ? 10 : value); }
    TMode Mode() const { return FMode; }
    void SetMode(TMode value) { FMode = value; }
    int SizeTeachingSequence() const { return FSizeTeachingSequence; }
    void SetSizeTeachingSequence(int value) { FSizeTeachingSequence = value <= 0 ? 0 : value; }

    TNotifyEventNextEstimation OnNextItem;
    TNotifyEventNextEstimation OnNextPrioriEstimation;
    TNotifyEventNextEstimation OnNextPosterioriEstimation;

    void ClearFilter() { ItemCount = 0; }
    void AddInputDataItem(double x);
    void GoAlongPolynomial();

    double GetPrioriEstimationItem(int index) const { return Read(PrioriEstimation, index); }
    double GetPosterioriEstimationItem(int index) const { return Read(PosterioriEstimation, index); }

    // The internals, for comparison with the component's.
    TMatrixDbl TransformMatrix, WorkH, WorkP, WorkPInverse, WorkHnull, WorkN, WorkNTransposed;
    TMatrixDbl Observations, PrioriEstimation, PosterioriEstimation;
    Extended LastObservation = 0.0L;
    std::int64_t ItemCount = 0;

    // The model builders, on growable matrices.
    static int FormingTransformMatrix(TMatrixDbl& M, int n, int step);
    static int FormingWorkHMatrix(TMatrixDbl& H, int n);
    static int FormingWorkNMatrix(TMatrixDbl& N, int n, std::int64_t k);
    static int FormingWorkHnullMatrix(TMatrixDbl& R, int n);
    int FormingWorkPMatrix(TMatrixDbl H, TMatrixDbl& P);

private:
    double Read(const TMatrixDbl& estimate, int index) const;
    void InitializationFilter();
    void CalcTransientState();
    int CalcPrioriEstimation();
    int CalcPosterioriEstimation();

    int FFilterExponent = 2;
    TMode FMode = mdRecursive;
    int FSizeTeachingSequence = 0;
    // Settings of the running series.
    int n = -1;
    TMode mode = mdRecursive;
    std::int64_t m = 0;  // SizeTeachingSequence taken at the start (mdMovingaverage)
};

}  // namespace zembrol::kalman::testing
