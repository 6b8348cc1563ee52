#pragma once
/// A picture made of panels, ready to draw onto any Cairo surface. The figure builders
/// (LowPassPlot.hpp, KalmanPlot.hpp) lay the panels out once and keep one drawing function per part,
/// so the same code makes the PNG, the SVG (one group per part), the PDF and the designer's preview.
#include <cairo.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/Axis.hpp"

namespace zembrol::plot {

/// A rectangle in picture coordinates: pixels of a PNG, points of an SVG or PDF; y grows downward.
struct Rect {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    double Right() const { return x + w; }
    double Bottom() const { return y + h; }
};

/// Where one panel's data area lies in the picture and which ranges it shows: maps data to
/// picture coordinates (for tests, and for anything drawn over a finished picture).
struct PanelFrame {
    std::string name;  // "series", "spectrum", "histogram", "periods"; "value", "slope", "curvature"
    Rect area;
    Axis x, y;
    double X(double value) const { return area.x + x.Fraction(value) * area.w; }
    double Y(double value) const { return area.Bottom() - y.Fraction(value) * area.h; }
};

/// The part of a series a figure shows along its sample axis, for a viewer that zooms: samples
/// `first` to `last` (data units). The default, and any window with last <= first, is the whole series.
struct SampleWindow {
    double first = 0.0;
    double last = -1.0;
    bool Whole() const { return !(last > first); }
};

/// Layout choices beyond the defaults (which the command line's pictures keep, bit for bit).
struct FigureStyle {
    /// Nothing drawn over anything else: bar labels that would run into one another are staggered
    /// (and made smaller where that is not enough), and a legend goes beside its panel's heading,
    /// above the data, where it fits there.
    bool keepApart = false;
};

class Figure {
public:
    /// One group of the picture: the title line or a panel, drawn by one function.
    struct Part {
        std::string name;
        std::function<void(cairo_t*)> draw;
    };

    Figure(double width, double height) : FWidth(width), FHeight(height) {}

    double Width() const { return FWidth; }
    double Height() const { return FHeight; }
    const std::vector<Part>& Parts() const { return FParts; }
    const std::vector<PanelFrame>& Frames() const { return FFrames; }
    const PanelFrame* Find(std::string_view name) const;  // nullptr when there is no such panel

    /// A white background, then every part in order, on a surface of at least Width × Height.
    void Draw(cairo_t* cr) const;

    //==== building ==============================================================
    void AddPart(std::string name, std::function<void(cairo_t*)> draw);
    void AddFrame(PanelFrame frame) { FFrames.push_back(std::move(frame)); }
    /// A line of text in the middle of a panel's data area, on a white band, drawn over everything
    /// (why a panel shows nothing); nothing when there is no such panel.
    void AddNote(const std::string& panel, const std::string& text);

private:
    double FWidth, FHeight;
    std::vector<Part> FParts;
    std::vector<PanelFrame> FFrames;
};

}  // namespace zembrol::plot
