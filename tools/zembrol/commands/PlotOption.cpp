#include "tools/zembrol/commands/PlotOption.hpp"

#include <charconv>
#include <cstdio>

#include "plot/PlotFile.hpp"

namespace zembrol::cli {

namespace {

constexpr int kMinWidth = 200, kMinHeight = 150, kMaxSide = 8192;

// "1200x900" (or "1200X900") into its two sides; false for anything else.
bool ParseSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [wEnd, wError] = std::from_chars(begin, begin + x, width);
    auto [hEnd, hError] = std::from_chars(begin + x + 1, end, height);
    return wError == std::errc{} && hError == std::errc{} && wEnd == begin + x && hEnd == end;
}

}  // namespace

void AddPlotOptions(CLI::App& app, PlotOptions& o) {
    app.add_option("--plot", o.file, "Also draw the run into FILE (.png, .svg or .pdf)")
        ->check(CLI::Validator(
            [](std::string& name) -> std::string {
                return plot::FormatFromPath(name) ? std::string{}
                                                  : "the picture's name must end in .png, .svg or .pdf";
            },
            "FILE"))
        ->option_text("FILE");
    app.add_option_function<std::string>(
           "--plot-size",
           [&o](const std::string& text) {
               int w = 0, h = 0;
               if (!ParseSize(text, w, h) || w < kMinWidth || h < kMinHeight || w > kMaxSide || h > kMaxSide)
                   throw CLI::ValidationError("--plot-size",
                                              "must be WxH, from 200x150 to 8192x8192 (got " + text + ")");
               o.width = w;
               o.height = h;
           },
           "Size of the picture in pixels (points for .svg and .pdf)")
        ->option_text("WxH");
}

bool WritePlot(const plot::Figure& figure, const PlotOptions& o, const char* command) {
    try {
        plot::WriteFigure(figure, o.file);
        return true;
    } catch (const plot::PlotError& e) {
        std::fprintf(stderr, "zembrol %s: cannot write the plot: %s\n", command, e.what());
        return false;
    }
}

}  // namespace zembrol::cli
