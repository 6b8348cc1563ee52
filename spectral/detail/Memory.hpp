#pragma once
/// First touch of large fresh arrays on all workers. A fresh block's pages cost a fault each on
/// their first write (and on a virtual machine the host's own first touch behind it); an array
/// filled by one thread pays all of them in a row. Prefault lets every worker take a share first.
#include <cstddef>
#include <utility>
#include <vector>

namespace zembrol::spectral::detail {

/// Maps the pages of the given blocks (data, bytes) writable, the work spread over the pool. Only
/// a request to the kernel (no byte is written); where the kernel cannot, nothing happens and the
/// first write faults as usual.
void Prefault(const std::vector<std::pair<void*, std::size_t>>& blocks);

}  // namespace zembrol::spectral::detail
