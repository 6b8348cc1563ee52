// Time to draw long series: the figures of 2^16 .. 2^22 samples rendered onto a 1200 × 900 image
// (the work of a PNG but its compression), and written as PNG and SVG files. Min/max decimation
// makes the drawing cost follow the picture's width; what grows with the series is one pass over it.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "plot/KalmanPlot.hpp"
#include "plot/LowPassPlot.hpp"
#include "plot/PlotFile.hpp"

namespace {

using namespace zembrol::plot;

std::vector<double> Noisy(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = std::sin(static_cast<double>(t) * 2e-4) + noise(random);
    return x;
}

// A picture with the shapes of a real run (N = 2n bins, every array full) without running the filter:
// the benchmark times the drawing alone.
LowPassPicture Picture(std::size_t n) {
    LowPassPicture p;
    p.settings = "TLowPassFilter: benchmark";
    p.spectrumCount = static_cast<int>(2 * n);
    p.original = Noisy(n, 1);
    p.input = p.original;
    for (std::size_t i = 0; i < n; i += 997) p.original[i] += 10;  // clipped samples to mark
    p.output = Noisy(n, 2);
    p.inputSpectrum = Noisy(2 * n, 3);
    for (double& a : p.inputSpectrum) a = std::abs(a) * 100;
    p.outputSpectrum.assign(2 * n, 0.0);
    for (std::size_t k = 0; k < 2 * n; k += 50) p.outputSpectrum[k] = p.inputSpectrum[k];
    p.histogram.assign(22, 5);
    p.histogram[0] = static_cast<int>(2 * n - 100);
    p.noiseThreshold = 60;
    for (int r = 1; r <= 10; ++r) p.periods.push_back(1000.0 / r), p.amplitudes.push_back(100.0 / r);
    return p;
}

KalmanTrack Track(std::size_t n) {
    KalmanTrack t;
    t.settings = "TKalmanFiltering: benchmark";
    t.order = 2;
    t.samples = Noisy(n, 4);
    t.value = Noisy(n, 5);
    t.prior = Noisy(n, 6);
    t.slope = Noisy(n, 7);
    t.curvature = Noisy(n, 8);
    return t;
}

void Render(const Figure& figure) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 900);
    cairo_t* cr = cairo_create(surface);
    figure.Draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// Layout and drawing, from the result object to the finished pixels.
void LowPassDraw(benchmark::State& state) {
    const auto picture =
        std::make_shared<const LowPassPicture>(Picture(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) Render(LowPassFigure(picture, 1200, 900));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LowPassDraw)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);

void KalmanDraw(benchmark::State& state) {
    const auto track = std::make_shared<const KalmanTrack>(Track(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) Render(KalmanFigure(track, 1200, 900));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(KalmanDraw)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);

// The whole --plot step of the command line at 2^22 samples, the file included.
void WriteFile(benchmark::State& state, const char* ext) {
    const auto picture = std::make_shared<const LowPassPicture>(Picture(1 << 22));
    const std::string path = "/tmp/zembrol-plot-bench-" + std::to_string(::getpid()) + ext;
    for (auto _ : state) WriteFigure(LowPassFigure(picture, 1200, 900), path);
    std::remove(path.c_str());
}
BENCHMARK_CAPTURE(WriteFile, png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteFile, svg, ".svg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteFile, pdf, ".pdf")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
