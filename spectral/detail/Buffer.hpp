#pragma once
/// Scratch storage that grows but never shrinks and is not zero-filled: the first write of a
/// parallel loop touches its pages, on the thread that uses them. Every element is written before
/// it is read.
#include <cstddef>
#include <memory>

namespace zembrol::spectral::detail {

template <typename T>
class Buffer {
public:
    /// Room for n elements (their values unspecified until written).
    T* Reserve(std::size_t n) {
        if (n > FCapacity) {
            FData.reset();  // release the old block before taking the larger one
            FData.reset(new T[n]);
            FCapacity = n;
        }
        return FData.get();
    }
    T* Data() const { return FData.get(); }

private:
    std::unique_ptr<T[]> FData;
    std::size_t FCapacity = 0;
};

}  // namespace zembrol::spectral::detail
