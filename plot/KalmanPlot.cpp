#include "plot/KalmanPlot.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "plot/SettingsLine.hpp"
#include "plot/detail/Draw.hpp"

namespace zembrol::plot {

using namespace detail;
using kalman::TKalmanFiltering;

// The order taken here decides which derivatives are recorded and how AddSamples reads its rows,
// so it must match the filter used later.
KalmanTrack KalmanTrack::For(const TKalmanFiltering& filter) {
    KalmanTrack track;
    track.settings = SettingsLine(filter, TKalmanFiltering::Info());
    track.order = filter.FilterExponent();
    return track;
}

// The filter is only read, not advanced: it must already have processed `sample`, or the estimates
// of the previous step are stored beside it.
void KalmanTrack::AddSample(const TKalmanFiltering& filter, double sample) {
    samples.push_back(sample);
    AddPrediction(filter);
}

void KalmanTrack::AddSamples(std::span<const double> block, std::span<const double> posteriori,
                             std::span<const double> priori) {
    // Estimates lie row by row, order + 1 numbers each. For order 2, row i starts at 3i with the
    // value, followed by slope and curvature.
    const auto width = static_cast<std::size_t>(order) + 1;
    // The shortest input decides, and an incomplete last row is dropped: 100 samples with 299
    // numbers of order 2 give 99 rows.
    const std::size_t rows = std::min({block.size(), posteriori.size() / width, priori.size() / width});
    for (std::size_t i = 0; i < rows; ++i) {
        samples.push_back(block[i]);
        value.push_back(posteriori[i * width]);
        prior.push_back(priori[i * width]);
        if (order >= 1) slope.push_back(posteriori[i * width + 1]);
        if (order >= 2) curvature.push_back(posteriori[i * width + 2]);
    }
}

// Called on its own, this adds an estimate without a sample, which is what marks the line as a
// prediction.
void KalmanTrack::AddPrediction(const TKalmanFiltering& filter) {
    value.push_back(filter.GetPosterioriEstimationItem(0));
    prior.push_back(filter.GetPrioriEstimationItem(0));
    if (order >= 1) slope.push_back(filter.GetPosterioriEstimationItem(1));
    if (order >= 2) curvature.push_back(filter.GetPosterioriEstimationItem(2));
}

namespace {

// The range that holds all but the outermost 0.5 % at either end: a start-up transient of the
// derivatives, orders of magnitude above the rest, would flatten the whole panel.
void CentralRange(const std::vector<double>& values, double& lo, double& hi) {
    // A copy, because nth_element reorders what it works on and the track must keep its order.
    std::vector<double> finite;
    finite.reserve(values.size());
    for (double v : values)
        if (std::isfinite(v)) finite.push_back(v);
    if (finite.empty()) {
        // NaN stands for "no range"; the callers test for it, and LinearAxis turns it into 0..1.
        lo = hi = std::nan("");
        return;
    }
    if (finite.size() < 200) {
        FiniteRange(finite, lo, hi);
        return;
    }
    // With 1000 values the cut is 5, so lo becomes the sixth smallest and hi the sixth largest.
    // Below 200 values the cut would be 0, hence the plain range above.
    const std::size_t cut = finite.size() / 200;
    std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(cut), finite.end());
    lo = finite[cut];
    std::nth_element(finite.begin(), finite.end() - 1 - static_cast<std::ptrdiff_t>(cut), finite.end());
    hi = *(finite.end() - 1 - static_cast<std::ptrdiff_t>(cut));
}

// The range of the sample lines, widened to show the prediction lines that follow them, but by no
// more than half that range on either side: a polynomial run far ahead soon leaves every scale.
void TrackRange(const std::vector<double>& values, std::size_t sampleLines, double& lo, double& hi) {
    const std::size_t split = std::min(sampleLines, values.size());
    CentralRange(std::vector<double>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(split)), lo,
                 hi);
    double plo, phi;
    FiniteRange(std::span<const double>(values).subspan(split), plo, phi);
    if (std::isnan(plo)) return;
    if (std::isnan(lo)) {
        lo = plo, hi = phi;
        return;
    }
    // For sample lines in 0..10 the reach is 5, so predictions climbing to 400 raise hi only to
    // 15. The tiny term gives a constant nonzero track some reach as well.
    const double reach = std::max(hi - lo, std::abs(hi) * 1e-9) * 0.5;
    lo = std::min(lo, std::max(plo, lo - reach));
    hi = std::max(hi, std::min(phi, hi + reach));
}

