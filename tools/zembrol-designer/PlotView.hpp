#pragma once
/// A widget that shows a plot figure: the figure is drawn with Cairo into an image of the widget's
/// size and put on the screen with fl_draw_image, again only when the figure or the size changes.
#include <FL/Fl_Widget.H>

#include <functional>
#include <optional>
#include <vector>

#include "plot/Figure.hpp"

namespace zembrol::designer {

class TPlotView : public Fl_Widget {
public:
    TPlotView(int x, int y, int w, int h);

    /// Shows the figure from the next draw on; its layout is made for `width` × `height`, so the
    /// owner builds it for the widget's size (Show(std::nullopt) shows a blank area).
    void Show(std::optional<plot::Figure> figure);
    const std::optional<plot::Figure>& Figure() const { return FFigure; }

    /// Called after a new rendering, with the milliseconds it took.
    std::function<void(double ms)> OnRendered;

    void draw() override;

private:
    std::optional<plot::Figure> FFigure;
    std::vector<unsigned char> FPixels;  // RGB rows of the last rendering
    int FPixelsW = 0, FPixelsH = 0;
};

}  // namespace zembrol::designer
