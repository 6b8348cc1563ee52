#include "LowpassCommand.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "Interrupt.hpp"
#include "NumberFormat.hpp"
#include "ProgressBar.hpp"
#include "SeriesInput.hpp"
#include "platform/Application.hpp"

namespace zembrol::cli {

using namespace zembrol::spectral;

namespace {

// Names to values as ints: the enums are one byte wide, and CLI11 would print their values as characters.
const std::vector<std::pair<std::string, int>> kModeNames{
    {"none", mdNoneFiltering}, {"lowpass", mdLowPassFilter}, {"noise", mdSubtractionNoise}};
const std::vector<std::pair<std::string, int>> kDegreeNames{
    {"small", edSmall}, {"medium", edMedium}, {"large", edLarge}};

// The setters clamp or ignore out-of-range values silently; on a command line a typo deserves an error.
const CLI::Validator kUnitInterval(
    [](std::string& text) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(text, value) || !(value >= 0.0 && value <= 1.0))
            return "must be a number from 0 to 1";
        return {};
    },
    "0..1");

void AppendArray(std::string& out, const char* key, int count, double (TLowPassFilter::*item)(int) const,
                 const TLowPassFilter& filter) {
    out += "  \"";
    out += key;
    out += "\": [";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        AppendJsonNumber(out, (filter.*item)(i));
    }
    out += "],\n";
}

std::string FormatJson(const TLowPassFilter& filter) {
    std::string out = "{\n";
    auto integer = [&](const char* key, long long value) {
        out += "  \"";
        out += key;
        out += "\": " + std::to_string(value) + ",\n";
    };
    integer("sample_count", filter.SampleCount());
    integer("spectrum_count", filter.SpectrumCount());
    out += "  \"noise_threshold\": ";
    AppendJsonNumber(out, filter.NoiseThreshold());
    out += ",\n";
    integer("histogram_count", filter.HistogramCount());
    integer("host_harmonic_count", filter.HostHarmonicCount());
    AppendArray(out, "input", filter.SampleCount(), &TLowPassFilter::GetInputDataItem, filter);
    AppendArray(out, "output", filter.SampleCount(), &TLowPassFilter::GetOutputDataItem, filter);
    AppendArray(out, "input_spectrum", filter.SpectrumCount(), &TLowPassFilter::GetInputSpectrumItem, filter);
    AppendArray(out, "output_spectrum", filter.SpectrumCount(), &TLowPassFilter::GetOutputSpectrumItem,
                filter);
    out += "  \"histogram\": [";
    for (int i = 0; i < filter.HistogramCount(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(filter.GetHistogramItem(i));
    }
    out += "],\n";
    out += "  \"harmonics\": [";
    for (int i = 0; i < filter.HostHarmonicCount(); ++i) {
        if (i > 0) out += ',';
        AppendJsonNumber(out, filter.GetHostHarmonicItem(i));
    }
    out += "]\n}\n";
    return out;
}

std::string FormatSeries(const TLowPassFilter& filter) {
    std::string out;
    out.reserve(static_cast<std::size_t>(filter.SampleCount()) * 20);
    for (int i = 0; i < filter.SampleCount(); ++i) {
        AppendNumber(out, filter.GetOutputDataItem(i));
        out += '\n';
    }
    return out;
}

std::string FormatTiming(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2.0;
    std::string line = "execute_ms median=";
    AppendFixed(line, median, 3);
    line += " min=";
    AppendFixed(line, ms.front(), 3);
    line += " max=";
    AppendFixed(line, ms.back(), 3);
    line += " runs=" + std::to_string(n) + "\n";
    return line;
}

// Installs a ProcessMessages hook for its lifetime, also when an exception leaves the run.
class YieldHook {
public:
    explicit YieldHook(platform::TApplication::MessageHook hook)
        : FPrevious(platform::Application().SetProcessMessagesHook(std::move(hook))) {}
    ~YieldHook() { platform::Application().SetProcessMessagesHook(std::move(FPrevious)); }
    YieldHook(const YieldHook&) = delete;
    YieldHook& operator=(const YieldHook&) = delete;

private:
    platform::TApplication::MessageHook FPrevious;
};

}  // namespace

