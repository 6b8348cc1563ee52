#pragma once
/// What the quick twiddles share with their vector form (Twiddles_avx2.cpp): the points i / 2^8 at
/// which sin and cos are known to well past 64 bits, as pairs of doubles.
#include <cstddef>

#include "Twiddles.hpp"

// The vector form of the quick twiddles (Twiddles_avx2.cpp) is built for x86-64 alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEMBROL_VECTOR_TWIDDLES 1
#endif

namespace zembrol::spectral::detail {

inline constexpr int kPointBits = 8;
inline constexpr std::size_t kPoints = 806;  // i / 2^8 up to just above π

/// The points as pairs of doubles (head, tail: about 106 bits).
struct DoublePoints {
    double sinHead[kPoints], sinTail[kPoints], cosHead[kPoints], cosTail[kPoints];
};
const DoublePoints& PointsInDoubles();

/// QuickTwiddles' entries m = begin .. end-1 of the N-point table on the vector unit (AVX2 and FMA):
/// N a power of two of at least TwiddleTable::kQuickFrom, 1 <= begin, end <= N/2.
void VectorTwiddles(std::size_t begin, std::size_t end, std::size_t n, Twiddle* out);

}  // namespace zembrol::spectral::detail
