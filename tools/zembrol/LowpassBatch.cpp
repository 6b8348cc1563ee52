#include "LowpassBatch.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "BatchRun.hpp"
#include "BinaryIo.hpp"
#include "Interrupt.hpp"
#include "OptionValues.hpp"
#include "SeriesInput.hpp"
#include "platform/Threads.hpp"

namespace zembrol::cli {

using namespace zembrol::spectral;

void AddLowpassBatchOptions(CLI::App& app, LowpassOptions& o) {
    app.add_option("--out-dir", o.outDir,
                   "Write one output per input into DIR: NAME.txt, or NAME.json with --json")
        ->type_name("DIR");
    AddWholeNumberOption(app, "--jobs", o.jobs, 1, 256,
                         "Inputs run at a time with --out-dir; with one input, threads of its run",
                         "every core");
}

bool IsLowpassBatch(const LowpassOptions& o) {
    return !o.outDir.empty() || o.inputs.size() > 1;
}

int RunLowpassBatch(const LowpassOptions& o) {
    const char* who = "zembrol lowpass";
    if (o.outDir.empty()) {
        std::fprintf(stderr, "%s: %zu inputs need --out-dir DIR, for one output file each\n", who,
                     o.inputs.size());
        return kExitUsage;
    }
    if (o.inputs.empty()) {
        std::fprintf(stderr, "%s: --out-dir needs the input files on the command line\n", who);
        return kExitUsage;
    }
    if (o.plot.Requested() || o.time || o.repeat > 1 || !o.io.output.empty() || o.io.format != "text") {
        std::fprintf(
            stderr,
            "%s: --plot, --time, --repeat, -o and --format take one input, not a batch with --out-dir\n",
            who);
        return kExitUsage;
    }
    for (const std::string& input : o.inputs)
        if (BinaryInput(input, o.io)) {
            std::fprintf(
                stderr,
                "%s: %s: a batch takes text inputs; a .npy array of shape (B, L) is a batch of its own\n",
                who, input.c_str());
            return kExitUsage;
        }
    std::optional<StoredComponent> stored;
    try {
        stored.emplace(o.stored, TLowPassFilter::Info());
    } catch (const platform::EFormError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return kExitUsage;
    }
    const int resolution = [&] {
        TLowPassFilter settings(nullptr);
        stored->ApplyTo(settings);
        ApplyLowpassOptions(o, settings);
        return settings.FrequencyResolution();
    }();

    BatchJob job{who, o.inputs, o.outDir, o.json ? ".json" : ".txt", 1, o.progress};
    // One input has the cores to itself: --jobs is then the thread count of its run.
    if (o.inputs.size() == 1) {
        if (o.jobs) platform::SetThreadCount(*o.jobs);
    } else {
        job.jobs = o.jobs ? *o.jobs : platform::ThreadCount();
    }

    std::mutex settingsMutex;  // the stored component is read by one worker at a time
    const BatchStep step = [&](const std::string& input, Output& out) {
        const std::vector<double> series = ReadLowpassSeries(input, resolution);
        if (InterruptScope::Requested()) return false;
        platform::TComponent owner(nullptr);
        auto* filter = new TLowPassFilter(&owner);
        {
            const std::lock_guard lock(settingsMutex);
            stored->ApplyTo(*filter);
        }
        ApplyLowpassOptions(o, *filter);
        filter->AddInputData(series);
        // The process's message hook is one for all threads: each run stops itself at its reports.
        filter->SetOnStepExecute([filter](platform::TObject*, double) {
            if (InterruptScope::Requested()) filter->BreakExecute();
        });
        filter->Execute();
        if (InterruptScope::Requested()) return false;
        return WriteLowpassResult(*filter, o.json, out);
    };
    return RunBatch(job, step);
}

}  // namespace zembrol::cli
