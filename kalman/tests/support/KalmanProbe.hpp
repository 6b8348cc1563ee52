#pragma once
/// Test helpers: a subclass that opens the filter's internals, bit-level comparison of extended reals
/// and conversion of fixed-capacity matrices for comparison with growable ones.
#include <cstring>
#include <string>

#include "kalman/KalmanFiltering.hpp"

namespace zembrol::kalman::testing {

class TKalmanProbe : public TKalmanFiltering {
public:
    using TKalmanFiltering::TColumnMatrix;
    using TKalmanFiltering::TKalmanFiltering;
    using TKalmanFiltering::TRowMatrix;
    using TKalmanFiltering::TSquareMatrix;

    using TKalmanFiltering::CalcPosterioriEstimation;
    using TKalmanFiltering::CalcPrioriEstimation;
    using TKalmanFiltering::CalcTransientState;
    using TKalmanFiltering::FormingTransformMatrix;
    using TKalmanFiltering::FormingWorkHMatrix;
    using TKalmanFiltering::FormingWorkHnullMatrix;
    using TKalmanFiltering::FormingWorkNMatrix;
    using TKalmanFiltering::FormingWorkPMatrix;
    using TKalmanFiltering::InitializationFilter;
    using TKalmanFiltering::ItemCount;
    using TKalmanFiltering::PosterioriElement;
    using TKalmanFiltering::PrioriElement;

    using TKalmanFiltering::FItemCount;
    using TKalmanFiltering::FPosterioriEstimation;
    using TKalmanFiltering::FPrioriEstimation;
    using TKalmanFiltering::FTransformMatrix;
    using TKalmanFiltering::FWorkH;
    using TKalmanFiltering::FWorkHnull;
    using TKalmanFiltering::FWorkP;
    using TKalmanFiltering::FWorkPInverse;
};

/// The 80 bits of an extended real (the rest of its storage is padding).
inline bool SameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}
inline bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Fixed>
TMatrixDbl ToGrowable(const Fixed& m) {
    TMatrixDbl out(m.Rows(), std::vector<Extended>(m.Cols()));
    for (std::size_t i = 0; i < m.Rows(); ++i)
        for (std::size_t j = 0; j < m.Cols(); ++j) out[i][j] = m[i][j];
    return out;
}

/// True when both matrices have the same shape and the same bits in every element.
inline bool SameMatrix(const TMatrixDbl& a, const TMatrixDbl& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (!SameBits(a[i][j], b[i][j])) return false;
    }
    return true;
}

}  // namespace zembrol::kalman::testing
