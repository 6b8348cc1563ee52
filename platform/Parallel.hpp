#pragma once
/// A small process-wide pool of worker threads for the data-parallel work of a run, shared by the
/// components.
///
///     ParallelFor(n, 4096, [&](std::size_t begin, std::size_t end) { for (...) work(i); });
///
/// The range is cut into chunks of at least `grain` items; the calling thread works too and returns
/// when every chunk is done. Bodies must write disjoint data; the first exception a body throws is
/// rethrown to the caller once all chunks are done. Small ranges, and a
/// call made while another call is running (from another thread or from inside a body), run inline on
/// the calling thread, so the result never depends on how the work was spread. Only as many
/// workers are woken as there are chunks for them. A child of fork() starts a pool of its own on
/// its first region; the parent's workers do not exist there. The pool's size and the threads that
/// run alone follow platform/Threads.hpp.
#include <cstddef>
#include <functional>

namespace zembrol::platform {

using RangeBody = std::function<void(std::size_t begin, std::size_t end)>;

void ParallelFor(std::size_t n, std::size_t grain, const RangeBody& body);

/// Number of threads a ParallelFor may use, the caller included (1 when no pool could be started).
std::size_t ParallelWidth();

}  // namespace zembrol::platform
