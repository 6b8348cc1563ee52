#include "tools/zembrol/commands/LowpassCommand.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Application.hpp"
#include "platform/InputRange.hpp"
#include "platform/Parallel.hpp"
#include "platform/Threads.hpp"
#include "plot/LowPassPlot.hpp"
#include "series/SeriesInput.hpp"
#include "series/TextBlocks.hpp"
#include "spectral/LowPassSettings.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/ProgressBar.hpp"
#include "tools/zembrol/commands/LowpassBatch.hpp"
#include "tools/zembrol/commands/OptionValues.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

using namespace zembrol::spectral;

namespace {

const NameTable<TMode> kModeNames = NamesOf(TLowPassSettings::Modes);
const NameTable<TEnumDegree> kDegreeNames = NamesOf(TLowPassSettings::Degrees);

// Writes the results line by line. A signal stops the printing after a whole line: true when
// everything was written.
class ResultWriter {
public:
    explicit ResultWriter(Output& out) : FOut(out) {}

    bool Series(std::span<const double> output) {
        // Formatted in parallel blocks, each written while the later ones are formatted; a signal
        // stops the printing soon (after a block, a whole line), also while a full pipe holds a
        // block back.
        return StreamLines(
                   output.size(),
                   [&output](std::size_t i, std::string& text) {
                       AppendNumber(text, output[i]);
                       text += '\n';
                   },
                   kLongestNumber + 1, [this](std::string_view text) { FOut.WriteThrough(text); },
                   &InterruptScope::Requested) &&
               !InterruptScope::Requested();
    }

    /// --json's object. `cleaned` (a run of the single-series path given a real-data option) adds what
    /// those options found and has the series with the trend put back, `peaks` the members of the
    /// array "peaks"; without them the object is the one of before, byte for byte.
    bool Json(const TLowPassFilter& filter, const CleanedSeries* cleaned = nullptr,
              const std::string* peaks = nullptr) {
        FLine += "{";
        return EndLine() && Integer("sample_count", filter.SampleCount()) &&
               Integer("spectrum_count", filter.SpectrumCount()) &&
               Number("noise_threshold", filter.NoiseThreshold()) &&
               Integer("histogram_count", filter.HistogramCount()) &&
               Integer("host_harmonic_count", filter.HostHarmonicCount()) &&
               (cleaned ? Values("input", cleaned->Input(filter)) && Values("output", cleaned->Output(filter))
                        : Array("input", filter.SampleCount(), &TLowPassFilter::GetInputDataItem, filter) &&
                              Array("output", filter.SampleCount(), &TLowPassFilter::GetOutputDataItem,
                                    filter)) &&
               Array("input_spectrum", filter.SpectrumCount(), &TLowPassFilter::GetInputSpectrumItem,
                     filter) &&
               Array("output_spectrum", filter.SpectrumCount(), &TLowPassFilter::GetOutputSpectrumItem,
                     filter) &&
               Histogram(filter) &&
               Array("harmonics", filter.HostHarmonicCount(), &TLowPassFilter::GetHostHarmonicItem, filter,
                     cleaned ? "," : "") &&
               (cleaned == nullptr ||
                (Integer("clipped_count", static_cast<long long>(cleaned->ClippedCount())) &&
                 Marked("clipped", cleaned->Clipped()) &&
                 Integer("missing_count", static_cast<long long>(cleaned->MissingCount())) &&
                 Marked("missing", cleaned->Missing(), peaks ? "," : "") &&
                 (peaks == nullptr || (Key("peaks"), FLine += "[" + *peaks + "]", EndLine())))) &&
               (FLine += "}", EndLine());
    }

private:
    void Key(const char* key) {
        FLine += "  \"";
        FLine += key;
        FLine += "\": ";
    }
    bool Integer(const char* key, long long value) {
        Key(key);
        FLine += std::to_string(value) + ",";
        return EndLine();
    }
    bool Number(const char* key, double value) {
        Key(key);
        AppendJsonNumber(FLine, value);
        FLine += ",";
        return EndLine();
    }
    bool Array(const char* key, int count, double (TLowPassFilter::*item)(int) const,
               const TLowPassFilter& filter, const char* after = ",") {
        Key(key);
        FLine += '[';
        for (int i = 0; i < count; ++i) {
            if (i > 0) FLine += ',';
            AppendJsonNumber(FLine, (filter.*item)(i));
            Spill();
        }
        FLine += ']';
        FLine += after;
        return EndLine();
    }
    bool Values(const char* key, std::span<const double> values) {
        Key(key);
        FLine += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) FLine += ',';
            AppendJsonNumber(FLine, values[i]);
            Spill();
        }
        FLine += "],";
        return EndLine();
    }
    // The indices of the marked samples.
    bool Marked(const char* key, const std::vector<std::uint8_t>& mask, const char* after = ",") {
        Key(key);
        FLine += '[';
        bool first = true;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            if (!mask[i]) continue;
            if (!first) FLine += ',';
            first = false;
            FLine += std::to_string(i);
            Spill();
        }
        FLine += ']';
        FLine += after;
        return EndLine();
    }
    bool Histogram(const TLowPassFilter& filter) {
        Key("histogram");
        FLine += '[';
        for (int i = 0; i < filter.HistogramCount(); ++i) {
            if (i > 0) FLine += ',';
            FLine += std::to_string(filter.GetHistogramItem(i));
        }
        FLine += "],";
        return EndLine();
    }
    // A line of a spectrum can be gigabytes long: hand it on in pieces while it grows.
    void Spill() {
        if (FLine.size() < kPiece) return;
        FOut.Write(FLine);
        FLine.clear();
    }
    bool EndLine() {
        FLine += '\n';
        FOut.Write(FLine);
        FLine.clear();
        return !InterruptScope::Requested();
    }

    static constexpr std::size_t kPiece = 1 << 16;
    Output& FOut;
    std::string FLine;
};

