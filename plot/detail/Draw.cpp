#include "plot/detail/Draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "plot/Decimation.hpp"

namespace zembrol::plot::detail {

void SetColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void SetFont(cairo_t* cr, double size, bool bold) {
    // Resolved through fontconfig; Debian's fonts-liberation2 provides it.
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures in the font last set on the context, so SetFont must come first. The result is the
// advance, which counts trailing spaces that the inked box leaves out.
double TextWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

void DrawText(cairo_t* cr, double x, double y, const std::string& text, Align align) {
    const double w = TextWidth(cr, text);
    if (align == Align::Center) x -= w / 2;
    if (align == Align::Right) x -= w;
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    // Showing text leaves a current point at its end; without this an arc drawn next, such as a
    // legend's marker, would be joined to the text by a line.
    cairo_new_path(cr);
}

void DrawFittedText(cairo_t* cr, double x, double y, double maxWidth, const std::string& text, double size,
                    bool bold) {
    double s = size;
    SetFont(cr, s, bold);
    // Each round takes 5 % off until the text fits or the size has reached 70 %: at most seven
    // rounds, as 0.95^7 is about 0.698.
    while (TextWidth(cr, text) > maxWidth && s > size * 0.7) {
        s *= 0.95;
        SetFont(cr, s, bold);
    }
    std::string shown = text;
    while (!shown.empty() && TextWidth(cr, shown + "...") > maxWidth && TextWidth(cr, shown) > maxWidth)
        shown.pop_back();
    if (shown.size() < text.size()) shown += "...";
    DrawText(cr, x, y, shown);
}

// Measures at 85 % of the title's full size, so one line is still chosen when mild shrinking in
// DrawFittedText would make it fit. The two results, 2.2 and 3.6 fonts, lie on either side of the
// 3 that DrawTitle tests, which is how the choice reaches it.
double TitleHeight(cairo_t* cr, const std::string& settings, const std::string& counts, double width,
                   const Metrics& m) {
    SetFont(cr, m.font * 1.05 * 0.85);
    const bool oneLine = TextWidth(cr, settings + "  |  " + counts) <= width - m.Pad() * 4;
    return m.font * (oneLine ? 2.2 : 3.6);
}

void DrawTitle(cairo_t* cr, const std::string& settings, const std::string& counts, double width,
               double height, const Metrics& m) {
    SetColor(cr, kText);
    const double x = m.Pad() * 2, room = width - m.Pad() * 4;
    // A height below three fonts means TitleHeight chose one line. At 2.2 fonts the baseline lands
    // 2.2 * 0.68, about 1.5 fonts down, close to the first line of two.
    if (height < m.font * 3) {
        DrawFittedText(cr, x, height * 0.68, room, settings + "  |  " + counts, m.font * 1.05);
        return;
    }
    DrawFittedText(cr, x, m.font * 1.45, room, settings, m.font * 1.05);
    DrawFittedText(cr, x, m.font * 2.9, room, counts, m.font * 1.05);
}

Metrics MetricsFor(double width, double height) {
    Metrics m;
    // The smaller ratio rules: 800 x 400 gives min(10, 8) = 8, and 1200 x 900 gives min(15, 18) =
    // 15, cut to 14.
    m.font = std::clamp(std::min(width / 80.0, height / 50.0), 8.0, 14.0);
    return m;
}

// Asks for six ticks, the largest y target DrawAxes uses, because the height of the data area is
// not an input here.
double YLabelWidth(cairo_t* cr, const Axis& axis, const Metrics& m) {
    SetFont(cr, m.font);
    double widest = 0;
    for (const std::string& label : TickLabels(axis, Ticks(axis, 6)))
        widest = std::max(widest, TextWidth(cr, label));
    return widest;
}

Rect DataArea(const Rect& outer, double yLabelWidth, const Metrics& m, bool xLabels) {
    // From the outside in: padding, the turned y title, padding, the widest label, the tick and a
    // small gap. A font of 10 gives 6 + 12 + 6 + label + 4 + 3.
    const double left = m.Pad() + m.font * 1.2 + m.Pad() + yLabelWidth + m.Tick() + m.Pad() * 0.5;
    const double top = m.font * 1.7;  // the heading
    const double bottom = xLabels ? m.Tick() + m.font * 1.3 + m.font * 1.5 + m.Pad() * 0.5 : m.Pad();
    const double right = m.Pad() * 2;
    return {outer.x + left, outer.y + top, std::max(outer.w - left - right, 10.0),
            std::max(outer.h - top - bottom, 10.0)};
}

void DrawAxes(cairo_t* cr, const PanelFrame& f, const AxisTitles& t, const Metrics& m, bool xLabels) {
    const Rect& a = f.area;
    // As many ticks as their labels have room for.
    const int xTarget = std::clamp(static_cast<int>(a.w / (m.font * 8)), 2, 10);
    const int yTarget = std::clamp(static_cast<int>(a.h / (m.font * 2.5)), 2, 6);
    const std::vector<double> xt = Ticks(f.x, xTarget), yt = Ticks(f.y, yTarget);
    const std::vector<std::string> xl = TickLabels(f.x, xt), yl = TickLabels(f.y, yt);

    cairo_set_line_width(cr, 1.0);
    SetColor(cr, kGrid);
    for (double v : yt) {
        // Rounding to a pixel and adding a half puts a one-pixel line on the pixel's centre, so it
        // fills one row sharply instead of blurring over two.
        const double y = std::round(f.Y(v)) + 0.5;
        cairo_move_to(cr, a.x, y);
        cairo_line_to(cr, a.Right(), y);
    }
    for (double v : xt) {
        const double x = std::round(f.X(v)) + 0.5;
        cairo_move_to(cr, x, a.y);
        cairo_line_to(cr, x, a.Bottom());
    }
    cairo_stroke(cr);

    SetColor(cr, kText);
    cairo_rectangle(cr, std::round(a.x) + 0.5, std::round(a.y) + 0.5, std::round(a.w), std::round(a.h));
    cairo_stroke(cr);
    for (double v : yt) {
        const double y = std::round(f.Y(v)) + 0.5;
        cairo_move_to(cr, a.x - m.Tick(), y);
        cairo_line_to(cr, a.x, y);
    }
    for (double v : xt) {
        const double x = std::round(f.X(v)) + 0.5;
        cairo_move_to(cr, x, a.Bottom());
        cairo_line_to(cr, x, a.Bottom() + m.Tick());
    }
    cairo_stroke(cr);

    SetFont(cr, m.font);
    double widest = 0;
    for (std::size_t i = 0; i < yt.size(); ++i) {
        DrawText(cr, a.x - m.Tick() - m.Pad() * 0.5, f.Y(yt[i]) + m.font * 0.35, yl[i], Align::Right);
        widest = std::max(widest, TextWidth(cr, yl[i]));
    }
    if (xLabels) {
        for (std::size_t i = 0; i < xt.size(); ++i)
            DrawText(cr, f.X(xt[i]), a.Bottom() + m.Tick() + m.font * 1.1, xl[i], Align::Center);
        DrawText(cr, a.x + a.w / 2, a.Bottom() + m.Tick() + m.font * 2.6, t.x, Align::Center);
    }
    if (!t.y.empty()) {
        cairo_save(cr);
        // Placed from the widest label really drawn, not from the margin, so the title stays by
        // its numbers when panels share a wider margin.
        const double x = a.x - m.Tick() - m.Pad() - widest - m.font * 0.35;
        cairo_translate(cr, x, a.y + a.h / 2);
        cairo_rotate(cr, -M_PI / 2);
        DrawText(cr, 0, 0, t.y, Align::Center);
        cairo_restore(cr);
    }
    if (!t.heading.empty()) {
        SetFont(cr, m.font * 1.05, true);
        DrawText(cr, a.x, a.y - m.font * 0.55, t.heading);
    }
}

namespace {

// The clip stays until the context is restored, so a call belongs between cairo_save and
// cairo_restore.
void ClipTo(cairo_t* cr, const Rect& a) {
    cairo_rectangle(cr, a.x, a.y, a.w, a.h);
    cairo_clip(cr);
}

}  // namespace

void StrokeSeries(cairo_t* cr, const PanelFrame& f, std::span<const double> values, double x0, double dx,
                  Color color, double width, bool dashed) {
    if (values.empty()) return;
    cairo_save(cr);
    ClipTo(cr, f.area);
    SetColor(cr, color);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (dashed) {
        const double dash[] = {width * 3, width * 2};
        cairo_set_dash(cr, dash, 2, 0);
    }
    // Positions are worked out once and then stepped evenly, which holds only for an x axis that
    // is linear.
    const double px0 = f.X(x0);
    const double pxStep = values.size() > 1 ? f.X(x0 + dx) - px0 : 1.0;
    if (pxStep >= 0.5 || values.size() < 4) {
        // One vertex per sample. A lone finite sample between two gaps gets a dot of its own.
        bool open = false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            if (!std::isfinite(v)) {
                open = false;
                continue;
            }
            const double x = px0 + static_cast<double>(i) * pxStep, y = f.Y(v);
            // A sample that starts a run and has no finite one after it would be a bare move,
            // which strokes to nothing. In {NaN, 2, NaN} the 2 becomes a dot.
            const bool lone = !open && (i + 1 >= values.size() || !std::isfinite(values[i + 1]));
            if (lone) {
                // Strokes the runs gathered so far and empties the path; otherwise the dot's fill
                // would fill them in too.
                cairo_stroke(cr);
                cairo_arc(cr, x, y, width * 1.2, 0, 2 * M_PI);
                cairo_fill(cr);
                continue;
            }
            if (open)
                cairo_line_to(cr, x, y);
            else
                cairo_move_to(cr, x, y);
            open = true;
        }
        cairo_stroke(cr);
    } else {
        // Many samples per column: the band from each column's smallest to its largest sample, filled
        // and widened by the line width so that a quiet stretch still shows as a line. Filling costs a
        // fraction of stroking a zigzag through every column, and a dash pattern would mean nothing
        // inside a band. A gap of more than one empty column breaks the band.
        const std::vector<ColumnSpan> columns = MinMaxColumns(values, px0, pxStep);
        // Tops move up and bottoms down by half the line width, so a column whose samples are all
        // equal is still `width` high.
        const double half = width / 2;
        std::size_t begin = 0;
        // Columns 10 and 12 stay in one band; 10 and 13 are split into two.
        while (begin < columns.size()) {
            std::size_t end = begin + 1;
            while (end < columns.size() && columns[end].column - columns[end - 1].column <= 2) ++end;
            // Each column is a step of its own pixel's width, so a spike in one column keeps its height.
            for (std::size_t c = begin; c < end; ++c) {
                const double x = static_cast<double>(columns[c].column), y = f.Y(columns[c].max) - half;
                if (c == begin)
                    cairo_move_to(cr, x - half, y);
                else
                    cairo_line_to(cr, x, y);
                cairo_line_to(cr, x + 1 + (c == end - 1 ? half : 0), y);
            }
            // Comes back along the bottoms from right to left to complete the outline. The test
            // precedes the decrement, so the unsigned index visits end - 1 down to begin, also
            // when begin is 0.
            for (std::size_t c = end; c-- > begin;) {
                const double x = static_cast<double>(columns[c].column), y = f.Y(columns[c].min) + half;
                cairo_line_to(cr, x + 1 + (c == end - 1 ? half : 0), y);
                cairo_line_to(cr, x - (c == begin ? half : 0), y);
            }
            cairo_close_path(cr);
            begin = end;
        }
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void DrawMarkers(cairo_t* cr, const PanelFrame& f, const std::vector<double>& xs,
                 const std::vector<double>& ys, Color color, double r) {
    cairo_save(cr);
    ClipTo(cr, f.area);
    SetColor(cr, color);
    cairo_set_line_width(cr, std::max(1.0, r * 0.45));
    // One ring per cell of a grid as fine as the ring: thousands of rings on one spot look like one,
    // and Cairo strokes overlapping rings of one path in quadratic time. Each ring is stroked alone.
    std::unordered_set<std::int64_t> drawn;
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        if (!std::isfinite(ys[i])) continue;
        const double x = f.X(xs[i]), y = f.Y(ys[i]);
        // Column and row of the cell in one key; the factor leaves room for a million rows per
        // column. With r = 3, (100, 50) and (101, 50.5) both fall in cell (33, 16), so the second
        // ring is skipped. Close points in neighbouring cells are both drawn.
        const auto cell = static_cast<std::int64_t>(std::floor(x / r)) * 1000003 +
                          static_cast<std::int64_t>(std::floor(y / r));
        if (!drawn.insert(cell).second) continue;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

namespace {

void DrawLegendSample(cairo_t* cr, const LegendEntry& e, double x, double cy, double sample, double size) {
    SetColor(cr, e.color);
    switch (e.kind) {
        case LegendEntry::Line:
        case LegendEntry::Dashed: {
            cairo_set_line_width(cr, 2);
            if (e.kind == LegendEntry::Dashed) {
                const double dash[] = {5, 3};
                cairo_set_dash(cr, dash, 2, 0);
            }
            cairo_move_to(cr, x, cy);
            cairo_line_to(cr, x + sample, cy);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            break;
        }
        case LegendEntry::Marker:
            cairo_set_line_width(cr, 1.5);
            cairo_arc(cr, x + sample / 2, cy, size * 0.3, 0, 2 * M_PI);
            cairo_stroke(cr);
            break;
        case LegendEntry::Box:
            cairo_rectangle(cr, x + sample * 0.15, cy - size * 0.35, sample * 0.7, size * 0.7);
            cairo_fill(cr);
            break;
    }
}

// One row right of the heading, ending at the data area's right edge; false when it does not fit.
bool DrawLegendAbove(cairo_t* cr, const PanelFrame& f, const std::vector<LegendEntry>& entries,
                     const Metrics& m, const std::string& heading) {
    const double size = m.font * 0.9, sample = size * 2.2, pad = size * 0.5;
    SetFont(cr, m.font * 1.05, true);
    const double headingRight = f.area.x + TextWidth(cr, heading) + 2 * pad;
    SetFont(cr, size);
    double width = 0;
    for (const LegendEntry& e : entries) width += sample + pad + TextWidth(cr, e.text) + 2 * pad;
    double x = f.area.Right() - width + 2 * pad;
    if (x < headingRight) return false;
    const double baseline = f.area.y - m.font * 0.55, cy = baseline - size * 0.35;
    for (const LegendEntry& e : entries) {
        DrawLegendSample(cr, e, x, cy, sample, size);
        SetColor(cr, kText);
        SetFont(cr, size);
        DrawText(cr, x + sample + pad, baseline, e.text);
        x += sample + pad + TextWidth(cr, e.text) + 2 * pad;
    }
    return true;
}

}  // namespace

BarLabelFit FitBarLabels(const std::vector<double>& xs, const std::vector<double>& widths, double size) {
    double pitch = INFINITY, widest = 0;
    for (std::size_t i = 1; i < xs.size(); ++i) pitch = std::min(pitch, std::abs(xs[i] - xs[i - 1]));
    for (double w : widths) widest = std::max(widest, w);
    const double gap = size * 0.4;
    if (!(widest + gap > pitch)) return {size, 0.0};
    // Staggered, neighbours in one row stand two pitches apart; where even that is short the text
    // shrinks (the width follows the size), down to half.
    if (widest + gap > 2 * pitch) size *= std::max(0.5, 2 * pitch / (widest + gap));
    return {size, size * 1.15};
}

void DrawBarLabels(cairo_t* cr, const std::vector<double>& xs, const std::vector<double>& ys,
                   const std::vector<std::string>& labels, double size, bool keepApart) {
    SetFont(cr, size);
    BarLabelFit fit{size, 0.0};
    if (keepApart) {
        std::vector<double> widths;
        for (const std::string& label : labels) widths.push_back(TextWidth(cr, label));
        fit = FitBarLabels(xs, widths, size);
    }
    SetColor(cr, kText);
    SetFont(cr, fit.size);
    for (std::size_t i = 0; i < xs.size() && i < labels.size(); ++i)
        DrawText(cr, xs[i], ys[i] - (i % 2 == 1 ? fit.step : 0.0), labels[i], Align::Center);
}

void DrawLegend(cairo_t* cr, const PanelFrame& f, const std::vector<LegendEntry>& entries, const Metrics& m,
                const std::vector<std::span<const double>>& avoid, const LegendPlace& place) {
    if (entries.empty()) return;
    if (place.above && DrawLegendAbove(cr, f, entries, m, place.heading)) return;
    const double size = m.font * 0.95;
    SetFont(cr, size);
    double widest = 0;
    for (const LegendEntry& e : entries) widest = std::max(widest, TextWidth(cr, e.text));
    const double sample = size * 2.2, row = size * 1.35, pad = size * 0.5;
    const double w = pad + sample + pad + widest + pad,
                 h = pad + row * static_cast<double>(entries.size()) + pad * 0.3;
    // Corners in order of preference: upper right, upper left, lower right, lower left.
    const double corners[4][2] = {{f.area.Right() - w - pad, f.area.y + pad},
                                  {f.area.x + pad, f.area.y + pad},
                                  {f.area.Right() - w - pad, f.area.Bottom() - h - pad},
                                  {f.area.x + pad, f.area.Bottom() - h - pad}};
    std::size_t best = 0, fewest = SIZE_MAX;
    for (std::size_t c = 0; c < 4 && fewest > 0; ++c) {
        std::size_t covered = 0;
        for (std::span<const double> series : avoid) {
            const std::size_t stride = std::max<std::size_t>(1, series.size() / 4000);
            for (std::size_t i = 0; i < series.size(); i += stride) {
                const double px = f.X(static_cast<double>(i)), py = f.Y(series[i]);
                covered += px >= corners[c][0] && px <= corners[c][0] + w && py >= corners[c][1] &&
                           py <= corners[c][1] + h;
            }
        }
        if (covered < fewest) fewest = covered, best = c;
    }
    const double x = corners[best][0], y = corners[best][1];
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_fill_preserve(cr);
    SetColor(cr, {0.8, 0.8, 0.8});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LegendEntry& e = entries[i];
        const double cy = y + pad + row * (static_cast<double>(i) + 0.5);
        DrawLegendSample(cr, e, x + pad, cy, sample, size);
        SetColor(cr, kText);
        SetFont(cr, size);
        DrawText(cr, x + pad + sample + pad, cy + size * 0.35, e.text);
    }
}

std::pair<std::size_t, std::size_t> WindowSpan(const SampleWindow& window, std::size_t n) {
    if (window.Whole()) return {0, n};
    const double first = std::clamp(std::floor(window.first), 0.0, static_cast<double>(n));
    const double last = std::clamp(std::ceil(window.last) + 1, first, static_cast<double>(n));
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

std::span<const double> Visible(const std::vector<double>& values, std::pair<std::size_t, std::size_t> span) {
    const std::size_t begin = std::min(span.first, values.size());
    return std::span<const double>(values).subspan(begin, std::min(span.second, values.size()) - begin);
}

void DrawNote(cairo_t* cr, const PanelFrame& f, const std::string& text, const Metrics& m) {
    SetColor(cr, kGray);
    SetFont(cr, m.font);
    DrawText(cr, f.area.x + f.area.w / 2, f.area.y + f.area.h / 2, text, Align::Center);
}

void DrawEmptyPanel(cairo_t* cr, const PanelFrame& f, const std::string& heading, const std::string& note,
                    const Metrics& m) {
    SetColor(cr, {0.7, 0.7, 0.7});
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, std::round(f.area.x) + 0.5, std::round(f.area.y) + 0.5, std::round(f.area.w),
                    std::round(f.area.h));
    cairo_stroke(cr);
    SetColor(cr, kText);
    SetFont(cr, m.font * 1.05, true);
    DrawText(cr, f.area.x, f.area.y - m.font * 0.55, heading);
    DrawNote(cr, f, note, m);
}

void FiniteRange(std::span<const double> values, double& min, double& max) {
    // Branch-free, so the pass over a long series runs at memory speed: v - v is 0 for finite v only.
    double lo = INFINITY, hi = -INFINITY;
    for (double v : values) {
        // Infinity minus infinity is NaN, and NaN equals nothing, so both fail the test. This
        // relies on IEEE rules; a build flag that assumes finite math would break it.
        const bool finite = v - v == 0.0;
        lo = finite && v < lo ? v : lo;
        hi = finite && v > hi ? v : hi;
    }
    // The bounds are still crossed only when no finite value was seen, since a single one sets
    // both.
    if (lo > hi) lo = hi = std::nan("");
    min = lo;
    max = hi;
}

std::string NumberText(double value, int digits) {
    char text[40];
    // A whole part is never cut into an exponent below a billion: 190570, not 1.9057e+05.
    const double magnitude = std::abs(value);
    // 190570 has a log10 of about 5.28, so 6 digits are used even when 5 are asked for; 103.94
    // needs only 3 and keeps its 5. Zero, fractions and NaN skip this step.
    if (magnitude >= 1 && magnitude < 1e9)
        digits = std::max(digits, static_cast<int>(std::floor(std::log10(magnitude))) + 1);
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace zembrol::plot::detail
