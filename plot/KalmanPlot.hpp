#pragma once
/// The picture of a TKalmanFiltering run over a series, panels stacked on one sample axis:
///
///     "value":     the samples, the a-posteriori value and the a-priori value (drawn at the sample
///                  it predicts, one step later); the steps of GoAlongPolynomial after the input shaded
///     "slope":     the a-posteriori first derivative per sample step (order 1 and up)
///     "curvature": the second derivative per sample step squared (order 2 and up)
///
/// Record the track while the filter runs:
///
///     KalmanTrack track = KalmanTrack::For(*kalman);
///     for (double x : series) { kalman->AddInputDataItem(x); track.AddSample(*kalman, x); }
///     for (int k = 0; k < steps; ++k) { kalman->GoAlongPolynomial(); track.AddPrediction(*kalman); }
///     WriteFigure(KalmanFigure(track, 1200, 800), "track.png");
///
/// A track holds five doubles per line (about 40 bytes); long tracks are drawn decimated.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "plot/Figure.hpp"

namespace zembrol::plot {

struct KalmanTrack {
    std::string settings;         // the title line (SettingsLine)
    int order = 0;                // FilterExponent of the series
    std::vector<double> samples;  // one per sample line
    // One entry per line, sample lines first, then prediction lines; the estimates as the filter's
    // readers give them (0 before it has enough samples).
    std::vector<double> value, prior, slope, curvature;
    /// Leading lines whose estimates are left out of the drawing and of the value ranges: the
    /// filter's warm-up, before it has FilterExponent samples, where its readers give 0. 0 (the
    /// default) draws every line.
    std::int64_t warmUp = 0;

    /// An empty track with the filter's settings; call before the first sample.
    static KalmanTrack For(const kalman::TKalmanFiltering& filter);
    /// Records the estimates right after AddInputDataItem(sample).
    void AddSample(const kalman::TKalmanFiltering& filter, double sample);
    /// Records a run of samples given to AddInputData(samples, posteriori, priori) with the rows it
    /// filled (order + 1 values per sample each).
    void AddSamples(std::span<const double> block, std::span<const double> posteriori,
                    std::span<const double> priori);
    /// Records the estimates right after GoAlongPolynomial.
    void AddPrediction(const kalman::TKalmanFiltering& filter);

    std::int64_t Lines() const { return static_cast<std::int64_t>(value.size()); }
    std::int64_t Predictions() const { return Lines() - static_cast<std::int64_t>(samples.size()); }
};

/// Lays out one, two or three panels (by the order) on a width × height picture.
Figure KalmanFigure(const KalmanTrack& track, double width, double height);
/// The same without a copy: the figure's drawing functions share the track. A window other than the
/// whole series shows those lines only (the value axes fitted to them).
Figure KalmanFigure(std::shared_ptr<const KalmanTrack> track, double width, double height,
                    SampleWindow window = {}, FigureStyle style = {});

}  // namespace zembrol::plot
