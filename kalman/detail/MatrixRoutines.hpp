#pragma once
/// The five matrix routines, written once for both matrix kinds of the filter: the growable TMatrixDbl
/// and the fixed-capacity TFixedMatrix. Both instantiations run the same loops in the same order, so
/// their results agree to the bit.
///
/// Protocol: the output is emptied, then (if the inputs fit) shaped with zeros and filled; inputs are
/// read as they were at the call, even when the output is one of them. Codes: 0 done, -1 refused.
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "../../platform/Extended.hpp"
#include "FixedMatrix.hpp"

namespace zembrol::kalman::detail {

using TGrowableMatrix = std::vector<std::vector<Extended>>;

//==== shape access, the same words for both kinds ================================
inline std::size_t RowCount(const TGrowableMatrix& m) {
    return m.size();
}
inline std::size_t ColCount(const TGrowableMatrix& m) {
    return m.empty() ? 0 : m[0].size();
}
inline void MakeEmpty(TGrowableMatrix& m) {
    m.clear();
}
inline void Reshape(TGrowableMatrix& m, std::size_t rows, std::size_t cols) {
    m.clear();
    m.assign(rows, std::vector<Extended>(cols, 0.0L));
}

template <std::size_t R, std::size_t C, bool H>
std::size_t RowCount(const TFixedMatrix<R, C, H>& m) {
    return m.Rows();
}
template <std::size_t R, std::size_t C, bool H>
std::size_t ColCount(const TFixedMatrix<R, C, H>& m) {
    return m.Cols();
}
template <std::size_t R, std::size_t C, bool H>
void MakeEmpty(TFixedMatrix<R, C, H>& m) {
    m.Clear();
}
template <std::size_t R, std::size_t C, bool H>
void Reshape(TFixedMatrix<R, C, H>& m, std::size_t rows, std::size_t cols) {
    m.Reshape(rows, cols);
}

template <typename M>
struct IsFixed : std::false_type {};
template <std::size_t R, std::size_t C, bool H>
struct IsFixed<TFixedMatrix<R, C, H>> : std::true_type {};

template <typename A, typename B>
bool SameObject(const A& a, const B& b) {
    return static_cast<const void*>(&a) == static_cast<const void*>(&b);
}

//==== the routines ===============================================================
template <typename MA, typename MR>
int CopyMatrix(const MA& A, MR& R) {
    if (SameObject(A, R)) return 0;  // emptying and refilling from itself leaves it as it was
    MakeEmpty(R);
    const std::size_t rows = RowCount(A), cols = ColCount(A);
    Reshape(R, rows, cols);
    for (std::size_t i = 0; i < rows; ++i) {
        if constexpr (IsFixed<MA>::value && IsFixed<MR>::value) {
            std::memcpy(&R[i][0], &A[i][0], cols * sizeof(Extended));  // whole 80-bit values, bit for bit
        } else {
            for (std::size_t j = 0; j < cols; ++j) R[i][j] = A[i][j];
        }
    }
    return 0;
}

template <typename MA, typename MR>
int TransposeMatrix(const MA& A, MR& R) {
    if (SameObject(A, R)) {
        const MA copy = A;
        return TransposeMatrix(copy, R);
    }
    MakeEmpty(R);
    const std::size_t rows = RowCount(A), cols = ColCount(A);
    if (rows == 0 || cols == 0) return 0;  // no element to place: the transpose has no rows either
    Reshape(R, cols, rows);
    for (std::size_t i = 0; i < cols; ++i)
        for (std::size_t j = 0; j < rows; ++j) R[i][j] = A[j][i];
    return 0;
}

template <typename MA, typename MB, typename MR>
int MultiplicationMatrix(const MA& A, const MB& B, MR& R) {
    if (SameObject(A, R) || SameObject(B, R)) {
        const MA copyA = A;
        const MB copyB = B;
        return MultiplicationMatrix(copyA, copyB, R);
    }
    MakeEmpty(R);
    const std::size_t inner = ColCount(A);
    if (inner != RowCount(B)) return -1;
    const std::size_t rows = RowCount(A), cols = ColCount(B);
    if (rows == 0) return 0;
    Reshape(R, rows, cols);
    // The running sum lives in the element: each partial sum is rounded to extended before the next
    // term, and the first term is added to +0 (so a -0 product becomes +0).
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            R[i][j] = 0.0L;
            for (std::size_t p = 0; p < inner; ++p) R[i][j] = A[i][p] * B[p][j] + R[i][j];
        }
    return 0;
}

