// TLowPassFilter::Execute against the same work done with FFTW and the standard library, at 2^6 to
// 2^24 bins in each mode (samples = bins / 2, the default FrequencyResolution 2, all other settings
// at their defaults). Ends with a table of Execute / FFTW per size and mode.
//
//     zembrol_spectral_bench                                  # the whole sweep, then the table
//     zembrol_spectral_bench --benchmark_filter=/1048576/ --benchmark_repetitions=5
//     zembrol_spectral_bench --fftw_measure                   # FFTW plans with FFTW_MEASURE
//     zembrol_spectral_bench --first_run                      # the first run of a process against later ones
//     zembrol_spectral_bench --distinct_series                # each run on another of 16 series
//     zembrol_spectral_bench --benchmark_filter='^(Arithmetic|Fftw/noise)/(64|128|256)/'
//                                                             # the exact arithmetic alone, against the peer
//     zembrol_spectral_bench --benchmark_filter='^Order/' --distinct_series
//                                                             # the ordering of the amplitudes alone
//     zembrol_spectral_bench --benchmark_filter='^Peaks/'    # the table of periods against its Execute
//
// Every run loads the series afresh (the outlier step clips it in place). The clock is read around
// the call alone (manual time), which keeps both the loading and the cost of pausing and resuming
// the benchmark's own timers out of the figure. One untimed run precedes the measured ones, so the
// tables and buffers that a component keeps between runs of one size are in place, as they are for
// an application that filters series of one length again and again; ExecuteNewComponent measures
// the first run of a freshly created component instead (the process-wide twiddle table already
// built); --first_run times the first Execute of a fresh process, where nothing is in place yet.
// Without --distinct_series every run filters the same series, so whatever learns from the data
// (the branch predictor in the FFTW pipeline's std::sort calls, above all) learns it; with it, runs
// take 16 series of the same length in turn, as a batch of different recordings does.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Component.hpp"
#include "platform/Cpu.hpp"
#include "platform/SoftExtended.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "spectral/Peaks.hpp"
#include "spectral/bench/BenchSeries.hpp"
#include "spectral/bench/ExactArithmetic.hpp"
#include "spectral/bench/FftwPipeline.hpp"
#include "spectral/detail/Butterfly.hpp"
#include "spectral/detail/Ordering.hpp"
#include "spectral/detail/Transform.hpp"
#include "spectral/detail/VectorButterflies.hpp"

