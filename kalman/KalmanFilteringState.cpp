// TKalmanFiltering beyond its published interface: whether an estimate exists, the step of a missing
// sample, forecasts that leave the filter alone, and the state as bytes.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/detail/Kernels.hpp"

namespace zembrol::kalman {

namespace {

// Kept in step with InitializationFilter's reservation, so a restored series allocates no more than
// the original does.
constexpr std::size_t kReservedWindow = 65536;

// An extended real's significant bytes, as StoreX87Bytes lays them out on every machine.
constexpr std::size_t kExtendedBytes = 10;
constexpr char kMagic[8] = {'Z', 'K', 'F', 'S', 'T', 'A', 'T', '1'};

class TWriter {
public:
    explicit TWriter(std::vector<std::uint8_t>& out) : FOut(out) {}
    template <typename T>
    void Put(const T& value) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        FOut.insert(FOut.end(), bytes, bytes + sizeof value);
    }
    void PutExtended(Extended value) {
        unsigned char bytes[kExtendedBytes];
        StoreX87Bytes(value, bytes);
        FOut.insert(FOut.end(), bytes, bytes + kExtendedBytes);
    }
    template <std::size_t R, std::size_t C, bool H>
    void PutMatrix(const detail::TFixedMatrix<R, C, H>& m) {
        Put<std::uint64_t>(m.Rows());
        Put<std::uint64_t>(m.Cols());
        for (std::size_t r = 0; r < m.Rows(); ++r)
            for (std::size_t c = 0; c < m.Cols(); ++c) PutExtended(m[r][c]);
    }

private:
    std::vector<std::uint8_t>& FOut;
};

class TReader {
public:
    explicit TReader(std::span<const std::uint8_t> in) : FIn(in) {}
    template <typename T>
    T Get() {
        T value;
        std::memcpy(&value, Take(sizeof value), sizeof value);
        return value;
    }
    Extended GetExtended() {
        return LoadX87Bytes(reinterpret_cast<const unsigned char*>(Take(kExtendedBytes)));
    }
    template <std::size_t R, std::size_t C, bool H>
    void GetMatrix(detail::TFixedMatrix<R, C, H>& m) {
        const auto rows = Get<std::uint64_t>();
        const auto cols = Get<std::uint64_t>();
        if (rows > R || cols > C || (rows == 0) != (cols == 0)) Fail("a matrix beyond the filter's shapes");
        m.Reshape(rows, cols);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) m[r][c] = GetExtended();
    }
    std::size_t Count(std::size_t elementBytes) {
        const auto n = Get<std::uint64_t>();
        if (n > (FIn.size() - FAt) / elementBytes) Fail("cut short");
        return static_cast<std::size_t>(n);
    }
    bool AtEnd() const { return FAt == FIn.size(); }
    [[noreturn]] static void Fail(const std::string& why) {
        throw std::invalid_argument("TKalmanFiltering::RestoreState: not a saved state of this build (" +
                                    why + ")");
    }

private:
    const std::uint8_t* Take(std::size_t n) {
        if (FIn.size() - FAt < n) Fail("cut short");
        const std::uint8_t* at = FIn.data() + FAt;
        FAt += n;
        return at;
    }
    std::span<const std::uint8_t> FIn;
    std::size_t FAt = 0;
};

}  // namespace

bool TKalmanFiltering::HasEstimate() const {
    if (FOrder < 0 || FItemCount == 0 || FFilterExponent > FItemCount) return false;
    return FSeriesMode == mdRecursive ? FItemCount > FOrder : FItemCount > FWindow;
}

