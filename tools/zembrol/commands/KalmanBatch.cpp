#include "tools/zembrol/commands/KalmanBatch.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Threads.hpp"
#include "series/SeriesInput.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/commands/BatchRun.hpp"
#include "tools/zembrol/commands/KalmanColumns.hpp"
#include "tools/zembrol/commands/OptionValues.hpp"
#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::cli {

using namespace zembrol::kalman;

void AddKalmanBatchOptions(CLI::App& app, KalmanOptions& o) {
    app.add_option("--out-dir", o.outDir,
                   "Write one output per input into DIR: NAME.csv, or NAME.npy for a .npy input")
        ->type_name("DIR");
    AddWholeNumberOption(app, "--jobs", o.jobs, 1, 256,
                         "Inputs run at a time; with one series, threads of its run", "every core");
    app.add_flag("--progress", o.progress, "With --out-dir: count the inputs done on standard error");
}

bool IsKalmanBatch(const KalmanOptions& o) {
    return IsBatch(o.inputs, o.outDir);
}

int RunKalmanBatch(const KalmanOptions& o) {
    const char* who = "zembrol kalman";
    if (const std::string problem = BatchInputsProblem(o.inputs, o.outDir); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return kExitUsage;
    }
    if (o.plot.Requested() || o.time || !o.io.output.empty() || o.io.format != "text") {
        std::fprintf(stderr,
                     "%s: --plot, --time, -o and --format take one input, not a batch with --out-dir\n", who);
        return kExitUsage;
    }
    if (o.columns) {
        if (o.predict > 0) {
            std::fprintf(stderr, "%s: --columns writes CSV; --predict does not go with it\n", who);
            return kExitUsage;
        }
        for (const std::string& input : o.inputs)
            if (IsNpyName(input)) {
                std::fprintf(stderr, "%s: %s: --columns takes text inputs; a .npy input gives NAME.npy\n",
                             who, input.c_str());
                return kExitUsage;
            }
    }
    const std::unique_ptr<StoredComponent> stored =
        LoadStoredComponent(o.stored, TKalmanFiltering::Info(), who);
    if (!stored) return kExitUsage;
    BatchJob job{who, o.inputs, o.outDir, ".csv", ".npy", 1, o.progress};
    // One input has the cores to itself: --jobs is then the thread count of its run.
    if (o.inputs.size() == 1) {
        if (o.jobs) platform::SetThreadCount(*o.jobs);
    } else {
        job.jobs = o.jobs ? *o.jobs : platform::DefaultBatchWorkers();
    }
    auto setUp = [&](TKalmanFiltering& filter) {
        stored->ApplyTo(filter);
        ApplyKalmanOptions(o, filter);
    };
    const BatchStep step = [&](const std::string& input, Output& out) {
        if (o.columns) return KalmanColumnsInto(input, setUp, out, {o.missing, o.dt.value_or(1.0)});
        platform::TComponent owner(nullptr);
        auto* filter = new TKalmanFiltering(&owner);
        setUp(*filter);
        const bool binary = IsNpyName(input);
        KalmanTotals totals;
        totals.stream = [&out](std::string_view bytes) { out.Write(bytes); };
        try {
            if (!StreamKalman(o, *filter, input, binary, out, nullptr, totals)) return false;
        } catch (const NpyError& e) {
            throw InputError(e.what());
        }
        if (binary && !totals.streamed) WriteNpyTo(out, totals.shape, totals.results);
        return true;
    };
    return RunBatch(job, step);
}

}  // namespace zembrol::cli
