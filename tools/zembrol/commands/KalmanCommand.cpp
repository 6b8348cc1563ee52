#include "tools/zembrol/commands/KalmanCommand.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kalman/KalmanSettings.hpp"
#include "platform/InputRange.hpp"
#include "platform/Threads.hpp"
#include "plot/KalmanPlot.hpp"
#include "series/SeriesInput.hpp"
#include "series/TextBlocks.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/commands/KalmanBatch.hpp"
#include "tools/zembrol/commands/KalmanColumns.hpp"
#include "tools/zembrol/commands/OptionValues.hpp"
#include "tools/zembrol/io/BlockWriter.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

using namespace zembrol::kalman;

namespace {

const NameTable<TMode> kModeNames = NamesOf(TKalmanSettings::Modes);
const NameTable<TMissingPolicy> kMissingNames = NamesOf(TKalmanSettings::Missing);

// The most numbers a line holds: the sample and the two estimates at the highest order.
constexpr std::size_t kMaxRowNumbers = 2 * (TKalmanSettings::MaxOrder + 1) + 1;

// "sample,post0,...,postN,prio0,...,prioN\n" from a sample's estimates as the readers return
// them, built in one piece and appended at once; `emptyCells` more commas before the end (the
// bounds' cells of a prediction row).
void AppendRow(std::string& line, double sample, const double* post, const double* prio, std::size_t width,
               std::size_t emptyCells) {
    char row[kMaxRowNumbers * (kLongestNumber + 1) + 2 * 11];
    char* at = WriteNumber(row, sample);
    for (std::size_t j = 0; j < width; ++j) {
        *at++ = ',';
        at = WriteNumber(at, post[j]);
    }
    for (std::size_t j = 0; j < width; ++j) {
        *at++ = ',';
        at = WriteNumber(at, prio[j]);
    }
    for (std::size_t j = 0; j < emptyCells; ++j) *at++ = ',';
    *at++ = '\n';
    line.append(row, at);
}

// A prediction row, its sample cell empty: the estimates, then with bounds their lower and upper.
void AppendPrediction(std::string& line, const std::vector<double>& values) {
    for (double v : values) {
        line += ',';
        AppendNumber(line, v);
    }
    line += '\n';
}

std::string Header(int order, bool bounds) {
    std::string line = "sample";
    for (const char* kind : {",post", ",prio", ",lower", ",upper"}) {
        if (!bounds && (kind[1] == 'l' || kind[1] == 'u')) break;
        for (int j = 0; j <= order; ++j) line += kind + std::to_string(j);
    }
    return line + "\n";
}

// `--name X` with X a finite number above `low` and, when `high` is given, below it.
CLI::Option* AddOpenRangeOption(CLI::App& app, const std::string& name, std::optional<double>& target,
                                double low, std::optional<double> high, const std::string& expected,
                                const std::string& description, const std::string& shown) {
    CLI::Option* option = app.add_option_function<std::string>(
        name, [&target](const std::string& text) { target = NumberValue(text); }, description);
    option->check(CLI::Validator(
        [low, high, expected](std::string& text) -> std::string {
            const double bound = 1.7976931348623157e308;
            if (CheckNumber(text, -bound, bound).empty()) {
                const double v = NumberValue(text);
                if (v > low && (!high || v < *high)) return {};
            }
            return "expected " + expected + ", found \"" + text + "\"";
        },
        ""));
    option->option_text(shown);
    return option;
}

}  // namespace

