#pragma once
/// Writing a figure to a file, the format chosen by the file's extension:
///   .png  an RGB image of Width × Height pixels;
///   .svg  one <g class="panel" id="NAME"> per part of the figure, in drawing order;
///   .pdf  one page of Width × Height points.
/// Each replaces its target as platform/SafeFile.hpp does (a new file put in place once complete, so
/// a failed write leaves no half picture; a device or a FIFO written through).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plot/Figure.hpp"

namespace zembrol::plot {

enum class PlotFormat { Png, Svg, Pdf };

/// The format of a file name by its extension, in any case; nullopt for any other name.
std::optional<PlotFormat> FormatFromPath(std::string_view path);

/// A picture that could not be written; what() reads "FILE: reason".
class PlotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes the figure; throws PlotError for an unknown extension or a failed write.
void WriteFigure(const Figure& figure, const std::string& path);

/// The SVG document of the figure, as WriteFigure writes it.
std::string FigureSvg(const Figure& figure);

}  // namespace zembrol::plot
