/*
 * Writes a figure as PNG, SVG or PDF, picking the format from the path's extension. WriteFigure
 * has WriteTo produce a temporary file and then renames it to the requested path, removing it on
 * failure. For SVG, FigureSvg draws each part as its own document and joins the bodies under one
 * head, while the other formats draw the whole figure onto one Cairo surface.
 */
#include "plot/PlotFile.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zembrol::plot {

std::optional<PlotFormat> FormatFromPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a directory, so "out.v2/plot" has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
    std::string ext;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char c : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return PlotFormat::Png;
    if (ext == "svg") return PlotFormat::Svg;
    if (ext == "pdf") return PlotFormat::Pdf;
    return std::nullopt;
}

namespace {

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// One part drawn alone onto an SVG surface of the whole figure's size.
std::string PartSvg(const Figure& figure, const Figure::Part& part) {
    std::string out;
    cairo_surface_t* surface =
        cairo_svg_surface_create_for_stream(AppendTo, &out, figure.Width(), figure.Height());
    cairo_t* cr = cairo_create(surface);
    part.draw(cr);
    cairo_destroy(cr);
    // Finishing flushes the rest of the document into out, so it must come before out is returned.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text. The replacements used here contain the searched
    // text, so starting at the same place would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string FigureSvg(const Figure& figure) {
    // Cairo 1.16 cannot group an SVG's elements (its push_group output repeats ids), so each part is
    // drawn to a document of its own and the bodies are joined, each under its own group, with its ids
    // prefixed so the glyph and clip definitions of two parts cannot collide.
    std::string head;
    std::string body;
    int index = 0;
    for (const Figure::Part& part : figure.Parts()) {
        std::string svg = PartSvg(figure, part);
        const std::size_t open = svg.find("<svg");
        const std::size_t openEnd = open == std::string::npos ? open : svg.find('>', open);
        const std::size_t close = svg.rfind("</svg>");
        // A part without a complete svg element is skipped before it takes a prefix number.
        if (openEnd == std::string::npos || close == std::string::npos || close < openEnd) continue;
        // One head serves all parts, because each is drawn at the figure's full size.
        if (head.empty()) head = svg.substr(0, openEnd + 1);
        std::string inner = svg.substr(openEnd + 1, close - openEnd - 1);
        std::string prefix = std::to_string(index++);
        prefix.insert(0, 1, 'p');
        prefix += '-';
        // Definitions and both forms of reference must get the same prefix, or glyphs and clips
        // would lose their targets: in the first part "a" becomes "p0-a" everywhere.
        ReplaceAll(inner, "id=\"", "id=\"" + prefix);
        ReplaceAll(inner, "url(#", "url(#" + prefix);
        ReplaceAll(inner, "href=\"#", "href=\"#" + prefix);
        body += "<g class=\"panel\" id=\"" + part.name + "\">" + inner + "</g>\n";
    }
    const std::string background = "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(figure.Width()) +
                                   "\" height=\"" + std::to_string(figure.Height()) + "\" fill=\"white\"/>\n";
    return head + "\n" + background + body + "</svg>\n";
}

namespace {

void Check(cairo_status_t status, const std::string& path) {
    if (status != CAIRO_STATUS_SUCCESS) throw PlotError(path + ": " + cairo_status_to_string(status));
}

// Writes to target; path appears only in error messages, so users see the name they asked for.
void WriteTo(const Figure& figure, PlotFormat format, const std::string& target, const std::string& path) {
    if (format == PlotFormat::Svg) {
        const std::string svg = FigureSvg(figure);
        std::FILE* file = std::fopen(target.c_str(), "wb");
        if (!file) throw PlotError(path + ": " + std::strerror(errno));
        const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
        // The file is closed even after a short write, and a failing close counts as an error
        // because buffered data may be written only then.
        if (std::fclose(file) != 0 || !written) throw PlotError(path + ": write error");
        return;
    }
    if (format == PlotFormat::Png) {
        const int w = static_cast<int>(std::lround(figure.Width())),
                  h = static_cast<int>(std::lround(figure.Height()));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        figure.Draw(cr);
        const cairo_status_t drawn = cairo_status(cr);
        cairo_destroy(cr);
        // A drawing error takes precedence, and no PNG is written then.
        const cairo_status_t status =
            drawn != CAIRO_STATUS_SUCCESS ? drawn : cairo_surface_write_to_png(surface, target.c_str());
        cairo_surface_destroy(surface);
        Check(status, path);
        return;
    }
    cairo_surface_t* surface = cairo_pdf_surface_create(target.c_str(), figure.Width(), figure.Height());
    cairo_t* cr = cairo_create(surface);
    figure.Draw(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Read after finishing, which can still fail while writing, and before the surface is
    // destroyed. An earlier drawing error is kept.
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    Check(status, path);
}

}  // namespace

void WriteFigure(const Figure& figure, const std::string& path) {
    const std::optional<PlotFormat> format = FormatFromPath(path);
    if (!format) throw PlotError(path + ": unknown picture format (use .png, .svg or .pdf)");
    // The process id keeps two processes writing the same path from sharing a temporary file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    try {
        WriteTo(figure, *format, temporary, path);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, because remove may overwrite errno.
        const int error = errno;
        std::remove(temporary.c_str());
        throw PlotError(path + ": " + std::strerror(error));
    }
}

}  // namespace zembrol::plot
