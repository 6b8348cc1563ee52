#pragma once
/// The twiddles of the transforms: cos and sin of the angles m·TwoPi/N as the transforms form them,
/// and the tables that hold them per size, built once and shared by both transforms.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace zembrol::spectral::detail {

struct Twiddle {
    double c;  // cos θ, rounded to double
    double s;  // sin θ, rounded to double
};

/// The twiddles of one pass: entry j is that of twiddle index j.
struct PassTwiddles {
    const Twiddle* data;
    std::size_t stride;
    const Twiddle& operator[](std::size_t j) const { return data[j * stride]; }
};

/// The twiddles of an N-point transform for every pass. Built once per size (the cosines and sines
/// are the costly part) and shared by both transforms. The widest pass's run (N/2 twiddles) is
/// stored, and the run of each pass of half span up to kContiguousHalf again on its own, where the
/// grouped passes read it; a wider pass reads its twiddles from the widest one's with a stride
/// (pass h uses angle index j·(N/2h), the same values). That keeps the table at N/2 entries plus
/// a few thousand. Entry m is TwiddleOf(m, N), bit for bit; from kQuickFrom points it is computed
/// as QuickTwiddleOf.
class TwiddleTable {
public:
    struct Unfilled {};

    /// A complete table, its entries computed over the pool.
    explicit TwiddleTable(std::size_t n);
    /// A table whose entries are still to be computed: threads with time to spare take pieces
    /// (TakePiece, then Compute), and Complete computes those that nobody took, over the pool;
    /// nothing reads it before. Lets a run fill its first table beside steps of its own that
    /// leave the pool idle.
    TwiddleTable(std::size_t n, Unfilled);
    std::size_t Pieces() const;
    /// The next piece that no one has taken, or Pieces() when none is left. Any thread.
    std::size_t TakePiece() { return std::min(FNextPiece.fetch_add(1, std::memory_order_relaxed), Pieces()); }
    void Compute(std::size_t piece);
    void Complete();
    /// The block that holds the entries (for mapping its pages ahead).
    std::pair<void*, std::size_t> Storage() const;

    /// The process-wide table for n points, built if it is not kept. Every table up to 2^16 points
    /// is kept once built, of the larger ones the last.
    static std::shared_ptr<const TwiddleTable> For(std::size_t n);
    /// The kept table for n points, or null.
    static std::shared_ptr<const TwiddleTable> Kept(std::size_t n);
    /// An unfilled table for n points; a kept table that it is to replace is let go first.
    static std::shared_ptr<TwiddleTable> MakeUnfilled(std::size_t n);
    /// Keeps a completed table as For keeps those it builds; returns the kept one.
    static std::shared_ptr<const TwiddleTable> Keep(std::shared_ptr<const TwiddleTable> table);

    std::size_t Size() const { return FSize; }
    /// Twiddles j = 0 .. half-1 of the pass with half span `half` (a power of two below N).
    PassTwiddles Pass(std::size_t half) const {
        if (half <= FSmallHalf) return {FData.get() + (half - 1), 1};
        return {FWidest, FSize / 2 / half};
    }
    /// The same run as Pass(half), contiguous: only for half spans up to kContiguousHalf, and N/2.
    const Twiddle* Contiguous(std::size_t half) const {
        return half <= FSmallHalf ? FData.get() + (half - 1) : FWidest;
    }

    static constexpr std::size_t kContiguousHalf = std::size_t{1} << 12;
    static constexpr std::size_t kQuickFrom = std::size_t{1} << 17;

private:
    std::size_t FSize;
    std::size_t FSmallHalf;            // passes of half span up to this one are stored on their own
    std::unique_ptr<Twiddle[]> FData;  // written in parallel: not zero-filled first
    Twiddle* FWidest;                  // the widest pass's run, the last in FData
    std::atomic<std::size_t> FNextPiece{0};
};

/// cos and sin of the twiddle angle m·TwoPi/N, as the transforms form it: the C library's
/// long-double cosine and sine of the extended angle, rounded to double.
Twiddle TwiddleOf(std::size_t m, std::size_t n);
/// TwiddleOf(m, n), bit for bit, at about a third of its cost for most angles: the values are
/// formed to well past 64 bits from a small table of points, and any whose rounding to double
/// that error (or the library's) could change are left to TwiddleOf.
Twiddle QuickTwiddleOf(std::size_t m, std::size_t n);
/// out[m - begin] = QuickTwiddleOf(m, n) for m = begin .. end-1, bit for bit; where the processor
/// has AVX2 and FMA, several angles at a time in pairs of doubles, for a power of two n of at least
/// TwiddleTable::kQuickFrom and m below n/2.
void QuickTwiddles(std::size_t begin, std::size_t end, std::size_t n, Twiddle* out);

}  // namespace zembrol::spectral::detail
