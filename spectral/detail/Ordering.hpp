#pragma once
/// The one ordering of the spectral filter: the positions of a series of doubles by value from the
/// largest to the smallest, equal values from the later position to the earlier one. This is the
/// order a bottom-up merge sort of the positions yields when it takes from the right run unless the
/// left value is strictly greater; MergeOrder is that sort, FastOrder an equivalent radix sort.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Buffer.hpp"
#include "Progress.hpp"

namespace zembrol::spectral::detail {

/// Buffers of FastOrder and OrderStatistic, kept by the caller so that repeated orderings of one
/// size allocate nothing.
struct OrderScratch {
    Buffer<double> values;  // the values by bucket, when the caller lends no array of its own
    Buffer<double> candidates;
    Buffer<std::uint64_t> entries;  // a short ordering's keys and positions, and their copy
    Buffer<std::uint64_t> entriesSwap;
    Buffer<std::uint64_t> selection;  // a short selection's third buffer of keys
    Buffer<std::size_t> counts;       // each block zeroes its own row
    std::vector<std::size_t> starts;
    std::vector<std::uint64_t> bounds;
};

/// True when some of values[0 .. count-1] is NaN: no total order exists then, and only the merge
/// sort itself defines the permutation.
bool HasNaN(const double* values, std::size_t count);

/// index[0 .. count-1] := the ordering, for values without NaN (+0 and -0 count as equal).
/// `spare`, when given, holds count doubles that FastOrder may overwrite; without it, scratch
/// lends them. Beyond that, only a bucket's worth of memory per thread is taken; below 2^16 values,
/// two arrays of count 64-bit entries in scratch instead. Up to 2048 values the vector unit sorts
/// where the processor has one (HasWideVectors); `wide` false keeps to the portable paths, which
/// give the same permutation (for the tests, which compare both). From kCheckUnits values on, `check`
/// is called between pieces of the work; false when it said stop, index then holding work in progress.
bool FastOrder(const double* values, std::int32_t* index, std::size_t count, OrderScratch& scratch,
               double* spare = nullptr, bool wide = true, const CancelCheck& check = {});

/// Whether FastOrder may take the vector unit's path for short orderings here (AVX-512).
bool HasWideVectors();

/// The bottom-up merge sort. `work` must hold count entries. With `step` given, it is called after
/// every output element with the running counter (1, 2, ...); it returns false to stop the sort,
/// which then leaves index as the last completed pass left it.
template <typename Step>
void MergeOrder(const double* values, std::int32_t* index, std::int32_t* work, std::size_t count,
                Step&& step) {
    for (std::size_t i = 0; i < count; ++i) index[i] = static_cast<std::int32_t>(i);
    std::int64_t counter = 0;
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t left = 0; left < count;) {
            const std::size_t mid = std::min(left + width, count);
            const std::size_t right = std::min(mid + width, count);
            std::size_t i = left, j = mid, out = left;
            while (i < mid || j < right) {
                if (!step(++counter)) return;
                if (j >= right || (i < mid && values[index[i]] > values[index[j]]))
                    work[out++] = index[i++];
                else
                    work[out++] = index[j++];
            }
            left = right;
        }
        std::copy(work, work + count, index);
    }
}

/// The value at position `rankFromTop` (0 = largest) of the ordering of values[0 .. count-1].
/// May reorder the array; values must hold no NaN. Which of equal values lands where does not matter.
/// `wide` as for FastOrder: up to 2048 values the vector unit selects where the processor has one.
/// `check` as for FastOrder; when it said stop, the value returned means nothing.
double OrderStatistic(double* values, std::size_t count, std::size_t rankFromTop, OrderScratch& scratch,
                      bool wide = true, const CancelCheck& check = {});

}  // namespace zembrol::spectral::detail
