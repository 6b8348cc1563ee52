#pragma once
/// The spectral filter's stages spread their work over the platform's process-wide pool.
#include "../../platform/Parallel.hpp"

namespace zembrol::spectral::detail {

using platform::ParallelFor;
using platform::ParallelWidth;
using platform::RangeBody;

}  // namespace zembrol::spectral::detail