// Milliseconds with at least three significant digits: three decimals from a tenth of a
// millisecond up, more below it (a run of 2 µs reads 0.00213).
void AppendMilliseconds(std::string& line, double ms) {
    int decimals = 3;
    if (ms > 0 && ms < 0.1) decimals = std::min(9, 2 - static_cast<int>(std::floor(std::log10(ms))));
    AppendFixed(line, ms, decimals);
}

std::string FormatTiming(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2.0;
    std::string line = "execute_ms median=";
    AppendMilliseconds(line, median);
    line += " min=";
    AppendMilliseconds(line, ms.front());
    line += " max=";
    AppendMilliseconds(line, ms.back());
    line += " runs=" + std::to_string(n) + "\n";
    return line;
}

// Working memory of a run per spectrum bin: nine arrays of doubles, the ordering's indices and
// scratch. Measured, rounded up; only for the message when a run does not fit.
constexpr double kRunBytesPerBin = 120;

std::string Mebibytes(double bytes) {
    std::string text;
    AppendFixed(text, bytes / (1024.0 * 1024.0), 0);
    return text + " MiB";
}

}  // namespace

// Refuses the series at the first sample that would take the spectrum past the filter's limit: an
// endless input is not read to the end of memory.
std::vector<double> ReadLowpassSeries(const std::string& path, int resolution) {
    SeriesReader reader(path);
    reader.SetStopRequested(&InterruptScope::Requested);
    const auto allowed = static_cast<std::size_t>(TLowPassSettings::MostSamples(resolution));
    std::vector<double> series, block;
    // A sample takes two bytes at least ("1" and its '\n'), so a file of n bytes holds at most
    // (n + 1) / 2: room for the spectrum of that many lets the filter run on this very block, and
    // the series never moves while it grows. Only address space: the pages are those written.
    struct stat info {};
    if (path != "-" && !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const auto most = std::min<std::int64_t>(info.st_size / 2 + 1, static_cast<std::int64_t>(allowed));
        try {
            series.reserve(static_cast<std::size_t>(std::min(
                TLowPassFilter::SpectrumCountFor(most, resolution), TLowPassFilter::MaxSpectrumCount)));
        } catch (const std::bad_alloc&) {
            // Not that much address space: the series grows as it is read.
        }
    }
    // One sample more than fits is read, so that the error names its line.
    while (reader.NextSamples(block, allowed + 1 - series.size())) {
        if (series.size() + block.size() > allowed) {
            const auto count = static_cast<std::int64_t>(allowed) + 1;
            const std::int64_t bins = TLowPassFilter::SpectrumCountFor(count, resolution);
            throw InputError(reader.Name() + ":" + std::to_string(reader.LineNumber()) + ": " +
                             std::to_string(count) + " samples at --resolution " +
                             std::to_string(resolution) + " need " + std::to_string(bins) +
                             " spectrum bins; at most 2^30 are supported (" +
                             (resolution > 1 ? "lower --resolution" : "split the series") + ")");
        }
        if (series.size() + block.size() > series.capacity()) {
            const std::size_t capacity =
                std::max({std::size_t{4096}, 2 * series.capacity(), series.size() + block.size()});
            try {
                series.reserve(capacity);
            } catch (const std::bad_alloc&) {
                throw NoMemoryError("out of memory reading the series: " + std::to_string(series.size()) +
                                    " samples read, and room for " + std::to_string(capacity) + " (" +
                                    Mebibytes(static_cast<double>(capacity) * sizeof(double)) +
                                    ") could not be had");
            }
        }
        if (const std::size_t at = platform::FirstTooLargeSample(block); at < block.size())
            throw InputError(reader.Name() + ": " +
                             platform::TooLargeSampleText(series.size() + at, block[at]));
        series.insert(series.end(), block.begin(), block.end());
    }
    return series;
}

