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

using Piece = std::pair<std::uintptr_t, std::uintptr_t>;

// One page table maps 2 MB; a piece is a quarter of that. Mapping 96 MB on 14 threads took about
// 5 ms in pieces of 2 MB or of 512 KB spread over different page tables, 10 ms in 512 KB pieces
// taken in address order and 45 ms in 64 KB pieces so, the threads waiting for each other's faults.
constexpr std::uintptr_t kTableSpan = std::uintptr_t{1} << 21;
constexpr std::uintptr_t kPiece = kTableSpan / 4;
// Elements of a fill task: a megabyte of zeros, about 0.1 ms.
constexpr std::size_t kFillElements = (std::size_t{1} << 20) / sizeof(double);

// The pieces of the whole pages inside the block (no other block's memory is touched), each
// within one kPiece-aligned stretch.
template <typename Emit>
void ForEachPiece(void* data, std::size_t bytes, Emit&& emit) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (data == nullptr || page == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page, last = (begin + bytes) / page * page;
    for (std::uintptr_t at = first; at < last;) {
        const std::uintptr_t end = std::min(last, (at / kPiece + 1) * kPiece);
        emit(at, end);
        at = end;
    }
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
    static_cast<void>(emit);
#endif
}

// The pieces reordered so that neighbours lie under different page tables: the first quarter of
// every table's span, then the second, and so on. Pieces come in address order within a block.
std::vector<Piece> Spread(std::vector<Piece> pieces) {
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.first % kTableSpan / kPiece < b.first % kTableSpan / kPiece;
    });
    return pieces;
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

void Prefault(const std::vector<std::pair<void*, std::size_t>>& blocks, const CancelCheck& check) {
    // Chunks of up to 2 MB in address order, as before the late arrays' pieces: spread in
    // quarters, a first run of 2^17 to 2^19 bins took no less time, at 2^17 0.2-0.4 ms more.
    std::vector<Piece> pieces;
    for (const auto& [data, bytes] : blocks)
        ForEachPiece(data, bytes, [&](std::uintptr_t b, std::uintptr_t e) {
            if (!pieces.empty() && pieces.back().second == b && e - pieces.back().first <= kTableSpan)
                pieces.back().second = e;
            else
                pieces.emplace_back(b, e);
        });
    // A piece of up to 2 MB maps as many doubles' pages.
    ParallelForChecked(pieces.size(), 1, kTableSpan / sizeof(double), check,
                       [&](std::size_t p0, std::size_t p1) {
                           for (std::size_t p = p0; p < p1; ++p) Map(pieces[p].first, pieces[p].second);
                       });
}

void LateArrays::Add(std::vector<double>& target, std::size_t n) {
    Array& array = FArrays.emplace_back();
    array.target = &target;
    array.size = n;
    array.fresh.reserve(n);
    // A moved vector keeps its block: the addresses stay valid as FArrays grows.
    AddPages(array.fresh.data(), n * sizeof(double));
}

void LateArrays::AddPages(void* data, std::size_t bytes) {
    ForEachPiece(data, bytes, [&](std::uintptr_t b, std::uintptr_t e) { FGroupPieces.emplace_back(b, e); });
}

void LateArrays::EndGroup() {
    for (const Piece& piece : Spread(std::move(FGroupPieces)))
        FTasks.push_back({piece.first, piece.second, kMapOnly});
    FGroupPieces.clear();
    const std::size_t arrays = FArrays.size();
    std::size_t longest = 0;
    for (std::size_t a = FGroupFirst; a < arrays; ++a) longest = std::max(longest, FArrays[a].size);
    for (std::size_t end = kFillElements; end - kFillElements < longest; end += kFillElements)
        for (std::size_t a = FGroupFirst; a < arrays; ++a)
            if (end - kFillElements < FArrays[a].size)
                FTasks.push_back({0, std::min(end, FArrays[a].size), a});
    for (std::size_t a = FGroupFirst; a < arrays; ++a) FArrays[a].lastTask = FTasks.size() - 1;
    FGroupFirst = arrays;
}

void LateArrays::Run(std::size_t task, const std::atomic<bool>* stop) {
    const Task& t = FTasks[task];
    if (t.array == kMapOnly) return Map(t.begin, t.end);
    Array& array = FArrays[t.array];
    std::size_t wanted = array.wanted->load();
    while (wanted < t.end && !array.wanted->compare_exchange_weak(wanted, t.end)) {
    }
    // One thread extends the array at a time, by the megabyte, as far as the fills taken so far
    // want; it stops when the step beside which it works ends. A stretch wanted while it let go
    // is taken up again by the thread that wanted it, or by the one that let go.
    for (;;) {
        bool idle = false;
        if (!array.filling->compare_exchange_strong(idle, true)) return;
        bool stopped = false;
        while (!stopped) {
            const std::size_t size = array.fresh.size(), goal = array.wanted->load();
            if (size >= goal) break;
            array.fresh.resize(std::min(goal, size + kFillElements));
            stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
        }
        const std::size_t size = array.fresh.size();
        array.filling->store(false);
        if (stopped || array.wanted->load() <= size) return;
    }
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
    std::vector<std::size_t> maps;
    for (std::size_t task = FNext.load(std::memory_order_relaxed); task < through; ++task)
        if (FTasks[task].array == kMapOnly) maps.push_back(task);
    FNext.store(std::max(through, FNext.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    ParallelFor(maps.size(), 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) Run(maps[i]);
    });
    // The fills that nobody took, or that found their array taken, end to end: one array a task.
    ParallelFor(arrays - FInstalled, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t a = FInstalled + b; a < FInstalled + e; ++a)
            FArrays[a].fresh.resize(FArrays[a].size);
    });
    for (; FInstalled < arrays; ++FInstalled) {
        Array& array = FArrays[FInstalled];
        array.target->swap(array.fresh);
        std::vector<double>().swap(array.fresh);  // the block swapped out
    }
}

}  // namespace zembrol::spectral::detail
