// The model builders: the documented matrices, orders 0 and 10, and agreement with the transcription's
// builders to the bit for every order.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>

#include "kalman/detail/Kernels.hpp"
#include "kalman/detail/ModelMatrices.hpp"
#include "kalman/reference/KalmanTranscription.hpp"
#include "kalman/tests/support/KalmanProbe.hpp"

namespace zembrol::kalman {
namespace {

using testing::SameMatrix;
using testing::TKalmanProbe;
using testing::TKalmanTranscription;
using testing::ToGrowable;

class ModelMatrices : public ::testing::Test {
protected:
    // Declared before kalman because members are initialised in order and the probe's constructor
    // receives this address.
    platform::TComponent form{nullptr};
    TKalmanProbe* kalman = new TKalmanProbe(&form);
    // Output buffers that tests reuse for successive orders, so each builder has to set the shape
    // itself.
    TKalmanProbe::TSquareMatrix square;
    TKalmanProbe::TRowMatrix row;
};

// Element [i][j] on or above the diagonal is step^(j-i)/(j-i)!, and below it 0. With step 2 the
// first row is 1, 2, 4/2 = 2.
TEST_F(ModelMatrices, TransformMatrixShiftsByTheStep) {
    kalman->FormingTransformMatrix(square, 2, 1);
    EXPECT_TRUE(SameMatrix(ToGrowable(square), TMatrixDbl{{1, 1, 0.5L}, {0, 1, 1}, {0, 0, 1}}));
    kalman->FormingTransformMatrix(square, 2, 2);
    EXPECT_TRUE(SameMatrix(ToGrowable(square), TMatrixDbl{{1, 2, 2}, {0, 1, 2}, {0, 0, 1}}));
}

// Rows run from the oldest sample at offset -n to the newest at 0, and column j holds offset^j/j!.
// For order 2 the first row is 1, -2, 4/2 = 2, and the last is 1, 0, 0.
TEST_F(ModelMatrices, DesignMatrixEndsWithTheNewestSample) {
    kalman->FormingWorkHMatrix(square, 1);
    EXPECT_TRUE(SameMatrix(ToGrowable(square), TMatrixDbl{{1, -1}, {1, 0}}));
    kalman->FormingWorkHMatrix(square, 2);
    EXPECT_TRUE(SameMatrix(ToGrowable(square), TMatrixDbl{{1, -2, 2}, {1, -1, 0.5L}, {1, 0, 0}}));
}

// The builder takes no order argument: the row's length comes from the exponent set last. Element
// j is (-k)^j/j!, so k = 3 gives 1, -3, 9/2 = 4.5. At k = 0 it must equal the separately built
// Hnull row of the same order.
TEST_F(ModelMatrices, TaylorRowFollowsFilterExponentAtTheCall) {
    kalman->SetFilterExponent(2);
    kalman->FormingWorkNMatrix(row, 0);
    EXPECT_TRUE(SameMatrix(ToGrowable(row), TMatrixDbl{{1, 0, 0}}));
    kalman->FormingWorkNMatrix(row, 3);
    EXPECT_TRUE(SameMatrix(ToGrowable(row), TMatrixDbl{{1, -3, 4.5L}}));
    TKalmanProbe::TRowMatrix hnull;
    kalman->FormingWorkHnullMatrix(hnull, 2);
    kalman->FormingWorkNMatrix(row, 0);
    EXPECT_TRUE(SameMatrix(ToGrowable(row), ToGrowable(hnull)));
    // The same object and buffer go from three columns to five, which a length remembered from the
    // first call would miss.
    kalman->SetFilterExponent(4);
    kalman->FormingWorkNMatrix(row, 1);
    EXPECT_TRUE(SameMatrix(ToGrowable(row), TMatrixDbl{{1, -1, 0.5L, -1.0L / 6, 1.0L / 24}}));
}

TEST_F(ModelMatrices, OrderZeroIsAllOnes) {
    const TMatrixDbl one = {{1}};
    kalman->SetFilterExponent(0);
    kalman->FormingTransformMatrix(square, 0, 1);
    EXPECT_TRUE(SameMatrix(ToGrowable(square), one));
    kalman->FormingWorkHMatrix(square, 0);
    EXPECT_TRUE(SameMatrix(ToGrowable(square), one));
    kalman->FormingWorkHnullMatrix(row, 0);
    EXPECT_TRUE(SameMatrix(ToGrowable(row), one));
    // With only the zeroth power left the distance k has no influence, even at 1000.
    for (std::int64_t k : {0, 1, 1000}) {
        kalman->FormingWorkNMatrix(row, k);
        EXPECT_TRUE(SameMatrix(ToGrowable(row), one));
    }
    // square still holds the order 0 design from above. The call writes the normal matrix to its
    // second argument and the inverse to the member FWorkPInverse.
    kalman->FormingWorkPMatrix(square, kalman->FWorkP);
    EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkP), one));
    EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkPInverse), one));
}

