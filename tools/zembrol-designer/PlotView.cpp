#include "tools/zembrol-designer/PlotView.hpp"

#include <FL/fl_draw.H>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace zembrol::designer {

TPlotView::TPlotView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
    box(FL_FLAT_BOX);
}

void TPlotView::Show(std::optional<plot::Figure> figure) {
    FFigure = std::move(figure);
    FPixels.clear();
    redraw();
}

void TPlotView::draw() {
    if (!FFigure) {
        fl_color(FL_WHITE);
        fl_rectf(x(), y(), w(), h());
        return;
    }
    const int width = static_cast<int>(std::lround(FFigure->Width()));
    const int height = static_cast<int>(std::lround(FFigure->Height()));
    if (FPixels.empty() || FPixelsW != width || FPixelsH != height) {
        const auto start = std::chrono::steady_clock::now();
        // FLTK 1.3 has no Cairo context of its own: draw into an image surface and copy its pixels.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        FFigure->Draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        FPixels.resize(static_cast<std::size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row) {
            const auto* in =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
            unsigned char* out = FPixels.data() + static_cast<std::size_t>(row) * width * 3;
            for (int col = 0; col < width; ++col) {
                out[3 * col] = static_cast<unsigned char>(in[col] >> 16);
                out[3 * col + 1] = static_cast<unsigned char>(in[col] >> 8);
                out[3 * col + 2] = static_cast<unsigned char>(in[col]);
            }
        }
        cairo_surface_destroy(surface);
        FPixelsW = width;
        FPixelsH = height;
        if (OnRendered)
            OnRendered(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    fl_draw_image(FPixels.data(), x(), y(), std::min(FPixelsW, w()), std::min(FPixelsH, h()), 3,
                  FPixelsW * 3);
}

}  // namespace zembrol::designer
