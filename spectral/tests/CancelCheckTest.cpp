// The cancel checks between report points: an application that counts them and stops a run at one of
// them, with the work between two checks counted in the units of detail::kCheckUnits, not timed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/Application.hpp"
#include "spectral/Threads.hpp"
#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

std::vector<double> Noisy(int count) {
    std::vector<double> x(static_cast<std::size_t>(count));
    std::uint64_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        x[static_cast<std::size_t>(i)] =
            std::sin(i * 0.003) * 4 + static_cast<double>(state >> 40) * 0x1p-24 + (i % 977 == 0 ? 30 : 0);
    }
    return x;
}

struct Application {
    RunLog log;
    int checks = 0;
    int stopAt = 0;  // the check that says stop; 0: none

    platform::ScopedCancelHook cancel{[this] {
        log.push_back("check");
        return ++checks == stopAt;
    }};
    YieldRecorder yields{log};
};

RunLog WithoutChecks(const RunLog& log) {
    RunLog kept;
    for (const std::string& entry : log)
        if (entry != "check") kept.push_back(entry);
    return kept;
}

// The checks between the first and the last report of the forward transform, and of the inverse.
std::pair<int, int> ChecksWithinTheTransforms(const RunLog& log) {
    int forward = 0, inverse = 0, pending = 0;
    double last = -1;
    for (const std::string& entry : log) {
        if (entry == "check") {
            ++pending;
            continue;
        }
        if (entry.rfind("step ", 0) != 0) continue;
        const double percent = std::strtod(entry.c_str() + 5, nullptr);
        // The checks since the last report count for a stage when this report is of it too.
        if (last > 0 && last < 33 && percent < 33) forward += pending;
        if (last > 66 && percent > 66) inverse += pending;
        pending = 0;
        last = percent;
    }
    return {forward, inverse};
}

struct Case {
    TMode mode;
    bool overshoot;
    bool oneThread;
};

// Every stage checks at least once per 2·kCheckUnits units of its calling thread's work, at every
// size; the checks add nothing to the yields and reports, and change no result.
TEST(CancelCheckTest, NoStageGoesLongWithoutACheck) {
    const Case cases[] = {{mdSubtractionNoise, true, true},
                          {mdNoneFiltering, false, true},
                          {mdLowPassFilter, true, false},
                          {mdSubtractionNoise, false, false}};
    for (int log2 : {12, 19}) {
        const auto x = Noisy((1 << (log2 - 1)) + 3);  // 2^log2 bins with the default resolution 2
        for (const Case& c : cases) {
            SCOPED_TRACE("2^" + std::to_string(log2) + " bins, mode " + std::to_string(c.mode));
            std::optional<TSingleThreadScope> oneThread;
            if (c.oneThread) oneThread.emplace();
            FilterProbe plain, checked;
            RunLog plainLog;
            for (FilterProbe* f : {&plain, &checked}) {
                f->SetMode(c.mode);
                f->SetOvershoot(c.overshoot);
                f->AddInputData(x);
            }
            Record(plain, plainLog);
            {
                YieldRecorder yields(plainLog);
                plain.Execute();
            }
            Application app;
            Record(checked, app.log);
            checked.Execute();
            EXPECT_EQ(WithoutChecks(app.log), plainLog);
            EXPECT_EQ(FirstDifference(checked.FOutputData, plain.FOutputData), -1);
            EXPECT_EQ(FirstDifference(checked.FHostHarmonics, plain.FHostHarmonics), -1);
            EXPECT_LT(checked.FLargestUncheckedWork, 2 * detail::kCheckUnits);
            if (log2 == 19 && c.oneThread) {
                // Between the first and the last report of a transform its passes but the first
                // (or first two) touch every element once each: on one thread, checks by the
                // transform itself at least every 2·kCheckUnits of that work.
                const std::size_t bins = std::size_t{1} << log2;
                const auto least =
                    static_cast<int>(bins * static_cast<std::size_t>(log2 - 2) / (2 * detail::kCheckUnits));
                const auto [forward, inverse] = ChecksWithinTheTransforms(app.log);
                EXPECT_GE(forward, least);
                EXPECT_GE(inverse, least);
            }
        }
    }
}

// A check that says stop ends the run at once: no check, yield or report after it, AfterExecute
// fired; the next run of the same component is a whole run of the samples it holds (clipped or
// not, as far as the stopped run got), as on a fresh component.
TEST(CancelCheckTest, AStopEndsTheRunAtOnce) {
    const auto x = Noisy((1 << 16) + 3);  // 2^18 bins
    const TSingleThreadScope oneThread;   // the calling thread does all the work: the same checks every run
    FilterProbe whole;
    whole.AddInputData(x);
    int checks = 0;
    {
        Application app;
        whole.Execute();
        checks = app.checks;
    }
    ASSERT_GT(checks, 3);
    for (int stopAt : {1, checks / 3, 2 * checks / 3, checks}) {
        SCOPED_TRACE("stopped at check " + std::to_string(stopAt) + " of " + std::to_string(checks));
        FilterProbe f;
        f.AddInputData(x);
        Application app;
        app.stopAt = stopAt;
        Record(f, app.log);
        f.Execute();
        std::size_t stop = 0;
        for (int seen = 0; stop < app.log.size(); ++stop)
            if (app.log[stop] == "check" && ++seen == stopAt) break;
        ASSERT_LT(stop, app.log.size());
        EXPECT_EQ(RunLog(app.log.begin() + static_cast<std::ptrdiff_t>(stop) + 1, app.log.end()),
                  RunLog{"after"});
        EXPECT_EQ(f.SampleCount(), whole.SampleCount());
        EXPECT_EQ(f.FOutputData.size(), whole.FOutputData.size());

        FilterProbe fresh;
        fresh.AddInputData(f.InputData());
        fresh.Execute();
        app.stopAt = 0;
        f.Execute();
        EXPECT_EQ(FirstDifference(f.FOutputData, fresh.FOutputData), -1);
        EXPECT_EQ(FirstDifference(f.FInputSpectrum, fresh.FInputSpectrum), -1);
        EXPECT_EQ(FirstDifference(f.FHostHarmonics, fresh.FHostHarmonics), -1);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace zembrol::spectral::testing
