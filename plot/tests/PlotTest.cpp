// The plot layer: round ticks, min/max decimation against its plain form, the values a picture
// derives from a run, and pictures checked where the data puts their pixels.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "plot/Axis.hpp"
#include "plot/Decimation.hpp"
#include "plot/KalmanPlot.hpp"
#include "plot/LowPassPlot.hpp"
#include "plot/PlotFile.hpp"
#include "plot/detail/Draw.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "tests/support/TempPath.hpp"

namespace zembrol::plot {
namespace {

//==== ticks =====================================================================

struct TickCase {
    double lo, hi;
    // A wish, not a count: the first case below asks for 10 and gets 11.
    int target;
    std::vector<double> ticks;
    std::vector<std::string> labels;
};

// Between them the cases pin the rules: steps of 1, 2 or 5 times a power of ten, equally many
// decimals on the labels of an axis except a bare 0, and exponents from a billion on while
// millions are written out.
const TickCase kTickCases[] = {
    {0,
     1023,
     10,
     {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000},
     {"0", "100", "200", "300", "400", "500", "600", "700", "800", "900", "1000"}},
    {-4.4, 7.2, 5, {-4, -2, 0, 2, 4, 6}, {"-4", "-2", "0", "2", "4", "6"}},
    {0, 1, 5, {0, 0.2, 0.4, 0.6, 0.8, 1.0}, {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
    {-0.013, 0.012, 4, {-0.01, -0.005, 0, 0.005, 0.01}, {"-0.010", "-0.005", "0", "0.005", "0.010"}},
    {0, 3e6, 3, {0, 1e6, 2e6, 3e6}, {"0", "1000000", "2000000", "3000000"}},
    {0, 2e9, 2, {0, 1e9, 2e9}, {"0", "1e+09", "2e+09"}},
};

class TickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTest, RoundStepsAndLabelsOfOneWidth) {
    const TickCase& c = GetParam();
    const Axis axis{c.lo, c.hi, false};
    const std::vector<double> ticks = Ticks(axis, c.target);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    // The tolerance scales with the range, since a tick computed as 3 * 0.2 need not equal the
    // literal 0.6.
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12 * (c.hi - c.lo));
    EXPECT_EQ(TickLabels(axis, ticks), c.labels);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickTest, ::testing::ValuesIn(kTickCases));

TEST(TickTest, LogAxisAtDecadesAndWholeNumberAxisAtEveryOne) {
    const Axis spectrum = LogAxis(0.003, 1800);
    EXPECT_DOUBLE_EQ(spectrum.lo, 0.001);
    EXPECT_DOUBLE_EQ(spectrum.hi, 10000);
    EXPECT_EQ(TickLabels(spectrum, Ticks(spectrum, 5)),
              (std::vector<std::string>{"0.001", "0.01", "0.1", "1", "10", "100", "1000", "10000"}));
    const Axis wide = LogAxis(2, 3e6);
    EXPECT_EQ(TickLabels(wide, Ticks(wide, 5)),
              (std::vector<std::string>{"1e0", "1e1", "1e2", "1e3", "1e4", "1e5", "1e6", "1e7"}));
    const Axis narrow = LogAxis(1.5, 9);
    EXPECT_EQ(TickLabels(narrow, Ticks(narrow, 5)), (std::vector<std::string>{"1", "2", "5", "10"}));
    const Axis ranks{0.4, 3.6, false, 1.0};
    EXPECT_EQ(Ticks(ranks, 8), (std::vector<double>{1, 2, 3}));
    // Nothing to show, or one value: still a range to draw on.
    EXPECT_LT(LinearAxis(NAN, NAN).lo, LinearAxis(NAN, NAN).hi);
    EXPECT_LT(LinearAxis(5, 5).lo, 5);
    EXPECT_GT(LinearAxis(5, 5).hi, 5);
    // One value up to its last bits (a constant slope through rounding): ticks that read apart.
    const Axis flat = LinearAxis(0.5, 0.5 + 2.3e-16);
    const std::vector<std::string> flatLabels = TickLabels(flat, Ticks(flat, 5));
    EXPECT_EQ(std::set<std::string>(flatLabels.begin(), flatLabels.end()).size(), flatLabels.size());
    EXPECT_LT(flat.hi - flat.lo, 0.2 + 1e-9);
    // Values as far apart as doubles go: the range, its ticks and the mapping stay finite.
    const Axis widest = LinearAxis(-1e308, 1.7e308);
    EXPECT_TRUE(std::isfinite(widest.lo) && std::isfinite(widest.hi));
    EXPECT_NEAR(widest.Fraction(0.35e308), 0.5, 0.01);
    const std::vector<double> ticks = Ticks(widest, 5);
    EXPECT_FALSE(ticks.empty());
    for (double t : ticks) EXPECT_TRUE(std::isfinite(t)) << t;
}

//==== decimation ==================================================================

// The plain form: every sample into the map entry of its column, in order.
std::vector<ColumnSpan> PlainMinMaxColumns(const std::vector<double>& values, double x0, double step) {
    struct Acc {
        ColumnSpan span;
        std::size_t minAt = 0, maxAt = 0;
        bool any = false;
    };
    // A map keeps the columns sorted, the order MinMaxColumns must give too.
    std::map<std::int64_t, Acc> columns;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Uses floor, not a plain cast, so that x = -0.5 falls in column -1 and not in 0.
        const auto c = static_cast<std::int64_t>(std::floor(x0 + static_cast<double>(i) * step));
        Acc& a = columns[c];
        a.span.column = c;
        const double v = values[i];
        // A column of gaps only has its entry made above, but its `any` stays false and it is left
        // out of the result.
        if (!std::isfinite(v)) continue;
        if (!a.any) a.span.first = v;
        // The strict comparison keeps the first of equal extremes. Samples {3, NaN, 1, 5} in one
        // column give first 3, min 1 at 2, max 5 at 3 and last 5, so minFirst is true.
        if (!a.any || v < a.span.min) a.span.min = v, a.minAt = i;
        if (!a.any || v > a.span.max) a.span.max = v, a.maxAt = i;
        a.span.last = v;
        a.any = true;
    }
    std::vector<ColumnSpan> out;
    for (auto& [c, a] : columns)
        if (a.any) {
            a.span.minFirst = a.minAt <= a.maxAt;
            out.push_back(a.span);
        }
    return out;
}

TEST(DecimationTest, MatchesThePlainFormOnManySeries) {
    std::mt19937_64 random(12345);
    std::normal_distribution<double> noise;
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = random() % 3000;
        std::vector<double> values(n);
        for (double& v : values) {
            v = noise(random);
            const unsigned pick = random() % 50;
            if (pick == 0) v = NAN;
            if (pick == 1) v = INFINITY;
            // Many samples share the value 1e6, which puts ties for the maximum within one column
            // to the test.
            if (pick == 2) v = 1e6;  // a spike
        }
        // Starts from -20 to 79.9 include negative columns.
        const double x0 = (random() % 1000) / 10.0 - 20.0;
        // Steps run from 2^-11, about 2000 samples per column, to just under 2, where some columns
        // get no sample.
        const double step = std::ldexp(1.0 + (random() % 1000) / 1000.0, -static_cast<int>(random() % 12));
        const std::vector<ColumnSpan> fast = MinMaxColumns(values, x0, step);
        const std::vector<ColumnSpan> plain = PlainMinMaxColumns(values, x0, step);
        ASSERT_EQ(fast.size(), plain.size()) << "trial " << trial;
        for (std::size_t c = 0; c < fast.size(); ++c) {
            EXPECT_EQ(fast[c].column, plain[c].column);
            EXPECT_EQ(fast[c].first, plain[c].first);
            EXPECT_EQ(fast[c].min, plain[c].min);
            EXPECT_EQ(fast[c].max, plain[c].max);
            EXPECT_EQ(fast[c].last, plain[c].last);
            EXPECT_EQ(fast[c].minFirst, plain[c].minFirst);
        }
    }
}

