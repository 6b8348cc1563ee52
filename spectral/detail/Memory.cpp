/*
 * Cuts the page-aligned inside of each block into address ranges, gathers them in one list and
 * lets the pool issue one madvise call per range; built without MADV_POPULATE_WRITE, it does
 * nothing.
 */
#include "spectral/detail/Memory.hpp"

#include <algorithm>
#include <cstdint>

#include "spectral/detail/Parallel.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zembrol::spectral::detail {

void Prefault(const std::vector<std::pair<void*, std::size_t>>& blocks) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Whole pages inside each block only, so that no other block's memory is touched; chunks of
    // 2 MB, so that every worker gets some.
    constexpr std::uintptr_t kChunk = std::uintptr_t{1} << 21;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> chunks;
    for (const auto& [data, bytes] : blocks) {
        if (data == nullptr || page == 0) continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        // The start rounds up and the end down: with 4096-byte pages, 10000 bytes at address 5000
        // give 8192 to 12288, one page. A block holding no whole page gets last <= first and adds
        // no chunk.
        const std::uintptr_t first = (begin + page - 1) / page * page, last = (begin + bytes) / page * page;
        for (std::uintptr_t at = first; at < last; at += kChunk)
            chunks.emplace_back(at, std::min(last, at + kChunk));
    }
    // The list is complete before the loop starts, so tasks only read it; madvise's result is
    // dropped because a refused chunk still faults in normally.
    ParallelFor(chunks.size(), 1, [&](std::size_t c0, std::size_t c1) {
        for (std::size_t c = c0; c < c1; ++c)
            madvise(reinterpret_cast<void*>(chunks[c].first), chunks[c].second - chunks[c].first,
                    MADV_POPULATE_WRITE);
    });
#else
    static_cast<void>(blocks);
#endif
}

}  // namespace zembrol::spectral::detail
