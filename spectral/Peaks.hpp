#pragma once
/// The table of periods of a finished TLowPassFilter run: one entry per dominant harmonic, in the order
/// of HostHarmonics (strongest first), with what a reader needs to tell a cycle from an artefact.
///
///     filter->Execute();
///     for (const TPeak& peak : FindPeaks(*filter))
///         if (peak.FalseAlarm < 0.01 && !peak.LongerThanRecord && peak.SidelobeOf < 0) use(peak);
///
/// The table is read off the run's amplitude spectrum (InputSpectrum, the transform of the clipped,
/// mean-removed series zero-padded to SpectrumCount = N bins) and its harmonic list; it runs no
/// transform and leaves the filter as it is. Cost: one pass over the N amplitudes for the series'
/// power, then about a quarter of a microsecond per peak: a few per cent of Execute in noise mode,
/// under a tenth in low-pass mode, but most of an Execute in mdNoneFiltering, where every local
/// maximum of the spectrum is a harmonic (about N / 7 of them). Units: samples and cycles per sample; a
/// caller with a sample rate fs divides periods by fs and multiplies frequencies by it.
#include <cstdint>
#include <span>
#include <vector>

#include "DvLowPassFilter.hpp"

namespace zembrol::spectral {

struct TPeak {
    double Period = 0.0;     // samples: the harmonic as HostHarmonics lists it, SpectrumCount / Bin
    std::int32_t Bin = 0;    // the spectrum bin of the harmonic, 1 .. SpectrumCount / 2
    double Frequency = 0.0;  // cycles per sample: Bin / SpectrumCount
    /// Samples: where the input's amplitude spectrum peaks between the bins, from the Dirichlet kernel
    /// of the n-sample window fitted through the peak's amplitude and its larger neighbour's.
    double RefinedPeriod = 0.0;
    double Amplitude = 0.0;   // series units: of a sinusoid at the refined frequency that gives this peak
    double PowerShare = 0.0;  // that sinusoid's share of the power of the series without its mean, 0..1
    /// The bin's amplitude over NoiseThreshold in mdSubtractionNoise mode; NaN in the other modes.
    double ThresholdRatio = 0.0;
    /// The probability that white noise of the series' variance and length gives a peak at least this
    /// high anywhere between 0 and half the sample rate (Baluev 2008); NaN below four samples. The
    /// outlier clipping trims the largest jumps of noise too, which leaves it a little red: with it
    /// on, white noise falls below a probability p in about 1.2·p of the series instead of p.
    double FalseAlarm = 0.0;
    bool LongerThanRecord = false;  // Period > SampleCount: less than one full cycle was seen
    /// The rank (index in the table) of a stronger peak whose leakage outside its main lobe reaches this
    /// peak's amplitude, so that this one may be a side lobe of it; -1 when none does.
    std::int32_t SidelobeOf = -1;
};

/// What the table is read from: the arrays and counts of one finished run.
struct TPeakSource {
    std::span<const double> InputSpectrum;  // SpectrumCount amplitudes
    std::span<const double> Harmonics;      // periods, strongest first
    std::int64_t SampleCount = 0;
    TMode Mode = mdSubtractionNoise;
    double NoiseThreshold = 0.0;
};

/// The table of `run`; empty when the run lists no harmonic. An entry whose harmonic names no bin of
/// the spectrum (not SpectrumCount / k for a k in 1 .. SpectrumCount / 2, or a spectrum whose length
/// is no power of two: not the arrays of one run) has Bin 0 and NaN in every number but Period.
std::vector<TPeak> FindPeaks(const TPeakSource& run);

/// The table of the filter's last run, read after Execute has returned; empty after ClearArray
/// (whose harmonic list is that of the run before, without its spectrum).
std::vector<TPeak> FindPeaks(const TLowPassFilter& filter);

/// Baluev's (2008, MNRAS 385, 1279, eq. 13 with its single-frequency distribution) false-alarm
/// probability of a periodogram peak whose fitted sinusoid explains the share `powerShare` of the
/// variance of `sampleCount` evenly spaced samples, searched from 0 to half the sample rate.
double FalseAlarmProbability(double powerShare, std::int64_t sampleCount);

}  // namespace zembrol::spectral