//==== what a picture derives from a run ==============================================

std::vector<double> Wave(int n, double period, int spikeAt = -1) {
    // The default spikeAt of -1 matches no t and leaves the wave plain; a spike adds 8 to a sine
    // of height 1.
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t)
        x[static_cast<std::size_t>(t)] =
            std::sin(2 * std::numbers::pi * t / period) + (t == spikeAt ? 8.0 : 0.0);
    return x;
}

// Runs a real filter over the series and takes the picture's data from it. The settings are made
// before the samples go in and Execute runs. The picture is read after the filter's form has gone
// out of scope, so it must carry its own data.
LowPassPicture RunFilter(const std::vector<double>& series, spectral::TMode mode, double bandWidth = 0.1,
                         bool overshoot = true, int resolution = 2) {
    platform::TComponent form(nullptr);
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetMode(mode);
    filter->SetBandWidth(bandWidth);
    filter->SetOvershoot(overshoot);
    filter->SetFrequencyResolution(resolution);
    for (double x : series) filter->AddInputDataItem(x);
    filter->Execute();
    return LowPassPicture::Of(*filter, series);
}

TEST(LowPassPictureTest, ClippedSamplesAreTheOnesClippingMoved) {
    // Clipping re-forms every sample; only the spike moves by more than a rounding.
    const LowPassPicture p = RunFilter(Wave(400, 50, 200), spectral::mdSubtractionNoise);
    // Sample 200 is four whole periods in, where the sine is 0, so the spike stands at 8.
    EXPECT_EQ(p.ClippedSamples(), (std::vector<std::int64_t>{200}));
    // With overshoot off nothing counts as clipped, spike or not.
    EXPECT_TRUE(
        RunFilter(Wave(400, 50, 200), spectral::mdSubtractionNoise, 0.1, false).ClippedSamples().empty());
}

