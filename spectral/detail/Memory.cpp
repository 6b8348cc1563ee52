#include "spectral/detail/Memory.hpp"

#include <algorithm>
#include <cstdint>

#include "spectral/detail/Parallel.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zembrol::spectral::detail {

namespace {

using Chunk = std::pair<std::uintptr_t, std::uintptr_t>;

// Whole pages inside the block only, so that no other block's memory is touched; chunks of 2 MB,
// so that every worker gets some.
template <typename Emit>
void ForEachChunk(void* data, std::size_t bytes, Emit&& emit) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kChunk = std::uintptr_t{1} << 21;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (data == nullptr || page == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page, last = (begin + bytes) / page * page;
    for (std::uintptr_t at = first; at < last; at += kChunk) emit(at, std::min(last, at + kChunk));
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
    static_cast<void>(emit);
#endif
}

void Map(std::uintptr_t begin, std::uintptr_t end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    static_cast<void>(begin);
    static_cast<void>(end);
#endif
}

}  // namespace

void Prefault(const std::vector<std::pair<void*, std::size_t>>& blocks) {
    std::vector<Chunk> chunks;
    for (const auto& [data, bytes] : blocks)
        ForEachChunk(data, bytes, [&](std::uintptr_t b, std::uintptr_t e) { chunks.emplace_back(b, e); });
    ParallelFor(chunks.size(), 1, [&](std::size_t c0, std::size_t c1) {
        for (std::size_t c = c0; c < c1; ++c) Map(chunks[c].first, chunks[c].second);
    });
}

void LateArrays::Add(std::vector<double>& target, std::size_t n) {
    Array& array = FArrays.emplace_back(Array{&target, {}, n, 0});
    array.fresh.reserve(n);
    AddChunks(array.fresh.data(), n * sizeof(double));
    // A moved vector keeps its block: the addresses above stay valid as FArrays grows.
    array.lastTask = FTasks.size();
    FTasks.push_back({0, 0, FArrays.size() - 1});
}

void LateArrays::AddPages(void* data, std::size_t bytes) {
    AddChunks(data, bytes);
}

void LateArrays::AddChunks(void* data, std::size_t bytes) {
    ForEachChunk(data, bytes, [&](std::uintptr_t b, std::uintptr_t e) {
        FTasks.push_back({b, e, kMapOnly});
    });
}

void LateArrays::Run(std::size_t task) {
    const Task& t = FTasks[task];
    if (t.array == kMapOnly)
        Map(t.begin, t.end);
    else
        FArrays[t.array].fresh.resize(FArrays[t.array].size);
}

void LateArrays::InstallFor(std::initializer_list<const std::vector<double>*> needed) {
    std::size_t arrays = 0;
    for (std::size_t a = FInstalled; a < FArrays.size(); ++a)
        if (std::find(needed.begin(), needed.end(), FArrays[a].target) != needed.end()) arrays = a + 1;
    Install(arrays);
}

void LateArrays::Install(std::size_t arrays) {
    arrays = std::min(arrays, FArrays.size());
    if (arrays <= FInstalled) return;
    const std::size_t through = arrays == FArrays.size() ? Tasks() : FArrays[arrays - 1].lastTask + 1;
    std::vector<std::size_t> maps, fills;
    for (std::size_t task = FNext.load(std::memory_order_relaxed); task < through; ++task)
        (FTasks[task].array == kMapOnly ? maps : fills).push_back(task);
    FNext.store(std::max(through, FNext.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    ParallelFor(maps.size(), 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) Run(maps[i]);
    });
    ParallelFor(fills.size(), 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) Run(fills[i]);
    });
    for (; FInstalled < arrays; ++FInstalled) {
        Array& array = FArrays[FInstalled];
        array.target->swap(array.fresh);
        std::vector<double>().swap(array.fresh);  // the block swapped out
    }
}

}  // namespace zembrol::spectral::detail
