// Many short series on many threads: the ceiling of every batch front end (the command line's
// array batch, zembrol.lowpass_many), and the FFTW pipeline run the same way.
//
//     zembrol_batch_bench [--series N] [--samples L] [--threads T]
//                         [--what zembrol|fresh|fftw|arithmetic] [--input ROWS.npy]
//
// Each of T threads takes whole series in turn (an atomic counter hands them out) and runs each on
// its own thread: `zembrol` keeps one TLowPassFilter per thread under a TSingleThreadScope, as a
// batch runner does; `fresh` makes a new filter for every series; `fftw` keeps one FftwPipeline per
// thread (planned once, FFTW_ESTIMATE), as one would write the batch on top of FFTW; `arithmetic`
// runs only the exact arithmetic of a run on each series (the forward passes of the padded series,
// the reordering with the amplitudes, the inverse passes of that spectrum and the reordering with
// the scaling, the twiddle table built once), the floor below every other saving. Noise mode,
// every setting at its default. Series i is samples i .. i+L-1 of one long BenchSeries, so every
// series differs while the input costs no memory traffic of its own; or, with --input, row i of a
// 2-D float64 .npy array as NumPy writes it (bench/batch.sh gives the same rows to every front end).
//
// Prints one line: what, threads, series, seconds, series per second, the CPU time per series of
// the whole process and its voluntary context switches (on a shared machine the wall clock
// shows what the others left; CPU time per series that grows with the threads, or many
// switches, is the batch's own contention), and a digest of every output bit that does not depend
// on the order the series ran in (equal digests at different thread counts: the same results bit
// for bit).
#include <fftw3.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Batch.hpp"
#include "platform/Component.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "spectral/Threads.hpp"
#include "spectral/bench/BenchSeries.hpp"
#include "spectral/bench/ExactArithmetic.hpp"
#include "spectral/bench/FftwPipeline.hpp"