TEST(LowPassPictureTest, BandEdgeRoundsAsTheFilterDoes) {
    // 128 samples at resolution 2: N = 256, Round(12.8) = 13; N = 16 and 0.3125 give 2.5, to even 2.
    LowPassPicture p = RunFilter(Wave(128, 16), spectral::mdLowPassFilter, 0.1);
    EXPECT_EQ(p.spectrumCount, 256);
    EXPECT_EQ(p.BandEdge(), 13);
    p = RunFilter(Wave(8, 4), spectral::mdLowPassFilter, 0.3125);
    ASSERT_EQ(p.spectrumCount, 16);
    EXPECT_EQ(p.BandEdge(), 2);
    EXPECT_EQ(p.outputSpectrum[3], 0.0);  // beyond the edge nothing is kept
}

TEST(LowPassPictureTest, ThresholdBinIsTheBinWhoseUpperEdgeIsTheThreshold) {
    const LowPassPicture p = RunFilter(Wave(1000, 37, 500), spectral::mdSubtractionNoise);
    ASSERT_EQ(p.histogram.size(), 20u);
    const int s = p.ThresholdBin();
    double lo = INFINITY, hi = -INFINITY;
    for (double a : p.inputSpectrum) lo = std::min(lo, a), hi = std::max(hi, a);
    // Works the bin width out again from the spectrum, so the threshold is checked against the
    // amplitudes and not against the histogram's own figures.
    const double width = (hi - lo) / 20;
    ASSERT_GE(s, 0);
    ASSERT_LT(s, 19);
    EXPECT_NEAR(lo + (s + 1) * width, p.noiseThreshold, width * 1e-9);
    // The amplitudes of the harmonics are those of their bins, the strongest first.
    ASSERT_FALSE(p.periods.empty());
    EXPECT_NEAR(p.periods[0], 37.0, 1.0);
    for (std::size_t r = 1; r < p.amplitudes.size(); ++r) EXPECT_LE(p.amplitudes[r], p.amplitudes[r - 1]);

    // A single spike: the walk ends in the last bin, the threshold is the largest amplitude.
    std::vector<double> spike(8, 0.0);
    // A unit impulse has the same amplitude, 1, at every frequency, so smallest and largest agree
    // and the bins have no width.
    spike[0] = 1;
    const LowPassPicture q = RunFilter(spike, spectral::mdSubtractionNoise, 0.1, false, 1);
    EXPECT_EQ(q.noiseThreshold, 1.0);
    EXPECT_EQ(q.ThresholdBin(), 19);
}

//==== pictures ======================================================================

