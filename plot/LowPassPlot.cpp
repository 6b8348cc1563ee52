#include "plot/LowPassPlot.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "plot/SettingsLine.hpp"
#include "plot/detail/Draw.hpp"
#include "spectral/Peaks.hpp"

namespace zembrol::plot {

using namespace detail;
using spectral::TLowPassFilter;

LowPassPicture LowPassPicture::Of(const TLowPassFilter& filter, std::span<const double> original) {
    LowPassPicture p;
    p.settings = SettingsLine(filter, TLowPassFilter::Info());
    p.mode = filter.Mode();
    p.bandWidth = filter.BandWidth();
    p.spectrumCount = filter.SpectrumCount();
    const int n = filter.SampleCount(), bins = filter.SpectrumCount();
    p.original.assign(original.begin(), original.end());
    p.input.resize(static_cast<std::size_t>(n));
    p.output.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        p.input[static_cast<std::size_t>(i)] = filter.GetInputDataItem(i);
        p.output[static_cast<std::size_t>(i)] = filter.GetOutputDataItem(i);
    }
    p.inputSpectrum.resize(static_cast<std::size_t>(bins));
    p.outputSpectrum.resize(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k) {
        p.inputSpectrum[static_cast<std::size_t>(k)] = filter.GetInputSpectrumItem(k);
        p.outputSpectrum[static_cast<std::size_t>(k)] = filter.GetOutputSpectrumItem(k);
    }
    for (int b = 0; b < filter.HistogramCount(); ++b) p.histogram.push_back(filter.GetHistogramItem(b));
    p.noiseThreshold = filter.NoiseThreshold();
    for (int r = 0; r < filter.HostHarmonicCount(); ++r) {
        const double period = filter.GetHostHarmonicItem(r);
        p.periods.push_back(period);
        const double bin = period > 0 ? std::nearbyint(bins / period) : -1.0;
        p.amplitudes.push_back(bin >= 0 && bin < bins ? filter.GetOutputSpectrumItem(static_cast<int>(bin))
                                                      : 0.0);
    }
    for (const spectral::TPeak& peak : spectral::FindPeaks(filter)) {
        p.longerThanRecord.push_back(peak.LongerThanRecord ? 1 : 0);
        p.sidelobeOf.push_back(peak.SidelobeOf);
    }
    return p;
}

namespace {

bool AnyFinite(const std::vector<double>& values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

const char* const kNoFiniteSample = "nothing to show: no sample is a finite number";
const char* const kNoFiniteAmplitude =
    "nothing to show: no amplitude is a finite number (a NaN makes every one NaN)";

}  // namespace

std::vector<std::string> LowPassPicture::EmptyPanels() const {
    std::vector<std::string> empty;
    if (!input.empty() && !AnyFinite(input) && !AnyFinite(output))
        empty.push_back(std::string("series: ") + kNoFiniteSample);
    if (!inputSpectrum.empty() && !AnyFinite(inputSpectrum))
        empty.push_back(std::string("spectrum: ") + kNoFiniteAmplitude);
    return empty;
}

std::vector<std::int64_t> LowPassPicture::ClippedSamples() const {
    std::vector<std::int64_t> clipped;
    // An omitted original has length 0, so the walk ends at once and nothing is reported.
    const std::size_t n = std::min(original.size(), input.size());
    double lo, hi;
    // The range is taken before clipping and sets the scale of the tolerance: samples from 0 to
    // 1000 allow a difference of 1e-6.
    FiniteRange(original, lo, hi);
    // Clipping re-forms every sample in extended precision, so one it leaves alone may still move by a
    // rounding; only a change beyond that counts.
    const double tolerance = std::isfinite(hi - lo) ? (hi - lo) * 1e-9 : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = original[i], b = input[i];
        // NaN compares unequal to itself, so without this skip an untouched NaN would count as
        // clipped.
        if (std::isnan(a) && std::isnan(b)) continue;
        // Infinities are compared directly, because subtracting equal ones gives NaN. An infinity
        // left in place is unchanged; one replaced by a finite value counts as clipped.
        if (std::isfinite(a) && std::isfinite(b) ? std::abs(a - b) > tolerance : a != b)
            clipped.push_back(static_cast<std::int64_t>(i));
    }
    return clipped;
}

