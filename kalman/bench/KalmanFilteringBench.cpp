// ns per sample of TKalmanFiltering ("Fast") and of the plain transcription of its algorithm ("Plain"),
// the same work on the same samples; a table of speed-ups closes the run.
//
//   Recursive/<impl>/n/m  whole series of 1000 samples, restarted with ClearFilter: start-up and
//                         teaching included as a user running series would meet them.
//   Recursive/Batch/n/m   the same series, each given to AddInputData at once ("Fast" with the state
//                         kept in registers); compared with Plain as well.
//   Window/<impl>/n/w     mdMovingaverage with a window of w samples, already full: sliding samples.
//   WindowRun/n/w         a whole series of 2^15 samples given to AddInputData with every sample's
//                         estimates recorded (windows fitted in parallel blocks), restarted with
//                         ClearFilter: the peer of savgol_peer.py (run.sh prints the two side by side).
//   WindowKernel/n/w      the windows of WindowRun fitted and predicted by the side-by-side kernel alone
//                         on one thread (no scheduling, no ring, no copy): ns per window.
//   WindowFloor/n/w       the same kernel on every thread of the pool at once, each on its own share
//                         of the windows many times over per wake-up: the arithmetic's floor of
//                         WindowRun on this machine, ns per sample.
//   Rows/<policy>/n/m     a recursive series of 2^15 samples (without NaN) with every row recorded:
//                         "Today" through AddInputData, "Predict" through AddInputDataTracked with
//                         missing samples stepped over and each row's ready mark: what a look for
//                         missing samples costs a series that has none.
//   Intervals/n/h         the same run feeding a TForecastErrors of horizon h: the cost of keeping
//                         what the forecast intervals need, paid only when they are asked for.
//   ForecastInterval/n/h  Forecast and Bounds of h steps at level 0.9 on a filter and its errors
//                         after 10^6 samples: the time of one answer.
//   Arithmetic/n          the correction and prediction alone, on a state in local storage: the
//                         floor of one frozen-gain recursive sample taken one call at a time.
//   DependentX87Adds/ops  `ops` 80-bit additions, each waiting for the one before: the latency that
//                         bounds any sample whose result must round as the algorithm rounds. An
//                         order-2 sample has a chain of at least 4 (innovation, value correction,
//                         two terms of the predicted value).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/KalmanTracking.hpp"
#include "kalman/detail/Kernels.hpp"
#include "kalman/reference/KalmanTranscription.hpp"
#include "platform/Parallel.hpp"

namespace {

using zembrol::kalman::mdMovingaverage;
using zembrol::kalman::mdRecursive;
using zembrol::kalman::TKalmanFiltering;
using zembrol::kalman::testing::TKalmanTranscription;

constexpr std::size_t kSampleCount = 4096;  // a power of two: the index wraps with a mask

const std::vector<double>& Samples() {
    static const std::vector<double> samples = [] {
        std::mt19937_64 random(1);
        std::normal_distribution<double> noise(0, 0.1);
        std::vector<double> v(kSampleCount);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.01 * i) + noise(random);
        return v;
    }();
    return samples;
}

struct Fast : TKalmanFiltering {
    Fast() : TKalmanFiltering(nullptr) {}
};
using Plain = TKalmanTranscription;

constexpr int kSeriesLength = 1000;

/// A recursive filter of order range(0) and teaching length range(1).
template <typename Filter>
void SetUpRecursive(Filter& filter, const benchmark::State& state) {
    filter.SetFilterExponent(static_cast<int>(state.range(0)));
    filter.SetSizeTeachingSequence(static_cast<int>(state.range(1)));
    filter.SetMode(mdRecursive);
}

template <typename Filter>
void Recursive(benchmark::State& state) {
    Filter filter;
    SetUpRecursive(filter, state);
    const auto& samples = Samples();
    std::size_t next = 0;
    int taken = 0;
    for (auto _ : state) {
        if (taken == kSeriesLength) {
            filter.ClearFilter();
            taken = 0;
        }
        filter.AddInputDataItem(samples[next]);
        next = (next + 1) & (kSampleCount - 1);
        ++taken;
        benchmark::DoNotOptimize(filter.GetPosterioriEstimationItem(0));
    }
    state.SetItemsProcessed(state.iterations());
}

