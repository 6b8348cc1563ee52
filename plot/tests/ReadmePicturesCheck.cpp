// Whether the README's pictures in docs/images are those the build draws from the demo series:
// same size, and pixels that differ only where text may be smoothed a little differently by another
// version of the font libraries. Usage: readme_pictures_check GENERATED_DIR COMMITTED_DIR NAME...
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Decodes both pictures and accepts them only when both can be read, their sizes match and under 2
// % of the pixels differ. Each refusal prints its own reason to stderr, so the caller needs only
// the boolean.
bool Same(const std::string& generated, const std::string& committed) {
    cairo_surface_t* a = cairo_image_surface_create_from_png(generated.c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png(committed.c_str());
    bool same = false;
    if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: cannot read\n", generated.c_str());
    } else if (cairo_surface_status(b) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: cannot read\n", committed.c_str());
    } else {
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        // The loop below indexes both pictures with the width and height of the first, so unequal
        // sizes must be ruled out before it.
        if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
            std::fprintf(stderr, "%s: %dx%d, but the build draws %dx%d\n", committed.c_str(),
                         cairo_image_surface_get_width(b), cairo_image_surface_get_height(b), w, h);
        } else {
            long differ = 0;
            for (int y = 0; y < h; ++y) {
                // Rows are found through each surface's own stride, in bytes, as cairo may pad
                // them beyond the width.
                const auto* pa = reinterpret_cast<const std::uint32_t*>(
                    cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
                const auto* pb = reinterpret_cast<const std::uint32_t*>(
                    cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
                // The mask drops the top byte, which holds alpha or nothing, and a pixel counts
                // once however small its colour difference.
                for (int x = 0; x < w; ++x) differ += (pa[x] & 0xffffff) != (pb[x] & 0xffffff);
            }
            const double fraction = static_cast<double>(differ) / (static_cast<double>(w) * h);
            // For 800x600, 480000 pixels, 9599 differing ones pass and 9600 fail.
            same = fraction < 0.02;
            if (!same)
                std::fprintf(stderr, "%s: %.1f %% of its pixels differ from what the build draws\n",
                             committed.c_str(), fraction * 100);
        }
    }
    // Cairo returns an error surface, not null, when a read fails, so both are destroyed on every
    // path.
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: readme_pictures_check GENERATED_DIR COMMITTED_DIR NAME...\n", stderr);
        return 2;
    }
    bool all = true;
    // Same stands before the && so that a mismatch doesn't keep later pictures from being compared
    // and reported.
    for (int i = 3; i < argc; ++i)
        all = Same(std::string(argv[1]) + "/" + argv[i], std::string(argv[2]) + "/" + argv[i]) && all;
    if (!all)
        std::fputs(
            "The README's pictures are out of date: sh scripts/readme-pictures.sh build/tools/zembrol "
            "docs/images\n",
            stderr);
    return all ? 0 : 1;
}
