// The matrix routines: the documented examples, the output protocol, refusals, aliasing, and the
// agreement of the growable and the fixed-capacity instantiations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/detail/MatrixRoutines.hpp"
#include "kalman/tests/support/KalmanProbe.hpp"

namespace zembrol::kalman {
namespace {

using testing::SameMatrix;
using K = TKalmanFiltering;

// Two full rows, so an output that a refusal should have cleared but did not shows up as size 2
// instead of 0.
const TMatrixDbl kHeld = {{7, 7}, {7, 7}};  // whatever the output held before the call

// Both sides are narrowed to double before the comparison. The default tolerance is below the
// spacing of doubles near 0.2, about 2.8e-17, so for expected values of that size or larger it
// passes only when both narrow to the same double. The shape is asserted first so that no missing
// element is indexed; a failed ASSERT leaves this helper only, not the calling test.
void ExpectNear(const TMatrixDbl& actual, const TMatrixDbl& expected, long double tolerance = 1e-17L) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << "row " << i;
        for (std::size_t j = 0; j < actual[i].size(); ++j)
            EXPECT_NEAR(static_cast<double>(actual[i][j]), static_cast<double>(expected[i][j]),
                        static_cast<double>(tolerance))
                << "[" << i << "][" << j << "]";
    }
}

TEST(MatrixRoutines, CopyAndTransposeKeepEveryValue) {
    // 3.0L / 7 has no finite binary expansion, so a detour through a narrower type would change
    // its bits and fail SameMatrix.
    const TMatrixDbl row = {{1.25L, -2, 3.0L / 7, 4}};
    TMatrixDbl r = kHeld;
    EXPECT_EQ(K::TransposeMatrix(row, r), 0);
    EXPECT_TRUE(SameMatrix(r, TMatrixDbl{{1.25L}, {-2}, {3.0L / 7}, {4}}));
    // The output still holds the 4x1 transpose here, so the copy has to reshape it to 1x4 as well
    // as fill it.
    EXPECT_EQ(K::CopyMatrix(row, r), 0);
    EXPECT_TRUE(SameMatrix(r, row));
}

TEST(MatrixRoutines, ProductOfUnfitShapesIsRefusedAndLeavesTheOutputEmpty) {
    TMatrixDbl r = kHeld;
    // A 3x2 by a 3x1: the left side has 2 columns and the right side 3 rows, so the inner
    // dimensions disagree.
    EXPECT_EQ(K::MultiplicationMatrix({{1, 2}, {3, 4}, {5, 6}}, {{1}, {2}, {3}}, r), -1);
    EXPECT_TRUE(r.empty());
}

TEST(MatrixRoutines, SumComparesShapesThenAdds) {
    TMatrixDbl r = kHeld;
    // Row counts agree here and only the column counts differ, 2 against 3. The next refusal
    // differs in both, so neither dimension can be left out of the check.
    EXPECT_EQ(K::SumMatrix({{1, 2}, {3, 4}}, {{1, 2, 3}, {4, 5, 6}}, r), -1);
    EXPECT_TRUE(r.empty());
    // Refilled because the refusal above emptied it; without this the next empty() check would
    // pass whatever the call did.
    r = kHeld;
    EXPECT_EQ(K::SumMatrix({{1, 2}, {3, 4}}, {{1, 2, 3}}, r), -1);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(K::SumMatrix({{1, 2}, {3, 4}}, {{10, 20}, {30, 40.5L}}, r), 0);
    EXPECT_TRUE(SameMatrix(r, TMatrixDbl{{11, 22}, {33, 44.5L}}));
}