CLI::App* SetupKalman(CLI::App& parent, KalmanOptions& o) {
    CLI::App* app = parent.add_subcommand("kalman", "Follow a series sample by sample (TKalmanFiltering)");
    app->footer(
        "Streams: each input line gives one CSV line at once, with the sample, the a-posteriori estimate\n"
        "post0..postN (value, then derivatives per sample step) and the a-priori estimate prio0..prioN\n"
        "(the same one step ahead). Estimates read 0 until the filter has enough samples to make one.");
    app->add_option("FILE", o.inputs,
                    "Input series; - or absent reads standard input; several need --out-dir");
    // The defaults shown are those of a filter just constructed: the one place that states them.
    const TKalmanFiltering defaults(nullptr);
    AddWholeNumberOption(*app, "--order", o.order, TKalmanSettings::MinOrder, TKalmanSettings::MaxOrder,
                         "Order of the polynomial model (FilterExponent)",
                         std::to_string(defaults.FilterExponent()));
    AddNameOption(
        *app, "--mode", o.mode, kModeNames, defaults.Mode(),
        "recursive: growing then fixed memory; window: least squares over the last N+M+1 samples (Mode)");
    AddWholeNumberOption(*app, "--teach", o.teach, TKalmanSettings::MinTeach, TKalmanSettings::MaxTeach,
                         "Teaching length M (SizeTeachingSequence)",
                         std::to_string(defaults.SizeTeachingSequence()));
    AddWholeNumberOption(*app, "--predict", o.predict, 0, TKalmanSettings::MaxPredict,
                         "After the input ends, K steps along the polynomial, one line each", "0");
    AddNameOption(*app, "--missing", o.missing, kMissingNames, mpPropagate,
                  "What a nan sample is (and, with --columns, an empty cell, marked in NAME.missing): "
                  "propagate: a sample like any other, every later estimate nan; predict: a missing sample, "
                  "the filter goes on with its own prediction; raise: an error");
    AddOpenRangeOption(*app, "--dt", o.dt, 0.0, std::nullopt, "a number above 0",
                       "Time units (seconds) per sample: derivative j is per unit of time, divided by DT^j",
                       "SECONDS (1)");
    AddOpenRangeOption(*app, "--level", o.level, 0.0, 1.0, "a number between 0 and 1 (both excluded)",
                       "With --predict: the interval of this probability around each prediction, from the "
                       "filter's own past errors on the series (columns lower0..N, upper0..N)",
                       "P (none)");
    app->add_flag("--time", o.time, "Print the time spent in AddInputData on standard error");
    app->add_flag(
        "--columns", o.columns,
        "Input is CSV with a header, one series per column; writes NAME.post0.., NAME.prio0.. per column");
    AddStoredComponentOptions(*app, o.stored);
    AddPlotOptions(*app, o.plot);
    AddBinaryIoOptions(*app, o.io);
    AddKalmanBatchOptions(*app, o);
    app->get_option("--plot")->description(
        "Also draw the lines written into FILE (.png, .svg or .pdf), even when the input ends early");
    return app;
}

std::string KalmanTrackingProblem(const KalmanOptions& o) {
    if (o.level && o.predict == 0) return "--level needs --predict K, the steps to give intervals for";
    if (o.level && o.predict > kMaxIntervalSteps)
        return "--level gives intervals up to " + std::to_string(kMaxIntervalSteps) + " steps, not " +
               std::to_string(o.predict);
    return {};
}

void ApplyKalmanOptions(const KalmanOptions& o, TKalmanFiltering& filter) {
    if (o.order) filter.SetFilterExponent(*o.order);
    if (o.mode) filter.SetMode(*o.mode);
    if (o.teach) filter.SetSizeTeachingSequence(*o.teach);
}

