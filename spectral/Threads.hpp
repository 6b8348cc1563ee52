#pragma once
/// How many threads TLowPassFilter::Execute spreads its stages over: the platform's thread count
/// (platform/Threads.hpp, which states the rules), shared with the Kalman filter's window runs.
#include "../platform/Threads.hpp"

namespace zembrol::spectral {

using platform::SetThreadCount;
using platform::SingleThreadScopeActive;
using platform::ThreadCount;
using platform::TSingleThreadScope;

}  // namespace zembrol::spectral