// The halving is an integer division: 21 bins with bandWidth 0.25 give 10 * 0.25 = 2.5, which
// becomes bin 2.
int LowPassPicture::BandEdge() const {
    // The filter's own rounding: nearest, an exact half to the even neighbour.
    return static_cast<int>(std::nearbyint((spectrumCount / 2) * bandWidth));
}

// Inverts the upper edge formula lo + (s + 1) * width. With amplitudes 0 to 10 in 5 bins the width
// is 2, so a threshold of 6 gives round(3) - 1 = bin 2, which covers 4 to 6.
int LowPassPicture::ThresholdBin() const {
    const int bins = static_cast<int>(histogram.size());
    if (bins == 0) return -1;
    double lo = 0, hi = 0;
    FiniteRange(inputSpectrum, lo, hi);
    const double width = (hi - lo) / bins;
    // The negated test also catches a NaN width, besides a flat spectrum whose width is 0; neither
    // may reach the division below.
    if (!(width > 0) || noiseThreshold >= hi) return bins - 1;
    const int s = static_cast<int>(std::lround((noiseThreshold - lo) / width)) - 1;
    // A threshold within half a width of lo would come out as -1, the value reserved for a missing
    // histogram, so it is raised to bin 0.
    return std::clamp(s, 0, bins - 1);
}

namespace {

// Rectangles of the title and the panels on the picture, before DataArea derives the plotting
// areas from them.
struct Layout {
    Metrics m;
    Rect title, series, spectrum, histogram, periods;
};

// Splits the height under the title, the bottom row taking what remains. For height 900 and titleH
// 50 the body is 850: series 323, spectrum 263.5, and the row starts at 636.5 with 263.5 left.
Layout Arrange(double width, double height, double titleH, const Metrics& m) {
    Layout l;
    l.m = m;
    const double body = height - titleH;
    l.title = {0, 0, width, titleH};
    l.series = {0, titleH, width, body * 0.38};
    l.spectrum = {0, l.series.Bottom(), width, body * 0.31};
    const double rowY = l.spectrum.Bottom(), rowH = height - rowY;
    l.histogram = {0, rowY, width * 0.55, rowH};
    l.periods = {width * 0.55, rowY, width * 0.45, rowH};
    return l;
}

const char* ModeName(spectral::TMode mode) {
    switch (mode) {
        case spectral::mdNoneFiltering:
            return "none";
        case spectral::mdLowPassFilter:
            return "lowpass";
        default:
            return "noise";
    }
}

// Limits the bars in the periods panel; its heading tells how many periods there are when some are
// left out.
constexpr std::size_t kMaxRanks = 12;

}  // namespace

// Copies the picture into shared ownership, so the caller's object may go away before the figure
// is drawn.
Figure LowPassFigure(const LowPassPicture& picture, double width, double height) {
    return LowPassFigure(std::make_shared<const LowPassPicture>(picture), width, height);
}