TEST_F(ModelMatrices, OrderTenDividesByTenFactorial) {
    kalman->FormingWorkHMatrix(square, 10);
    ASSERT_EQ(square.Rows(), 11u);
    ASSERT_EQ(square.Cols(), 11u);
    // The oldest row lies at offset -10, so its last element is (-10)^10/10! = 1e10/3628800,
    // positive because the power is even.
    EXPECT_TRUE(testing::SameBits(square[0][10], 1e10L / 3628800.0L));
    EXPECT_TRUE(testing::SameBits(square[0][1], -10.0L));
    // The newest row has offset 0, and its higher powers must be +0: a -0 would fail the bit
    // comparison.
    EXPECT_TRUE(testing::SameBits(square[10][10], 0.0L));
}

// 84 is the largest integer whose tenth power, about 1.749e19, stays below 2^64, so the reference
// product never overflows and a 64-bit significand holds it exactly.
TEST(IntPower, IsExactWhileTheResultFitsTheSignificand) {
    std::uint64_t exact = 1;
    for (int j = 1; j <= 10; ++j) {
        exact *= 84;
        EXPECT_EQ(detail::IntPower(84.0L, j), static_cast<Extended>(exact)) << j;
        EXPECT_EQ(detail::IntPower(-84.0L, j), (j % 2 ? -1 : 1) * static_cast<Extended>(exact)) << j;
    }
    // 0^0 has to be 1: it supplies the leading 1 in the design's newest row and in the Taylor row
    // at k = 0.
    EXPECT_EQ(detail::IntPower(0.0L, 0), 1.0L);
    EXPECT_EQ(detail::IntPower(0.0L, 3), 0.0L);
}

struct NormalCase {
    int n;
    TMatrixDbl p, inverse;
};
void PrintTo(const NormalCase& c, std::ostream* os) {
    *os << "order " << c.n;
}
// Combines the fixture's probe and buffers with a test parameter; WithParamInterface is used
// because the base already derives from Test.
class NormalMatrix : public ModelMatrices, public ::testing::WithParamInterface<NormalCase> {};
// The normal matrix is the design's transpose times the design. For order 1, {{1, -1}, {1, 0}}
// gives {{2, -1}, {-1, 1}}, whose determinant is 1 and inverse {{1, 1}, {1, 2}}. The product is
// compared exactly, as its terms are short binary fractions; the inverse gets a tolerance for
// rounding.
TEST_P(NormalMatrix, OfTheStartUpDesignAndItsInverse) {
    kalman->FormingWorkHMatrix(square, GetParam().n);
    kalman->FormingWorkPMatrix(square, kalman->FWorkP);
    EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkP), GetParam().p));
    const TMatrixDbl inverse = ToGrowable(kalman->FWorkPInverse);
    ASSERT_EQ(inverse.size(), GetParam().inverse.size());
    for (std::size_t i = 0; i < inverse.size(); ++i)
        for (std::size_t j = 0; j < inverse.size(); ++j)
            EXPECT_NEAR(static_cast<double>(inverse[i][j]), static_cast<double>(GetParam().inverse[i][j]),
                        1e-15);
}
INSTANTIATE_TEST_SUITE_P(Orders, NormalMatrix,
                         ::testing::Values(NormalCase{0, {{1}}, {{1}}},
                                           NormalCase{1, {{2, -1}, {-1, 1}}, {{1, 1}, {1, 2}}},
                                           NormalCase{2,
                                                      {{3, -3, 2.5L}, {-3, 5, -4.5L}, {2.5L, -4.5L, 4.25L}},
                                                      {{1, 1.5L, 1}, {1.5L, 6.5L, 6}, {1, 6, 6}}}));

