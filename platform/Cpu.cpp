#include "platform/Cpu.hpp"

#include <algorithm>
#include <cstdlib>

namespace zembrol::platform {

CpuLevel ProcessorCpuLevel() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return CpuLevel::Sse2;
    if (!__builtin_cpu_supports("avx512f")) return CpuLevel::Avx2;
    return CpuLevel::Avx512;
#else
    return CpuLevel::Portable;
#endif
}

CpuLevel CpuLevelInUse() {
    static const CpuLevel level = [] {
        const CpuLevel processor = ProcessorCpuLevel();
        const char* text = std::getenv("ZEMBROL_CPU");
        const std::optional<CpuLevel> cap = ParseCpuLevel(text != nullptr ? text : "");
        return cap ? std::min(processor, *cap) : processor;
    }();
    return level;
}

std::optional<CpuLevel> ParseCpuLevel(std::string_view text) {
    for (CpuLevel level : {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2, CpuLevel::Avx512})
        if (text == CpuLevelName(level)) return level;
    return std::nullopt;
}

const char* CpuLevelName(CpuLevel level) {
    switch (level) {
        case CpuLevel::Portable:
            return "portable";
        case CpuLevel::Sse2:
            return "sse2";
        case CpuLevel::Avx2:
            return "avx2";
        case CpuLevel::Avx512:
            return "avx512";
    }
    return "portable";
}

}  // namespace zembrol::platform
