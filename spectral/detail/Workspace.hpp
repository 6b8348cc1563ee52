#pragma once
/// The working memory of the spectral filter and how a first run of a size schedules it: the
/// sizing of the arrays (their fresh pages mapped on every worker), the arrays that the threads
/// waiting beside the run's serial steps map and fill instead ("late" arrays, from kLateGrain bins
/// on), and the twiddle table, which those threads compute meanwhile. A run of the size of the last
/// one finds everything in place and none of this does any work.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Progress.hpp"

namespace zembrol::spectral::detail {

class LateArrays;
class TwiddleTable;
inline constexpr std::size_t kSizingGrain = std::size_t{1}
                                            << 16;  // bins from which the arrays are sized on several threads

/// The filter's arrays, by the stage that first needs them.
struct RunArrays {
    std::vector<double>& series;  // the samples (their first `samples` elements are kept) and the padding
    // the forward transform's
    std::vector<double>& spectrumRe;
    std::vector<double>& spectrumIm;  // also the outlier step's scratch
    std::vector<double>& inputSpectrum;
    // the filtering's
    std::vector<double>& filteredRe;
    std::vector<double>& filteredIm;
    std::vector<double>& outputSpectrum;
    std::vector<std::int32_t>& order;  // the ordering's index: sized by its stage, only mapped here
    // the inverse transform's
    std::vector<double>& outputData;
    std::vector<double>& outputIm;
};

class Workspace {
public:
    /// Who takes part beside a serial step: the table's pieces and the late arrays' tasks, the
    /// late arrays alone, or the table only when there are late arrays (below kLateGrain a short
    /// step is shorter than a table's piece).
    enum class Beside : std::uint8_t { TableAndArrays, Arrays, TableWithArrays };

    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    /// Sizes every array of `arrays` to n elements, zeros but the series' first `samples`. With
    /// `late`, a first run of this size leaves the arrays that neither the outlier step nor the
    /// mean uses to the threads beside its serial steps, and starts its twiddle table. From
    /// kSizingGrain elements on, the zeros are written in steps with `check` after the calling
    /// thread's; false when it said stop: every array is sized, but not all of it zero.
    bool Size(const RunArrays& arrays, std::size_t n, std::size_t samples, bool late,
              const CancelCheck& check = {});

    /// Runs `serial` on the calling thread; in a first run the pool's other threads work for the
    /// rest of the run meanwhile. A template: a short series pays no wrapping of the step.
    template <typename Serial>
    void BesideSerial(Serial&& serial, Beside who = Beside::TableAndArrays) {
        if (!FTableToFill && !FLateArrays) return serial();
        using Step = std::remove_reference_t<Serial>;
        RunBeside([](void* step) { (*static_cast<Step*>(step))(); }, &serial, who);
    }

    /// Puts the late arrays in place, far enough that every one of `needed` is.
    void InstallFor(std::initializer_list<const std::vector<double>*> needed);
    /// Puts every late array in place: before a handler runs, which may read any of them.
    void Install();

    /// The twiddle table of an n-point transform: the one a first run filled, completed, or the
    /// process-wide one.
    const TwiddleTable& Twiddles(std::size_t n);

    /// Lets the late arrays go without putting them in place: their targets keep what they held.
    void Drop();

    /// Puts the late arrays in place when a run leaves its serial steps, by an exception from a
    /// handler too: the filter is never left with arrays that its sizing step did not size. Once
    /// `drop` is set (a run that its cancel check stopped), lets them go instead: filling them
    /// would cost a first run of many bins more than the rest of its stop.
    class InstallAtExit {
    public:
        InstallAtExit(Workspace& workspace, const bool& drop) : FWorkspace(workspace), FDrop(drop) {}
        ~InstallAtExit() {
            if (FDrop)
                FWorkspace.Drop();
            else
                FWorkspace.Install();
        }
        InstallAtExit(const InstallAtExit&) = delete;
        InstallAtExit& operator=(const InstallAtExit&) = delete;

    private:
        Workspace& FWorkspace;
        const bool& FDrop;
    };

private:
    void RunBeside(void (*call)(void*), void* serial, Beside who);

    std::shared_ptr<const TwiddleTable> FTwiddles;
    std::shared_ptr<TwiddleTable> FTableToFill;  // a first run's table, until the transform
    std::unique_ptr<LateArrays> FLateArrays;     // a first run's arrays, until their stages
};

}  // namespace zembrol::spectral::detail