namespace zembrol::spectral::bench {
namespace {

using Clock = std::chrono::steady_clock;
using platform::TComponent;

constexpr int kMinLog2 = 6;
constexpr int kMaxLog2 = 24;
constexpr int kHeadlineLog2 = 20;

unsigned gFftwFlags = FFTW_ESTIMATE;
unsigned gVariants = 1;  // --distinct_series: 16

struct ModeInfo {
    TMode mode;
    const char* name;
};
constexpr ModeInfo kModes[] = {
    {mdNoneFiltering, "none"}, {mdLowPassFilter, "lowpass"}, {mdSubtractionNoise, "noise"}};

const std::vector<double>& Series(int count, unsigned variant = 0) {
    static std::map<std::pair<int, unsigned>, std::vector<double>> cache;
    auto& series = cache[{count, variant}];
    if (series.empty()) series = BenchSeries(static_cast<std::size_t>(count), variant);
    return series;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Load(TLowPassFilter& filter, const std::vector<double>& series) {
    filter.ClearArray();
    for (double x : series) filter.AddInputDataItem(x);
}

void ExecuteBench(benchmark::State& state, TMode mode, int bins) {
    const std::vector<double>& series = Series(bins / 2);
    TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);
    filter->SetMode(mode);
    Load(*filter, series);
    filter->Execute();
    unsigned run = 0;
    for (auto _ : state) {
        Load(*filter, Series(bins / 2, run++ % gVariants));
        const Clock::time_point start = Clock::now();
        filter->Execute();
        state.SetIterationTime(Seconds(start));
    }
    if (filter->SpectrumCount() != bins) state.SkipWithError("SpectrumCount differs from the planned size");
}

// The table of periods of a finished run (FindPeaks), timed beside the Execute it describes: the
// counter share is the table's time over Execute's, peaks the entries of the table.
void PeaksBench(benchmark::State& state, TMode mode, int bins) {
    TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);
    filter->SetMode(mode);
    Load(*filter, Series(bins / 2));
    filter->Execute();
    double execute = 0.0;
    double peaks = 0.0;
    std::size_t entries = 0;
    unsigned run = 0;
    for (auto _ : state) {
        Load(*filter, Series(bins / 2, run++ % gVariants));
        Clock::time_point start = Clock::now();
        filter->Execute();
        execute += Seconds(start);
        start = Clock::now();
        const std::vector<TPeak> table = FindPeaks(*filter);
        const double seconds = Seconds(start);
        benchmark::DoNotOptimize(table.data());
        peaks += seconds;
        entries = table.size();
        state.SetIterationTime(seconds);
    }
    state.counters["share"] = execute > 0.0 ? peaks / execute : 0.0;
    state.counters["execute_us"] = benchmark::Counter(execute * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["peaks"] = static_cast<double>(entries);
}

void ExecuteNewComponentBench(benchmark::State& state, TMode mode, int bins) {
    const std::vector<double>& series = Series(bins / 2);
    for (auto _ : state) {
        TComponent form(nullptr);
        auto* filter = new TLowPassFilter(&form);
        filter->SetMode(mode);
        Load(*filter, series);
        const Clock::time_point start = Clock::now();
        filter->Execute();
        state.SetIterationTime(Seconds(start));
    }
}

void FftwBench(benchmark::State& state, TMode mode, int bins) {
    const std::vector<double>& series = Series(bins / 2);
    FftwPipeline pipeline(bins, gFftwFlags);
    pipeline.Load(series);
    pipeline.Run(mode);
    FftwPipelineTimes sum;
    unsigned run = 0;
    for (auto _ : state) {
        pipeline.Load(Series(bins / 2, run++ % gVariants));
        const Clock::time_point start = Clock::now();
        pipeline.Run(mode);
        state.SetIterationTime(Seconds(start));
        const FftwPipelineTimes& t = pipeline.Times();
        sum.clip += t.clip;
        sum.mean += t.mean;
        sum.fft += t.fft;
        sum.sort += t.sort;
        sum.histogram += t.histogram;
        sum.filter += t.filter;
        sum.peaks += t.peaks;
        sum.inverse += t.inverse;
    }
    const auto ms = [](double seconds) {
        return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    };
    state.counters["clip_ms"] = ms(sum.clip);
    state.counters["fft_ms"] = ms(sum.fft);
    state.counters["sort_ms"] = ms(sum.sort);
    state.counters["hist_ms"] = ms(sum.histogram);
    state.counters["rest_ms"] = ms(sum.mean + sum.filter + sum.peaks);
    state.counters["inverse_ms"] = ms(sum.inverse);
}

// The exact arithmetic of a run alone (TExactArithmetic), timed without loading the series.
void ArithmeticBench(benchmark::State& state, int bins) {
    TExactArithmetic arithmetic(static_cast<std::size_t>(bins));
    unsigned run = 0;
    for (auto _ : state) {
        arithmetic.Load(Series(bins / 2, run++ % gVariants));
        const Clock::time_point start = Clock::now();
        arithmetic.Run();
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(arithmetic.Output().data());
    }
}

// Every pass of an N-point complex transform, forward then inverse, with the butterflies in the form
// that ZEMBROL_CPU allows: bench/emulation.sh runs it as it is and with ZEMBROL_CPU=avx2, where the
// x87 forms every butterfly, on one thread.
void TransformBench(benchmark::State& state, int bins) {
    const auto n = static_cast<std::size_t>(bins);
    const auto table = detail::TwiddleTable::For(n);
    const std::vector<double>& series = Series(bins);
    std::vector<double> re(n), im(n);
    for (auto _ : state) {
        for (std::size_t k = 0; k < n; ++k) {
            re[k] = series[k];
            im[k] = series[n - 1 - k];
        }
        const Clock::time_point start = Clock::now();
        for (const bool inverse : {false, true}) {
            // The filter's order of passes: the wide ones two at a time, then group by group.
            std::size_t span = n;
            for (; span > detail::kGroupSpan; span /= span / 2 > detail::kGroupSpan ? 4 : 2)
                if (span / 2 > detail::kGroupSpan)
                    detail::RunPassPair(re.data(), im.data(), n, span, *table, inverse);
                else
                    detail::RunPass(re.data(), im.data(), n, span, *table, inverse);
            detail::RunPassesByGroup(re.data(), im.data(), n, span, *table, inverse);
        }
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(re.data());
    }
}

// The rotated butterflies of one pass of half span 2048, the x87's scalar form and the vector
// form side by side in one process (nanoseconds per butterfly: items per second).
void ButterflyBench(benchmark::State& state, bool wide) {
    constexpr std::size_t h = 2048;
    if (wide && !platform::CpuAllows(platform::CpuLevel::Avx512)) {
        state.SkipWithError("no AVX-512 here");
        return;
    }
    std::vector<detail::Twiddle> tw(h);
    for (std::size_t j = 0; j < h; ++j) tw[j] = detail::TwiddleOf(j, 2 * h);
    const std::vector<double>& series = Series(4 * h);
    std::vector<double> re(2 * h), im(2 * h);
    for (auto _ : state) {
        std::copy_n(series.begin(), 2 * h, re.begin());
        std::copy_n(series.begin() + 2 * h, 2 * h, im.begin());
        const Clock::time_point start = Clock::now();
#if defined(__x86_64__)
        if (wide)
            detail::RotatedRunAvx512<false>(re.data(), im.data(), 0, h, h, tw.data(), 1);
        else
#endif
            for (std::size_t j = 0; j < h; ++j) detail::Rotated<false>(re.data(), im.data(), j, j + h, tw[j]);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * h));
}

// One extended operation over 4096 operand pairs, on the x87 (long double) or in the integer
// emulation (SoftExtended), each result rounded to double as the filters store it.
template <typename T, char Op>
void OperationBench(benchmark::State& state) {
    constexpr std::size_t n = 4096;
    const std::vector<double>& series = Series(2 * n);
    std::vector<T> a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = T(series[i]);
        b[i] = T(series[n + i] + 2.0);
    }
    std::vector<double> out(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (Op == '+') out[i] = static_cast<double>(a[i] + b[i]);
            if constexpr (Op == '*') out[i] = static_cast<double>(a[i] * b[i]);
            if constexpr (Op == '/') out[i] = static_cast<double>(a[i] / b[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The ordering of a run's amplitudes alone (detail::FastOrder on the InputSpectrum of each series),
// by the vector unit's path where the processor has one ("wide") or the portable ones.
void OrderBench(benchmark::State& state, int bins, bool wide) {
    if (wide && !detail::HasWideVectors()) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    std::vector<std::vector<double>> amplitudes;
    TComponent form(nullptr);
    for (unsigned variant = 0; variant < gVariants; ++variant) {
        auto* filter = new TLowPassFilter(&form);
        Load(*filter, Series(bins / 2, variant));
        filter->Execute();
        amplitudes.emplace_back(filter->InputSpectrum().begin(), filter->InputSpectrum().end());
    }
    std::vector<std::int32_t> index(static_cast<std::size_t>(bins));
    detail::OrderScratch scratch;
    unsigned run = 0;
    for (auto _ : state) {
        const std::vector<double>& values = amplitudes[run++ % gVariants];
        const Clock::time_point start = Clock::now();
        detail::FastOrder(values.data(), index.data(), values.size(), scratch, nullptr, wide);
        state.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(index.data());
    }
}

std::string Name(const char* kind, const ModeInfo& mode, int bins) {
    return std::string(kind) + "/" + mode.name + "/" + std::to_string(bins);
}

void RegisterAll() {
    for (const ModeInfo& mode : kModes) {
        for (int log2 = kMinLog2; log2 <= kMaxLog2; ++log2) {
            const int bins = 1 << log2;
            // Microseconds below 2^14 bins, where a run takes well under a millisecond.
            const benchmark::TimeUnit unit = log2 < 14 ? benchmark::kMicrosecond : benchmark::kMillisecond;
            benchmark::RegisterBenchmark(Name("Execute", mode, bins).c_str(), ExecuteBench, mode.mode, bins)
                ->UseManualTime()
                ->Unit(unit);
            benchmark::RegisterBenchmark(Name("Fftw", mode, bins).c_str(), FftwBench, mode.mode, bins)
                ->UseManualTime()
                ->Unit(unit);
        }
    }
    // Up to the size from which the passes run in groups of their own.
    for (int log2 = kMinLog2; log2 <= 13; ++log2)
        benchmark::RegisterBenchmark(("Arithmetic/" + std::to_string(1 << log2)).c_str(), ArithmeticBench,
                                     1 << log2)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    for (int log2 = 10; log2 <= 20; log2 += 2)
        benchmark::RegisterBenchmark(("Transform/" + std::to_string(1 << log2)).c_str(), TransformBench,
                                     1 << log2)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Butterfly/x87/2048", ButterflyBench, false)->UseManualTime();
    benchmark::RegisterBenchmark("Butterfly/vector/2048", ButterflyBench, true)->UseManualTime();
#if defined(__x86_64__)
    benchmark::RegisterBenchmark("Operation/x87/add", OperationBench<long double, '+'>);
    benchmark::RegisterBenchmark("Operation/x87/mul", OperationBench<long double, '*'>);
    benchmark::RegisterBenchmark("Operation/x87/div", OperationBench<long double, '/'>);
#endif
    benchmark::RegisterBenchmark("Operation/emulated/add", OperationBench<SoftExtended, '+'>);
    benchmark::RegisterBenchmark("Operation/emulated/mul", OperationBench<SoftExtended, '*'>);
    benchmark::RegisterBenchmark("Operation/emulated/div", OperationBench<SoftExtended, '/'>);
    for (const bool wide : {true, false})
        for (int log2 = kMinLog2; log2 <= 11; ++log2)
            benchmark::RegisterBenchmark(
                ((wide ? "Order/wide/" : "Order/portable/") + std::to_string(1 << log2)).c_str(), OrderBench,
                1 << log2, wide)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
    for (const ModeInfo& mode : kModes)
        for (int log2 = 12; log2 <= kHeadlineLog2; log2 += 2)
            // A fixed count of runs: timed by the table alone, the benchmark would run Execute
            // ten times as long as it asks for.
            benchmark::RegisterBenchmark(Name("Peaks", mode, 1 << log2).c_str(), PeaksBench, mode.mode,
                                         1 << log2)
                ->Iterations(std::max(5, (1 << 24) >> log2))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(Name("ExecuteNewComponent", kModes[2], 1 << kHeadlineLog2).c_str(),
                                 ExecuteNewComponentBench, mdSubtractionNoise, 1 << kHeadlineLog2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

/// The console output as usual, and behind it the table of Execute / FFTW for the sizes and modes run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate;
            if (median && run.aggregate_name != "median") continue;
            Result& result = FResults[run.run_name.function_name];
            if (result.median && !median) continue;
            result.median = median;
            result.ms = run.GetAdjustedRealTime() * Milliseconds(run.time_unit);
            result.counters.clear();
            for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
        }
    }

    void PrintSummary() {
        std::FILE* out = stdout;
        std::fflush(out);
        bool header = false;
        for (const ModeInfo& mode : kModes) {
            for (int log2 = kMinLog2; log2 <= kMaxLog2; ++log2) {
                const Result* execute = Find(Name("Execute", mode, 1 << log2));
                const Result* fftw = Find(Name("Fftw", mode, 1 << log2));
                if (!execute && !fftw) continue;
                if (!header) {
                    std::fprintf(out,
                                 "\nExecute against the FFTW pipeline, ms per run (median when repeated)\n");
                    std::fprintf(out, "%-8s %6s %12s %12s %13s\n", "mode", "bins", "Execute", "FFTW",
                                 "Execute/FFTW");
                    header = true;
                }
                std::fprintf(out, "%-8s %3s%-3d %12s %12s %13s\n", mode.name, "2^", log2,
                             Fixed(execute).c_str(), Fixed(fftw).c_str(),
                             execute && fftw ? Fixed(execute->ms / fftw->ms).c_str() : "-");
            }
        }
        // One line per mode at the headline size, for scripts (run.sh reads them).
        for (const ModeInfo& mode : kModes) {
            const int bins = 1 << kHeadlineLog2;
            const Result* execute = Find(Name("Execute", mode, bins));
            const Result* fftw = Find(Name("Fftw", mode, bins));
            if (!execute && !fftw) continue;
            std::fprintf(out, "execute_vs_fftw mode=%s bins=%d", mode.name, bins);
            if (execute) std::fprintf(out, " execute_ms=%.3f", execute->ms);
            if (fftw) {
                std::fprintf(out, " fftw_ms=%.3f", fftw->ms);
                for (const char* part :
                     {"clip_ms", "fft_ms", "sort_ms", "hist_ms", "rest_ms", "inverse_ms"}) {
                    const auto it = fftw->counters.find(part);
                    std::fprintf(out, " %s=%.3f", part, it == fftw->counters.end() ? 0.0 : it->second);
                }
            }
            if (execute && fftw) std::fprintf(out, " ratio=%.3f", execute->ms / fftw->ms);
            std::fprintf(out, "\n");
        }
        if (const Result* fresh = Find(Name("ExecuteNewComponent", kModes[2], 1 << kHeadlineLog2)))
            std::fprintf(out, "execute_new_component mode=noise bins=%d execute_ms=%.3f\n",
                         1 << kHeadlineLog2, fresh->ms);
        std::fflush(out);
    }

private:
    struct Result {
        double ms = 0.0;
        bool median = false;
        std::map<std::string, double> counters;
    };

    static double Milliseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1e-6;
            case benchmark::kMicrosecond:
                return 1e-3;
            case benchmark::kMillisecond:
                return 1.0;
            case benchmark::kSecond:
                return 1e3;
        }
        return 1.0;
    }

    static std::string Fixed(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", value);
        return text;
    }
    static std::string Fixed(const Result* result) { return result ? Fixed(result->ms) : "-"; }

    const Result* Find(const std::string& name) const {
        const auto it = FResults.find(name);
        return it == FResults.end() ? nullptr : &it->second;
    }

    std::map<std::string, Result> FResults;
};

/// Runs Execute and the FFTW pipeline once on one series and prints how far they are apart, so a
/// table of ratios is never read for two computations that differ.
bool CheckAgreement(const ModeInfo& mode, int bins) {
    const std::vector<double>& series = Series(bins / 2);
    TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);
    filter->SetMode(mode.mode);
    Load(*filter, series);
    filter->Execute();
    FftwPipeline pipeline(bins, FFTW_ESTIMATE);
    pipeline.Load(series);
    pipeline.Run(mode.mode);