void RecursiveBatch(benchmark::State& state) {
    Fast filter;
    SetUpRecursive(filter, state);
    const auto& samples = Samples();
    std::size_t next = 0;
    for (auto _ : state) {
        filter.ClearFilter();
        filter.AddInputData(std::span(samples).subspan(next, kSeriesLength));
        next = next + 2 * kSeriesLength > kSampleCount ? 0 : next + kSeriesLength;
        benchmark::DoNotOptimize(filter.GetPosterioriEstimationItem(0));
    }
    state.SetItemsProcessed(state.iterations() * kSeriesLength);
}

// RunSeries (below) through a recursive filter with every row kept, today's way or tracked.
const std::vector<double>& RunSeries();

template <bool Tracked>
void Rows(benchmark::State& state) {
    const std::vector<double>& series = RunSeries();
    Fast filter;
    SetUpRecursive(filter, state);
    const auto width = static_cast<std::size_t>(state.range(0)) + 1;
    std::vector<double> posteriori(series.size() * width), priori(posteriori.size());
    std::vector<std::uint8_t> ready(series.size());
    for (auto _ : state) {
        filter.ClearFilter();
        if (Tracked)
            zembrol::kalman::AddInputDataTracked(filter, series, zembrol::kalman::mpPredict,
                                                 {posteriori, priori, ready, nullptr});
        else
            filter.AddInputData(series, posteriori, priori);
        benchmark::DoNotOptimize(posteriori.data());
        benchmark::DoNotOptimize(ready.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(series.size()));
}

void Intervals(benchmark::State& state) {
    const std::vector<double>& series = RunSeries();
    Fast filter;
    filter.SetFilterExponent(static_cast<int>(state.range(0)));
    const auto width = static_cast<std::size_t>(state.range(0)) + 1;
    std::vector<double> posteriori(series.size() * width), priori(posteriori.size());
    zembrol::kalman::TForecastErrors errors(static_cast<int>(state.range(0)),
                                            static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        filter.ClearFilter();
        errors.Reset();
        zembrol::kalman::AddInputDataTracked(filter, series, zembrol::kalman::mpPredict,
                                             {posteriori, priori, {}, &errors});
        benchmark::DoNotOptimize(posteriori.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(series.size()));
}

void ForecastInterval(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto steps = static_cast<std::size_t>(state.range(1));
    const auto width = static_cast<std::size_t>(n) + 1;
    Fast filter;
    filter.SetFilterExponent(n);
    filter.SetSizeTeachingSequence(50);
    zembrol::kalman::TForecastErrors errors(n, steps);
    const std::vector<double>& series = RunSeries();
    std::vector<double> posteriori(series.size() * width), priori(posteriori.size());
    for (std::size_t taken = 0; taken < 1000000; taken += series.size())
        zembrol::kalman::AddInputDataTracked(filter, series, zembrol::kalman::mpPredict,
                                             {posteriori, priori, {}, &errors});
    std::vector<double> mean(steps * width), lower(mean.size()), upper(mean.size());
    for (auto _ : state) {
        filter.Forecast(steps, mean);
        errors.Bounds(steps, 0.9, lower, upper);
        benchmark::DoNotOptimize(upper.data());
    }
}

void DependentX87Adds(benchmark::State& state) {
    const auto ops = state.range(0);
    volatile zembrol::Extended seed = 1e-30L;
    // Neither value has its address taken, so both stay on the register stack.
    const zembrol::Extended step = seed;
    zembrol::Extended sum = 1.0L;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < ops; ++i) {
            sum = sum + step;
            asm volatile("" : "+t"(sum));  // keep each addition
        }
    }
    seed = sum;
    state.SetItemsProcessed(state.iterations());
}

template <typename Filter>
void Window(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int window = static_cast<int>(state.range(1));
    Filter filter;
    filter.SetFilterExponent(n);
    filter.SetSizeTeachingSequence(window - n - 1);
    filter.SetMode(mdMovingaverage);
    const auto& samples = Samples();
    std::size_t next = 0;
    for (int i = 0; i <= window; ++i) {  // fill the window and slide once
        filter.AddInputDataItem(samples[next]);
        next = (next + 1) & (kSampleCount - 1);
    }
    for (auto _ : state) {
        filter.AddInputDataItem(samples[next]);
        next = (next + 1) & (kSampleCount - 1);
        benchmark::DoNotOptimize(filter.GetPosterioriEstimationItem(0));
    }
    state.SetItemsProcessed(state.iterations());
}

