#pragma once
/// First touch of large fresh arrays on all workers. A fresh block's pages cost a fault each on
/// their first write (and on a virtual machine the host's own first touch behind it); an array
/// filled by one thread pays all of them in a row. Prefault lets every worker take a share first.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "Progress.hpp"

namespace zembrol::spectral::detail {

/// Maps the pages of the given blocks (data, bytes) writable, the work spread over the pool. Only
/// a request to the kernel (no byte is written); where the kernel cannot, nothing happens and the
/// first write faults as usual.
/// From kCheckUnits doubles' worth of pages on, `check` is called between pieces; when it says stop
/// the rest is left to the first writes.
void Prefault(const std::vector<std::pair<void*, std::size_t>>& blocks, const CancelCheck& check = {});

/// Fresh arrays that a run needs only after steps that run on one thread: threads that would wait
/// for those steps map their pages and zero-fill them instead (TakeTask, then Run), and Install
/// does what is left over the pool and puts them in place, in the order they were added, each
/// before the stage that needs it. Mapping changes no byte, so a map task may run before, beside
/// or after the fill of the same array; the fill costs less after it.
///
/// The tasks are short (a quarter of the 2 MB that one page table covers, a megabyte of zeros), so
/// that a serial step that ends finds no thread far from the end of its task. Arrays added between
/// two calls of EndGroup are put in place together: their map tasks are ordered so that tasks next
/// to each other lie under different page tables (threads that fault pages under the same one wait
/// for each other), and their fills follow, array after array by the megabyte; an array is
/// extended by one thread at a time, which takes over the fills that others take meanwhile.
class LateArrays {
public:
    /// Takes a fresh block of n elements that Install puts in place of `target`, n zeros.
    void Add(std::vector<double>& target, std::size_t n);
    /// Pages of a block that only need mapping, written by a later stage.
    void AddPages(void* data, std::size_t bytes);
    /// Orders the tasks of what was added since the last call. Before TakeTask and Install.
    void EndGroup();
    bool Empty() const { return FArrays.empty() && FTasks.empty(); }

    std::size_t Tasks() const { return FTasks.size(); }
    bool TasksLeft() const { return FNext.load(std::memory_order_relaxed) < Tasks(); }
    /// The next task that no one has taken, or Tasks() when none is left. Any thread.
    std::size_t TakeTask() { return std::min(FNext.fetch_add(1, std::memory_order_relaxed), Tasks()); }
    /// Runs a task; a fill may go on with the fills that other threads took meanwhile, until
    /// `stop` is set.
    void Run(std::size_t task, const std::atomic<bool>* stop = nullptr);
    /// Puts the first `arrays` arrays added in place (all with no argument), after running over
    /// the pool what nobody took of their tasks and those before them, the mapping first.
    void Install(std::size_t arrays = ~std::size_t{0});
    /// Install, far enough that every one of `needed` that is still to come is in place.
    void InstallFor(std::initializer_list<const std::vector<double>*> needed);

private:
    static constexpr std::size_t kMapOnly = ~std::size_t{0};
    struct Array {
        std::vector<double>* target;
        std::vector<double> fresh;
        std::size_t size;
        std::size_t lastTask;  // every task up to it is done before it is put in place
        // Held by the thread that extends `fresh`; the elements that the fills taken want.
        std::unique_ptr<std::atomic<bool>> filling = std::make_unique<std::atomic<bool>>(false);
        std::unique_ptr<std::atomic<std::size_t>> wanted = std::make_unique<std::atomic<std::size_t>>(0);
    };
    struct Task {
        std::uintptr_t begin, end;  // pages to map, for kMapOnly; else `fresh` filled up to end elements
        std::size_t array;          // kMapOnly, or the array to zero-fill
    };

    std::vector<Array> FArrays;
    std::vector<Task> FTasks;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> FGroupPieces;  // map pieces of the open group
    std::size_t FGroupFirst = 0;                                          // its first array
    std::atomic<std::size_t> FNext{0};
    std::size_t FInstalled = 0;
};

}  // namespace zembrol::spectral::detail