    double diff = 0.0, scale = 0.0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double want = pipeline.Output()[i];
        diff = std::fmax(diff, std::fabs(filter->GetOutputDataItem(static_cast<int>(i)) - want));
        scale = std::fmax(scale, std::fabs(want));
    }
    const double relative = scale > 0.0 ? diff / scale : diff;
    const bool ok = relative < 1e-9 && filter->SpectrumCount() == bins;
    std::printf(
        "check mode=%s bins=%d max_output_diff=%.3g relative=%.3g noise_threshold=%.17g/%.17g "
        "harmonics=%d/%zu first_period=%.17g/%.17g %s\n",
        mode.name, bins, diff, relative, filter->NoiseThreshold(), pipeline.NoiseThreshold(),
        filter->HostHarmonicCount(), pipeline.Harmonics().size(), filter->GetHostHarmonicItem(0),
        pipeline.Harmonics().empty() ? 0.0 : pipeline.Harmonics()[0], ok ? "ok" : "MISMATCH");
    return ok;
}

/// Where the time of one warm run goes, read off the events: the outlier step ends at
/// OnDeleteOvershoot, the forward transform and the ordering at their last reports (Percent 33 and
/// 66). The inverse transform reports twenty times at even steps from a twentieth of the way in, so
/// its length is taken as 20/19 of the span of its reports; "filter" is what lies between the
/// ordering and the inverse transform (filtering, harmonic list), "rest" what follows the last
/// report of the inverse transform (whatever of it remains, the mean put back).
void PrintStages(const ModeInfo& mode, int bins) {
    const std::vector<double>& series = Series(bins / 2);
    TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);
    filter->SetMode(mode.mode);
    Clock::time_point start, clipped, end;
    Clock::time_point first[3], last[3];  // reports of the forward transform, the ordering, the inverse
    int reports[3] = {0, 0, 0};
    filter->SetBeforeExecute([&](TObject*) { start = Clock::now(); });
    filter->SetOnDeleteOvershoot([&](TObject*) { clipped = Clock::now(); });
    filter->SetOnStepExecute([&](TObject*, double percent) {
        const int stage = percent <= 33.0 ? 0 : percent <= 66.0 ? 1 : 2;
        const Clock::time_point now = Clock::now();
        if (reports[stage]++ == 0) first[stage] = now;
        last[stage] = now;
    });
    filter->SetAfterExecute([&](TObject*) { end = Clock::now(); });
    for (int run = 0; run < 3; ++run) {  // the last run is the one measured, with warm tables
        reports[0] = reports[1] = reports[2] = 0;
        Load(*filter, series);
        filter->Execute();
    }
    if (reports[0] == 0 || reports[1] == 0 || reports[2] < 2) return;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const double inverse = ms(first[2], last[2]) * reports[2] / (reports[2] - 1);
    std::printf(
        "stages mode=%s bins=%d total_ms=%.3f clip_ms=%.3f forward_ms=%.3f order_ms=%.3f "
        "filter_ms=%.3f inverse_ms=%.3f rest_ms=%.3f\n",
        mode.name, bins, ms(start, end), ms(start, clipped), ms(clipped, last[0]), ms(last[0], last[1]),
        ms(last[1], last[2]) - inverse, inverse, ms(last[2], end));
}

