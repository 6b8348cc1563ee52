#pragma once
/// Matrices of extended reals with their storage inside the object: no heap, so a filter that holds
/// them runs a series without allocating. Shape convention as for TMatrixDbl: a matrix without rows has
/// no columns either.
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "../../platform/Extended.hpp"

namespace zembrol::kalman::detail {

template <std::size_t MaxRows, std::size_t MaxCols>
class TFixedMatrix {
public:
    static constexpr std::size_t kMaxRows = MaxRows;
    static constexpr std::size_t kMaxCols = MaxCols;

    // Storage outside the shape is never read, so it is left uninitialised and copies take the shape's
    // rows only: a step's temporaries cost nothing until they are shaped.
    TFixedMatrix() = default;
    TFixedMatrix(const TFixedMatrix& other) { *this = other; }
    TFixedMatrix& operator=(const TFixedMatrix& other) {
        if (this != &other) {
            FRows = other.FRows;
            FCols = other.FCols;
            if (FRows != 0) std::memcpy(FData, other.FData, FRows * sizeof FData[0]);
        }
        return *this;
    }

    std::size_t Rows() const { return FRows; }
    std::size_t Cols() const { return FCols; }
    bool Empty() const { return FRows == 0; }

    Extended* operator[](std::size_t row) { return FData[row]; }
    const Extended* operator[](std::size_t row) const { return FData[row]; }

    void Clear() { FRows = FCols = 0; }
    /// Gives the matrix the shape rows × cols with every element 0. A shape beyond the capacity is a
    /// fault of the caller: it throws std::length_error and leaves the matrix empty.
    void Reshape(std::size_t rows, std::size_t cols) {
        Clear();
        if (rows > MaxRows || cols > MaxCols) throw std::length_error("TFixedMatrix: shape beyond capacity");
        if (rows == 0) return;
        // All-zero bits are +0 in the extended format; whole rows are cleared at once.
        std::memset(FData, 0, rows * sizeof FData[0]);
        FRows = rows;
        FCols = cols;
    }

private:
    Extended FData[MaxRows][MaxCols];
    std::size_t FRows = 0;
    std::size_t FCols = 0;
};

}  // namespace zembrol::kalman::detail
