#include "tools/zembrol/commands/LowpassRealData.hpp"

#include <cmath>
#include <cstdio>

#include "series/SeriesInput.hpp"
#include "tools/zembrol/commands/OptionValues.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {

namespace {

const NameTable<NanPolicy> kNanNames{{"propagate", NanPolicy::Propagate},
                                     {"raise", NanPolicy::Raise},
                                     {"interpolate", NanPolicy::Interpolate}};
const NameTable<Detrend> kDetrendNames{{"mean", Detrend::Mean}, {"linear", Detrend::Linear}};

// Share of the samples that clipping may change before the run says so.
constexpr double kClippingNoted = 0.05;

std::string Short(double value) {
    if (std::isnan(value)) return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

void AddRealDataOptions(CLI::App& app, RealDataOptions& o) {
    constexpr double kLargest = 1.7976931348623157e308;
    AddNumberOption(
        app, "--rate", o.rate, 0, kLargest,
        "Samples per unit of time: --cutoff and the table's times and frequencies are in its unit", "1")
        ->option_text("HZ > 0 (1)");
    AddNumberOption(app, "--cutoff", o.cutoff, 0, kLargest,
                    "Low-pass band edge in the unit of --rate, 0..rate/2; instead of --bandwidth "
                    "(bandwidth = cutoff / (rate / 2))",
                    "none")
        ->option_text("F 0..rate/2");
    AddNameOption(app, "--nan", o.nan, kNanNames, NanPolicy::Propagate,
                  "Missing values (NaN, empty cells): keep them, refuse the series (status 2), or fill "
                  "each gap linearly, the ends held at the nearest value");
    AddNameOption(app, "--detrend", o.detrend, kDetrendNames, Detrend::Mean,
                  "Trend: the filter's mean removal, or a least-squares line taken out before the run "
                  "and put back into the output");
    app.add_flag("--peaks", o.peaks,
                 "Print the table of periods (period, time, frequency, refined period, amplitude, power "
                 "share, threshold ratio, false-alarm probability, artefact flags) instead of the series; "
                 "with --json an array \"peaks\" in the object");
    app.add_flag("--quiet", o.quiet,
                 "No note on standard error when clipping changed over 5 % of the samples");
}

std::optional<double> CutoffBandWidth(const RealDataOptions& o, bool bandWidthGiven) {
    if (o.rate && !(*o.rate > 0))
        throw InputError("--rate: expected a positive number, found " + Short(*o.rate));
    if (!o.cutoff) return std::nullopt;
    if (bandWidthGiven)
        throw InputError("give --cutoff or --bandwidth, not both (cutoff = bandwidth * rate / 2)");
    const double half = o.Rate() / 2;
    if (!(*o.cutoff <= half))
        throw InputError("--cutoff " + Short(*o.cutoff) + " passes half the rate, " + Short(half));
    return *o.cutoff / half;
}

std::string ClippingNote(std::size_t clipped, std::size_t samples) {
    if (samples == 0 || !(static_cast<double>(clipped) > kClippingNoted * static_cast<double>(samples)))
        return {};
    std::string text = "outlier clipping changed ";
    AppendFixed(text, 100.0 * static_cast<double>(clipped) / static_cast<double>(samples), 1);
    text += "% of the samples (" + std::to_string(clipped) + " of " + std::to_string(samples) +
            "); overshoot=False keeps them as they are";
    return text;
}

CleanedSeries::CleanedSeries(std::vector<double>& series, const RealDataOptions& o, const std::string& name)
    : FQuiet(o.quiet) {
    const NanPolicy policy = o.nan.value_or(NanPolicy::Propagate);
    if (policy != NanPolicy::Propagate) {
        const spectral::TMissing missing = spectral::FindMissing(series);
        if (missing.Count > 0 && policy == NanPolicy::Raise)
            throw InputError(name + ": " + std::to_string(missing.Count) + " missing value" +
                             (missing.Count > 1 ? "s" : "") + " (NaN), the first at index " +
                             std::to_string(missing.First) + "; --nan interpolate fills them");
        FMissing.assign(series.size(), 0);
        if (missing.Count > 0) FMissingCount = spectral::FillGaps(series, FMissing);
    }
    if (o.detrend.value_or(Detrend::Mean) == Detrend::Linear) {
        FLinear = true;
        FFilled = series;
        FLine = spectral::FitLine(series);
        spectral::AddLine(series, FLine, -1.0);
    }
    FGiven = series;
}

void CleanedSeries::Finish(const spectral::TLowPassFilter& filter, const std::string& who) {
    const std::span<const double> input = filter.InputData();
    FClipped.assign(input.size(), 0);
    if (input.size() == FGiven.size()) FClippedCount = spectral::MarkChanged(FGiven, input, FClipped);
    if (FLinear) {
        FInput.assign(input.begin(), input.end());
        FOutput.assign(filter.OutputData().begin(), filter.OutputData().end());
        spectral::AddLine(FInput, FLine, 1.0);
        spectral::AddLine(FOutput, FLine, 1.0);
    }
    if (const std::string note = ClippingNote(FClippedCount, FGiven.size()); !note.empty() && !FQuiet)
        std::fprintf(stderr, "%s: %s (--no-overshoot)\n", who.c_str(), note.c_str());
}

std::span<const double> CleanedSeries::Input(const spectral::TLowPassFilter& filter) const {
    return FLinear ? std::span<const double>(FInput) : filter.InputData();
}

std::span<const double> CleanedSeries::Output(const spectral::TLowPassFilter& filter) const {
    return FLinear ? std::span<const double>(FOutput) : filter.OutputData();
}

std::string PeaksText(const std::vector<spectral::TPeak>& peaks, double rate) {
    std::string text =
        "rank      period period_time   frequency     refined   amplitude power_share threshold_ratio "
        "false_alarm note\n";
    char line[256];
    for (std::size_t r = 0; r < peaks.size(); ++r) {
        const spectral::TPeak& p = peaks[r];
        std::string note = p.LongerThanRecord ? "longer-than-record" : "";
        if (p.SidelobeOf >= 0)
            note += (note.empty() ? "" : ",") + std::string("sidelobe-of-") + std::to_string(p.SidelobeOf);
        if (note.empty()) note = "-";
        std::snprintf(line, sizeof line, "%4zu %11s %11s %11s %11s %11s %11s %15s %11s %s\n", r,
                      Short(p.Period).c_str(), Short(p.Period / rate).c_str(),
                      Short(p.Frequency * rate).c_str(), Short(p.RefinedPeriod).c_str(),
                      Short(p.Amplitude).c_str(), Short(p.PowerShare).c_str(),
                      Short(p.ThresholdRatio).c_str(), Short(p.FalseAlarm).c_str(), note.c_str());
        text += line;
    }
    return text;
}

std::string PeaksJson(const std::vector<spectral::TPeak>& peaks, double rate) {
    std::string text;
    for (std::size_t r = 0; r < peaks.size(); ++r) {
        const spectral::TPeak& p = peaks[r];
        if (r > 0) text += ",";
        auto number = [&text](const char* key, double value, const char* after = ",") {
            text += "\"";
            text += key;
            text += "\":";
            AppendJsonNumber(text, value);
            text += after;
        };
        text += "{";
        number("period", p.Period);
        number("period_time", p.Period / rate);
        number("frequency", p.Frequency * rate);
        number("refined_period", p.RefinedPeriod);
        number("amplitude", p.Amplitude);
        number("power_share", p.PowerShare);
        number("threshold_ratio", p.ThresholdRatio);
        number("false_alarm", p.FalseAlarm);
        text += std::string("\"longer_than_record\":") + (p.LongerThanRecord ? "true" : "false") + ",";
        text +=
            "\"sidelobe_of\":" + (p.SidelobeOf >= 0 ? std::to_string(p.SidelobeOf) : std::string("null")) +
            "}";
    }
    return text;
}

}  // namespace zembrol::cli
