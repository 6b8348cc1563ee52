// The C++ side of the Python benchmark: the same series, read from a file of raw doubles, through
// the C++ API, timed as spectral/bench times Execute (a warm component, the clock around the call).
//
//     python_bench_cpp lowpass FILE REPEATS        # ms per TLowPassFilter::Execute, default settings
//     python_bench_cpp lowpass-fresh FILE REPEATS  # the same on a new component each time
//     python_bench_cpp kalman FILE REPEATS         # ms per AddInputData(samples, posteriori, priori),
//                                                  # order 2, into the same two arrays each time
//     python_bench_cpp kalman-fresh FILE REPEATS   # into two new arrays each time, as a result needs
//     python_bench_cpp lowpass-batch FILE REPEATS LENGTH THREADS
//                                                  # ms per batch: the file cut into series of LENGTH
//                                                  # samples, run on THREADS threads as lowpass_many
//                                                  # runs them (one filter and one single-thread
//                                                  # scope per thread), each result copied out
//     python_bench_cpp lowpass-serve FILE          # runs on request, for calls interleaved with
//                                                  # Python's: each line "KIND COUNT" on stdin
//                                                  # (KIND warm, fresh or whole) runs one untimed
//                                                  # call and COUNT timed ones and answers a line
//                                                  # of "WALL THREAD PROCESS" ms per timed call
//
// Prints the median, min and max in ms. A fourth argument `cpu` reads the calling thread's CPU
// time instead of the wall clock (for runs on one thread, ZEMBROL_THREADS=1, on a busy machine).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "platform/Batch.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "spectral/Threads.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> ReadDoubles(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<double> x;
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) x.push_back(v);
    return x;
}

bool gCpuTime = false;

