#pragma once
/// The options of `zembrol lowpass` for recordings: the sample rate and a cut-off in its unit, missing
/// values, the trend, the table of periods, and the note on standard error when the outlier clipping
/// changed much of a series. Each default leaves the run and its output as they are without them.
///
///     CleanedSeries cleaned(series, options, "data.txt");  // --nan, --detrend; throws InputError
///     filter->AddInputData(series); filter->Execute();
///     cleaned.Finish(*filter);                             // the clipped samples, the line put back
///     use(cleaned.Output(*filter));
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spectral/Cleaning.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "spectral/Peaks.hpp"

namespace zembrol::cli {

enum class NanPolicy : std::uint8_t { Propagate, Raise, Interpolate };
enum class Detrend : std::uint8_t { Mean, Linear };

struct RealDataOptions {
    std::optional<double> rate;    // --rate HZ: samples per unit of time
    std::optional<double> cutoff;  // --cutoff F: the band edge in the unit of the rate
    std::optional<NanPolicy> nan;  // --nan
    std::optional<Detrend> detrend;
    bool peaks = false;          // --peaks: the table of periods
    bool quiet = false;          // --quiet: no clipping note
    bool cutoffApplied = false;  // --cutoff has been turned into --bandwidth
    /// True when the series given to the filter is not the one read (--nan, --detrend).
    bool Reshapes() const {
        return nan.value_or(NanPolicy::Propagate) != NanPolicy::Propagate ||
               detrend.value_or(Detrend::Mean) != Detrend::Mean;
    }
    double Rate() const { return rate.value_or(1.0); }
    /// True when --json is to add what these options found (the clipped and filled samples, the
    /// table): one of them was given. Without them the object is as it always was.
    bool Reported() const { return peaks || Reshapes() || rate || cutoff || cutoffApplied; }
};

/// Adds --rate, --cutoff, --nan, --detrend, --peaks and --quiet.
void AddRealDataOptions(CLI::App& app, RealDataOptions& options);
/// The BandWidth that --cutoff asks for (cutoff / (rate / 2)), when it is given; throws InputError
/// for a --rate of 0, when --bandwidth is given too, or when the cut-off passes half the rate.
std::optional<double> CutoffBandWidth(const RealDataOptions& options, bool bandWidthGiven);

/// The clipping note: "outlier clipping changed 23.4% of the samples (25272 of 108000); overshoot=False
/// keeps them as they are", the words of Python's ClippingWarning; "" when clipping changed no more than
/// 5 % of them.
std::string ClippingNote(std::size_t clipped, std::size_t samples);

/// One series through the options around a run.
class CleanedSeries {
public:
    /// Applies --nan and --detrend to `series` in place, and keeps what the run is compared with.
    /// Under --nan raise a missing value throws InputError naming `name`, the first index and the count.
    CleanedSeries(std::vector<double>& series, const RealDataOptions& options, const std::string& name);

    /// After the run: marks the samples that clipping changed and puts the line back into the input
    /// and output. Prints the clipping note on standard error (prefixed by `who`) unless --quiet.
    void Finish(const spectral::TLowPassFilter& filter, const std::string& who);

    /// The series after clipping and the filtered series, with the trend put back where one was taken out.
    std::span<const double> Input(const spectral::TLowPassFilter& filter) const;
    std::span<const double> Output(const spectral::TLowPassFilter& filter) const;
    /// The series as the filter was given it, the trend put back: what the picture's clip marks compare with.
    std::span<const double> Given() const { return FFilled; }

    const std::vector<std::uint8_t>& Clipped() const { return FClipped; }
    std::size_t ClippedCount() const { return FClippedCount; }
    const std::vector<std::uint8_t>& Missing() const { return FMissing; }
    std::size_t MissingCount() const { return FMissingCount; }

private:
    std::vector<double> FGiven;   // the series given to the filter
    std::vector<double> FFilled;  // the same with the trend: empty without --detrend linear
    std::vector<std::uint8_t> FClipped, FMissing;
    std::size_t FClippedCount = 0, FMissingCount = 0;
    bool FLinear = false;
    bool FQuiet = false;
    spectral::TLine FLine;
    std::vector<double> FInput, FOutput;  // with the line back
};

/// The table of periods as text columns, one row per peak after a header line; periods in samples,
/// period_time and frequency in the unit of `rate`.
std::string PeaksText(const std::vector<spectral::TPeak>& peaks, double rate);
/// The same as the members of a JSON array (without the brackets), one object per peak.
std::string PeaksJson(const std::vector<spectral::TPeak>& peaks, double rate);

}  // namespace zembrol::cli
