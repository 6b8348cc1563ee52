#pragma once
/// `--plot FILE` and `--plot-size WxH` of `zembrol lowpass` and `zembrol kalman`: a picture of the
/// run written besides the normal output, its format chosen by the extension (.png, .svg, .pdf).
#include <CLI/CLI.hpp>
#include <string>

#include "plot/Figure.hpp"

namespace zembrol::cli {

struct PlotOptions {
    std::string file;  // empty: no picture
    int width = 0;     // 0: the command's default size
    int height = 0;
    bool Requested() const { return !file.empty(); }
};

/// Declares both options; a file name without a known extension or a size outside 200x150 ..
/// 8192x8192 is a command-line error, found before any input is read.
void AddPlotOptions(CLI::App& app, PlotOptions& options);

/// Writes the figure; on failure prints "zembrol COMMAND: cannot write the plot: FILE: reason" and
/// returns false.
bool WritePlot(const plot::Figure& figure, const PlotOptions& options, const char* command);

}  // namespace zembrol::cli
