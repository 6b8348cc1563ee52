// Shows how a host cancels a long TLowPassFilter run: the filter yields through
// Application().ProcessMessages(), and a hook installed by the host calls BreakExecute from there.
#include <cstdio>

#include "platform/Application.hpp"
#include "spectral/DvLowPassFilter.hpp"

using namespace zembrol;
using namespace zembrol::spectral;

int main() {
    platform::TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);
    for (int i = 0; i < 100000; ++i) filter->AddInputDataItem((i * 37 % 101) * 0.01);

    double lastPercent = 0;
    filter->SetOnStepExecute([&lastPercent](platform::TObject*, double percent) { lastPercent = percent; });
    {
        // A user interface would handle its messages here; we stop once the ordering stage has begun.
        // The hook is the host's for the run only.
        const platform::ScopedMessageHook hook([&] {
            if (lastPercent > 33) filter->BreakExecute();
        });
        filter->Execute();
    }

    // Cancelled before the inverse transform: the output is the series' mean alone.
    std::printf("stopped after %.1f%%; output[0] = %.4f (the mean); harmonics listed: %d\n", lastPercent,
                filter->GetOutputDataItem(0), filter->HostHarmonicCount());
    return lastPercent < 66 ? 0 : 1;
}
