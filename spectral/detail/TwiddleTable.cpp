#include <algorithm>
#include <bit>
#include <mutex>

#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/TwiddlePoints.hpp"
#include "spectral/detail/Twiddles.hpp"

namespace zembrol::spectral::detail {
namespace {

constexpr std::size_t kGrain = std::size_t{1} << 12;

}  // namespace

TwiddleTable::TwiddleTable(std::size_t n) : TwiddleTable(n, Unfilled{}) {
    Complete();
}

TwiddleTable::TwiddleTable(std::size_t n, Unfilled)
    : FSize(n),
      FSmallHalf(std::min(n / 4, kContiguousHalf)),
      FData(new Twiddle[n > 1 ? n / 2 + 2 * FSmallHalf : 1]) {
    FWidest = FData.get() + (FSmallHalf > 0 ? 2 * FSmallHalf - 1 : 0);
    if (n >= kQuickFrom) PointsInDoubles();  // here, not inside a piece on one thread while the others wait
}

std::size_t TwiddleTable::Pieces() const {
    return FSize < 2 ? 0 : (FSize / 2 + kGrain - 1) / kGrain;
}

void TwiddleTable::Compute(std::size_t piece) {
    const std::size_t begin = piece * kGrain, end = std::min(FSize / 2, begin + kGrain);
    // Below kQuickFrom the library's own functions cost less than the points of the quick ones.
    if (FSize >= kQuickFrom)
        QuickTwiddles(begin, end, FSize, FWidest + begin);
    else
        for (std::size_t m = begin; m < end; ++m) FWidest[m] = TwiddleOf(m, FSize);
}

void TwiddleTable::Complete() {
    const std::size_t pieces = Pieces();
    ParallelFor(pieces, 1, [&](std::size_t p0, std::size_t p1) {
        for (std::size_t i = p0; i < p1; ++i) {
            const std::size_t piece = TakePiece();
            if (piece == pieces) return;
            Compute(piece);
        }
    });
    if (FSize < 2) return;
    const std::size_t smallEntries = FSmallHalf > 0 ? 2 * FSmallHalf - 1 : 0, half = FSize / 2;
    const Twiddle* const base = FWidest;
    // The pass of half span h uses angle index j·(N/2h): the same values, gathered contiguously.
    ParallelFor(smallEntries, kGrain, [&](std::size_t e0, std::size_t e1) {
        // Entry e of the smaller passes belongs to half span h = bit_floor(e + 1), index e + 1 - h.
        for (std::size_t e = e0; e < e1; ++e) {
            const std::size_t h = std::bit_floor(e + 1);
            FData[e] = base[(e + 1 - h) * (half / h)];
        }
    });
}

std::pair<void*, std::size_t> TwiddleTable::Storage() const {
    return {FData.get(), (FSize > 1 ? FSize / 2 + 2 * FSmallHalf : 1) * sizeof(Twiddle)};
}

namespace {

// Tables up to kKeptSmall points are all kept (all of them together take under 2 MB): series of
// mixed short lengths, run one after another or side by side by a batch, build each table once.
// Of the larger ones only the last is kept.
constexpr std::size_t kKeptSmall = std::size_t{1} << 16;
std::mutex gKeptMutex;
std::shared_ptr<const TwiddleTable> gKeptSmall[std::bit_width(kKeptSmall)];
std::shared_ptr<const TwiddleTable> gKeptLast;

// Under gKeptMutex.
std::shared_ptr<const TwiddleTable>& KeptSlot(std::size_t n) {
    return n >= 1 && n <= kKeptSmall ? gKeptSmall[std::bit_width(n) - 1] : gKeptLast;
}

}  // namespace

std::shared_ptr<const TwiddleTable> TwiddleTable::For(std::size_t n) {
    std::lock_guard lock(gKeptMutex);
    std::shared_ptr<const TwiddleTable>& slot = KeptSlot(n);
    if (!slot || slot->Size() != n) {
        slot.reset();  // release the old size before building the new one
        slot = std::make_shared<const TwiddleTable>(n);
    }
    return slot;
}

std::shared_ptr<const TwiddleTable> TwiddleTable::Kept(std::size_t n) {
    std::lock_guard lock(gKeptMutex);
    const std::shared_ptr<const TwiddleTable>& slot = KeptSlot(n);
    return slot && slot->Size() == n ? slot : nullptr;
}

std::shared_ptr<TwiddleTable> TwiddleTable::MakeUnfilled(std::size_t n) {
    {
        std::lock_guard lock(gKeptMutex);
        std::shared_ptr<const TwiddleTable>& slot = KeptSlot(n);
        if (slot && slot->Size() != n) slot.reset();  // as For: the old size goes first
    }
    return std::make_shared<TwiddleTable>(n, Unfilled{});
}

std::shared_ptr<const TwiddleTable> TwiddleTable::Keep(std::shared_ptr<const TwiddleTable> table) {
    std::lock_guard lock(gKeptMutex);
    std::shared_ptr<const TwiddleTable>& slot = KeptSlot(table->Size());
    if (!slot || slot->Size() != table->Size()) slot = std::move(table);
    return slot;  // one built meanwhile by another thread is the same, bit for bit
}

}  // namespace zembrol::spectral::detail
