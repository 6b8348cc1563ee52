#include "plot/Figure.hpp"

#include "plot/detail/Draw.hpp"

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

void Figure::AddNote(const std::string& panel, const std::string& text) {
    const PanelFrame* frame = Find(panel);
    if (frame == nullptr) return;
    const detail::Metrics m = detail::MetricsFor(FWidth, FHeight);
    AddPart("note", [f = *frame, m, text](cairo_t* cr) {
        detail::SetFont(cr, m.font);
        const double w = detail::TextWidth(cr, text) + 2 * m.Pad(), h = m.font * 2;
        cairo_rectangle(cr, f.area.x + (f.area.w - w) / 2, f.area.y + f.area.h / 2 - h * 0.7, w, h);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_fill(cr);
        detail::DrawNote(cr, f, text, m);
    });
}

void Figure::AddPart(std::string name, std::function<void(cairo_t*)> draw) {
    FParts.push_back({std::move(name), std::move(draw)});
}

}  // namespace zembrol::plot
