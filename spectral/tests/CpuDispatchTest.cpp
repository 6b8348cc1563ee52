// The one switch between the kernels' vector and portable forms. The exactness tests run once more
// with ZEMBROL_CPU=portable (see CMakeLists.txt); the first case here makes sure that such a run
// really takes the portable forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/Cpu.hpp"
#include "spectral/detail/Ordering.hpp"

namespace zembrol::spectral {
namespace {

using platform::CpuLevel;

TEST(CpuDispatchTest, TheEnvironmentCapsWhatTheKernelsUse) {
    const char* text = std::getenv("ZEMBROL_CPU");
    const std::optional<CpuLevel> cap = platform::ParseCpuLevel(text != nullptr ? text : "");
    const CpuLevel processor = platform::ProcessorCpuLevel();
    EXPECT_EQ(platform::CpuLevelInUse(), cap ? std::min(processor, *cap) : processor);
    EXPECT_EQ(detail::HasWideVectors(), platform::CpuAllows(CpuLevel::Avx512));
    if (cap == CpuLevel::Portable) {
        EXPECT_FALSE(platform::CpuAllows(CpuLevel::Sse2));
    }
}

TEST(CpuDispatchTest, LevelsAreReadByTheirNamesAlone) {
    for (CpuLevel level : {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2, CpuLevel::Avx512})
        EXPECT_EQ(platform::ParseCpuLevel(platform::CpuLevelName(level)), level);
    for (std::string_view other : {"", "native", "Portable", "avx", "portable ", "avx512f"})
        EXPECT_EQ(platform::ParseCpuLevel(other), std::nullopt) << other;
}

}  // namespace
}  // namespace zembrol::spectral