namespace {

using namespace zembrol;
using spectral::TLowPassFilter;

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// Order-free digest of one series' output: a hash of its bits and its index.
std::uint64_t Digest(std::size_t index, std::span<const double> output) {
    std::uint64_t h = Mix(index + 1);
    for (const double x : output) h = Mix(h ^ std::bit_cast<std::uint64_t>(x));
    return h;
}

// The rows of a 2-D '<f8' array in C order (the form numpy.save gives it): `count` (at most) and
// `length` are set from its shape.
bool ReadRows(const std::string& path, std::vector<double>& values, std::size_t& count, std::size_t& length) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char preamble[10];
    std::string header;
    bool ok = std::fread(preamble, 1, 10, file) == 10 && std::memcmp(preamble, "\x93NUMPY\x01\x00", 8) == 0;
    if (ok) {
        header.resize(static_cast<unsigned char>(preamble[8]) | static_cast<unsigned char>(preamble[9]) << 8);
        ok = std::fread(header.data(), 1, header.size(), file) == header.size() &&
             header.find("'<f8'") != std::string::npos &&
             header.find("'fortran_order': False") != std::string::npos;
    }
    unsigned long long rows = 0, columns = 0;
    const std::size_t shape = header.find("'shape': (");
    ok = ok && shape != std::string::npos &&
         std::sscanf(header.c_str() + shape, "'shape': (%llu, %llu)", &rows, &columns) == 2 && columns > 0;
    if (ok) {
        count = std::min<std::size_t>(count, rows);
        length = columns;
        values.resize(count * length);
        ok = std::fread(values.data(), sizeof(double), values.size(), file) == values.size();
    }
    std::fclose(file);
    return ok;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--series N] [--samples L] [--threads T] [--what zembrol|fresh|fftw|arithmetic] "
                 "[--input ROWS.npy]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t seriesCount = 100000, length = 1000;
    unsigned threads = 0;
    std::string what = "zembrol", input;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage(argv[0]);
        const char* value = argv[++i];
        if (arg == "--series")
            seriesCount = std::strtoull(value, nullptr, 10);
        else if (arg == "--samples")
            length = std::strtoull(value, nullptr, 10);
        else if (arg == "--threads")
            threads = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (arg == "--what")
            what = value;
        else if (arg == "--input")
            input = value;
        else
            return Usage(argv[0]);
    }
    if (what != "zembrol" && what != "fresh" && what != "fftw" && what != "arithmetic") return Usage(argv[0]);
    if (threads == 0) threads = static_cast<unsigned>(platform::DefaultBatchWorkers());
    if (length == 0 || seriesCount == 0) return Usage(argv[0]);

    std::vector<double> base;
    std::size_t stride = 1;  // from one series to the next in `base`
    if (input.empty()) {
        base = spectral::bench::BenchSeries(seriesCount + length);
    } else if (!ReadRows(input, base, seriesCount, length)) {
        std::fprintf(stderr, "%s: %s is not a 2-D little-endian float64 .npy array\n", argv[0],
                     input.c_str());
        return 2;
    } else {
        stride = length;
    }
    auto row = [&](std::size_t i) { return std::span<const double>(base).subspan(i * stride, length); };
    const int bins = static_cast<int>(TLowPassFilter::SpectrumCountFor(static_cast<std::int64_t>(length), 2));

    platform::TBatch batch(seriesCount, static_cast<int>(threads));
    std::atomic<std::uint64_t> digest{0};
    std::mutex planning;  // FFTW's planner is not thread-safe; its plans' execution is
    auto work = [&] {
        std::uint64_t mine = 0;
        if (what == "fftw") {
            std::unique_ptr<spectral::bench::FftwPipeline> pipeline;
            {
                const std::lock_guard lock(planning);
                pipeline = std::make_unique<spectral::bench::FftwPipeline>(bins, FFTW_ESTIMATE);
            }
            std::vector<double> series;
            for (std::size_t i = batch.Next(); i < seriesCount; i = batch.Next()) {
                const std::span<const double> r = row(i);
                series.assign(r.begin(), r.end());
                pipeline->Load(series);
                pipeline->Run(spectral::mdSubtractionNoise);
                mine += Digest(i, pipeline->Output());
            }
        } else if (what == "arithmetic") {
            spectral::bench::TExactArithmetic arithmetic(static_cast<std::size_t>(bins));
            for (std::size_t i = batch.Next(); i < seriesCount; i = batch.Next()) {
                arithmetic.Load(row(i));
                arithmetic.Run();
                mine += Digest(i, arithmetic.Output());
            }
        } else {
            platform::TComponent owner(nullptr);
            TLowPassFilter* kept = what == "zembrol" ? new TLowPassFilter(&owner) : nullptr;
            for (std::size_t i = batch.Next(); i < seriesCount; i = batch.Next()) {
                std::unique_ptr<TLowPassFilter> fresh;
                TLowPassFilter* filter = kept;
                if (!filter) {
                    fresh = std::make_unique<TLowPassFilter>(nullptr);
                    filter = fresh.get();
                }
                filter->ClearArray();
                filter->AddInputData(row(i));
                filter->Execute();
                mine += Digest(i, filter->OutputData());
            }
        }
        digest.fetch_add(mine, std::memory_order_relaxed);
    };

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    // Every thread its own, one alone too: a batch on one thread is timed as each of many runs.
    batch.Start(work);
    batch.Join();
    batch.Rethrow();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    const double cpuUs = 1e6 * (cpu(after) - cpu(before)) / static_cast<double>(seriesCount);

    std::printf(
        "%s threads=%u series=%zu samples=%zu bins=%d seconds=%.3f series_per_s=%.0f cpu_us_per_series=%.1f "
        "switches=%ld digest=%016llx\n",
        what.c_str(), threads, seriesCount, length, bins, seconds, static_cast<double>(seriesCount) / seconds,
        cpuUs, after.ru_nvcsw - before.ru_nvcsw, static_cast<unsigned long long>(digest.load()));
    return 0;
}
