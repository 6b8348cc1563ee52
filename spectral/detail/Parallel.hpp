#pragma once
/// The spectral filter's stages spread their work over the platform's process-wide pool.
#include <cstddef>
#include <functional>

#include "../../platform/Parallel.hpp"

namespace zembrol::spectral::detail {

using platform::ParallelWidth;
using platform::RangeBody;

/// platform::ParallelFor, for any callable. A range of one chunk runs right here, as the pool
/// would run it, without first wrapping the body in a RangeBody: a short series makes a dozen
/// such calls per run, and a lambda with more captures than a RangeBody holds inline would cost
/// an allocation each time. A larger range hands the pool a reference, never a copy.
template <typename Body>
inline void ParallelFor(std::size_t n, std::size_t grain, Body&& body) {
    if (n == 0) return;
    if (n <= grain) {
        body(std::size_t{0}, n);
        return;
    }
    platform::ParallelFor(n, grain, RangeBody(std::ref(body)));
}

}  // namespace zembrol::spectral::detail
