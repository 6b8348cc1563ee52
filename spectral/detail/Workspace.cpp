#include "spectral/detail/Workspace.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "spectral/detail/Memory.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/Twiddles.hpp"

namespace zembrol::spectral::detail {

namespace {

// Element-wise loops below this many items are not worth waking the pool for.
constexpr std::size_t kGrain = std::size_t{1} << 14;
// Bins from which a first run leaves the arrays that its serial steps do not use to the threads
// beside those steps: below it those steps are too short for what the handing over costs (from
// 2^17 to 2^19 bins a first run took 0.7-1.8 ms longer so).
constexpr std::size_t kLateGrain = std::size_t{1} << 20;

void ZeroFill(std::vector<double>& array, std::size_t n) {
    if (array.size() != n) {
        array.assign(n, 0.0);
        return;
    }
    ParallelFor(n, kGrain,
                [&](std::size_t b, std::size_t e) { std::fill(array.begin() + b, array.begin() + e, 0.0); });
}

}  // namespace

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

bool Workspace::Size(const RunArrays& run, std::size_t size, std::size_t samples, bool late,
                     const CancelCheck& check) {
    // One array per task: a first run touches all its fresh pages on several threads at once.
    // Small arrays are filled faster than the pool wakes up.
    std::vector<double>* const arrays[] = {&run.series,         &run.spectrumRe, &run.spectrumIm,
                                           &run.inputSpectrum,  &run.filteredRe, &run.filteredIm,
                                           &run.outputSpectrum, &run.outputData, &run.outputIm};
    const std::size_t arraysPerTask = size >= kSizingGrain ? 1 : std::size(arrays);
    bool pending[std::size(arrays)] = {};
    FLateArrays.reset();  // left by a run that a handler's exception ended before its mean
    if (size >= kSizingGrain) {
        // Arrays that must grow take their fresh blocks first, and all workers map the pages of
        // those blocks before the fills below write them: otherwise each array pays its page
        // faults on one thread. In a run, the arrays that neither the outlier step nor the mean
        // uses (and the ordering's index, sized by its stage) are mapped and filled beside those
        // steps instead, by the threads that wait for them.
        auto lateArrays =
            late && size >= kLateGrain && ParallelWidth() >= 2 ? std::make_unique<LateArrays>() : nullptr;
        std::vector<double> fresh[std::size(arrays)];
        std::vector<std::int32_t> freshOrder;
        if (run.order.capacity() < size) freshOrder.reserve(size);
        std::vector<std::pair<void*, std::size_t>> blocks;
        for (std::size_t a = 0; a < std::size(arrays); ++a) {
            // Arrays put in place at the same point of the run, together: those of the forward
            // transform, those of the filtering (with the ordering's index), those of the inverse.
            if (lateArrays && (arrays[a] == &run.filteredRe || arrays[a] == &run.outputData))
                lateArrays->EndGroup();
            // The index is written first by the ordering, which follows the forward transform.
            if (lateArrays && arrays[a] == &run.filteredRe && freshOrder.capacity() >= size)
                lateArrays->AddPages(freshOrder.data(), size * sizeof(std::int32_t));
            if (arrays[a]->capacity() >= size) continue;
            if (lateArrays && arrays[a] != &run.series && arrays[a] != &run.spectrumIm) {
                lateArrays->Add(*arrays[a], size);
                pending[a] = true;
            } else {
                fresh[a].reserve(size);
                blocks.emplace_back(fresh[a].data(), size * sizeof(double));
            }
        }
        if (lateArrays) lateArrays->EndGroup();
        // A series handed over with room to spare has only the pages of its padding still to map.
        if (run.series.capacity() >= size && run.series.size() < size)
            blocks.emplace_back(run.series.data() + run.series.size(),
                                (size - run.series.size()) * sizeof(double));
        if (!lateArrays && freshOrder.capacity() >= size)
            blocks.emplace_back(freshOrder.data(), size * sizeof(std::int32_t));
        // A first run of this size fills its twiddle table while its own serial steps run (the
        // transform completes what is left); beside late arrays the threads that compute its
        // pieces map its pages, otherwise it is mapped with the arrays. On one thread there is
        // nothing to fill it beside: the transform builds it as the kept one.
        if (!FTwiddles || FTwiddles->Size() != size) FTwiddles = TwiddleTable::Kept(size);
        if (FTwiddles || ParallelWidth() < 2) {
            FTableToFill.reset();
        } else if (!FTableToFill || FTableToFill->Size() != size) {
            FTableToFill = TwiddleTable::MakeUnfilled(size);
            if (!lateArrays) blocks.push_back(FTableToFill->Storage());
        }
        Prefault(blocks, check);
        for (std::size_t a = 0; a < std::size(arrays); ++a)
            if (fresh[a].capacity() >= size) {
                fresh[a].assign(arrays[a]->begin(), arrays[a]->end());  // the series keeps its samples
                arrays[a]->swap(fresh[a]);
            }
        if (freshOrder.capacity() >= size) {
            freshOrder.assign(run.order.begin(), run.order.end());
            run.order.swap(freshOrder);
        }
        if (lateArrays && !lateArrays->Empty()) FLateArrays = std::move(lateArrays);
    }
    if (size < kSizingGrain) {
        ParallelFor(std::size(arrays), arraysPerTask, [&](std::size_t b, std::size_t e) {
            for (std::size_t a = b; a < e; ++a) {
                if (pending[a]) continue;
                if (arrays[a] == &run.series) {
                    run.series.resize(size);
                    std::fill(run.series.begin() + static_cast<std::ptrdiff_t>(samples), run.series.end(),
                              0.0);
                } else {
                    ZeroFill(*arrays[a], size);
                }
            }
        });
        return true;
    }
    // One array per task, each filled in steps, with the cancel checks of the calling thread's.
    CheckedRegion region(check);
    ParallelFor(std::size(arrays), 1, [&](std::size_t b, std::size_t e) {
        const bool caller = region.OnCaller();
        for (std::size_t a = b; a < e; ++a) {
            if (pending[a]) continue;
            std::vector<double>& array = *arrays[a];
            if (array.size() > size) array.resize(size);
            array.reserve(size);
            for (std::size_t at = arrays[a] == &run.series ? samples : 0; at < size && !region.Stopped();) {
                const std::size_t end = std::min(size, at + kCheckUnits);
                const std::size_t held = std::min(end, array.size());
                if (at < held)
                    std::fill(array.begin() + static_cast<std::ptrdiff_t>(at),
                              array.begin() + static_cast<std::ptrdiff_t>(held), 0.0);
                if (end > array.size()) array.resize(end);  // within the capacity: the new elements zeros
                if (caller) region.Check(end - at);
                at = end;
            }
            // Stopped: the array still takes its size, the rest of it as the last run left it.
            if (array.size() < size) array.resize(size);
        }
    });
    return !region.Stopped();
}

// While table pieces are left, only three threads in five map at a time and the others compute:
// the kernel's first touch costs each thread more the more threads take it at once (here about
// 1.0 ms for 2 MB with 14 threads against 0.7 with 6). A step that cannot be spread leaves the
// pool idle otherwise.
void Workspace::RunBeside(void (*call)(void*), void* serial, Beside who) {
    LateArrays* late = FLateArrays.get();
    TwiddleTable* table = who == Beside::Arrays || (who == Beside::TableWithArrays && late == nullptr)
                              ? nullptr
                              : FTableToFill.get();
    if (late != nullptr && !late->TasksLeft()) late = nullptr;
    const std::size_t width = ParallelWidth();
    if ((table == nullptr && late == nullptr) || width < 2) return call(serial);
    const std::size_t mappersBesideTable = std::max<std::size_t>(1, width * 3 / 5);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> mappers{0};
    ParallelFor(width, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            if (i == 0) {
                call(serial);
                done.store(true, std::memory_order_relaxed);
                continue;
            }
            bool tableLeft = table != nullptr, lateLeft = late != nullptr;
            while ((tableLeft || lateLeft) && !done.load(std::memory_order_relaxed)) {
                if (lateLeft && (!tableLeft || mappers.fetch_add(1) < mappersBesideTable)) {
                    const std::size_t task = late->TakeTask();
                    lateLeft = task < late->Tasks();
                    if (lateLeft) late->Run(task, &done);
                    if (tableLeft) mappers.fetch_sub(1);
                    continue;
                }
                if (lateLeft) mappers.fetch_sub(1);
                const std::size_t piece = table->TakePiece();
                tableLeft = piece < table->Pieces();
                if (tableLeft) table->Compute(piece);
            }
        }
    });
}

void Workspace::InstallFor(std::initializer_list<const std::vector<double>*> needed) {
    if (FLateArrays) FLateArrays->InstallFor(needed);
}

void Workspace::Install() {
    if (!FLateArrays) return;
    FLateArrays->Install();
    FLateArrays.reset();
}

void Workspace::Drop() {
    FLateArrays.reset();  // the blocks go back now: a stopped run keeps no memory
}

const TwiddleTable& Workspace::Twiddles(std::size_t n) {
    if (!FTwiddles || FTwiddles->Size() != n) {
        if (FTableToFill && FTableToFill->Size() == n) {
            FTableToFill->Complete();
            FTwiddles = TwiddleTable::Keep(std::move(FTableToFill));
        } else {
            FTwiddles = TwiddleTable::For(n);
        }
        FTableToFill.reset();
    }
    return *FTwiddles;
}

}  // namespace zembrol::spectral::detail