bool WriteLowpassResult(const TLowPassFilter& filter, bool json, Output& out) {
    ResultWriter writer(out);
    return json ? writer.Json(filter) : writer.Series(filter.OutputData());
}

CLI::App* SetupLowpass(CLI::App& parent, LowpassOptions& o) {
    CLI::App* app =
        parent.add_subcommand("lowpass", "Clean a series in the frequency domain (TLowPassFilter)");
    app->footer(
        "Reads one number per line (blank lines and lines starting with # are skipped) and prints the\n"
        "filtered series, one number per line, in the shortest form that reads back to the same double.");
    app->add_option("FILE", o.inputs,
                    "Input series; - or absent reads standard input; several need --out-dir");
    // The defaults shown are those of a filter just constructed: the one place that states them.
    const TLowPassFilter defaults(nullptr);
    AddNameOption(*app, "--mode", o.mode, kModeNames, defaults.Mode(), "Spectrum filtering (Mode)");
    AddNumberOption(*app, "--bandwidth", o.bandWidth, TLowPassSettings::MinBandWidth,
                    TLowPassSettings::MaxBandWidth,
                    "Low-pass cut-off as a fraction of the highest frequency (BandWidth)",
                    FormatNumber(defaults.BandWidth()));
    AddWholeNumberOption(
        *app, "--resolution", o.frequencyResolution, TLowPassSettings::MinResolution,
        TLowPassSettings::MaxResolution,
        "Zero padding: the spectrum has 2^(N-1) times the padded length (FrequencyResolution)",
        std::to_string(defaults.FrequencyResolution()));
    const char* overshootDefault = defaults.Overshoot() ? "; the default" : "";
    const char* noOvershootDefault = defaults.Overshoot() ? "" : "; the default";
    AddSwitchOptions(*app, "--overshoot", "--no-overshoot", o.overshoot,
                     std::string("Clip outliers before the transform (Overshoot") + overshootDefault + ")",
                     std::string("Leave outliers as they are (Overshoot off") + noOvershootDefault + ")");
    AddNameOption(*app, "--suppression", o.suppressionDegree, kDegreeNames, defaults.SuppressionDegree(),
                  "Outlier clipping strength (SuppressionDegree)");
    AddNameOption(*app, "--noise-degree", o.noiseDegree, kDegreeNames, defaults.SubstractionNoiseDegree(),
                  "Noise threshold sensitivity (SubstractionNoiseDegree)");
    app->add_flag("--json", o.json,
                  "Print one JSON object with the series, spectra, histogram and harmonics");
    app->add_flag("--progress", o.progress, "Draw a progress bar on standard error");
    app->add_flag("--time", o.time, "Print the wall time of Execute on standard error");
    AddWholeNumberOption(*app, "--repeat", o.repeat, 1, 1000000,
                         "With --time: load and run the series K times (implies --time)", "1");
    AddStoredComponentOptions(*app, o.stored);
    AddPlotOptions(*app, o.plot);
    AddBinaryIoOptions(*app, o.io);
    AddLowpassBatchOptions(*app, o);
    AddRealDataOptions(*app, o.real);
    return app;
}