TEST(MatrixRoutines, ProductRunsItsSumInTheElementFromPlusZero) {
    TMatrixDbl r;
    EXPECT_EQ(K::MultiplicationMatrix({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, r), 0);
    EXPECT_TRUE(SameMatrix(r, TMatrixDbl{{19, 22}, {43, 50}}));
    // -1·0 is -0, but the running sum starts at +0: -0 + +0 = +0.
    EXPECT_EQ(K::MultiplicationMatrix({{-1}}, {{0}}, r), 0);
    EXPECT_FALSE(SignBit(r[0][0]));
    // inf·0 is NaN even though the term is "zero".
    EXPECT_EQ(K::MultiplicationMatrix({{1, INFINITY}}, {{2}, {0}}, r), 0);
    EXPECT_TRUE(IsNaN(r[0][0]));
}

struct InverseCase {
    const char* name;
    TMatrixDbl a, expected;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case name in place of
// a dump of the struct's bytes.
void PrintTo(const InverseCase& c, std::ostream* os) {
    *os << c.name;
}
class InverseExamples : public ::testing::TestWithParam<InverseCase> {};
// The output starts as a filled 2x2, so the "one" case also needs it to shrink to 1x1.
TEST_P(InverseExamples, GivesTheKnownInverse) {
    TMatrixDbl r = kHeld;
    EXPECT_EQ(K::InverseSymmetryMatrix(GetParam().a, r), 0);
    ExpectNear(r, GetParam().expected);
}
// Each expected matrix follows from the adjugate over the determinant. For "two" the determinant
// is 4·3 - 2·2 = 8, giving 3/8, -2/8 and 4/8. "nonsymmetric" has determinant -2 and different
// off-diagonal results, 1 and 1.5, so the routine cannot read one triangle and mirror it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InverseExamples,
    ::testing::Values(InverseCase{"two", {{4, 2}, {2, 3}}, {{0.375L, -0.25L}, {-0.25L, 0.5L}}},
                      InverseCase{"one", {{5}}, {{0.2L}}},
                      InverseCase{"normal", {{2, -1}, {-1, 1}}, {{1, 1}, {1, 2}}},
                      InverseCase{"nonsymmetric", {{1, 2}, {3, 4}}, {{-2, 1}, {1.5L, -0.5L}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixRoutines, InverseOfAWellConditionedMatrixTimesItselfIsTheIdentity) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    for (std::size_t size = 1; size <= 11; ++size) {
        TMatrixDbl a(size, std::vector<Extended>(size));
        // Adding 4·size to the diagonal makes it outweigh the rest of its row. At size 3 the
        // diagonal is at least 11 while the two other elements add up to at most 2 in magnitude,
        // so no pivot comes near zero.
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j) a[i][j] = value(random) + (i == j ? 4 * size : 0);
        TMatrixDbl inverse, product, identity(size, std::vector<Extended>(size, 0));
        for (std::size_t i = 0; i < size; ++i) identity[i][i] = 1;
        ASSERT_EQ(K::InverseSymmetryMatrix(a, inverse), 0);
        ASSERT_EQ(K::MultiplicationMatrix(a, inverse, product), 0);
        // Looser than the default because the off-diagonal sums cancel only up to rounding. On the
        // diagonal 1e-16 is still less than the gap between 1 and the double below it.
        ExpectNear(product, identity, 1e-16L);
    }
}

// Covers the output as the left operand, as both operands and as the single input. A routine that
// cleared or reshaped its output before reading its inputs would lose them.
TEST(MatrixRoutines, TheOutputMayBeAnInput) {
    TMatrixDbl a = {{1, 2}, {3, 4}};
    EXPECT_EQ(K::MultiplicationMatrix(a, {{0, 1}, {1, 0}}, a), 0);
    EXPECT_TRUE(SameMatrix(a, TMatrixDbl{{2, 1}, {4, 3}}));
    // The square of {{2, 1}, {4, 3}} starts with 2·2 + 1·4 = 8 and 2·1 + 1·3 = 5. Had the 8 been
    // stored in place first, the second element would come out as 8·1 + 1·3 = 11.
    EXPECT_EQ(K::MultiplicationMatrix(a, a, a), 0);
    EXPECT_TRUE(SameMatrix(a, TMatrixDbl{{8, 5}, {20, 13}}));
    EXPECT_EQ(K::SumMatrix(a, a, a), 0);
    EXPECT_TRUE(SameMatrix(a, TMatrixDbl{{16, 10}, {40, 26}}));
    TMatrixDbl row = {{1, 2, 3}};
    // The shape changes too, from 1x3 to 3x1, so swapping elements in place would not be enough.
    EXPECT_EQ(K::TransposeMatrix(row, row), 0);
    EXPECT_TRUE(SameMatrix(row, TMatrixDbl{{1}, {2}, {3}}));
    EXPECT_EQ(K::CopyMatrix(row, row), 0);
    EXPECT_TRUE(SameMatrix(row, TMatrixDbl{{1}, {2}, {3}}));
    TMatrixDbl s = {{2, -1}, {-1, 1}};
    EXPECT_EQ(K::InverseSymmetryMatrix(s, s), 0);
    ExpectNear(s, {{1, 1}, {1, 2}});
}

// Empty, ragged and non-square inputs: every routine answers without reading a missing row.
struct ShapeCase {
    const char* name;
    // One signature for every routine, so a single table can drive them all; the adapters below
    // ignore the second matrix when the routine takes one input.
    int (*call)(const TMatrixDbl&, const TMatrixDbl&, TMatrixDbl&);
    TMatrixDbl a, b;
    int code;
    std::size_t rows;  // rows of the output
};
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}
int Copy(const TMatrixDbl& a, const TMatrixDbl&, TMatrixDbl& r) {
    return K::CopyMatrix(a, r);
}
int Transpose(const TMatrixDbl& a, const TMatrixDbl&, TMatrixDbl& r) {
    return K::TransposeMatrix(a, r);
}
int Inverse(const TMatrixDbl& a, const TMatrixDbl&, TMatrixDbl& r) {
    return K::InverseSymmetryMatrix(a, r);
}
int Product(const TMatrixDbl& a, const TMatrixDbl& b, TMatrixDbl& r) {
    return K::MultiplicationMatrix(a, b, r);
}
int Sum(const TMatrixDbl& a, const TMatrixDbl& b, TMatrixDbl& r) {
    return K::SumMatrix(a, b, r);
}

class UnusualShapes : public ::testing::TestWithParam<ShapeCase> {};
// The output starts with two rows, so the expected 0 rows also proves that the old contents are
// gone, on success as well as on refusal.
TEST_P(UnusualShapes, AnswerWithinTheShapes) {
    TMatrixDbl r = kHeld;
    EXPECT_EQ(GetParam().call(GetParam().a, GetParam().b, r), GetParam().code);
    EXPECT_EQ(r.size(), GetParam().rows);
}
const TMatrixDbl kEmpty;
// The first row promises two columns and the second has one, so trusting the first row's width
// would read past the end of the second.
const TMatrixDbl kRagged = {{1, 2}, {3}};
// Empty inputs succeed with an empty result when the shapes agree, and are refused against a
// non-empty partner. {{}} is one row with no columns, not an empty matrix: it is not square, so
// the inverse answers -1 where kEmpty gives 0. SumRagged passes two identical ragged matrices, so
// equal shapes alone do not make an input acceptable.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusualShapes,
    ::testing::Values(ShapeCase{"CopyEmpty", Copy, kEmpty, kEmpty, 0, 0},
                      ShapeCase{"TransposeEmpty", Transpose, kEmpty, kEmpty, 0, 0},
                      ShapeCase{"InverseEmpty", Inverse, kEmpty, kEmpty, 0, 0},
                      ShapeCase{"ProductEmptyEmpty", Product, kEmpty, kEmpty, 0, 0},
                      ShapeCase{"ProductEmptyLeft", Product, kEmpty, {{1, 2}}, -1, 0},
                      ShapeCase{"ProductEmptyRight", Product, {{1, 2}}, kEmpty, -1, 0},
                      ShapeCase{"SumEmptyEmpty", Sum, kEmpty, kEmpty, 0, 0},
                      ShapeCase{"SumEmptyLeft", Sum, kEmpty, {{1}}, -1, 0},
                      ShapeCase{"SumEmptyRight", Sum, {{1}}, kEmpty, -1, 0},
                      ShapeCase{"InverseWide", Inverse, {{1, 2, 3}, {4, 5, 6}}, kEmpty, -1, 0},
                      ShapeCase{"InverseTall", Inverse, {{1, 2}, {3, 4}, {5, 6}}, kEmpty, -1, 0},
                      ShapeCase{"InverseRowless", Inverse, {{}}, kEmpty, -1, 0},
                      ShapeCase{"CopyRagged", Copy, kRagged, kEmpty, -1, 0},
                      ShapeCase{"TransposeRagged", Transpose, kRagged, kEmpty, -1, 0},
                      ShapeCase{"InverseRagged", Inverse, kRagged, kEmpty, -1, 0},
                      ShapeCase{"ProductRagged", Product, kRagged, {{1}, {2}}, -1, 0},
                      ShapeCase{"SumRagged", Sum, kRagged, kRagged, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixRoutines, AZeroPivotGivesNonFiniteValuesNotACrash) {
    TMatrixDbl r;
    EXPECT_EQ(K::InverseSymmetryMatrix({{0, 1}, {1, 0}}, r), 0);
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].size(), 2u);
    EXPECT_FALSE(IsFinite(r[0][0]) && IsFinite(r[0][1]) && IsFinite(r[1][0]) && IsFinite(r[1][1]));
}