// The design is filled by hand and no order is set, so the result has to follow from the matrix
// passed in.
TEST_F(ModelMatrices, NormalMatrixOfTheOneByOneDesign) {
    square.Reshape(1, 1);
    square[0][0] = 1;
    kalman->FormingWorkPMatrix(square, kalman->FWorkP);
    EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkP), TMatrixDbl{{1}}));
    EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkPInverse), TMatrixDbl{{1}}));
}

TEST_F(ModelMatrices, BuildersMatchTheTranscriptionForEveryOrder) {
    TKalmanTranscription plain;
    TMatrixDbl expected;
    for (int n = 0; n <= 10; ++n) {
        SCOPED_TRACE(n);
        for (int step : {1, 2, -3}) {
            kalman->FormingTransformMatrix(square, n, step);
            TKalmanTranscription::FormingTransformMatrix(expected, n, step);
            EXPECT_TRUE(SameMatrix(ToGrowable(square), expected));
        }
        kalman->FormingWorkHMatrix(square, n);
        TKalmanTranscription::FormingWorkHMatrix(expected, n);
        EXPECT_TRUE(SameMatrix(ToGrowable(square), expected));
        kalman->FormingWorkHnullMatrix(row, n);
        TKalmanTranscription::FormingWorkHnullMatrix(expected, n);
        EXPECT_TRUE(SameMatrix(ToGrowable(row), expected));
        kalman->SetFilterExponent(n);
        for (std::int64_t k : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, std::int64_t{84},
                               std::int64_t{85}, std::int64_t{123456789}, std::int64_t{1} << 40}) {
            kalman->FormingWorkNMatrix(row, k);
            TKalmanTranscription::FormingWorkNMatrix(expected, n, k);
            EXPECT_TRUE(SameMatrix(ToGrowable(row), expected)) << k;
        }
        // Rows far back round their powers and quotients: every magnitude up to 2^62.
        std::mt19937_64 random(static_cast<unsigned>(n));
        for (int trial = 0; trial < 300; ++trial) {
            const int bits = std::uniform_int_distribution<int>(1, 62)(random);
            const auto k = static_cast<std::int64_t>(random() >> (64 - bits));
            kalman->FormingWorkNMatrix(row, k);
            TKalmanTranscription::FormingWorkNMatrix(expected, n, k);
            ASSERT_TRUE(SameMatrix(ToGrowable(row), expected)) << k;
        }
        kalman->FormingWorkHMatrix(square, n);
        TMatrixDbl h;
        TKalmanTranscription::FormingWorkHMatrix(h, n);
        kalman->FormingWorkPMatrix(square, kalman->FWorkP);
        plain.FormingWorkPMatrix(h, plain.WorkP);
        EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkP), plain.WorkP));
        EXPECT_TRUE(SameMatrix(ToGrowable(kalman->FWorkPInverse), plain.WorkPInverse));
    }
}

// With step 1 the top row of the shift is 1/d!, so the kernel's table must hold the same bits as
// the matrix it stands in for.
TEST_F(ModelMatrices, PredictionKernelUsesTheBuiltShift) {
    kalman->FormingTransformMatrix(square, 10, 1);
    for (std::size_t d = 0; d <= 10; ++d)
        EXPECT_TRUE(testing::SameBits(detail::kInverseFactorial[d], square[0][d])) << d;
}

// Order 12 is built as 10, giving 11 rows, and order -1 as 0, giving one.
TEST_F(ModelMatrices, OrderOutsideTheRangeIsClamped) {
    kalman->FormingWorkHMatrix(square, 12);
    EXPECT_EQ(square.Rows(), 11u);
    kalman->FormingTransformMatrix(square, -1, 1);
    EXPECT_EQ(square.Rows(), 1u);
}

}  // namespace
}  // namespace zembrol::kalman