bool StreamKalman(const KalmanOptions& o, TKalmanFiltering& filter, const std::string& input, bool binary,
                  Output& sink, plot::KalmanTrack* track, KalmanTotals& totals) {
    // A 2-D array is a batch of series along its last axis, each one a series of its own
    // (ClearFilter between them). A regular .npy file of this machine's doubles is read a block at
    // a time; other binary input is read whole. Binary output goes to totals.stream as it is made
    // when the input's shape tells the output's; otherwise the rows are collected, for the caller to
    // write at the end, whole or not at all.
    std::optional<NpyArray> array;
    std::unique_ptr<NpyRowFile> rowFile;
    std::vector<std::size_t> inputShape;
    if (BinaryInput(input, o.io)) {
        if (IsNpyName(input)) rowFile = NpyRowFile::TryOpen(input);
        if (rowFile) {
            inputShape = rowFile->Shape();
            CheckSeriesShape(inputShape, input);
        } else {
            array = ReadBinaryInput(input, o.io);
            inputShape = array->shape;
        }
        if (inputShape.size() == 2 && !binary)
            throw NpyError(input + ": a batch of " + std::to_string(inputShape[0]) +
                           " series; write its results with -o FILE.npy or --format f64");
        if (inputShape.size() == 2 && track)
            throw NpyError(input + ": a batch of " + std::to_string(inputShape[0]) +
                           " series; --plot draws one");
    }
    const bool known = !inputShape.empty();
    const std::size_t seriesCount = inputShape.size() == 2 ? inputShape[0] : 1;
    const std::size_t length = known ? inputShape.back() : 0;
    const auto width = static_cast<std::size_t>(filter.FilterExponent()) + 1;
    // The tracking options: without them the run is today's, call for call.
    const TMissingPolicy policy = o.missing.value_or(mpPropagate);
    const double dt = o.dt.value_or(1.0);
    std::optional<TForecastErrors> errors;
    if (o.level) errors.emplace(filter.FilterExponent(), static_cast<std::size_t>(o.predict));
    // A picture needs the rows' ready marks, to leave the warm-up out.
    const bool tracked = o.missing.has_value() || errors.has_value() || track != nullptr;
    const std::size_t boundCells = errors ? 2 * width : 0;  // lower0..N, upper0..N
    const std::size_t columns = 2 * width + 1 + boundCells;
    // Every series of a batch has the same length, so the same number of rows.
    const std::size_t perSeries = length + (length > 0 ? static_cast<std::size_t>(o.predict) : 0);
    const std::vector<std::size_t> outputShape =
        inputShape.size() == 2 ? std::vector<std::size_t>{seriesCount, perSeries, columns}
                               : std::vector<std::size_t>{perSeries, columns};
    std::vector<double>& results = totals.results;
    const bool streamed = binary && known && totals.stream;
    totals.streamed = streamed;
    // Rows of a streamed output pass through this buffer, a megabyte at a time.
    std::string bytes;
    constexpr std::size_t kStreamBytes = std::size_t{1} << 20;
    if (streamed && totals.npyHeader) bytes = NpyHeader(outputShape);
    auto putRow = [&](const double* row, std::size_t count) {
        if (!streamed) {
            try {
                if (results.size() + count > results.capacity())
                    results.reserve(std::max(2 * results.capacity(), results.size() + count));
            } catch (const std::bad_alloc&) {
                const std::size_t room = std::max(2 * results.capacity(), results.size() + count);
                throw NoMemoryError("out of memory collecting the rows of the output: room for " +
                                    std::to_string(room / columns) + " rows (" +
                                    std::to_string(room * sizeof(double)) +
                                    " bytes) could not be had; a .npy input streams its rows, or write text");
            }
            results.insert(results.end(), row, row + count);
            return;
        }
        AppendRawFloat64(bytes, row, count);
        if (bytes.size() >= kStreamBytes) {
            totals.stream(bytes);
            bytes.clear();
        }
    };

    // The lines are written by a thread of their own while the next samples are read, filtered
    // and formatted.
    TBlockWriter out(sink);
    // The samples of the lines at hand go to the filter at once, and their lines are formatted in
    // parallel blocks: the bytes of one line per sample, at the speed of the input. A block
    // filtered is formatted while the filter takes the next one (the window mode spreads its own
    // work over the threads instead), and from a pipe every line is still out before the next wait.
    const bool overlap = filter.Mode() != mdMovingaverage;
    std::vector<double> block, post, prio;             // filtered, its lines not yet formatted
    std::vector<double> incoming, nextPost, nextPrio;  // read, to be filtered
    std::vector<std::uint8_t> nextReady;               // with a picture: their ready marks
    bool pending = false;
    auto formatPending = [&](const std::function<void()>& alongside) {
        out.Format(
            block.size(),
            [&](std::size_t i, std::string& text) {
                AppendRow(text, block[i], &post[i * width], &prio[i * width], width, boundCells);
            },
            (kLongestNumber + 1) * (2 * width + 1) + boundCells, alongside);
        pending = false;
    };
    auto writePending = [&] {
        if (pending) formatPending({});
    };
    // A signal ends the stream between two lines, so the output stays a valid CSV.
    try {
        std::string line;
        std::optional<SeriesReader> reader;
        if (!known) reader.emplace(input);  // an input that cannot be opened prints no header
        if (!binary) out.Write(Header(filter.FilterExponent(), errors.has_value()));
        if (reader) {
            // A consumer at the other end of a pipe sees each line before we wait for the next sample.
            reader->SetBeforeWait([&] {
                writePending();
                out.Flush();
            });
            reader->SetStopRequested(&InterruptScope::Requested);
        }
        auto addSamples = [&] {
            // A series refused for its missing samples was cut before the first one.
            if (track) nextReady.resize(incoming.size());
            if (tracked)
                AddInputDataTracked(filter, incoming, policy == mpRaise ? mpPropagate : policy,
                                    {nextPost, nextPrio, nextReady, errors ? &*errors : nullptr});
            else
                filter.AddInputData(incoming, nextPost, nextPrio);
        };
        auto filterIncoming = [&] {
            nextPost.resize(incoming.size() * width);
            nextPrio.resize(incoming.size() * width);
            if (o.time) {  // the clock is read only when asked for
                const auto start = std::chrono::steady_clock::now();
                addSamples();
                totals.inside += std::chrono::steady_clock::now() - start;
            } else {
                addSamples();
            }
        };
        // Series without samples give no rows: the first one is run only for its message, and an
        // array of (10^12, 0) costs nothing.
        const std::size_t runs = known && length == 0 ? std::min<std::size_t>(seriesCount, 1) : seriesCount;
        for (std::size_t one = 0; one < runs && !InterruptScope::Requested(); ++one) {
            if (one > 0) filter.ClearFilter();
            std::size_t taken = 0;
            long long seriesSamples = 0;
            bool carriesNonFinite = false;  // a NaN or an infinity went in: what follows is no overflow
            auto next = [&](std::vector<double>& into) {
                if (reader) return reader->NextSamples(into);
                constexpr std::size_t kBlock = std::size_t{1} << 16;
                const std::size_t count = std::min(kBlock, length - taken);
                if (rowFile) {
                    into.resize(count);
                    rowFile->Read(one * length + taken, into);
                } else {
                    const double* first = array->values.data() + one * length + taken;
                    into.assign(first, first + count);
                }
                taken += count;
                return count > 0;
            };
            while (!InterruptScope::Requested() && next(incoming)) {
                std::optional<long long> missingAt;
                if (policy == mpRaise)
                    if (const auto nan = std::find_if(incoming.begin(), incoming.end(),
                                                      [](double x) { return std::isnan(x); });
                        nan != incoming.end()) {
                        missingAt = totals.samples + (nan - incoming.begin());
                        incoming.erase(nan, incoming.end());
                    }
                if (pending && overlap)
                    formatPending(filterIncoming);
                else {
                    writePending();
                    filterIncoming();
                }
                if (!carriesNonFinite) {
                    const std::size_t at =
                        platform::FirstOverflowedRow(incoming, nextPost.data(), nextPrio.data(), width);
                    if (at < incoming.size()) {
                        writePending();
                        throw InputError((reader ? reader->Name() : input) + ": " +
                                         (seriesCount > 1 ? "series " + std::to_string(one + 1) + ": " : "") +
                                         platform::OverflowedRowText(
                                             static_cast<std::size_t>(seriesSamples) + at, incoming[at]));
                    }
                    carriesNonFinite = std::any_of(incoming.begin(), incoming.end(),
                                                   [](double x) { return !std::isfinite(x); });
                }
                totals.samples += static_cast<long long>(incoming.size());
                seriesSamples += static_cast<long long>(incoming.size());
                // The picture keeps the derivatives per sample, as its predictions and axes have them.
                if (track) {
                    // While no line has had an estimate, the lines without one are the warm-up.
                    if (track->warmUp == static_cast<std::int64_t>(track->samples.size()))
                        track->warmUp += std::find(nextReady.begin(), nextReady.end(), 1) - nextReady.begin();
                    track->AddSamples(incoming, nextPost, nextPrio);
                }
                ScaleDerivatives(nextPost, width, dt);
                ScaleDerivatives(nextPrio, width, dt);
                if (binary) {
                    std::vector<double>& rows = block;  // unused by the binary output otherwise
                    rows.resize(incoming.size() * columns);
                    for (std::size_t i = 0; i < incoming.size(); ++i) {
                        double* row = &rows[i * columns];
                        row[0] = incoming[i];
                        std::copy_n(&nextPost[i * width], width, row + 1);
                        std::copy_n(&nextPrio[i * width], width, row + 1 + width);
                        std::fill_n(row + 1 + 2 * width, boundCells,
                                    std::numeric_limits<double>::quiet_NaN());
                    }
                    putRow(rows.data(), rows.size());
                } else {
                    block.swap(incoming);
                    post.swap(nextPost);
                    prio.swap(nextPrio);
                    pending = true;
                }
                if (missingAt) {
                    writePending();
                    throw InputError("sample " + std::to_string(*missingAt + 1) +
                                     " is missing (nan), and --missing raise refuses it");
                }
            }
            writePending();
            if (o.predict > 0 && seriesSamples == 0 && one == 0 && !InterruptScope::Requested())
                std::fputs("zembrol kalman: no samples, nothing to predict\n", stderr);
            // The intervals' offsets from the filter's errors on this series, before it walks on.
            std::vector<double> lower, upper;
            if (errors && seriesSamples > 0) {
                lower.resize(static_cast<std::size_t>(o.predict) * width);
                upper.resize(lower.size());
                errors->Bounds(static_cast<std::size_t>(o.predict), *o.level, lower, upper);
            }
            std::vector<double> row;
            for (int step = 0; step < o.predict && seriesSamples > 0 && !InterruptScope::Requested();
                 ++step) {
                filter.GoAlongPolynomial();
                if (track) track->AddPrediction(filter);
                row.clear();
                for (std::size_t j = 0; j < width; ++j)
                    row.push_back(filter.GetPosterioriEstimationItem(static_cast<int>(j)));
                for (std::size_t j = 0; j < width; ++j)
                    row.push_back(filter.GetPrioriEstimationItem(static_cast<int>(j)));
                if (errors) {
                    const std::size_t at = static_cast<std::size_t>(step) * width;
                    for (const std::vector<double>* bound : {&lower, &upper})
                        for (std::size_t j = 0; j < width; ++j) row.push_back(row[j] + (*bound)[at + j]);
                }
                ScaleDerivatives(row, width, dt);
                if (binary) {
                    row.insert(row.begin(), std::numeric_limits<double>::quiet_NaN());
                    putRow(row.data(), row.size());
                    continue;
                }
                line.clear();
                AppendPrediction(line, row);
                out.Write(line);
            }
            if (errors) errors->Reset();
        }
    } catch (const InputError&) {
        // Everything printed so far stays a valid CSV: flush it before saying what went wrong.
        writePending();
        out.Flush();
        throw;
    }
    out.Flush();
    if (InterruptScope::Requested()) return false;
    if (streamed && !bytes.empty()) totals.stream(bytes);
    if (binary)
        totals.shape = known ? outputShape : std::vector<std::size_t>{results.size() / columns, columns};
    return true;
}

