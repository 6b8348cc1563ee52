#pragma once
/// The picture of one TLowPassFilter run, in four panels:
///
///     +--------------------------------------------------------------+
///     | title line: the settings, sample and bin counts, threshold   |
///     | "series":   the series after clipping, the filtered output,  |
///     |             clipped samples ringed                           |
///     | "spectrum": input amplitudes of bins 0..N/2 (log), kept bins |
///     |             highlighted; noise threshold or band edge        |
///     | "histogram": amplitude histogram,  | "periods": dominant     |
///     |  the threshold's bin marked        |  periods by rank        |
///     +--------------------------------------------------------------+
///
/// Typical use, after Execute:
///
///     const LowPassPicture picture = LowPassPicture::Of(*filter, series);  // series as given
///     WriteFigure(LowPassFigure(picture, 1200, 900), "run.svg");
///
/// The picture copies the results, so the filter may run again or go away.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plot/Figure.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::plot {

struct LowPassPicture {
    std::string settings;  // the title line (SettingsLine)
    spectral::TMode mode = spectral::mdSubtractionNoise;
    double bandWidth = 0.1;
    int spectrumCount = 0;                // N
    std::vector<double> original;         // the series as given to the filter (empty: no clip marks)
    std::vector<double> input;            // the series after clipping
    std::vector<double> output;           // the filtered series
    std::vector<double> inputSpectrum;    // N amplitudes of the forward transform
    std::vector<double> outputSpectrum;   // N amplitudes of the kept bins, 0 elsewhere
    std::vector<std::int32_t> histogram;  // of the last noise-mode run
    double noiseThreshold = 0.0;
    std::vector<double> periods;     // dominant harmonics in samples, strongest first
    std::vector<double> amplitudes;  // the kept amplitude of each, read at bin round(N / period)
    // Of each period: longer than the record, and the rank of the stronger peak it is a side lobe of
    // (-1: none), from the table of periods (spectral/Peaks.hpp). Empty: nothing is marked.
    std::vector<std::uint8_t> longerThanRecord;
    std::vector<std::int32_t> sidelobeOf;

    /// The results of the filter's last run. `original` is the series as appended; the samples that
    /// clipping changed are the ones where it differs from the filter's input.
    static LowPassPicture Of(const spectral::TLowPassFilter& filter, std::span<const double> original = {});

    /// Samples that clipping changed: where original and input differ by more than 1e-9 of the
    /// original's range (a rounding of the step is no change; NaN equals NaN).
    std::vector<std::int64_t> ClippedSamples() const;
    /// The cut-off bin of the low-pass mode, Round(N/2 · BandWidth) as the filter forms it.
    int BandEdge() const;
    /// The histogram bin whose upper edge is the noise threshold (the last bin when the threshold is
    /// the largest amplitude); -1 without a histogram.
    int ThresholdBin() const;
    /// The panels that have nothing to show, each as "panel: why" ("series: no sample is a finite
    /// number"); the picture says the same inside each of them.
    std::vector<std::string> EmptyPanels() const;
    /// Whether period `rank` is an artefact (longer than the record, or a side lobe), not a cycle.
    bool Artefact(std::size_t rank) const {
        return (rank < longerThanRecord.size() && longerThanRecord[rank]) ||
               (rank < sidelobeOf.size() && sidelobeOf[rank] >= 0);
    }
};

/// Lays out the four panels on a width × height picture (at least 200 × 150 is readable).
Figure LowPassFigure(const LowPassPicture& picture, double width, double height);
/// The same without a copy: the figure's drawing functions share the picture. A window other than
/// the whole series shows those samples only in the series panel (its value axis fitted to them).
Figure LowPassFigure(std::shared_ptr<const LowPassPicture> picture, double width, double height,
                     SampleWindow window = {}, FigureStyle style = {});

}  // namespace zembrol::plot