Figure LowPassFigure(std::shared_ptr<const LowPassPicture> p, double width, double height,
                     SampleWindow window, FigureStyle style) {
    const Metrics m = MetricsFor(width, height);
    Figure figure(width, height);

    // A scratch surface to measure text with the font the picture uses.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);

    const double n = static_cast<double>(p->input.size());
    std::string counts =
        std::to_string(static_cast<long long>(n)) + " samples, " + std::to_string(p->spectrumCount) + " bins";
    if (p->mode == spectral::mdSubtractionNoise)
        counts += ", noise threshold " + NumberText(p->noiseThreshold);
    const Layout l = Arrange(width, height, TitleHeight(cr, p->settings, counts, width, m), m);
    const int bins = p->spectrumCount;
    const int half = bins / 2;

    // Series: both curves share the axis; the clipped originals would squash it, so they stay out.
    PanelFrame series{"series", {}, LinearAxis(0, std::max(n - 1, 1.0), 0), {}};
    const auto shown = WindowSpan(window, p->input.size());
    if (!window.Whole()) series.x = LinearAxis(window.first, window.last, 0);
    {
        double a0, a1, b0, b1;
        FiniteRange(Visible(p->input, shown), a0, a1);
        FiniteRange(Visible(p->output, shown), b0, b1);
        const double lo = std::isnan(a0) ? b0 : std::isnan(b0) ? a0 : std::min(a0, b0);
        const double hi = std::isnan(a1) ? b1 : std::isnan(b1) ? a1 : std::max(a1, b1);
        series.y = LinearAxis(lo, hi);
    }

    PanelFrame spectrum{"spectrum", {}, LinearAxis(0, std::max(half, 1), 0), {}};
    {
        double lo = 0, hi = 0;
        bool any = false;
        for (int k = 0; k <= half && k < bins; ++k) {
            const double a = p->inputSpectrum[static_cast<std::size_t>(k)];
            if (!(a > 0) || !std::isfinite(a)) continue;
            lo = any ? std::min(lo, a) : a;
            hi = any ? std::max(hi, a) : a;
            any = true;
        }
        // Bin 0 holds the removed mean, a rounding residue far below the rest: leave it at the bottom.
        lo = std::max(lo, hi * 1e-6);
        if (p->mode == spectral::mdSubtractionNoise && p->noiseThreshold > 0) {
            lo = std::min(lo, p->noiseThreshold);
            hi = std::max(hi, p->noiseThreshold);
        }
        spectrum.y = any ? LogAxis(lo, hi) : Axis{1, 10, true};
    }

    const bool histogramShown = p->mode == spectral::mdSubtractionNoise && !p->histogram.empty();
    double ampLo = 0, ampHi = 1;
    FiniteRange(p->inputSpectrum, ampLo, ampHi);
    PanelFrame histogram{"histogram", {}, LinearAxis(ampLo, ampHi, 0.02), {0.5, 10, true}};
    if (histogramShown) {
        const std::int32_t most = *std::max_element(p->histogram.begin(), p->histogram.end());
        histogram.y = LogAxis(0.5, std::max<double>(most, 1) * 1.5);
        histogram.y.lo = 0.5;
    }

    const std::size_t ranks = std::min(p->periods.size(), kMaxRanks);
    PanelFrame periods{"periods", {}, {0.4, std::max<double>(ranks, 1) + 0.6, false, 1.0}, {}};
    {
        double hi = 0;
        for (std::size_t r = 0; r < ranks; ++r)
            if (std::isfinite(p->amplitudes[r])) hi = std::max(hi, p->amplitudes[r]);
        periods.y = {0, hi > 0 ? hi * 1.18 : 1.0, false};
    }

    // Stacked panels share their left edge, so their x axes line up.
    const double left = std::max(YLabelWidth(cr, series.y, m), YLabelWidth(cr, spectrum.y, m));
    series.area = DataArea(l.series, left, m);
    spectrum.area = DataArea(l.spectrum, left, m);
    histogram.area = DataArea(l.histogram, left, m);
    periods.area = DataArea(l.periods, YLabelWidth(cr, periods.y, m), m);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    figure.AddPart("title", [p, l, m, counts](cairo_t* cr) {
        DrawTitle(cr, p->settings, counts, l.title.w, l.title.h, m);
    });

    figure.AddPart("series", [p, series, m, n, shown, style](cairo_t* cr) {
        const std::string heading = "Series (mode " + std::string(ModeName(p->mode)) + ")";
        DrawAxes(cr, series, {heading, "sample", "value"}, m);
        const double x0 = static_cast<double>(shown.first);
        StrokeSeries(cr, series, Visible(p->input, shown), x0, 1, {kBlue.r, kBlue.g, kBlue.b, 0.55}, 1.0);
        StrokeSeries(cr, series, Visible(p->output, shown), x0, 1, kOrange, 1.8);
        std::vector<double> xs, ys;
        for (std::int64_t i : p->ClippedSamples()) {
            if (static_cast<std::size_t>(i) < shown.first || static_cast<std::size_t>(i) >= shown.second)
                continue;
            xs.push_back(static_cast<double>(i));
            ys.push_back(p->input[static_cast<std::size_t>(i)]);
        }
        std::vector<LegendEntry> legend{{LegendEntry::Line, kBlue, "series after clipping"},
                                        {LegendEntry::Line, kOrange, "filtered output"}};
        if (!xs.empty() && static_cast<double>(xs.size()) <= series.area.w / 3) {
            DrawMarkers(cr, series, xs, ys, kRed, std::max(3.0, m.font * 0.35));
            legend.push_back(
                {LegendEntry::Marker, kRed, "clipped sample (" + std::to_string(xs.size()) + ")"});
        } else if (!xs.empty()) {
            // Too many rings would bury the curves: a tick along the bottom for each clipped sample.
            cairo_save(cr);
            SetColor(cr, kRed);
            cairo_set_line_width(cr, 1);
            double last = -1;
            for (double x : xs) {
                const double px = std::floor(series.X(x)) + 0.5;
                if (px == last) continue;
                cairo_move_to(cr, px, series.area.Bottom() - m.font * 0.8);
                cairo_line_to(cr, px, series.area.Bottom());
                last = px;
            }
            cairo_stroke(cr);
            cairo_restore(cr);
            legend.push_back({LegendEntry::Box, kRed,
                              "clipped samples (" + std::to_string(xs.size()) + "), ticked below"});
        }
        if (n == 0) DrawNote(cr, series, "no samples", m);
        if (n > 0 && !AnyFinite(p->input) && !AnyFinite(p->output)) {
            DrawNote(cr, series, kNoFiniteSample, m);
            return;
        }
        DrawLegend(cr, series, legend, m, {p->input, p->output}, {style.keepApart, heading});
    });

    figure.AddPart("spectrum", [p, spectrum, m, bins, half, style](cairo_t* cr) {
        const std::string heading = "Input amplitude spectrum, bins 0.." + std::to_string(half);
        DrawAxes(cr, spectrum,
                 {heading, "bin k (k cycles per " + std::to_string(bins) + " samples)", "amplitude"}, m);
        if (bins == 0) {
            DrawNote(cr, spectrum, "no spectrum", m);
            return;
        }
        if (!AnyFinite(p->inputSpectrum)) {
            DrawNote(cr, spectrum, kNoFiniteAmplitude, m);
            return;
        }
        const std::size_t shown = static_cast<std::size_t>(std::min(half, bins - 1)) + 1;
        const std::span<const double> in(p->inputSpectrum.data(), shown);
        StrokeSeries(cr, spectrum, in, 0, 1, kBlue, 1.0);
        std::vector<double> kept(shown, std::nan(""));
        std::vector<double> kx, ky;
        for (std::size_t k = 0; k < shown; ++k)
            if (p->outputSpectrum[k] != 0) {
                kept[k] = p->outputSpectrum[k];
                kx.push_back(static_cast<double>(k));
                ky.push_back(kept[k]);
            }
        int keptAll = 0;
        for (double a : p->outputSpectrum) keptAll += a != 0;
        StrokeSeries(cr, spectrum, kept, 0, 1, kOrange, 2.2);
        // A few kept bins among many would be lost as dots: ring each.
        if (kx.size() <= 200) DrawMarkers(cr, spectrum, kx, ky, kOrange, std::max(2.5, m.font * 0.3));
        std::vector<LegendEntry> legend{
            {LegendEntry::Line, kBlue, "input spectrum"},
            {LegendEntry::Line, kOrange,
             "kept bins (" + std::to_string(keptAll) + " of " + std::to_string(bins) + ", both halves)"}};
        cairo_save(cr);
        cairo_rectangle(cr, spectrum.area.x, spectrum.area.y, spectrum.area.w, spectrum.area.h);
        cairo_clip(cr);
        SetColor(cr, kRed);
        cairo_set_line_width(cr, 1.5);
        const double dash[] = {6, 4};
        cairo_set_dash(cr, dash, 2, 0);
        if (p->mode == spectral::mdSubtractionNoise) {
            const double y = spectrum.Y(p->noiseThreshold);
            cairo_move_to(cr, spectrum.area.x, y);
            cairo_line_to(cr, spectrum.area.Right(), y);
            cairo_stroke(cr);
            legend.push_back({LegendEntry::Dashed, kRed, "noise threshold " + NumberText(p->noiseThreshold)});
        } else if (p->mode == spectral::mdLowPassFilter) {
            const int edge = p->BandEdge();
            const double x = spectrum.X(edge);
            cairo_move_to(cr, x, spectrum.area.y);
            cairo_line_to(cr, x, spectrum.area.Bottom());
            cairo_stroke(cr);
            std::string text = "band edge: bin " + std::to_string(edge);
            if (edge > 0) text += " (period " + NumberText(static_cast<double>(bins) / edge, 4) + " samples)";
            legend.push_back({LegendEntry::Dashed, kRed, text});
        }
        cairo_restore(cr);
        DrawLegend(cr, spectrum, legend, m, {in}, {style.keepApart, heading});
    });

    figure.AddPart("histogram", [p, histogram, m, histogramShown, ampLo, ampHi, style](cairo_t* cr) {
        if (!histogramShown) {
            DrawEmptyPanel(cr, histogram, "Amplitude histogram", "the histogram is made in noise mode", m);
            return;
        }
        DrawAxes(cr, histogram, {"Amplitude histogram", "amplitude", "bins (count)"}, m);
        const int count = static_cast<int>(p->histogram.size());
        // The bins as the filter formed them: B equal widths from the smallest to the largest amplitude.
        const double width = (ampHi - ampLo) / count, lo = ampLo;
        const int marked = p->ThresholdBin();
        cairo_save(cr);
        cairo_rectangle(cr, histogram.area.x, histogram.area.y, histogram.area.w, histogram.area.h);
        cairo_clip(cr);
        for (int b = 0; b < count; ++b) {
            const std::int32_t c = p->histogram[static_cast<std::size_t>(b)];
            if (c <= 0) continue;
            const double x0 = histogram.X(lo + b * width), x1 = histogram.X(lo + (b + 1) * width);
            const double y = histogram.Y(c);
            cairo_rectangle(cr, x0 + 0.5, y, std::max(x1 - x0 - 1.0, 1.0), histogram.area.Bottom() - y);
            SetColor(cr, b == marked ? kRed : kBlue);
            cairo_fill(cr);
        }
        if (marked >= 0 && p->histogram[static_cast<std::size_t>(marked)] == 0) {
            // An empty bin ends the noise: outline it, so the mark is seen all the same.
            const double x0 = histogram.X(lo + marked * width), x1 = histogram.X(lo + (marked + 1) * width);
            SetColor(cr, kRed);
            cairo_set_line_width(cr, 1.5);
            cairo_rectangle(cr, x0 + 0.5, histogram.area.y + 1, std::max(x1 - x0 - 1.0, 1.0),
                            histogram.area.h - 2);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
        DrawLegend(cr, histogram,
                   {{LegendEntry::Box, kBlue, "spectrum bins per amplitude range"},
                    {LegendEntry::Box, kRed,
                     "threshold's bin (" + std::to_string(marked + 1) + " of " + std::to_string(count) +
                         "), upper edge " + NumberText(p->noiseThreshold)}},
                   m, {}, {style.keepApart, "Amplitude histogram"});
    });

    figure.AddPart("periods", [p, periods, m, ranks, style](cairo_t* cr) {
        std::string heading = "Dominant periods";
        if (p->periods.size() > ranks)
            heading += " (first " + std::to_string(ranks) + " of " + std::to_string(p->periods.size()) + ")";
        if (ranks == 0) {
            DrawEmptyPanel(cr, periods, heading, "no harmonic found", m);
            return;
        }
        // Grey bars are artefacts, each label saying which kind: >rec longer than the record, slR a
        // side lobe of rank R.
        bool marked = false;
        for (std::size_t r = 0; r < ranks; ++r) marked = marked || p->Artefact(r);
        DrawAxes(
            cr, periods,
            {heading,
             marked ? "rank (label: period; grey: >rec, slR artefacts)" : "rank (label: period in samples)",
             "amplitude"},
            m);
        const double barW = std::max(periods.X(1.35) - periods.X(0.65), 1.0);
        std::vector<double> xs, ys;
        std::vector<std::string> labels;
        for (std::size_t r = 0; r < ranks; ++r) {
            const double a = std::isfinite(p->amplitudes[r]) ? p->amplitudes[r] : 0.0;
            const double x = periods.X(static_cast<double>(r + 1)), y = periods.Y(a);
            const bool artefact = p->Artefact(r);
            cairo_rectangle(cr, x - barW / 2, y, barW, periods.area.Bottom() - y);
            SetColor(cr, artefact ? kGray : kGreen);
            cairo_fill(cr);
            std::string label = NumberText(p->periods[r], 4);
            if (r < p->longerThanRecord.size() && p->longerThanRecord[r])
                label += " >rec";
            else if (r < p->sidelobeOf.size() && p->sidelobeOf[r] >= 0)
                label += " sl" + std::to_string(p->sidelobeOf[r] + 1);
            if (!style.keepApart) {
                SetColor(cr, kText);
                SetFont(cr, m.font * 0.85);
                DrawText(cr, x, y - m.font * 0.3, label, Align::Center);
            }
            xs.push_back(x);
            ys.push_back(y - m.font * 0.3);
            labels.push_back(label);
        }
        // After every bar, so that a label raised over its neighbour's bar stays readable.
        if (style.keepApart) DrawBarLabels(cr, xs, ys, labels, m.font * 0.85, true);
    });

    for (const PanelFrame* f : {&series, &spectrum, &histogram, &periods}) figure.AddFrame(*f);
    return figure;
}

}  // namespace zembrol::plot
