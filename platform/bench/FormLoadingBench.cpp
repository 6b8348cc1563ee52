// Reading a form file of n empty components (TDataModule children of a TDataModule): time per
// component of ReadForm (parse, check, build) and of destroying the form again, and the heap bytes
// per component at the peak of the read and kept by the built form. A global operator new counts
// the bytes, so this runs as a program of its own.
//
//   Load/n       n = 10^3 .. 4·10^5 (4·10^5 such components stay under the 16 MiB file limit)
//   LoadIdle/c/n  n idle components of class c (0 TLowPassFilter, 1 TKalmanFiltering), read and
//                 kept without a run: keptB/comp is what a component that has not run costs
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "kalman/KalmanFiltering.hpp"
#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace {

std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    gLiveBytes += malloc_usable_size(p);
    if (gLiveBytes > gPeakBytes) gPeakBytes = gLiveBytes;
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    gLiveBytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using zembrol::kalman::TKalmanFiltering;
using zembrol::platform::ClassRegistry;
using zembrol::platform::TDataModule;
using zembrol::spectral::TLowPassFilter;

std::string FormOf(int count, const char* className = "TDataModule") {
    std::string text = "object Module: TDataModule\n";
    for (int i = 0; i < count; ++i)
        text.append("  object K")
            .append(std::to_string(i))
            .append(": ")
            .append(className)
            .append("\n  end\n");
    return text.append("end\n");
}

void Measure(benchmark::State& state, int count, const std::string& text, const ClassRegistry& classes);

void Load(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ClassRegistry classes;
    classes.Register(TDataModule::Info());
    Measure(state, count, FormOf(count), classes);
}
BENCHMARK(Load)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void LoadIdle(benchmark::State& state) {
    const bool kalman = state.range(0) == 1;
    const int count = static_cast<int>(state.range(1));
    ClassRegistry classes;
    classes.Register(TDataModule::Info()).Register(TLowPassFilter::Info()).Register(TKalmanFiltering::Info());
    state.SetLabel(kalman ? "TKalmanFiltering" : "TLowPassFilter");
    Measure(state, count, FormOf(count, kalman ? "TKalmanFiltering" : "TLowPassFilter"), classes);
}
BENCHMARK(LoadIdle)->ArgsProduct({{0, 1}, {1000, 100000}})->UseManualTime()->Unit(benchmark::kMillisecond);

void Measure(benchmark::State& state, int count, const std::string& text, const ClassRegistry& classes) {
    double freeSeconds = 0;
    std::size_t peak = 0, kept = 0;
    for (auto _ : state) {
        const std::size_t before = gLiveBytes;
        gPeakBytes = before;
        const auto start = std::chrono::steady_clock::now();
        auto form = zembrol::platform::ReadForm(text, "bench.zfm", classes);
        const auto loaded = std::chrono::steady_clock::now();
        peak = gPeakBytes - before;
        kept = gLiveBytes - before;
        form.reset();
        const auto freed = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(loaded - start).count());
        freeSeconds += std::chrono::duration<double>(freed - loaded).count();
    }
    const double components = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["load/comp"] =
        benchmark::Counter(components, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["free/comp"] = freeSeconds / components;
    state.counters["peakB/comp"] = static_cast<double>(peak) / count;
    state.counters["keptB/comp"] = static_cast<double>(kept) / count;
    state.counters["fileB/comp"] = static_cast<double>(text.size()) / count;
}

}  // namespace

BENCHMARK_MAIN();