// The series of the whole-run benchmarks: a slow sine under noise, 2^15 samples.
const std::vector<double>& RunSeries() {
    static const std::vector<double> series = [] {
        std::mt19937_64 random(2);
        std::normal_distribution<double> noise(0, 0.1);
        std::vector<double> v(std::size_t{1} << 15);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.01 * i) + noise(random);
        return v;
    }();
    return series;
}

void WindowRun(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int window = static_cast<int>(state.range(1));
    const std::vector<double>& series = RunSeries();
    Fast filter;
    filter.SetFilterExponent(n);
    filter.SetSizeTeachingSequence(window - n - 1);
    filter.SetMode(mdMovingaverage);
    std::vector<double> posteriori(series.size() * (n + 1)), priori(posteriori.size());
    for (auto _ : state) {
        filter.ClearFilter();
        filter.AddInputData(series, posteriori, priori);
        benchmark::DoNotOptimize(posteriori.data());
        benchmark::DoNotOptimize(priori.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(series.size()));
}

/// Coefficients of the size of a window's fit: the time of the x87 arithmetic does not depend on
/// them as long as no sum is subnormal or zero.
std::vector<zembrol::Extended> WindowCoefficients(std::size_t states, std::size_t window) {
    std::mt19937_64 random(3);
    std::normal_distribution<double> normal(0, 1);
    std::vector<zembrol::Extended> fit(states * window);
    for (auto& g : fit)
        g = static_cast<zembrol::Extended>(normal(random)) / static_cast<zembrol::Extended>(window);
    return fit;
}

// The windows of the whole-run series for the order and window of a benchmark's arguments.
struct KernelCase {
    explicit KernelCase(const benchmark::State& state)
        : states(static_cast<std::size_t>(state.range(0)) + 1),
          window(static_cast<std::size_t>(state.range(1))),
          kernels(zembrol::kalman::detail::kKernels[states - 1]),
          fit(WindowCoefficients(states, window)),
          series(RunSeries()),
          count(series.size() - window + 1) {}
    // The windows first .. first + n - 1 of the series, fitted and predicted.
    void Fit(std::size_t first, std::size_t n, double* posteriori, double* priori) const {
        kernels.fitWindows(fit.data(), series.data() + first, window, n, posteriori, priori);
    }
    std::size_t states, window;
    const decltype(zembrol::kalman::detail::kKernels[0])& kernels;
    std::vector<zembrol::Extended> fit;
    const std::vector<double>& series;
    std::size_t count;
};

void WindowKernel(benchmark::State& state) {
    const KernelCase c(state);
    const std::size_t states = c.states, count = c.count;
    std::vector<double> posteriori(count * states), priori(posteriori.size());
    for (auto _ : state) {
        c.Fit(0, count, posteriori.data(), priori.data());
        benchmark::DoNotOptimize(posteriori.data());
        benchmark::DoNotOptimize(priori.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

void WindowFloor(benchmark::State& state) {
    const KernelCase c(state);
    const std::size_t states = c.states, count = c.count;
    const std::size_t threads = zembrol::platform::ParallelWidth();
    // Each thread its own rows, so that no two threads write one cache line.
    std::vector<std::vector<double>> posteriori(threads), priori(threads);
    const std::size_t share = (count + threads - 1) / threads;
    for (std::size_t t = 0; t < threads; ++t) {
        posteriori[t].resize(share * states);
        priori[t].resize(share * states);
    }
    // Enough rounds per wake-up that the wake-up and the wait for the last thread weigh little.
    constexpr int kRounds = 20;
    for (auto _ : state) {
        zembrol::platform::ParallelFor(threads, 0, [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                const std::size_t first = t * share;
                const std::size_t n = std::min(count, first + share) - std::min(count, first);
                for (int round = 0; round < kRounds; ++round)
                    c.Fit(first, n, posteriori[t].data(), priori[t].data());
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kRounds * static_cast<std::int64_t>(count));
    state.counters["threads"] = static_cast<double>(threads);
}

void Arithmetic(benchmark::State& state) {
    const auto& kernels = zembrol::kalman::detail::kKernels[static_cast<std::size_t>(state.range(0))];
    zembrol::Extended gain[11], prio[11] = {}, post[11];
    for (int i = 0; i < 11; ++i) gain[i] = 1.0L / (i + 3);
    const auto& samples = Samples();
    std::size_t next = 0;
    for (auto _ : state) {
        kernels.correctAndPredict(samples[next], gain, prio, post);
        next = (next + 1) & (kSampleCount - 1);
        benchmark::DoNotOptimize(post[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

void RecursiveArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "m"})->Unit(benchmark::kNanosecond);
    for (int n : {0, 2, 5, 10})
        for (int m : {0, 50}) b->Args({n, m});
}
void WindowArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "w"})->Unit(benchmark::kNanosecond);
    for (int n : {0, 2, 5, 10})
        for (int w : {10, 100, 1000}) b->Args({n, std::max(w, n + 1)});
}

BENCHMARK(Recursive<Fast>)->Name("Recursive/Fast")->Apply(RecursiveArgs);
BENCHMARK(Recursive<Plain>)->Name("Recursive/Plain")->Apply(RecursiveArgs);
BENCHMARK(RecursiveBatch)->Name("Recursive/Batch")->Apply(RecursiveArgs);
BENCHMARK(Rows<false>)->Name("Rows/Today")->Apply(RecursiveArgs)->UseRealTime();
BENCHMARK(Rows<true>)->Name("Rows/Predict")->Apply(RecursiveArgs)->UseRealTime();
BENCHMARK(Intervals)->Args({1, 24})->Args({2, 100})->UseRealTime();
BENCHMARK(ForecastInterval)->Args({1, 100})->Args({2, 100})->Unit(benchmark::kMicrosecond);
BENCHMARK(WindowKernel)->Apply(WindowArgs);
BENCHMARK(WindowFloor)->Apply(WindowArgs)->UseRealTime();
BENCHMARK(Arithmetic)->ArgName("n")->Arg(0)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kNanosecond);
BENCHMARK(DependentX87Adds)->ArgName("ops")->Arg(1)->Arg(4)->Unit(benchmark::kNanosecond);
BENCHMARK(Window<Fast>)->Name("Window/Fast")->Apply(WindowArgs);
BENCHMARK(Window<Plain>)->Name("Window/Plain")->Apply(WindowArgs);
BENCHMARK(WindowRun)->Name("WindowRun")->Apply(WindowArgs)->UseRealTime();

/// The console report, and a note of every run's time per sample for the closing table.
class SpeedUpReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the case.
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = NsPerSample(run);
            else if (run.run_type == Run::RT_Iteration && !medians.contains(name))
                times[name] = NsPerSample(run);
        }
        for (const auto& [name, median] : medians) times[name] = median;
    }
    void PrintSpeedUps() const {
        std::printf("\n%-36s %14s %14s %10s\n", "case", "fast ns/sample", "plain ns/sample", "speed-up");
        for (const auto& [name, fast] : times)
            for (const std::string impl : {"/Fast", "/Batch"}) {
                const auto at = name.find(impl);
                if (at == std::string::npos) continue;
                std::string plainName = name;
                plainName.replace(at, impl.size(), "/Plain");
                const auto plain = times.find(plainName);
                if (plain == times.end()) continue;
                std::string label = name;
                label.erase(at, impl.size());
                if (impl == "/Batch") label += " (AddInputData)";
                std::printf("%-36s %14.1f %14.1f %9.1fx\n", label.c_str(), fast, plain->second,
                            plain->second / fast);
            }
    }

private:
    // Iterations of a batch run take many samples: the items-per-second rate tells them all apart.
    static double NsPerSample(const Run& run) {
        const auto rate = run.counters.find("items_per_second");
        return rate != run.counters.end() && rate->second.value > 0 ? 1e9 / rate->second.value
                                                                    : run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times, medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSpeedUps();
    benchmark::Shutdown();
    return 0;
}
