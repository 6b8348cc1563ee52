#pragma once
/// Matrices of extended reals of a fixed capacity. By default the storage lies inside the object:
/// a step's temporaries cost nothing and allocate nothing. With `OnHeap` it is taken once, at the
/// first shape that holds elements, and kept to the end: the filter's own matrices, so that a filter
/// that has not run holds none (a form of many idle components stays small) and one that runs
/// allocates nothing from sample to sample. Shape convention as for TMatrixDbl: a matrix without rows
/// has no columns either.
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "../../platform/Extended.hpp"

namespace zembrol::kalman::detail {

template <std::size_t MaxRows, std::size_t MaxCols, bool OnHeap = false>
class TFixedMatrix {
    using TRow = Extended[MaxCols];

public:
    static constexpr std::size_t kMaxRows = MaxRows;
    static constexpr std::size_t kMaxCols = MaxCols;

    // Storage outside the shape is never read, so it is left uninitialised and copies take the shape's
    // rows only.
    TFixedMatrix() = default;
    TFixedMatrix(const TFixedMatrix& other) { *this = other; }
    TFixedMatrix& operator=(const TFixedMatrix& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    /// From a matrix of the same capacity stored the other way.
    template <bool OtherOnHeap>
    TFixedMatrix& operator=(const TFixedMatrix<MaxRows, MaxCols, OtherOnHeap>& other) {
        Assign(other);
        return *this;
    }

    std::size_t Rows() const { return FRows; }
    std::size_t Cols() const { return FCols; }
    bool Empty() const { return FRows == 0; }

    Extended* operator[](std::size_t row) { return Data()[row]; }
    const Extended* operator[](std::size_t row) const { return Data()[row]; }

    void Clear() { FRows = FCols = 0; }
    /// Takes the storage now (with OnHeap; nothing otherwise), so that no later shape allocates.
    void Reserve() { Room(); }
    /// Gives the matrix the shape rows × cols with every element 0. A shape beyond the capacity is a
    /// fault of the caller: it throws std::length_error and leaves the matrix empty.
    void Reshape(std::size_t rows, std::size_t cols) {
        Clear();
        if (rows > MaxRows || cols > MaxCols) throw std::length_error("TFixedMatrix: shape beyond capacity");
        if (rows == 0) return;
        Room();
        // All-zero bits are +0 in the extended format; whole rows are cleared at once.
        std::memset(Data(), 0, rows * sizeof(TRow));
        FRows = rows;
        FCols = cols;
    }

private:
    template <typename Other>
    void Assign(const Other& other) {
        if (other.Rows() != 0) Room();
        FRows = other.Rows();
        FCols = other.Cols();
        if (FRows != 0) std::memcpy(Data(), other[0], FRows * sizeof(TRow));
    }
    void Room() {
        if constexpr (OnHeap)
            if (!FData) FData.reset(new TRow[MaxRows]);
    }
    TRow* Data() {
        if constexpr (OnHeap)
            return FData.get();
        else
            return FData;
    }
    const TRow* Data() const {
        if constexpr (OnHeap)
            return FData.get();
        else
            return FData;
    }

    std::conditional_t<OnHeap, std::unique_ptr<TRow[]>, TRow[MaxRows]> FData;
    std::size_t FRows = 0;
    std::size_t FCols = 0;
};

}  // namespace zembrol::kalman::detail