// The filter runs the routines on fixed-capacity matrices; both instantiations must agree to the bit.
TEST(MatrixRoutines, FixedCapacityInstantiationMatchesTheGrowableOne) {
    using Fixed = detail::TFixedMatrix<11, 11>;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> value(-3, 3);
    // Writes each value to both matrices at once, so any difference later comes from the routines.
    // Dividing by 3.0L fills the low bits of the significand, where a different order of
    // operations would show.
    auto fill = [&](std::size_t rows, std::size_t cols, TMatrixDbl& g, Fixed& f) {
        g.assign(rows, std::vector<Extended>(cols));
        f.Reshape(rows, cols);
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) f[i][j] = g[i][j] = value(random) / 3.0L;
    };
    for (std::size_t size = 1; size <= 11; ++size) {
        TMatrixDbl ga, gb, gr;
        Fixed fa, fb, fr;
        fill(size, size, ga, fa);
        fill(size, size, gb, fb);
        detail::MultiplicationMatrix(ga, gb, gr);
        detail::MultiplicationMatrix(fa, fb, fr);
        EXPECT_TRUE(SameMatrix(gr, testing::ToGrowable(fr)));
        detail::SumMatrix(ga, gb, gr);
        detail::SumMatrix(fa, fb, fr);
        EXPECT_TRUE(SameMatrix(gr, testing::ToGrowable(fr)));
        detail::InverseSymmetryMatrix(ga, gr);
        detail::InverseSymmetryMatrix(fa, fr);
        EXPECT_TRUE(SameMatrix(gr, testing::ToGrowable(fr)));
        // Non-square shapes for the transpose, from 1x11 through 6x6 to 11x1; both dimensions stay
        // within the capacity of 11 before and after.
        fill(size, 11 - size + 1, ga, fa);
        detail::TransposeMatrix(ga, gr);
        detail::TransposeMatrix(fa, fr);
        EXPECT_TRUE(SameMatrix(gr, testing::ToGrowable(fr)));
    }
}

TEST(MatrixRoutines, FixedCapacityRefusesAShapeBeyondIt) {
    detail::TFixedMatrix<2, 2> small;
    // Three elements would fit into the four places of a 2x2, so the limit holds for each
    // dimension and not for the total. The throw leaves the matrix empty, as it was.
    EXPECT_THROW(small.Reshape(3, 1), std::length_error);
    EXPECT_TRUE(small.Empty());
}

}  // namespace
}  // namespace zembrol::kalman