CLI::App* SetupLowpass(CLI::App& parent, LowpassOptions& o) {
    CLI::App* app =
        parent.add_subcommand("lowpass", "Clean a series in the frequency domain (TLowPassFilter)");
    app->footer(
        "Reads one number per line (blank lines and lines starting with # are skipped) and prints the\n"
        "filtered series, one number per line, in the shortest form that reads back to the same double.");
    app->add_option("FILE", o.input, "Input series; - or absent reads standard input");
    app->add_option("--mode", o.mode, "Spectrum filtering (Mode)")
        ->transform(CLI::CheckedTransformer(kModeNames, CLI::ignore_case))
        ->option_text("none|lowpass|noise (noise)");
    app->add_option("--bandwidth", o.bandWidth,
                    "Low-pass cut-off as a fraction of the highest frequency (BandWidth)")
        ->check(kUnitInterval)
        ->default_str("0.1");
    app->add_option("--resolution", o.frequencyResolution,
                    "Zero padding: the spectrum has 2^(N-1) times the padded length (FrequencyResolution)")
        ->check(CLI::Range(1, 10))
        ->default_str("2");
    app->add_flag("--overshoot,!--no-overshoot", o.overshoot,
                  "Clip outliers before the transform (Overshoot; on)");
    app->add_option("--suppression", o.suppressionDegree, "Outlier clipping strength (SuppressionDegree)")
        ->transform(CLI::CheckedTransformer(kDegreeNames, CLI::ignore_case))
        ->option_text("small|medium|large (medium)");
    app->add_option("--noise-degree", o.noiseDegree, "Noise threshold sensitivity (SubstractionNoiseDegree)")
        ->transform(CLI::CheckedTransformer(kDegreeNames, CLI::ignore_case))
        ->option_text("small|medium|large (medium)");
    app->add_flag("--json", o.json,
                  "Print one JSON object with the series, spectra, histogram and harmonics");
    app->add_flag("--progress", o.progress, "Draw a progress bar on standard error");
    app->add_flag("--time", o.time, "Print the wall time of Execute on standard error");
    app->add_option("--repeat", o.repeat, "With --time: load and run the series K times (implies --time)")
        ->check(CLI::Range(1, 1000000))
        ->default_str("1");
    AddStoredComponentOptions(*app, o.stored);
    return app;
}

void ApplyLowpassOptions(const LowpassOptions& o, TLowPassFilter& filter) {
    // With --form, only the options given on the command line override the stored settings.
    if (o.stored.Overrides("--mode")) filter.SetMode(o.mode);
    if (o.stored.Overrides("--bandwidth")) filter.SetBandWidth(o.bandWidth);
    if (o.stored.Overrides("--resolution")) filter.SetFrequencyResolution(o.frequencyResolution);
    if (o.stored.Overrides("--overshoot")) filter.SetOvershoot(o.overshoot);
    if (o.stored.Overrides("--suppression")) filter.SetSuppressionDegree(o.suppressionDegree);
    if (o.stored.Overrides("--noise-degree")) filter.SetSubstractionNoiseDegree(o.noiseDegree);
}

int RunLowpass(const LowpassOptions& o) {
    std::optional<StoredComponent> stored;
    try {
        stored.emplace(o.stored, TLowPassFilter::Info());
    } catch (const platform::EFormError& e) {
        std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
        return kExitUsage;
    }
    const int resolution = [&] {
        TLowPassFilter settings(nullptr);
        stored->ApplyTo(settings);
        ApplyLowpassOptions(o, settings);
        return settings.FrequencyResolution();
    }();
    std::vector<double> series;
    try {
        series = ReadSeries(o.input);
    } catch (const InputError& e) {
        std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
        return kExitUsage;
    }

    // The filter counts in 32-bit integers and refuses spectra above 2^30 bins; say so before any work.
    std::uint64_t bins = 1;
    while (bins < series.size()) bins *= 2;
    bins <<= resolution - 1;
    if (bins > (std::uint64_t{1} << 30)) {
        std::fprintf(
            stderr,
            "zembrol lowpass: %zu samples at --resolution %d need %llu spectrum bins; at most 2^30 are "
            "supported (lower --resolution)\n",
            series.size(), resolution, static_cast<unsigned long long>(bins));
        return kExitUsage;
    }

    const bool timed = o.time || o.repeat > 1;
    std::vector<double> runMs;
    platform::TComponent owner(nullptr);
    TLowPassFilter* filter = nullptr;
    {
        InterruptScope interrupt;
        for (int run = 0; run < o.repeat && !InterruptScope::Requested(); ++run) {
            // Each run starts from the series as read: Execute clips the stored samples in place.
            delete filter;
            filter = new TLowPassFilter(&owner);
            stored->ApplyTo(*filter);
            ApplyLowpassOptions(o, *filter);
            for (double x : series) filter->AddInputDataItem(x);

            ProgressBar bar(o.repeat > 1 ? "run " + std::to_string(run + 1) + "/" + std::to_string(o.repeat)
                                         : std::string("lowpass"));
            if (o.progress)
                filter->SetOnStepExecute([&bar](platform::TObject*, double percent) { bar.Update(percent); });

            // The yield is the one place where a run can be stopped: turn the Ctrl-C flag into BreakExecute
            // there.
            const YieldHook hook([filter] {
                if (InterruptScope::Requested()) filter->BreakExecute();
            });
            const auto start = std::chrono::steady_clock::now();
            filter->Execute();
            const auto stop = std::chrono::steady_clock::now();
            runMs.push_back(std::chrono::duration<double, std::milli>(stop - start).count());

            if (!o.progress) continue;
            if (InterruptScope::Requested())
                bar.Abandon();
            else
                bar.Finish();
        }
        // A Ctrl-C that came after the run's last yield still means the user wants nothing printed.
        if (InterruptScope::Requested()) {
            std::fputs("zembrol lowpass: interrupted, run cancelled; nothing written\n", stderr);
            return kExitInterrupted;
        }
    }

    if (timed) std::fputs(FormatTiming(runMs).c_str(), stderr);
    const std::string out = o.json ? FormatJson(*filter) : FormatSeries(*filter);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fputs("zembrol lowpass: cannot write the output\n", stderr);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace zembrol::cli