void TKalmanFiltering::AddMissingDataItem() {
    if (!HasEstimate()) {
        // A window still filling has no estimate but may hold enough samples for the model: the
        // one-step extrapolation of their least-squares fit takes the sample's place, so that a
        // series with scattered gaps still fills its window. (The fit formed here is formed again,
        // to the same bits, when the window next needs one.)
        const auto held = static_cast<std::int64_t>(FObservations.size());
        if (FSeriesMode == mdMovingaverage && FOrder >= 0 && FKernels != nullptr && FItemCount > FOrder &&
            FItemCount <= FWindow && held == FItemCount && FFilterExponent <= FItemCount) {
            const auto rows = static_cast<std::size_t>(held);
            if (FFitColumns != rows) FormWindowFit(rows);
            TColumnMatrix fitted = FPosterioriEstimation, next = FPosterioriEstimation;
            FKernels->fitWindow(FFit.data(), FObservations.data(), rows, FOldest, &fitted[0][0]);
            FKernels->predict(&fitted[0][0], &next[0][0]);
            AddInputDataItem(static_cast<double>(next[0][0]));
        } else {
            ClearFilter();
        }
    } else if (FSeriesMode == mdRecursive) {
        GoAlongPolynomial();
    } else {
        AddInputDataItem(static_cast<double>(FPrioriEstimation[0][0]));
    }
}

void TKalmanFiltering::Forecast(std::size_t steps, std::span<double> rows) const {
    const auto width = static_cast<std::size_t>(FFilterExponent) + 1;
    if (steps > rows.size() / width)
        throw std::length_error(
            "TKalmanFiltering::Forecast: the array holds fewer than steps x (FilterExponent + 1) values");
    // GoAlongPolynomial's walk on copies: before the first series nothing advances.
    TColumnMatrix state = FOrder < 0 ? FPosterioriEstimation : FPrioriEstimation;
    TColumnMatrix next = state;
    const bool readable = FFilterExponent <= FItemCount;
    for (std::size_t k = 0; k < steps; ++k) {
        for (std::size_t j = 0; j < width; ++j)
            rows[k * width + j] = readable && j < state.Rows() ? static_cast<double>(state[j][0]) : 0.0;
        if (FKernels != nullptr && k + 1 < steps) {
            FKernels->predict(&state[0][0], &next[0][0]);
            std::swap(state, next);
        }
    }
}

std::vector<std::uint8_t> TKalmanFiltering::SaveState() const {
    std::vector<std::uint8_t> out;
    TWriter w(out);
    for (char c : kMagic) w.Put(c);
    w.Put<std::uint32_t>(sizeof(Extended));
    w.Put<std::int32_t>(FFilterExponent);
    w.Put<std::uint8_t>(FMode);
    w.Put<std::int32_t>(FSizeTeachingSequence);
    w.Put<std::int32_t>(FOrder);
    w.Put<std::uint8_t>(FSeriesMode);
    w.Put<std::int64_t>(FWindow);
    w.Put<std::int64_t>(FItemCount);
    w.Put<double>(FLastObservation);
    w.Put<std::uint64_t>(FOldest);
    w.Put<std::uint64_t>(FFitColumns);
    for (const TSquareMatrix* m : {&FTransformMatrix, &FWorkH, &FWorkP, &FWorkPInverse}) w.PutMatrix(*m);
    for (const TRowMatrix* m : {&FWorkHnull, &FWorkN}) w.PutMatrix(*m);
    for (const TColumnMatrix* m : {&FWorkNTransposed, &FPrioriEstimation, &FPosterioriEstimation, &FGain})
        w.PutMatrix(*m);
    w.Put<std::uint64_t>(FObservations.size());
    for (double x : FObservations) w.Put(x);
    // The fit's storage holds something only once formed.
    const std::size_t fit = FFitColumns == 0 ? 0 : FFit.size();
    w.Put<std::uint64_t>(fit);
    for (std::size_t i = 0; i < fit; ++i) w.PutExtended(FFit[i]);
    return out;
}