struct Image {
    cairo_surface_t* surface;
    // A file that cannot be read gives a surface in an error state, not a null pointer, so the
    // status tells whether there are pixels.
    explicit Image(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Image() { cairo_surface_destroy(surface); }
    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    // r, g, b in 0..255
    void Pixel(int x, int y, int& r, int& g, int& b) const {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows may be padded, so the next row is found by the stride in bytes, not by width * 4.
        const int stride = cairo_image_surface_get_stride(surface);
        // Each pixel is one 32-bit word in the machine's byte order, with red in bits 16 to 23;
        // the top byte is ignored.
        const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
        r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
    }
    // Whether a pixel within `radius` of (x, y) has the colour, each channel within 40.
    bool Near(double x, double y, int radius, int r0, int g0, int b0) const {
        // Radius 1 looks at 9 pixels and radius 2 at 25, to allow for rounding and smoothed edges;
        // those outside the image are passed over.
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = static_cast<int>(std::floor(x)) + dx,
                          py = static_cast<int>(std::floor(y)) + dy;
                if (px < 0 || py < 0 || px >= Width() || py >= Height()) continue;
                int r, g, b;
                Pixel(px, py, r, g, b);
                if (std::abs(r - r0) < 40 && std::abs(g - g0) < 40 && std::abs(b - b0) < 40) return true;
            }
        return false;
    }
};

// The drawing kit's kOrange on a scale of 0 to 255: 0.498 * 255 is about 127.
constexpr int kOrange[] = {255, 127, 14};

class PictureTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) {
        std::filesystem::create_directories(dir.Path());
        return dir.Path().string() + "/" + name;
    }
    const test_support::TTempPath dir{"zembrol-plot-" + std::to_string(::getpid())};
};

