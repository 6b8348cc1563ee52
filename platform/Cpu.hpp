#pragma once
/// The one place that decides which form of a kernel runs: every kernel with a vector form asks
/// CpuAllows, and all forms give the same results, bit for bit. The processor is examined once per
/// process; the environment variable ZEMBROL_CPU, read at the same time, caps what it offers:
///
///     ZEMBROL_CPU=portable   the plain C++ form of every kernel (not even x86-64's baseline SSE2)
///     ZEMBROL_CPU=sse2       the baseline vector forms, none that needs more
///     ZEMBROL_CPU=avx2       up to AVX2 with FMA
///     ZEMBROL_CPU=avx512     up to AVX-512F
///
/// A level above what the processor has gives what it has; unset, empty, "native" or any other
/// value, the processor's own level.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrol::platform {

/// Each level includes the ones below it.
enum class CpuLevel : std::uint8_t {
    Portable = 0,
    Sse2 = 1,    // x86-64's baseline
    Avx2 = 2,    // AVX2 and FMA
    Avx512 = 3,  // AVX-512F, besides AVX2 and FMA
};

/// What the processor runs.
CpuLevel ProcessorCpuLevel();
/// What the kernels use: the processor's level, capped by ZEMBROL_CPU. Fixed at the first call.
CpuLevel CpuLevelInUse();
/// Whether kernels may use the forms of `level`.
inline bool CpuAllows(CpuLevel level) {
    return CpuLevelInUse() >= level;
}

/// The level that a ZEMBROL_CPU value names; none for "native" and for any value it does not know.
std::optional<CpuLevel> ParseCpuLevel(std::string_view text);
/// The name that ParseCpuLevel reads: "portable", "sse2", "avx2", "avx512".
const char* CpuLevelName(CpuLevel level);

}  // namespace zembrol::platform