// Milliseconds on the chosen clock.
double Now() {
    if (gCpuTime) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// One batch as zembrol.lowpass_many runs it: each thread takes the next series, runs it on a
// filter of its own and copies the result arrays out.
void RunBatch(const std::vector<double>& x, std::size_t length, int threads) {
    const std::size_t n = x.size() / length;
    struct TResult {
        std::vector<double> input, output, inputSpectrum, outputSpectrum, harmonics;
        std::vector<std::int32_t> histogram;
    };
    std::vector<TResult> outputs(n);
    zembrol::platform::TBatch batch(n, threads);
    auto work = [&] {
        zembrol::spectral::TLowPassFilter filter(nullptr);
        for (std::size_t i = batch.Next(); i < n; i = batch.Next()) {
            filter.ClearArray();
            filter.AddInputData(std::span<const double>(x).subspan(i * length, length));
            filter.Execute();
            const auto copy = [](auto view) { return std::vector(view.begin(), view.end()); };
            outputs[i] = {copy(filter.InputData()),     copy(filter.OutputData()),
                          copy(filter.InputSpectrum()), copy(filter.OutputSpectrum()),
                          copy(filter.HostHarmonics()), copy(filter.Histogram())};
        }
    };
    // On threads of its own, one alone too, each in a TSingleThreadScope: as the module runs it.
    batch.Start(work);
    batch.Join();
    batch.Rethrow();
}

double Ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The calls the Python benchmark sets beside each block of its own calls, one process for all
// blocks: a warm Execute (the series loaded before the clock starts, as `lowpass` times it), an
// Execute on a new component (`lowpass-fresh`), and the whole of what the module's call does
// (`lowpass-copy`). The clocks are read around the timed part of each call.
int Serve(const std::vector<double>& x) {
    using zembrol::spectral::TLowPassFilter;
    TLowPassFilter warm(nullptr);
    std::string kind;
    int count = 0;
    while (std::cin >> kind >> count) {
        std::string line;
        for (int r = 0; r <= count; ++r) {
            double start[3] = {}, end[3] = {};
            const auto clocks = [](double* t) {
                t[0] = Ms(CLOCK_MONOTONIC);
                t[1] = Ms(CLOCK_THREAD_CPUTIME_ID);
                t[2] = Ms(CLOCK_PROCESS_CPUTIME_ID);
            };
            if (kind == "warm") {
                warm.ClearArray();
                warm.AddInputData(x);
                clocks(start);
                warm.Execute();
                clocks(end);
            } else if (kind == "fresh") {
                TLowPassFilter filter(nullptr);
                filter.AddInputData(x);
                clocks(start);
                filter.Execute();
                clocks(end);
            } else if (kind == "whole") {
                clocks(start);
                warm.ClearArray();
                warm.AddInputData(x);
                warm.Execute();
                const auto copy = [](std::span<const double> view) {
                    return std::vector(view.begin(), view.end());
                };
                const auto a = copy(warm.InputData()), b = copy(warm.OutputData()),
                           c = copy(warm.InputSpectrum()), d = copy(warm.OutputSpectrum());
                clocks(end);
            } else {
                std::fprintf(stderr, "python_bench_cpp lowpass-serve: unknown kind %s\n", kind.c_str());
                return 2;
            }
            if (r == 0) continue;  // the first call of a block finds the pool asleep and the arrays cold
            char figures[96];
            std::snprintf(figures, sizeof figures, "%s%.4f %.4f %.4f", r > 1 ? " " : "", end[0] - start[0],
                          end[1] - start[1], end[2] - start[2]);
            line += figures;
        }
        std::cout << line << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "lowpass-serve") == 0) return Serve(ReadDoubles(argv[2]));
    if (argc == 5 && std::strcmp(argv[4], "cpu") == 0) gCpuTime = true;
    const bool batch = argc == 6 && std::strcmp(argv[1], "lowpass-batch") == 0;
    if (argc != 4 && !gCpuTime && !batch) {
        std::fprintf(stderr,
                     "usage: python_bench_cpp lowpass|lowpass-fresh|kalman|kalman-fresh FILE REPEATS\n"
                     "       python_bench_cpp lowpass-batch FILE REPEATS LENGTH THREADS\n"
                     "       python_bench_cpp lowpass-serve FILE\n");
        return 2;
    }
    const std::vector<double> x = ReadDoubles(argv[2]);
    const int repeats = std::atoi(argv[3]);
    std::vector<double> ms;
    const std::string kind = argv[1];
    if (batch) {
        const auto length = static_cast<std::size_t>(std::atol(argv[4]));
        const int threads = std::atoi(argv[5]);
        for (int r = 0; r <= repeats; ++r) {
            const double start = Now();
            RunBatch(x, length, threads);
            if (r > 0) ms.push_back(Now() - start);
        }
    } else if (kind == "lowpass-fresh") {
        for (int r = 0; r <= repeats; ++r) {
            zembrol::spectral::TLowPassFilter filter(nullptr);
            filter.AddInputData(x);
            const double start = Now();
            filter.Execute();
            if (r > 0) ms.push_back(Now() - start);
        }
    } else if (kind == "kalman-fresh") {
        for (int r = 0; r <= repeats; ++r) {
            zembrol::kalman::TKalmanFiltering filter(nullptr);
            const double start = Now();
            // Uninitialised, as numpy.empty: the run writes every element.
            const std::unique_ptr<double[]> post(new double[x.size() * 3]), prio(new double[x.size() * 3]);
            filter.AddInputData(x, {post.get(), x.size() * 3}, {prio.get(), x.size() * 3});
            if (r > 0) ms.push_back(Now() - start);
        }
    } else if (kind == "lowpass-copy") {
        // What the module does around Execute: load, run, copy the results out into new arrays.
        zembrol::spectral::TLowPassFilter filter(nullptr);
        for (int r = 0; r <= repeats; ++r) {
            const double start = Now();
            filter.ClearArray();
            filter.AddInputData(x);
            filter.Execute();
            std::vector<double> a(filter.InputData().begin(), filter.InputData().end()),
                b(filter.OutputData().begin(), filter.OutputData().end()),
                c(filter.InputSpectrum().begin(), filter.InputSpectrum().end()),
                d(filter.OutputSpectrum().begin(), filter.OutputSpectrum().end());
            if (r > 0) ms.push_back(Now() - start);
        }
    } else if (kind == "lowpass") {
        zembrol::spectral::TLowPassFilter filter(nullptr);
        for (int r = 0; r <= repeats; ++r) {
            filter.ClearArray();
            filter.AddInputData(x);  // Execute clips the series in place: load it afresh each time
            const double start = Now();
            filter.Execute();
            if (r > 0) ms.push_back(Now() - start);  // the first run sizes the arrays
        }
    } else {
        std::vector<double> post(x.size() * 3), prio(x.size() * 3);
        for (int r = 0; r <= repeats; ++r) {
            zembrol::kalman::TKalmanFiltering filter(nullptr);
            const double start = Now();
            filter.AddInputData(x, post, prio);
            if (r > 0) ms.push_back(Now() - start);
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.4f %.4f %.4f\n", ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
