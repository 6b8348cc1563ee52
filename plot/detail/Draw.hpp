#pragma once
// The drawing kit of the figure builders: colours, text in Liberation Sans, a panel's axes and
// grid, series strokes through min/max decimation, markers and the legend. Internal to plot/.
#include <cairo.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plot/Figure.hpp"

namespace zembrol::plot::detail {

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};

// matplotlib's first colours, so the pictures read like the ones people know.
inline constexpr Color kBlue{0.122, 0.467, 0.706};
inline constexpr Color kOrange{1.0, 0.498, 0.055};
inline constexpr Color kGreen{0.173, 0.627, 0.173};
inline constexpr Color kRed{0.839, 0.153, 0.157};
inline constexpr Color kPurple{0.580, 0.404, 0.741};
inline constexpr Color kGray{0.55, 0.55, 0.55};
inline constexpr Color kText{0.1, 0.1, 0.1};
inline constexpr Color kGrid{0.9, 0.9, 0.9};

void SetColor(cairo_t* cr, Color c);
void SetFont(cairo_t* cr, double size, bool bold = false);
double TextWidth(cairo_t* cr, const std::string& text);

enum class Align { Left, Center, Right };
/// Text with its baseline at y; x is its left end, centre or right end.
void DrawText(cairo_t* cr, double x, double y, const std::string& text, Align align = Align::Left);
/// Text that must fit `maxWidth`: shrinks the font down to 70 % of `size`, then cuts with "...".
void DrawFittedText(cairo_t* cr, double x, double y, double maxWidth, const std::string& text, double size,
                    bool bold = false);

/// Sizes that follow the picture: the tick label font and the spacing derived from it.
struct Metrics {
    double font = 12.0;
    double Pad() const { return font * 0.6; }
    double Tick() const { return font * 0.4; }
};
Metrics MetricsFor(double width, double height);

/// The title line: the settings and the counts on one line when they fit, else on two; TitleHeight
/// is the height it needs on a picture `width` wide.
double TitleHeight(cairo_t* cr, const std::string& settings, const std::string& counts, double width,
                   const Metrics& m);
void DrawTitle(cairo_t* cr, const std::string& settings, const std::string& counts, double width,
               double height, const Metrics& m);

/// The widest y tick label of an axis, for a left margin shared by stacked panels.
double YLabelWidth(cairo_t* cr, const Axis& axis, const Metrics& m);
/// The data area inside `outer` that leaves room for the heading, tick labels and axis titles.
Rect DataArea(const Rect& outer, double yLabelWidth, const Metrics& m, bool xLabels = true);

struct AxisTitles {
    std::string heading;  // above the panel, left
    std::string x, y;
};
/// Grid, frame, ticks with labels at round numbers, the axis titles and the heading.
/// xLabels false leaves out the x tick labels and title (a panel whose neighbour below shares them).
void DrawAxes(cairo_t* cr, const PanelFrame& frame, const AxisTitles& titles, const Metrics& m,
              bool xLabels = true);

/// Sample i of `values` at x = x0 + i·dx (data units). Up to two samples per pixel column they are
/// joined one by one (a non-finite sample breaks the line, a lone finite one becomes a dot); beyond,
/// each column is filled from its smallest to its largest sample (MinMaxColumns). Clipped to the
/// data area.
void StrokeSeries(cairo_t* cr, const PanelFrame& frame, std::span<const double> values, double x0, double dx,
                  Color color, double width, bool dashed = false);

/// A ring of radius r at each point (data units), clipped to the data area.
void DrawMarkers(cairo_t* cr, const PanelFrame& frame, const std::vector<double>& xs,
                 const std::vector<double>& ys, Color color, double r);

struct LegendEntry {
    enum Kind { Line, Dashed, Marker, Box } kind = Line;
    Color color;
    std::string text;
};
/// A boxed legend in the corner of the data area that covers the fewest samples of `avoid` (each
/// series with sample i at x = i), upper right when they tie.
/// Where a legend may go: `above` puts it in one row right of the panel's heading (`heading`, as
/// DrawAxes draws it) when it fits there; otherwise, and by default, in the corner of the data area
/// that covers the fewest points of `avoid`.
struct LegendPlace {
    bool above = false;
    std::string heading;
};
void DrawLegend(cairo_t* cr, const PanelFrame& frame, const std::vector<LegendEntry>& entries,
                const Metrics& m, const std::vector<std::span<const double>>& avoid = {},
                const LegendPlace& place = {});
/// How bar labels of `widths` (at font size `size`) centred at `xs` keep apart: every other one
/// raised by `step`, and all drawn at `size` (smaller than asked where staggering is not enough).
/// Labels that do not meet stay as they are (step 0).
struct BarLabelFit {
    double size;
    double step;
};
BarLabelFit FitBarLabels(const std::vector<double>& xs, const std::vector<double>& widths, double size);
/// Labels centred at `xs` on a baseline each (`ys`), `size` the font: with `keepApart`, labels
/// that would meet their neighbours are staggered one line up in turn, and made smaller where even
/// that leaves them meeting.
void DrawBarLabels(cairo_t* cr, const std::vector<double>& xs, const std::vector<double>& ys,
                   const std::vector<std::string>& labels, double size, bool keepApart);

/// A panel with nothing to show: its heading, its frame and a note in the middle.
void DrawEmptyPanel(cairo_t* cr, const PanelFrame& frame, const std::string& heading, const std::string& note,
                    const Metrics& m);
/// A note in the middle of the data area, for a panel that has nothing to show.
void DrawNote(cairo_t* cr, const PanelFrame& frame, const std::string& text, const Metrics& m);

/// The samples a window shows of a series of n: indices [first, second), all of them for a whole window.
std::pair<std::size_t, std::size_t> WindowSpan(const SampleWindow& window, std::size_t n);
/// The part of `values` in such a span (shorter where `values` ends first).
std::span<const double> Visible(const std::vector<double>& values, std::pair<std::size_t, std::size_t> span);

/// Smallest and largest finite value of `values` (NaN, NaN when there is none).
void FiniteRange(std::span<const double> values, double& min, double& max);

/// A number for a label, with up to `digits` significant digits ("103.94", "0.1", "1.5e+06").
std::string NumberText(double value, int digits = 5);

}  // namespace zembrol::plot::detail