void Shade(cairo_t* cr, const PanelFrame& f, double from, double to) {
    // Cut to the panel, since the band asked for ends half a step beyond the axis.
    const double x0 = std::max(f.X(from), f.area.x), x1 = std::min(f.X(to), f.area.Right());
    if (x1 <= x0) return;
    cairo_rectangle(cr, x0, f.area.y, x1 - x0, f.area.h);
    SetColor(cr, {0.5, 0.5, 0.5, 0.16});
    cairo_fill(cr);
}

}  // namespace

Figure KalmanFigure(const KalmanTrack& track, double width, double height) {
    // The figure draws later, perhaps after the caller's track is gone, so it gets a copy of its
    // own.
    return KalmanFigure(std::make_shared<const KalmanTrack>(track), width, height);
}

Figure KalmanFigure(std::shared_ptr<const KalmanTrack> t, double width, double height, SampleWindow window,
                    FigureStyle style) {
    const Metrics m = MetricsFor(width, height);
    Figure figure(width, height);

    const double lines = static_cast<double>(t->Lines());
    const double samples = static_cast<double>(t->samples.size());
    const int panels = 1 + (t->order >= 1 ? 1 : 0) + (t->order >= 2 ? 1 : 0);
    // The prior of the last line predicts one step past it.
    const Axis x =
        window.Whole() ? LinearAxis(0, std::max(lines, 1.0), 0) : LinearAxis(window.first, window.last, 0);
    // The lines drawn: those of the window, the warm-up left out of the estimates.
    const auto shown = WindowSpan(window, t->value.size());
    const std::size_t warm = static_cast<std::size_t>(std::clamp<std::int64_t>(t->warmUp, 0, t->Lines()));
    const std::pair<std::size_t, std::size_t> estimated{std::max(shown.first, warm),
                                                        std::max(shown.second, warm)};
    // The estimates as TrackRange sees them: the sample lines of the window first.
    auto lineSpan = [&](const std::vector<double>& values) { return Visible(values, estimated); };
    const std::size_t sampleLines =
        t->samples.size() > estimated.first ? t->samples.size() - estimated.first : std::size_t{0};
    auto range = [&](const std::vector<double>& values, double& lo, double& hi) {
        if (window.Whole() && warm == 0) return TrackRange(values, t->samples.size(), lo, hi);
        const std::span<const double> part = lineSpan(values);
        TrackRange(std::vector<double>(part.begin(), part.end()), sampleLines, lo, hi);
    };

    PanelFrame value{"value", {}, x, {}};
    {
        double a0, a1, b0, b1;
        FiniteRange(Visible(t->samples, shown), a0, a1);
        range(t->value, b0, b1);
        const double lo = std::isnan(a0) ? b0 : std::isnan(b0) ? a0 : std::min(a0, b0);
        const double hi = std::isnan(a1) ? b1 : std::isnan(b1) ? a1 : std::max(a1, b1);
        value.y = LinearAxis(lo, hi);
    }
    PanelFrame slope{"slope", {}, x, {}}, curvature{"curvature", {}, x, {}};
    {
        double lo, hi;
        range(t->slope, lo, hi);
        slope.y = LinearAxis(lo, hi, 0.08);
        range(t->curvature, lo, hi);
        curvature.y = LinearAxis(lo, hi, 0.08);
    }

    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    double left = YLabelWidth(cr, value.y, m);
    if (panels >= 2) left = std::max(left, YLabelWidth(cr, slope.y, m));
    if (panels >= 3) left = std::max(left, YLabelWidth(cr, curvature.y, m));
    std::string counts = std::to_string(static_cast<long long>(samples)) + " samples";
    if (t->Predictions() > 0) counts += ", " + std::to_string(t->Predictions()) + " steps predicted";
    const double titleH = TitleHeight(cr, t->settings, counts, width, m), body = height - titleH;
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    const double valueShare = panels == 1 ? 1.0 : panels == 2 ? 0.6 : 0.5;
    const double rest = panels == 1 ? 0 : body * (1 - valueShare) / (panels - 1);
    // Only the lowest panel carries the shared x labels.
    value.area = DataArea({0, titleH, width, body * valueShare}, left, m, panels == 1);
    slope.area = DataArea({0, titleH + body * valueShare, width, rest}, left, m, panels == 2);
    curvature.area = DataArea({0, titleH + body * valueShare + rest, width, rest}, left, m, true);

    figure.AddPart("title", [t, m, width, titleH, counts](cairo_t* cr) {
        DrawTitle(cr, t->settings, counts, width, titleH, m);
    });

    const std::string xTitle = "sample";
    const double from = static_cast<double>(estimated.first);
    figure.AddPart(
        "value", [t, value, m, samples, lines, panels, xTitle, shown, estimated, from, style](cairo_t* cr) {
            if (lines > samples) Shade(cr, value, samples - 0.5, lines + 0.5);
            DrawAxes(cr, value, {"Value", xTitle, "value"}, m, panels == 1);
            std::vector<LegendEntry> legend;
            const std::span<const double> inView = Visible(t->samples, shown);
            const double first = static_cast<double>(std::min(shown.first, t->samples.size()));
            if (!inView.empty() && static_cast<double>(inView.size()) <= value.area.w / 4) {
                std::vector<double> xs(inView.size());
                for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = first + static_cast<double>(i);
                DrawMarkers(cr, value, xs, std::vector<double>(inView.begin(), inView.end()), kGray,
                            std::max(1.5, m.font * 0.2));
                legend.push_back({LegendEntry::Marker, kGray, "samples"});
            } else {
                StrokeSeries(cr, value, inView, first, 1, {0.55, 0.55, 0.55, 0.8}, 1.0);
                legend.push_back({LegendEntry::Line, kGray, "samples"});
            }
            StrokeSeries(cr, value, Visible(t->prior, estimated), from + 1, 1, kOrange, 1.4, true);
            StrokeSeries(cr, value, Visible(t->value, estimated), from, 1, kBlue, 1.8);
            legend.push_back({LegendEntry::Line, kBlue, "a-posteriori value"});
            legend.push_back({LegendEntry::Dashed, kOrange, "a-priori value (for the next sample)"});
            if (lines > samples)
                legend.push_back({LegendEntry::Box,
                                  {0.5, 0.5, 0.5, 0.35},
                                  "prediction (" + std::to_string(t->Predictions()) + " steps)"});
            if (lines == 0) DrawNote(cr, value, "no samples", m);
            DrawLegend(cr, value, legend, m, {t->samples, t->value}, {style.keepApart, "Value"});
        });
    if (panels >= 2)
        figure.AddPart("slope", [t, slope, m, samples, lines, panels, xTitle, estimated, from](cairo_t* cr) {
            if (lines > samples) Shade(cr, slope, samples - 0.5, lines + 0.5);
            DrawAxes(cr, slope, {"First derivative", xTitle, "per sample"}, m, panels == 2);
            StrokeSeries(cr, slope, Visible(t->slope, estimated), from, 1, kBlue, 1.5);
        });
    if (panels >= 3)
        figure.AddPart("curvature", [t, curvature, m, samples, lines, xTitle, estimated, from](cairo_t* cr) {
            if (lines > samples) Shade(cr, curvature, samples - 0.5, lines + 0.5);
            DrawAxes(cr, curvature, {"Second derivative", xTitle, "per sample squared"}, m, true);
            StrokeSeries(cr, curvature, Visible(t->curvature, estimated), from, 1, kPurple, 1.5);
        });

    figure.AddFrame(value);
    if (panels >= 2) figure.AddFrame(slope);
    if (panels >= 3) figure.AddFrame(curvature);
    return figure;
}

}  // namespace zembrol::plot
