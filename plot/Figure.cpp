/*
 * Paints the stored parts over white in the order they were added, and finds panel frames by name.
 */
#include "plot/Figure.hpp"

namespace zembrol::plot {

// The pointer leads into FFrames, so a later AddFrame may invalidate it.
const PanelFrame* Figure::Find(std::string_view name) const {
    for (const PanelFrame& frame : FFrames)
        if (frame.name == name) return &frame;
    return nullptr;
}

void Figure::Draw(cairo_t* cr) const {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    for (const Part& part : FParts) {
        // Keeps one part's colour, clip or transform from reaching the next.
        cairo_save(cr);
        part.draw(cr);
        cairo_restore(cr);
    }
}

void Figure::AddPart(std::string name, std::function<void(cairo_t*)> draw) {
    FParts.push_back({std::move(name), std::move(draw)});
}

}  // namespace zembrol::plot