void ApplyLowpassOptions(const LowpassOptions& o, TLowPassFilter& filter) {
    if (o.mode) filter.SetMode(*o.mode);
    if (o.bandWidth) filter.SetBandWidth(*o.bandWidth);
    if (o.frequencyResolution) filter.SetFrequencyResolution(*o.frequencyResolution);
    if (o.overshoot) filter.SetOvershoot(*o.overshoot);
    if (o.suppressionDegree) filter.SetSuppressionDegree(*o.suppressionDegree);
    if (o.noiseDegree) filter.SetSubstractionNoiseDegree(*o.noiseDegree);
}

int LowpassResolution(const LowpassOptions& o, const StoredComponent& stored) {
    TLowPassFilter settings(nullptr);
    stored.ApplyTo(settings);
    ApplyLowpassOptions(o, settings);
    return settings.FrequencyResolution();
}

std::string SpectrumTooLarge(std::int64_t length, int resolution) {
    if (TLowPassSettings::TooLarge(length, resolution) == 0) return {};
    return std::to_string(length) + " samples at --resolution " + std::to_string(resolution) +
           " need more than 2^30 spectrum bins";
}

int RunLowpass(const LowpassOptions& o) {
    // --cutoff is --bandwidth in the unit of --rate: the run goes on with the bandwidth it gives.
    try {
        if (const std::optional<double> bandWidth = CutoffBandWidth(o.real, o.bandWidth.has_value())) {
            LowpassOptions given = o;
            given.bandWidth = *bandWidth;
            given.real.cutoff.reset();
            given.real.cutoffApplied = true;
            return RunLowpass(given);
        }
    } catch (const InputError& e) {
        std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
        return kExitUsage;
    }
    // The table of periods and a series reshaped before its run are those of one series.
    if ((o.real.peaks || o.real.Reshapes()) && (IsLowpassBatch(o) || (o.columns && o.real.peaks))) {
        std::fprintf(stderr, "zembrol lowpass: %s take%s one series, not a batch%s\n",
                     o.real.peaks ? "--peaks" : "--nan and --detrend", o.real.peaks ? "s" : "",
                     o.real.peaks ? " or --columns" : " (--columns takes them too)");
        return kExitUsage;
    }
    if (IsLowpassBatch(o)) return RunLowpassBatch(o);
    if (o.columns) return RunLowpassColumnsCommand(o);
    if (o.jobs) platform::SetThreadCount(*o.jobs);
    const std::unique_ptr<StoredComponent> stored =
        LoadStoredComponent(o.stored, TLowPassFilter::Info(), "zembrol lowpass");
    if (!stored) return kExitUsage;
    const int resolution = LowpassResolution(o, *stored);
    if (const std::string problem = BinaryIoProblem(o.io, o.json ? "--json" : ""); !problem.empty()) {
        std::fprintf(stderr, "zembrol lowpass: %s\n", problem.c_str());
        return kExitUsage;
    }
    const std::string input = o.inputs.empty() ? "-" : o.inputs.front();
    std::vector<double> series;
    // A 2-D array is a batch of series along its last axis, run one after another.
    std::vector<std::size_t> shape;
    const bool timed = o.time || o.repeat > 1;
    // The rows of a 2-D array written to a .npy file are read by the workers a block at a time
    // instead of all at once; --time and --repeat time each run alone.
    std::unique_ptr<NpyRowFile> rowFile;
    try {
        if (BinaryInput(input, o.io)) {
            if (IsNpyName(input) && IsNpyName(o.io.output) && !timed) {
                rowFile = NpyRowFile::TryOpen(input);
                if (rowFile &&
                    (rowFile->Shape().size() != 2 || rowFile->Shape()[0] < 2 || rowFile->Shape()[1] == 0))
                    rowFile.reset();
            }
            if (rowFile) {
                shape = rowFile->Shape();
            } else {
                NpyArray array = ReadBinaryInput(input, o.io);
                shape = array.shape;
                series = std::move(array.values);
                if (const std::size_t at = platform::FirstTooLargeSample(series); at < series.size())
                    throw NpyError(input + ": " + platform::TooLargeSampleText(at, series[at]));
            }
            if (const std::string problem =
                    SpectrumTooLarge(static_cast<std::int64_t>(shape.back()), resolution);
                !problem.empty())
                throw NpyError(input + ": series of " + problem);
            if (shape.size() == 2 && !BinaryOutput(o.io))
                throw NpyError(input + ": a batch of " + std::to_string(shape[0]) +
                               " series; write its results with -o FILE.npy or --format f64");
            if (shape.size() == 2 && o.plot.Requested())
                throw NpyError(input + ": a batch of " + std::to_string(shape[0]) +
                               " series; --plot draws one");
        } else {
            series = ReadLowpassSeries(input, resolution);
            shape = {series.size()};
        }
    } catch (const InputError& e) {
        std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
        return kExitUsage;
    } catch (const NpyError& e) {
        std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
        return kExitUsage;
    }
    const std::size_t seriesCount = shape.size() == 2 ? shape[0] : 1;
    const std::size_t length = shape.back();
    if (seriesCount > 1 && (o.real.peaks || o.real.Reshapes())) {
        std::fprintf(
            stderr, "zembrol lowpass: %s: --peaks, --nan and --detrend take one series, not a batch of %zu\n",
            input.c_str(), seriesCount);
        return kExitUsage;
    }
    // The series as the filter is given it, and what the run is compared with afterwards.
    std::optional<CleanedSeries> cleaned;
    if (seriesCount == 1) {
        try {
            cleaned.emplace(series, o.real, input == "-" ? std::string("standard input") : input);
        } catch (const InputError& e) {
            std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
            return kExitUsage;
        }
    }
    std::vector<double> results;  // the filtered batch, for binary output
    if (InterruptScope::Requested()) {
        std::fputs("zembrol lowpass: interrupted while reading; nothing written\n", stderr);
        return InterruptScope::ExitStatus();
    }

    std::vector<double> runMs;
    platform::TComponent owner(nullptr);
    TLowPassFilter* filter = nullptr;
    std::unique_ptr<NpyFileWriter> written;  // the output file of an array's rows, written in blocks
    try {
        // The rows of an array run side by side; --time and --repeat time each run alone.
        const bool sideBySide = seriesCount > 1 && !timed;
        if (sideBySide) {
            // The outputs go straight into the .npy file where it can be written so, else over the
            // rows themselves: the batch needs no second array of its size.
            const LowpassRunner runner(o, *stored);
            const int jobs = o.jobs ? *o.jobs : platform::DefaultBatchWorkers();
            try {
                if (IsNpyName(o.io.output)) written = NpyFileWriter::TryOpen(o.io.output, shape);
                if (rowFile && !written) {
                    series = rowFile->ReadAll().values;
                    rowFile.reset();
                }
                if (rowFile) {
                    const RowBlocks io{
                        [&](std::size_t first, std::span<double> to) { rowFile->Read(first * length, to); },
                        [&](std::size_t first, std::span<const double> from) {
                            written->Write(first * length, from);
                        }};
                    RunLowpassRows(runner, resolution, io, seriesCount, length, jobs, o.progress);
                } else if (written) {
                    const RowBlocks io{[&](std::size_t first, std::span<double> to) {
                                           const auto rows = std::span<const double>(series).subspan(
                                               first * length, to.size());
                                           std::copy(rows.begin(), rows.end(), to.begin());
                                       },
                                       [&](std::size_t first, std::span<const double> from) {
                                           written->Write(first * length, from);
                                       }};
                    RunLowpassRows(runner, resolution, io, seriesCount, length, jobs, o.progress);
                } else {
                    if (RunLowpassRows(runner, resolution, series, series, seriesCount, length, jobs,
                                       o.progress))
                        results.swap(series);
                }
            } catch (const NpyWriteError& e) {
                std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
                return kExitFailure;
            } catch (const NpyError& e) {
                // The input's fault: a file that became shorter while it was read.
                std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
                return kExitUsage;
            } catch (const InputError& e) {
                std::fprintf(stderr, "zembrol lowpass: %s: %s\n", input.c_str(), e.what());
                return kExitUsage;
            }
        }
        const std::size_t oneByOne = sideBySide ? 0 : seriesCount;
        for (std::size_t one = 0; one < oneByOne && !InterruptScope::Requested(); ++one) {
            const std::span<const double> samples =
                std::span<const double>(series).subspan(one * length, length);
            for (int run = 0; run < o.repeat && !InterruptScope::Requested(); ++run) {
                // Each run starts from the series as read: Execute clips the stored samples in place.
                delete filter;
                filter = new TLowPassFilter(&owner);
                stored->ApplyTo(*filter);
                ApplyLowpassOptions(o, *filter);
                // The series' last use: the filter takes it over instead of a copy (a plot draws
                // the series as read; a batch and --repeat load it again).
                if (seriesCount == 1 && o.repeat == 1 && !o.plot.Requested())
                    filter->TakeInputData(std::move(series));
                else
                    filter->AddInputData(samples);

                ProgressBar bar(o.repeat > 1
                                    ? "run " + std::to_string(run + 1) + "/" + std::to_string(o.repeat)
                                    : std::string("lowpass"));
                if (o.progress)
                    filter->SetOnStepExecute(
                        [&bar](platform::TObject*, double percent) { bar.Update(percent); });

                // The yield is the one place where a run can be stopped: turn the signal's flag into
                // BreakExecute there.
                const platform::ScopedMessageHook hook([filter] {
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
            // A cancelled run has no result to compare or print.
            if (cleaned && filter != nullptr && !InterruptScope::Requested())
                cleaned->Finish(*filter, "zembrol lowpass");
            if (BinaryOutput(o.io) && filter != nullptr && !InterruptScope::Requested()) {
                // Copied on the workers, which take the fresh pages between them.
                const std::span<const double> view =
                    cleaned ? cleaned->Output(*filter) : filter->OutputData();
                const std::size_t at = results.size();
                results.resize(at + view.size());
                platform::ParallelFor(view.size(), std::size_t{1} << 16, [&](std::size_t b, std::size_t e) {
                    std::copy(view.begin() + b, view.begin() + e,
                              results.begin() + static_cast<std::ptrdiff_t>(at + b));
                });
            }
        }
    } catch (const std::bad_alloc&) {
        const std::int64_t bins =
            TLowPassFilter::SpectrumCountFor(static_cast<std::int64_t>(length), resolution);
        throw NoMemoryError("out of memory: the run on " + std::to_string(length) +
                            " samples at --resolution " + std::to_string(resolution) +
                            " asks for a spectrum of " + std::to_string(bins) + " bins, about " +
                            Mebibytes(static_cast<double>(bins) * kRunBytesPerBin) + " of working memory");
    }
    // A signal that came after the run's last yield still means the user wants nothing printed.
    if (InterruptScope::Requested()) {
        std::fputs("zembrol lowpass: interrupted, run cancelled; nothing written\n", stderr);
        return InterruptScope::ExitStatus();
    }

    if (timed && !runMs.empty()) std::fputs(FormatTiming(runMs).c_str(), stderr);
    if (BinaryOutput(o.io)) {
        // As for text: the rest of the run's memory goes back to the system on a thread of its own
        // while the file is written, not after it.
        std::jthread release;
        if (filter != nullptr && !o.plot.Requested())
            release = std::jthread([f = std::exchange(filter, nullptr)] { delete f; });
        try {
            if (written)
                written->Commit();
            else
                WriteBinaryOutput(o.io, shape, results);
        } catch (const NpyError& e) {
            std::fprintf(stderr, "zembrol lowpass: %s\n", e.what());
            return kExitFailure;
        }
    } else {
        Output& out = StandardOutput();
        bool complete = false;
        if (filter != nullptr && o.real.peaks && !o.json) {
            out.Write(PeaksText(FindPeaks(*filter), o.real.Rate()));
            out.Flush();
            complete = !InterruptScope::Requested();
        } else if (filter != nullptr && !o.json && !o.plot.Requested()) {
            // Only the output is printed: the rest of the run's memory is handed back to the
            // system on a thread of its own meanwhile, not after the printing. The copy is written
            // on the workers, which take its fresh pages between them.
            const std::span<const double> view = cleaned ? cleaned->Output(*filter) : filter->OutputData();
            const std::unique_ptr<double[]> output(new double[view.size()]);
            platform::ParallelFor(view.size(), std::size_t{1} << 16, [&](std::size_t b, std::size_t e) {
                std::copy(view.begin() + b, view.begin() + e, output.get() + b);
            });
            cleaned.reset();  // the output was copied: its arrays go with the filter's
            std::jthread release([filter] { delete filter; });
            filter = nullptr;
            ResultWriter writer(out);
            complete = writer.Series({output.get(), view.size()});
            out.Flush();
        } else if (cleaned) {
            const std::string peaks =
                o.real.peaks ? PeaksJson(FindPeaks(*filter), o.real.Rate()) : std::string();
            ResultWriter writer(out);
            complete = !o.json             ? writer.Series(cleaned->Output(*filter))
                       : o.real.Reported() ? writer.Json(*filter, &*cleaned, o.real.peaks ? &peaks : nullptr)
                                           : writer.Json(*filter);
            out.Flush();
        } else {
            complete = WriteLowpassResult(*filter, o.json, out);
            out.Flush();
        }
        if (!complete) {
            std::fputs("zembrol lowpass: interrupted while printing; the lines written so far are complete\n",
                       stderr);
            return InterruptScope::ExitStatus();
        }
    }
    if (o.plot.Requested() && filter != nullptr) {
        plot::LowPassPicture drawn = plot::LowPassPicture::Of(*filter, series);
        if (cleaned) {
            // The series as the filter was given it (gaps filled), with the trend where it was taken out.
            const std::span<const double> given = cleaned->Given(), in = cleaned->Input(*filter),
                                          out = cleaned->Output(*filter);
            drawn.original.assign(given.begin(), given.end());
            drawn.input.assign(in.begin(), in.end());
            drawn.output.assign(out.begin(), out.end());
        }
        for (const std::string& empty : drawn.EmptyPanels())
            std::fprintf(stderr, "zembrol lowpass: --plot: %s\n", empty.c_str());
        auto picture = std::make_shared<const plot::LowPassPicture>(std::move(drawn));
        const plot::Figure figure = plot::LowPassFigure(
            std::move(picture), o.plot.width ? o.plot.width : 1200, o.plot.height ? o.plot.height : 900);
        if (!WritePlot(figure, o.plot, "lowpass")) return kExitFailure;
    }
    return kExitOk;
}

}  // namespace zembrol::cli