void TKalmanFiltering::RestoreState(std::span<const std::uint8_t> state) {
    TReader r(state);
    for (char c : kMagic)
        if (r.Get<char>() != c) TReader::Fail("no mark");
    if (r.Get<std::uint32_t>() != sizeof(Extended)) TReader::Fail("another extended format");
    const auto exponent = r.Get<std::int32_t>();
    const auto mode = r.Get<std::uint8_t>();
    const auto teach = r.Get<std::int32_t>();
    const auto order = r.Get<std::int32_t>();
    const auto seriesMode = r.Get<std::uint8_t>();
    const auto window = r.Get<std::int64_t>();
    const auto count = r.Get<std::int64_t>();
    const auto last = r.Get<double>();
    const auto oldest = r.Get<std::uint64_t>();
    const auto fitColumns = r.Get<std::uint64_t>();
    if (exponent < 0 || exponent > 10 || mode > mdMovingaverage || teach < 0 || order < -1 || order > 10 ||
        seriesMode > mdMovingaverage || count < 0 || window < order + 1)
        TReader::Fail("settings out of range");
    TSquareMatrix transform, workH, workP, workPInverse;
    TRowMatrix hnull, workN;
    TColumnMatrix workNT, priori, posteriori, gain;
    for (TSquareMatrix* m : {&transform, &workH, &workP, &workPInverse}) r.GetMatrix(*m);
    for (TRowMatrix* m : {&hnull, &workN}) r.GetMatrix(*m);
    for (TColumnMatrix* m : {&workNT, &priori, &posteriori, &gain}) r.GetMatrix(*m);
    std::vector<double> observations(r.Count(sizeof(double)));
    for (double& x : observations) x = r.Get<double>();
    std::vector<Extended> fit(r.Count(kExtendedBytes));
    for (Extended& x : fit) x = r.GetExtended();
    if (!r.AtEnd()) TReader::Fail("bytes after the end");

    // Every index the next samples use must lie inside what is restored.
    if (order >= 0) {
        const auto states = static_cast<std::size_t>(order) + 1;
        const bool shaped = priori.Rows() == states && posteriori.Rows() == states && gain.Rows() == states &&
                            workP.Rows() == states && workPInverse.Rows() == states &&
                            transform.Rows() == states && hnull.Cols() == states;
        const auto expected =
            seriesMode == mdRecursive
                ? states
                : std::max(states, static_cast<std::size_t>(std::min<std::int64_t>(count, window)));
        const bool held = count == 0 ? observations.size() >= states : observations.size() == expected;
        const bool fitted =
            fitColumns == 0 || (fitColumns <= observations.size() && fit.size() == states * fitColumns);
        if (!shaped || !held || !fitted || (oldest != 0 && oldest >= observations.size()))
            TReader::Fail("a series whose parts do not fit together");
    }

    FFilterExponent = exponent;
    FMode = static_cast<TMode>(mode);
    FSizeTeachingSequence = teach;
    FOrder = order;
    FKernels = order >= 0 ? &detail::kKernels[static_cast<std::size_t>(order)] : nullptr;
    FSeriesMode = static_cast<TMode>(seriesMode);
    FWindow = window;
    FItemCount = count;
    FLastObservation = last;
    FTransformMatrix = transform;
    FWorkH = workH;
    FWorkP = workP;
    FWorkPInverse = workPInverse;
    FWorkHnull = hnull;
    FWorkN = workN;
    FWorkNTransposed = workNT;
    FPrioriEstimation = priori;
    FPosterioriEstimation = posteriori;
    FGain = gain;
    FUnitGain = gain.Rows() != 0 && gain[0][0] == 1.0L;
    const std::size_t states = order >= 0 ? static_cast<std::size_t>(order) + 1 : 0;
    const std::size_t reserved =
        FSeriesMode == mdRecursive ? states : std::min(static_cast<std::size_t>(FWindow), kReservedWindow);
    FObservations.clear();
    FObservations.reserve(std::max(reserved, observations.size()));
    FObservations.assign(observations.begin(), observations.end());
    FOldest = static_cast<std::size_t>(oldest);
    FFit.clear();
    FFit.reserve(std::max(states * reserved, fit.size()));
    FFit.assign(fit.begin(), fit.end());
    FFitColumns = static_cast<std::size_t>(fitColumns);
    ++FSeries;  // to a handler running now, a restore is a new series
}

}  // namespace zembrol::kalman
