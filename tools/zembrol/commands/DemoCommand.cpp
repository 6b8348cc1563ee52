#include "tools/zembrol/commands/DemoCommand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "series/DemoSignal.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

namespace {

using kalman::TKalmanFiltering;
using spectral::TLowPassFilter;

constexpr int kNearStep = 16;  // samples either side of the step that count as "near the step"
constexpr int kKalmanWarmUp = 64;

struct Errors {
    double rms = 0, rmsAway = 0, rmsNear = 0, maxAbs = 0;
};

Errors Compare(const std::vector<double>& estimate, const std::vector<double>& truth, int from, int stepAt) {
    double all = 0, away = 0, near = 0;
    int nAll = 0, nAway = 0, nNear = 0;
    Errors e;
    for (int t = from; t < static_cast<int>(truth.size()); ++t) {
        const double d = estimate[static_cast<std::size_t>(t)] - truth[static_cast<std::size_t>(t)];
        all += d * d, ++nAll;
        if (std::abs(t - stepAt) <= kNearStep)
            near += d * d, ++nNear;
        else
            away += d * d, ++nAway;
        e.maxAbs = std::max(e.maxAbs, std::abs(d));
    }
    e.rms = std::sqrt(all / std::max(nAll, 1));
    e.rmsAway = std::sqrt(away / std::max(nAway, 1));
    e.rmsNear = std::sqrt(near / std::max(nNear, 1));
    return e;
}

struct LowpassRun {
    const char* label;
    spectral::TMode mode;
    std::vector<double> output;
    std::vector<double> harmonics;
    int keptBins = 0;
    int spectrumCount = 0;
    double threshold = 0;
};

LowpassRun RunLowpassMode(const DemoSignal& s, const char* label, spectral::TMode mode) {
    platform::TComponent owner(nullptr);
    auto* filter = new TLowPassFilter(&owner);
    filter->SetMode(mode);
    for (double x : s.noisy) filter->AddInputDataItem(x);
    filter->Execute();
    LowpassRun run{label, mode, {}, {}, 0, filter->SpectrumCount(), filter->NoiseThreshold()};
    for (int i = 0; i < filter->SampleCount(); ++i) run.output.push_back(filter->GetOutputDataItem(i));
    for (int i = 0; i < filter->HostHarmonicCount(); ++i)
        run.harmonics.push_back(filter->GetHostHarmonicItem(i));
    for (int k = 0; k < filter->SpectrumCount(); ++k) run.keptBins += filter->GetOutputSpectrumItem(k) != 0.0;
    return run;
}

struct KalmanRun {
    std::string label;
    std::string column;  // CSV column prefix
    int memory;
    std::vector<double> value, slope;
};

KalmanRun RunKalmanMode(const DemoSignal& s, kalman::TMode mode, int order, int teach) {
    platform::TComponent owner(nullptr);
    auto* filter = new TKalmanFiltering(&owner);
    filter->SetFilterExponent(order);
    filter->SetMode(mode);
    filter->SetSizeTeachingSequence(teach);
    KalmanRun run;
    // Recursive: the gain freezes at a least-squares fit over max(n+1, n+m) samples; window: n+m+1.
    run.memory = mode == kalman::mdRecursive ? std::max(order + 1, order + teach) : order + teach + 1;
    const std::string name = mode == kalman::mdRecursive ? "recursive" : "window";
    run.label = name + ", teach " + std::to_string(teach);
    run.column = "kalman_" + name + std::to_string(teach);
    for (double x : s.noisy) {
        filter->AddInputDataItem(x);
        run.value.push_back(filter->GetPosterioriEstimationItem(0));
        run.slope.push_back(filter->GetPosterioriEstimationItem(1));
    }
    return run;
}

std::string Fixed(double value, int decimals) {
    std::string out;
    AppendFixed(out, value, decimals);
    return out;
}

// Rank (1-based) of the first listed period within 2 % of `period`, or 0.
int RankOf(const std::vector<double>& periods, double period, double* found) {
    for (std::size_t r = 0; r < periods.size(); ++r)
        if (std::abs(periods[r] - period) <= 0.02 * period) {
            *found = periods[r];
            return static_cast<int>(r) + 1;
        }
    return 0;
}

void PrintCsv(const DemoSignal& s, const std::vector<LowpassRun>& lowpass,
              const std::vector<KalmanRun>& kalman) {
    std::string out = "t,clean,clean_slope,noisy";
    for (const LowpassRun& r : lowpass)
        out += std::string(",lowpass_") + (r.mode == spectral::mdNoneFiltering   ? "none"
                                           : r.mode == spectral::mdLowPassFilter ? "lowpass"
                                                                                 : "noise");
    for (const KalmanRun& k : kalman) out += "," + k.column + "_value," + k.column + "_slope";
    out += '\n';
    for (std::size_t t = 0; t < s.noisy.size(); ++t) {
        out += std::to_string(t);
        for (double v : {s.clean[t], s.cleanSlope[t], s.noisy[t]}) out += ',', AppendNumber(out, v);
        for (const LowpassRun& r : lowpass) out += ',', AppendNumber(out, r.output[t]);
        for (const KalmanRun& k : kalman) {
            out += ',', AppendNumber(out, k.value[t]);
            out += ',', AppendNumber(out, k.slope[t]);
        }
        out += '\n';
    }
    StandardOutput().Write(out);
}

}  // namespace

