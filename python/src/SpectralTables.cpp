// The table of periods and the gap, trend and clipping helpers of spectral/, for zembrol's Python
// layer: each a whole-array call of the C++ function of the same purpose. Kept beside the module's
// engines, which they do not touch: a table is read from a result's arrays after its run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "spectral/Cleaning.hpp"
#include "spectral/Peaks.hpp"

namespace py = pybind11;

namespace zembrol::python {

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::span<const double> View(const Doubles& a) {
    return {a.data(), static_cast<std::size_t>(a.size())};
}

py::array_t<bool> Mask(std::size_t n) {
    return py::array_t<bool>(static_cast<py::ssize_t>(n));
}

std::span<std::uint8_t> Bytes(py::array_t<bool>& mask) {
    // numpy's bool is one byte holding 0 or 1: the layout the helpers' masks have.
    return {reinterpret_cast<std::uint8_t*>(mask.mutable_data()), static_cast<std::size_t>(mask.size())};
}

/// The table as columns, one array per field of zembrol.Peak, in the order of the harmonics.
py::tuple Peaks(const Doubles& inputSpectrum, const Doubles& harmonics, std::int64_t sampleCount, int mode,
                double noiseThreshold) {
    std::vector<spectral::TPeak> table;
    {
        py::gil_scoped_release release;
        table =
            spectral::FindPeaks(spectral::TPeakSource{View(inputSpectrum), View(harmonics), sampleCount,
                                                      static_cast<spectral::TMode>(mode), noiseThreshold});
    }
    const auto n = static_cast<py::ssize_t>(table.size());
    py::array_t<double> period(n), frequency(n), refined(n), amplitude(n), share(n), ratio(n), alarm(n);
    py::array_t<std::int32_t> bin(n), sidelobe(n);
    py::array_t<bool> longer(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        const spectral::TPeak& p = table[static_cast<std::size_t>(i)];
        period.mutable_at(i) = p.Period;
        bin.mutable_at(i) = p.Bin;
        frequency.mutable_at(i) = p.Frequency;
        refined.mutable_at(i) = p.RefinedPeriod;
        amplitude.mutable_at(i) = p.Amplitude;
        share.mutable_at(i) = p.PowerShare;
        ratio.mutable_at(i) = p.ThresholdRatio;
        alarm.mutable_at(i) = p.FalseAlarm;
        longer.mutable_at(i) = p.LongerThanRecord;
        sidelobe.mutable_at(i) = p.SidelobeOf;
    }
    return py::make_tuple(period, bin, frequency, refined, amplitude, share, ratio, alarm, longer, sidelobe);
}

/// A filled copy of x, the mask of the filled samples and their count.
py::tuple FillGaps(const Doubles& x) {
    Doubles filled(x.size());
    std::copy(x.data(), x.data() + x.size(), filled.mutable_data());
    auto mask = Mask(static_cast<std::size_t>(x.size()));
    const std::size_t count =
        spectral::FillGaps({filled.mutable_data(), static_cast<std::size_t>(filled.size())}, Bytes(mask));
    return py::make_tuple(filled, mask, count);
}

py::tuple MarkChanged(const Doubles& before, const Doubles& after) {
    auto mask = Mask(static_cast<std::size_t>(after.size()));
    const std::size_t count = spectral::MarkChanged(View(before), View(after), Bytes(mask));
    return py::make_tuple(mask, count);
}

}  // namespace

void RegisterSpectralTables(py::module_& m) {
    m.def(
        "peaks", &Peaks, py::arg("input_spectrum"), py::arg("harmonics"), py::arg("sample_count"),
        py::arg("mode"), py::arg("noise_threshold"),
        "The table of periods of a finished run, as columns: period, bin, frequency, refined_period, "
        "amplitude, power_share, threshold_ratio, false_alarm, longer_than_record, sidelobe_of (-1: none).");
    m.def(
        "find_missing",
        [](const Doubles& x) {
            const auto missing = spectral::FindMissing(View(x));
            return py::make_tuple(missing.Count, missing.First);
        },
        py::arg("x"), "(count, first index) of the NaN samples of x.");
    m.def("fill_gaps", &FillGaps, py::arg("x"),
          "(filled copy, mask of the filled samples, count): NaN linear across each gap, the ends held.");
    m.def(
        "fit_line",
        [](const Doubles& x) {
            const auto line = spectral::FitLine(View(x));
            return py::make_tuple(line.Intercept, line.Slope);
        },
        py::arg("x"), "(intercept, slope) of the least-squares line through x[i] at i = 0 .. n - 1.");
    m.def(
        "add_line",
        [](const Doubles& x, double intercept, double slope, double sign) {
            Doubles y(x.size());
            std::copy(x.data(), x.data() + x.size(), y.mutable_data());
            spectral::AddLine({y.mutable_data(), static_cast<std::size_t>(y.size())}, {intercept, slope},
                              sign);
            return y;
        },
        py::arg("x"), py::arg("intercept"), py::arg("slope"), py::arg("sign"),
        "A copy of x with sign * (intercept + slope * i) added to each x[i].");
    m.def("mark_changed", &MarkChanged, py::arg("before"), py::arg("after"),
          "(mask, count) of the samples that differ between two series of one length.");
}

}  // namespace zembrol::python
