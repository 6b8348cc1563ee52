#pragma once
/// Matrices of extended reals of a fixed capacity. The storage is taken once, at the first shape
/// that holds elements, and kept to the end: a filter that has not run holds none (a form of many
/// idle components stays small), and one that runs allocates nothing from series to series. Shape
/// convention as for TMatrixDbl: a matrix without rows has no columns either.
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "../../platform/Extended.hpp"

namespace zembrol::kalman::detail {

template <std::size_t MaxRows, std::size_t MaxCols>
class TFixedMatrix {
public:
    static constexpr std::size_t kMaxRows = MaxRows;
    static constexpr std::size_t kMaxCols = MaxCols;

    // Storage outside the shape is never read, so it is left uninitialised and copies take the shape's
    // rows only.
    TFixedMatrix() = default;
    TFixedMatrix(const TFixedMatrix& other) { *this = other; }
    TFixedMatrix& operator=(const TFixedMatrix& other) {
        if (this != &other) {
            if (other.FRows != 0) Room();
            FRows = other.FRows;
            FCols = other.FCols;
            if (FRows != 0) std::memcpy(FData.get(), other.FData.get(), FRows * sizeof(TRow));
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
        Room();
        // All-zero bits are +0 in the extended format; whole rows are cleared at once.
        std::memset(FData.get(), 0, rows * sizeof(TRow));
        FRows = rows;
        FCols = cols;
    }

private:
    using TRow = Extended[MaxCols];
    void Room() {
        if (!FData) FData.reset(new TRow[MaxRows]);
    }

    std::unique_ptr<TRow[]> FData;
    std::size_t FRows = 0;
    std::size_t FCols = 0;
};

}  // namespace zembrol::kalman::detail