/// In a fresh process: the first Execute of a series of `bins` bins, then the median of five more
/// on the same component, each loaded afresh. Prints one line for the parent.
int FirstRunChild(int bins) {
    const std::vector<double>& series = Series(bins / 2);
    TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);
    // Wall time, and the CPU time of all threads: on a shared machine the second shows the work
    // (page faults, tables) without the waits for a core.
    auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    auto timed = [&](double& wall, double& cpu) {
        Load(*filter, series);
        const double cpu0 = cpuSeconds();
        const Clock::time_point start = Clock::now();
        filter->Execute();
        wall = Seconds(start);
        cpu = cpuSeconds() - cpu0;
    };
    double coldWall = 0, coldCpu = 0;
    timed(coldWall, coldCpu);
    std::vector<double> wall(5), cpu(5);
    for (int run = 0; run < 5; ++run) timed(wall[run], cpu[run]);
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf(
        "first_run bins=%d cold_ms=%.3f warm_ms=%.3f ratio=%.3f cold_cpu_ms=%.3f warm_cpu_ms=%.3f "
        "cpu_ratio=%.3f\n",
        bins, coldWall * 1e3, wall[2] * 1e3, coldWall / wall[2], coldCpu * 1e3, cpu[2] * 1e3,
        coldCpu / cpu[2]);
    return 0;
}