int RunKalman(const KalmanOptions& o) {
    if (const std::string problem = KalmanTrackingProblem(o); !problem.empty()) {
        std::fprintf(stderr, "zembrol kalman: %s\n", problem.c_str());
        return kExitUsage;
    }
    if (IsKalmanBatch(o)) return RunKalmanBatch(o);
    const std::string input = o.inputs.empty() ? "-" : o.inputs.front();
    if (o.jobs) platform::SetThreadCount(*o.jobs);
    if (o.columns) return RunKalmanColumns(o, input);
    platform::TComponent owner(nullptr);
    auto* filter = new TKalmanFiltering(&owner);
    const std::unique_ptr<StoredComponent> stored =
        LoadStoredComponent(o.stored, TKalmanFiltering::Info(), "zembrol kalman");
    if (!stored) return kExitUsage;
    stored->ApplyTo(*filter);
    ApplyKalmanOptions(o, *filter);
    // The picture keeps every line; without --plot the stream stays in constant memory.
    std::optional<plot::KalmanTrack> track;
    if (o.plot.Requested()) track = plot::KalmanTrack::For(*filter);
    bool plotFailed = false;
    auto drawPlot = [&] {
        if (!track) return;
        const plot::Figure figure =
            plot::KalmanFigure(std::make_shared<const plot::KalmanTrack>(std::move(*track)),
                               o.plot.width ? o.plot.width : 1200, o.plot.height ? o.plot.height : 800);
        plotFailed = !WritePlot(figure, o.plot, "kalman");
    };

    if (const std::string problem = BinaryIoProblem(o.io, ""); !problem.empty()) {
        std::fprintf(stderr, "zembrol kalman: %s\n", problem.c_str());
        return kExitUsage;
    }
    const bool binaryOutput = BinaryOutput(o.io);
    KalmanTotals totals;
    // An output file is written as its rows are made: made only once the input is known good.
    std::optional<ReplacingFile> outputFile;
    if (binaryOutput && !o.io.output.empty()) {
        totals.npyHeader = IsNpyName(o.io.output);
        totals.stream = [&](std::string_view bytes) {
            if (!outputFile) outputFile.emplace(o.io.output);
            outputFile->Write(bytes);
        };
    }
    bool complete = false;
    try {
        complete = StreamKalman(o, *filter, input, binaryOutput, StandardOutput(), track ? &*track : nullptr,
                                totals);
    } catch (const NpyWriteError& e) {
        std::fprintf(stderr, "zembrol kalman: %s\n", e.what());
        return kExitFailure;
    } catch (const NpyError& e) {
        std::fprintf(stderr, "zembrol kalman: %s\n", e.what());
        return kExitUsage;
    } catch (const InputError& e) {
        std::fprintf(stderr, "zembrol kalman: %s\n", e.what());
        if (totals.samples > 0) drawPlot();  // the lines written before the bad one
        return kExitUsage;
    }
    drawPlot();
    if (!complete) {
        std::fputs(binaryOutput ? "zembrol kalman: interrupted; nothing written\n"
                                : "zembrol kalman: interrupted; the lines written so far are complete\n",
                   stderr);
        return InterruptScope::ExitStatus();
    }
    if (binaryOutput) {
        try {
            if (!totals.streamed)
                WriteBinaryOutput(o.io, totals.shape, totals.results);
            else if (outputFile)
                outputFile->Commit();
            else
                WriteBinaryOutput(o.io, totals.shape, {});  // no bytes at all: raw values of none
        } catch (const NpyError& e) {
            std::fprintf(stderr, "zembrol kalman: %s\n", e.what());
            return kExitFailure;
        }
    }
    if (o.time) {
        const double ns = std::chrono::duration<double, std::nano>(totals.inside).count();
        std::string timing = "add_ns_per_sample=";
        AppendFixed(timing, totals.samples > 0 ? ns / static_cast<double>(totals.samples) : 0.0, 1);
        timing += " samples=" + std::to_string(totals.samples) + "\n";
        std::fputs(timing.c_str(), stderr);
    }
    return plotFailed ? kExitFailure : kExitOk;
}

}  // namespace zembrol::cli