CLI::App* SetupDemo(CLI::App& parent, DemoOptions& o) {
    CLI::App* app =
        parent.add_subcommand("demo", "Run both filters on a built-in noisy series and report how they do");
    app->add_flag("--csv", o.csv,
                  "Print the series (clean, noisy, every filter's output) as CSV instead, for plotting");
    return app;
}

int RunDemo(const DemoOptions& o) {
    const DemoSignal s = MakeDemoSignal();

    std::vector<LowpassRun> lowpass;
    lowpass.push_back(RunLowpassMode(s, "none     (outlier clipping only)", spectral::mdNoneFiltering));
    lowpass.push_back(RunLowpassMode(s, "lowpass  (bandwidth 0.1)", spectral::mdLowPassFilter));
    lowpass.push_back(RunLowpassMode(s, "noise    (degree medium)", spectral::mdSubtractionNoise));

    constexpr int kOrder = 2;
    std::vector<KalmanRun> kalman;
    for (kalman::TMode mode : {kalman::mdRecursive, kalman::mdMovingaverage})
        for (int teach : {8, 32}) kalman.push_back(RunKalmanMode(s, mode, kOrder, teach));

    if (InterruptScope::Requested()) {
        std::fputs("zembrol demo: interrupted; nothing written\n", stderr);
        return InterruptScope::ExitStatus();
    }
    if (o.csv) {
        PrintCsv(s, lowpass, kalman);
        return kExitOk;
    }

    std::string r;
    auto line = [&r](const std::string& text) { r += text + "\n"; };

    line("Zembrol demo: " + std::to_string(s.count) +
         " samples of a built-in series (fixed seed: the same on every run)");
    std::string clean = "  clean  =";
    for (std::size_t i = 0; i < s.waves.size(); ++i)
        clean += std::string(i ? " +" : "") + " " + Fixed(s.waves[i].amplitude, 1) + " sin(2 pi t/" +
                 Fixed(s.waves[i].period, 0) +
                 (s.waves[i].phase != 0 ? " + " + Fixed(s.waves[i].phase, 1) : "") + ")";
    line(clean);
    line("           + " + Fixed(s.stepHeight, 1) + " from t = " + std::to_string(s.stepAt) +
         " on (a level step)");
    line("  noisy  = clean + Gaussian noise (sigma " + Fixed(s.noiseSigma, 1) + ") + " +
         std::to_string(s.spikeAt.size()) + " spikes of +-" + Fixed(s.spikeHeight, 0));
    line("");

    const LowpassRun& noise = lowpass[2];
    line("TLowPassFilter: " + std::to_string(noise.spectrumCount) +
         " spectrum bins (zero padded, FrequencyResolution 2), outlier clipping on");
    line("  dominant periods found in noise mode, strongest first:");
    std::string found = "   ";
    for (std::size_t i = 0; i < noise.harmonics.size() && i < 8; ++i) {
        const bool isTrue = std::any_of(s.waves.begin(), s.waves.end(), [&](const DemoWave& w) {
            return std::abs(noise.harmonics[i] - w.period) <= 0.02 * w.period;
        });
        found += " " + Fixed(noise.harmonics[i], 1) + (isTrue ? "*" : "");
    }
    if (noise.harmonics.size() > 8) found += "  ... (" + std::to_string(noise.harmonics.size()) + " in all)";
    line(found);
    line("    (* a true period; the others are peaks of the level step's and the noise's spectrum)");
    line("    true period   found   rank");
    for (const DemoWave& w : s.waves) {
        double at = 0;
        const int rank = RankOf(noise.harmonics, w.period, &at);
        char row[96];
        if (rank > 0)
            std::snprintf(row, sizeof row, "    %11.1f %7.1f %6d", w.period, at, rank);
        else
            std::snprintf(row, sizeof row, "    %11.1f   not found", w.period);
        line(row);
    }
    line("");
    line("  error against the clean signal (RMS; \"near step\": within " + std::to_string(kNearStep) +
         " samples of t = " + std::to_string(s.stepAt) + ")");
    line("    mode                             kept bins     RMS  away  near step  max |err|");
    auto errorRow = [&](const std::string& label, const std::string& kept, const Errors& e) {
        char row[160];
        std::snprintf(row, sizeof row, "    %-32s %9s %7.3f %5.3f %10.3f %10.3f", label.c_str(), kept.c_str(),
                      e.rms, e.rmsAway, e.rmsNear, e.maxAbs);
        line(row);
    };
    errorRow("input, unfiltered", "-", Compare(s.noisy, s.clean, 0, s.stepAt));
    for (const LowpassRun& run : lowpass)
        errorRow(run.label, std::to_string(run.keptBins), Compare(run.output, s.clean, 0, s.stepAt));
    const double cutPeriod = 2.0 / 0.1;
    line("  Clipping alone takes out the spikes. lowpass keeps periods of " + Fixed(cutPeriod, 0) +
         " samples and longer, so the");
    line("  period-8 wave goes with the noise. noise mode keeps only the bins above the histogram");
    line("  threshold (" + Fixed(noise.threshold, 2) +
         ", amplitude of the unscaled transform), wherever they lie. Both ring near");
    line("  the step: a jump has a broad spectrum, and dropping most of its bins smears it.");
    line("");

    line("TKalmanFiltering, order " + std::to_string(kOrder) +
         ": a-posteriori value and slope (per sample) against the clean signal");
    line("  and its exact derivative, from t = " + std::to_string(kKalmanWarmUp) +
         " on. memory: samples the fit spans. The slope RMS leaves");
    line("  out the step, whose derivative is not defined.");
    line("    mode                  memory   value RMS   (near step)   slope RMS");
    std::vector<double> rawSlope(s.noisy.size(), 0.0);
    for (std::size_t t = 1; t < s.noisy.size(); ++t) rawSlope[t] = s.noisy[t] - s.noisy[t - 1];
    auto kalmanRow = [&](const std::string& label, const std::string& memory,
                         const std::vector<double>& value, const std::vector<double>& slope) {
        const Errors v = Compare(value, s.clean, kKalmanWarmUp, s.stepAt);
        const Errors d = Compare(slope, s.cleanSlope, kKalmanWarmUp, s.stepAt);
        char row[160];
        std::snprintf(row, sizeof row, "    %-21s %6s %11.3f %13.3f %11.3f", label.c_str(), memory.c_str(),
                      v.rms, v.rmsNear, d.rmsAway);
        line(row);
    };
    kalmanRow("raw sample, difference", "1", s.noisy, rawSlope);
    for (const KalmanRun& k : kalman) kalmanRow(k.label, std::to_string(k.memory), k.value, k.slope);
    double slopeScale = 0;
    for (double d : s.cleanSlope) slopeScale += d * d;
    line("  For scale, the clean slope itself has RMS " + Fixed(std::sqrt(slopeScale / s.count), 3) +
         ". A short memory follows the period-8 wave but lets");
    line(
        "  the noise through; a long one smooths the noise, the fast wave and the step alike. The recursive");
    line("  filter keeps correcting with its frozen gain and recovers from the step sooner than the window.");

    StandardOutput().Write(r);
    return kExitOk;
}

}  // namespace zembrol::cli