/// The first run of a process against the later ones, 2^16 .. 2^24 bins (noise mode), each size in
/// a process of its own started from this program.
int FirstRunTable(const char* self) {
    std::printf("First Execute of a process against the later runs of the same component (noise mode)\n");
    for (int log2 = 16; log2 <= kMaxLog2; ++log2) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            const std::string option = "--first_run_child=" + std::to_string(1 << log2);
            execl(self, self, option.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}

/// Takes the options of this program out of argv; the rest goes to Google Benchmark.
void TakeOwnOptions(int& argc, char** argv, bool& check, bool& firstRun, int& firstRunChild) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first_run") == 0) {
            firstRun = true;
        } else if (std::strncmp(argv[i], "--first_run_child=", 18) == 0) {
            firstRunChild = std::atoi(argv[i] + 18);
        } else if (std::strcmp(argv[i], "--fftw_measure") == 0) {
            gFftwFlags = FFTW_MEASURE;
        } else if (std::strcmp(argv[i], "--distinct_series") == 0) {
            gVariants = 16;
        } else if (std::strcmp(argv[i], "--no_check") == 0) {
            check = false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
}

}  // namespace
}  // namespace zembrol::spectral::bench

int main(int argc, char** argv) {
    using namespace zembrol::spectral::bench;
    bool check = true, firstRun = false;
    int firstRunChild = 0;
    TakeOwnOptions(argc, argv, check, firstRun, firstRunChild);
    if (firstRunChild > 0) return FirstRunChild(firstRunChild);
    if (firstRun) return FirstRunTable("/proc/self/exe");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fftw_import_system_wisdom();

    if (check) {
        bool ok = true;
        for (const ModeInfo& mode : kModes) ok = CheckAgreement(mode, 1 << 16) && ok;
        ok = CheckAgreement(kModes[2], 1 << kHeadlineLog2) && ok;
        for (const ModeInfo& mode : kModes) PrintStages(mode, 1 << kHeadlineLog2);
        if (!ok)
            std::fprintf(stderr,
                         "warning: Execute and the FFTW pipeline disagree; the ratios compare unlike work\n");
    }

    RegisterAll();
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                   : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