TEST_F(PictureTest, PngHasTheSizeAndTheOutputWhereTheDataPutsIt) {
    const LowPassPicture p = RunFilter(Wave(300, 60), spectral::mdLowPassFilter, 0.2, false);
    const Figure figure = LowPassFigure(p, 640, 480);
    const std::string path = Path("lowpass.png");
    WriteFigure(figure, path);
    const Image image(path);
    ASSERT_EQ(cairo_surface_status(image.surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(image.Width(), 640);
    EXPECT_EQ(image.Height(), 480);
    const PanelFrame* series = figure.Find("series");
    ASSERT_NE(series, nullptr);
    int hits = 0, checked = 0;
    for (int i = 5; i < 295; i += 7) {
        const double y = p.output[static_cast<std::size_t>(i)];
        ++checked;
        hits += image.Near(series->X(i), series->Y(y), 1, kOrange[0], kOrange[1], kOrange[2]);
        // Half the panel away from the curve, nothing of it.
        const double away = y > 0 ? y - 1.0 : y + 1.0;
        EXPECT_FALSE(image.Near(series->X(i), series->Y(away), 1, kOrange[0], kOrange[1], kOrange[2])) << i;
    }
    // The legend may cover a few of the points.
    EXPECT_GE(hits, checked * 8 / 10);
}

TEST_F(PictureTest, DecimatedSeriesKeepsItsSpike) {
    // 2^20 samples on 800 pixels: about 1300 samples per column, one of them a spike.
    const int n = 1 << 20, spikeAt = 700001;
    std::vector<double> series(n);
    for (int t = 0; t < n; ++t) series[static_cast<std::size_t>(t)] = std::sin(t * 1e-5);
    // An odd position, so a decimation that just kept every second, fourth or 1024th sample would
    // lose the spike.
    series[spikeAt] = 5.0;
    KalmanTrack track;
    track.order = 0;
    track.samples = series;
    track.value = series;
    // All NaN, so the a-priori curve has nothing to draw and cannot cover the blue one.
    track.prior.assign(series.size(), NAN);
    const Figure figure = KalmanFigure(track, 800, 400);
    const std::string path = Path("decimated.png");
    WriteFigure(figure, path);
    const Image image(path);
    const PanelFrame* value = figure.Find("value");
    ASSERT_NE(value, nullptr);
    constexpr int kBlue[] = {31, 119, 180};
    EXPECT_TRUE(image.Near(value->X(spikeAt), value->Y(5.0), 2, kBlue[0], kBlue[1], kBlue[2]));
    // The sine never goes above 1, so blue at the height of 5 away from the spike would mean that
    // the spike had spread.
    EXPECT_FALSE(image.Near(value->X(spikeAt - 100000), value->Y(5.0), 2, kBlue[0], kBlue[1], kBlue[2]));
}

TEST_F(PictureTest, KalmanPanelsFollowTheOrder) {
    for (int order : {0, 1, 2, 5}) {
        platform::TComponent form(nullptr);
        auto* filter = new kalman::TKalmanFiltering(&form);
        filter->SetFilterExponent(order);
        KalmanTrack track = KalmanTrack::For(*filter);
        for (double x : Wave(200, 40)) {
            filter->AddInputDataItem(x);
            // Comes after the filter has taken the sample, so the track reads the state that
            // follows from it.
            track.AddSample(*filter, x);
        }
        for (int k = 0; k < 10; ++k) {
            filter->GoAlongPolynomial();
            track.AddPrediction(*filter);
        }
        EXPECT_EQ(track.Predictions(), 10);
        const Figure figure = KalmanFigure(track, 900, 600);
        std::vector<std::string> names;
        for (const PanelFrame& f : figure.Frames()) names.push_back(f.name);
        const std::vector<std::string> all{"value", "slope", "curvature"};
        // Order 5 has no more panels than order 2: min(5, 2) + 1 = 3.
        EXPECT_EQ(names, std::vector<std::string>(all.begin(), all.begin() + std::min(order, 2) + 1))
            << order;
        EXPECT_EQ(figure.Parts().size(), names.size() + 1);  // and the title line
        // The a-priori value is drawn at the sample it predicts, the last one past the last line.
        EXPECT_GE(figure.Find("value")->x.hi, 210.0);
    }
}

// The figure's pixels, drawn as the PNG writer draws them.
std::vector<unsigned char> Pixels(const Figure& figure) {
    const int w = static_cast<int>(figure.Width()), h = static_cast<int>(figure.Height());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    figure.Draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> pixels(
        data, data + static_cast<std::ptrdiff_t>(cairo_image_surface_get_stride(surface)) * h);
    cairo_surface_destroy(surface);
    return pixels;
}

TEST_F(PictureTest, AWindowShowsItsSamplesAndTheDefaultIsTheWholeSeries) {
    const LowPassPicture p = RunFilter(Wave(300, 60), spectral::mdLowPassFilter, 0.2, false);
    const auto shared = std::make_shared<const LowPassPicture>(p);
    const std::vector<unsigned char> whole = Pixels(LowPassFigure(p, 640, 480));
    EXPECT_TRUE(Pixels(LowPassFigure(shared, 640, 480, SampleWindow{})) == whole);
    EXPECT_TRUE(Pixels(LowPassFigure(shared, 640, 480, SampleWindow{50, 50})) == whole);
    EXPECT_FALSE(Pixels(LowPassFigure(shared, 640, 480, SampleWindow{100, 160})) == whole);
    const Figure zoomed = LowPassFigure(shared, 640, 480, SampleWindow{100, 160});
    const PanelFrame* series = zoomed.Find("series");
    ASSERT_NE(series, nullptr);
    EXPECT_DOUBLE_EQ(series->x.lo, 100);
    EXPECT_DOUBLE_EQ(series->x.hi, 160);
    // The value axis fits the samples shown, not the whole series.
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 100; i <= 160; ++i)
        for (double v : {p.input[i], p.output[i]}) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_EQ(series->y.lo, LinearAxis(lo, hi).lo);
    EXPECT_EQ(series->y.hi, LinearAxis(lo, hi).hi);
    EXPECT_EQ(zoomed.Find("spectrum")->x.lo, LowPassFigure(p, 640, 480).Find("spectrum")->x.lo);
}

TEST(BarLabelTest, NeighboursInOneRowNeverMeet) {
    struct Case {
        double pitch, width;
        bool staggered, smaller;
    };
    for (const Case& c : {Case{40, 20, false, false}, Case{40, 39, true, false}, Case{40, 70, true, false},
                          Case{40, 120, true, true}, Case{10, 400, true, true}}) {
        SCOPED_TRACE(c.width);
        const std::vector<double> xs{100, 100 + c.pitch, 100 + 2 * c.pitch, 100 + 3 * c.pitch};
        const detail::BarLabelFit fit = detail::FitBarLabels(xs, std::vector<double>(4, c.width), 10);
        EXPECT_EQ(fit.step > 0, c.staggered);
        EXPECT_EQ(fit.size < 10, c.smaller);
        const double width = c.width * fit.size / 10;  // the text's width follows its size
        // Labels on one line: all of them unstaggered, every other one when staggered.
        const double apart = fit.step > 0 ? 2 * c.pitch : c.pitch;
        if (fit.size > 5) {
            EXPECT_GE(apart, width) << "labels of one row meet";
        }
        if (fit.step > 0) {
            EXPECT_GE(fit.step, fit.size);  // a raised one clears its neighbours' line
        }
    }
}

TEST_F(PictureTest, KalmanWarmUpLinesStayOutOfTheCurvesAndTheirRanges) {
    KalmanTrack track;
    track.order = 2;
    for (int i = 0; i < 100; ++i) {
        track.samples.push_back(500 + std::sin(i * 0.1));
        track.value.push_back(i < 1 ? 0.0 : 500 + std::sin(i * 0.1));
        track.prior.push_back(i < 1 ? 0.0 : 500 + std::sin((i + 1) * 0.1));
        track.slope.push_back(i < 1 ? 0.0 : 0.1 * std::cos(i * 0.1));
        track.curvature.push_back(i < 1 ? 0.0 : -0.01 * std::sin(i * 0.1));
    }
    const std::vector<unsigned char> all = Pixels(KalmanFigure(track, 800, 600));
    EXPECT_LT(KalmanFigure(track, 800, 600).Find("value")->y.lo, 1.0);  // the zero row counted
    track.warmUp = 1;
    const Figure figure = KalmanFigure(track, 800, 600);
    EXPECT_GT(figure.Find("value")->y.lo, 490.0);
    EXPECT_GT(figure.Find("slope")->y.lo, -0.2);
    EXPECT_FALSE(Pixels(figure) == all);
    // A window: its lines, the axis shared by the panels.
    const Figure zoomed =
        KalmanFigure(std::make_shared<const KalmanTrack>(track), 800, 600, SampleWindow{20, 40});
    for (const char* panel : {"value", "slope", "curvature"}) {
        EXPECT_DOUBLE_EQ(zoomed.Find(panel)->x.lo, 20) << panel;
        EXPECT_DOUBLE_EQ(zoomed.Find(panel)->x.hi, 40) << panel;
    }
}

TEST_F(PictureTest, SvgGroupsEachPartWithIdsOfItsOwn) {
    const Figure figure = LowPassFigure(RunFilter(Wave(64, 16), spectral::mdSubtractionNoise), 800, 600);
    const std::string svg = FigureSvg(figure);
    std::size_t groups = 0;
    for (std::size_t at = svg.find("<g class=\"panel\""); at != std::string::npos;
         at = svg.find("<g class=\"panel\"", at + 1))
        ++groups;
    EXPECT_EQ(groups, 5u);
    // Every id is defined once, so the glyphs of one part never stand in for another's.
    std::map<std::string, int> ids;
    // The searched text is five characters long, so the id begins at at + 5. Its leading space
    // keeps attributes whose names merely end in "id" from matching.
    for (std::size_t at = svg.find(" id=\""); at != std::string::npos; at = svg.find(" id=\"", at + 1)) {
        const std::size_t end = svg.find('"', at + 5);
        ++ids[svg.substr(at + 5, end - at - 5)];
    }
    for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << id;
}

TEST_F(PictureTest, FailedWritesLeaveNothingBehind) {
    const Figure figure = LowPassFigure(RunFilter(Wave(64, 16), spectral::mdSubtractionNoise), 400, 300);
    EXPECT_THROW(WriteFigure(figure, Path("picture.gif")), PlotError);
    for (const char* ext : {".png", ".svg", ".pdf"}) {
        try {
            // Path creates the parent folder only, so the folder in between does not exist and
            // each format must fail.
            WriteFigure(figure, Path("no-such-dir") + "/picture" + ext);
            ADD_FAILURE() << "no error for " << ext;
        } catch (const PlotError& e) {
            EXPECT_NE(std::string(e.what()).find("/picture"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("no-such-dir")));
    // A picture written over an older one replaces it whole.
    const std::string path = Path("again.pdf");
    WriteFigure(figure, path);
    WriteFigure(figure, path);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Five zeroed bytes, so the four that are read are followed by a terminator for EXPECT_STREQ.
    char head[5] = {};
    EXPECT_EQ(std::fread(head, 1, 4, file), 4u);
    std::fclose(file);
    EXPECT_STREQ(head, "%PDF");
    // The whole folder is searched, so a leftover from any earlier write in this process is caught
    // as well, not only one from again.pdf.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace zembrol::plot