template <typename MA, typename MB, typename MR>
int SumMatrix(const MA& A, const MB& B, MR& R) {
    if (SameObject(A, R) || SameObject(B, R)) {
        const MA copyA = A;
        const MB copyB = B;
        return SumMatrix(copyA, copyB, R);
    }
    MakeEmpty(R);
    if (RowCount(A) != RowCount(B)) return -1;
    if (ColCount(A) != ColCount(B)) return -1;
    const std::size_t rows = RowCount(A), cols = ColCount(A);
    if (rows == 0) return 0;
    Reshape(R, rows, cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) R[i][j] = A[i][j] + B[i][j];
    return 0;
}

/// Working storage of the inverse: growable for growable matrices, on the stack for fixed ones.
template <typename M>
struct InverseStorage {
    using Matrix = TGrowableMatrix;
    using Vector = std::vector<Extended>;
    static void Size(Vector& v, std::size_t n) { v.assign(n, 0.0L); }
};
template <std::size_t R, std::size_t C, bool H>
struct InverseStorage<TFixedMatrix<R, C, H>> {
    using Matrix = TFixedMatrix<R, R>;  // on the stack whatever the result's storage
    struct Vector {
        Extended data[R];  // Size() clears the part in use
        Extended& operator[](std::size_t i) { return data[i]; }
    };
    static void Size(Vector& v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) v[i] = 0.0L;
    }
};

/// LU decomposition without row exchanges, then forward and back substitution against each column of
/// the identity. A zero pivot is divided by as IEEE arithmetic does (infinities, NaNs).
template <typename MA, typename MR>
int InverseSymmetryMatrix(const MA& A, MR& R) {
    if (SameObject(A, R)) {
        const MA copy = A;
        return InverseSymmetryMatrix(copy, R);
    }
    MakeEmpty(R);
    const std::size_t size = RowCount(A);
    if (size == 0) return 0;
    if (ColCount(A) != size) return -1;
    using Storage = InverseStorage<MR>;
    typename Storage::Matrix W, U, L;
    typename Storage::Vector y;
    CopyMatrix(A, W);
    Reshape(U, size, size);
    Reshape(L, size, size);
    Storage::Size(y, size);

    //   A = L·U, L unit lower, U upper: row i of U and column i of L come from the i-th reduced W.
    for (std::size_t i = 0; i < size; ++i) {
        U[i][i] = W[i][i];
        for (std::size_t j = i + 1; j < size; ++j) {
            L[j][i] = W[j][i] / U[i][i];
            U[i][j] = W[i][j];
        }
        for (std::size_t j = i + 1; j < size; ++j)
            for (std::size_t p = i + 1; p < size; ++p) W[j][p] = W[j][p] - L[j][i] * U[i][p];
    }
    for (std::size_t i = 0; i < size; ++i) L[i][i] = 1.0L;

    Reshape(R, size, size);
    for (std::size_t i = 0; i < size; ++i) R[i][i] = 1.0L;
    // Column c of R holds column c of the identity until it is solved; the back substitution then
    // overwrites it from the bottom up, so R[p][c] (p > i) is final when row i reads it.
    for (std::size_t c = 0; c < size; ++c) {
        Storage::Size(y, size);
        for (std::size_t i = 0; i < size; ++i) {
            Extended s = 0.0L;
            for (std::size_t p = 0; p < i; ++p) s = L[i][p] * y[p] + s;
            y[i] = R[i][c] - s;
        }
        for (std::size_t i = size; i-- > 0;) {
            Extended s = 0.0L;
            for (std::size_t p = i + 1; p < size; ++p) s = U[i][p] * R[p][c] + s;
            R[i][c] = (y[i] - s) / U[i][i];
        }
    }
    return 0;
}

}  // namespace zembrol::kalman::detail
