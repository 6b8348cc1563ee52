// The kernels' arithmetic, in extended precision on the x87 unit (inline assembly where the
// compiler would otherwise move the values through memory). Out of the installed header: the callers
// reach the kernels through the table alone, by pointer, so nothing is lost by not inlining them there.
#include "kalman/detail/Kernels.hpp"

#include <array>
#include <cstddef>

namespace zembrol::kalman::detail {
namespace {

// Every loop below runs a compile-time count; unrolled, the state stays on the x87 register stack.
#define ZEMBROL_UNROLL _Pragma("GCC unroll 11")
#if ZEMBROL_EXTENDED_IS_X87
#define ZEMBROL_ONTO_STACK(v) asm("" : "+t"(v))
#else
#define ZEMBROL_ONTO_STACK(v) static_cast<void>(v)
#endif

/// prio = T·e with T the one-step Taylor shift: prio[i] = Σ_p T[i][p]·e[p], the running sum from +0.
template <std::size_t S>
inline void ShiftState(const Extended (&e)[S], Extended* prio) {
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) {
        Extended sum = 0.0L;
        ZEMBROL_UNROLL
        for (std::size_t p = 0; p < i; ++p) sum = 0.0L * e[p] + sum;
        sum = 1.0L * e[i] + sum;
        ZEMBROL_UNROLL
        for (std::size_t p = i + 1; p < S; ++p) sum = kInverseFactorial[p - i] * e[p] + sum;
        prio[i] = sum;
    }
}

template <std::size_t S>
inline void PredictState(const Extended* post, Extended* prio) {
    Extended e[S];
    ZEMBROL_UNROLL
    for (std::size_t p = 0; p < S; ++p) e[p] = post[p];
    ShiftState<S>(e, prio);
}

/// post = prio + (x - prio[0])·gain.
template <std::size_t S>
inline void CorrectState(double x, const Extended* gain, const Extended* prio, Extended* post) {
    const Extended innovation = static_cast<Extended>(x) - prio[0];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) post[i] = prio[i] + innovation * gain[i];
}

/// The correction followed at once by the prediction, the corrected state kept in registers.
template <std::size_t S>
inline void CorrectAndPredictState(double x, const Extended* gain, Extended* prio, Extended* post) {
    Extended e[S];
    const Extended innovation = static_cast<Extended>(x) - prio[0];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) e[i] = prio[i] + innovation * gain[i];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) post[i] = e[i];
    ShiftState<S>(e, prio);
}

/// ShiftState kept out of line, for the rare samples that the fast shift cannot vouch for: inlined
/// beside it, the compiler keeps the products the two share in memory for the full shift, which
/// costs every sample an 80-bit store per product.
template <std::size_t S>
[[gnu::noinline]] void ShiftStateOutOfLine(const Extended (&e)[S], Extended* prio) {
    ShiftState<S>(e, prio);
}

/// prio = T·e like ShiftState, without the terms that are zero by structure. For a finite e they are
/// +0·e = ±0, whose sum is +0, and adding +0 changes only the sign of a zero: so the result is
/// ShiftState's whenever no element of prio is zero and prio[0] is finite (element 0 weighs every
/// element of e by a positive 1/d!, so it is finite only if they all are). Returns that test; on false
/// the caller shifts again in full.
template <std::size_t S>
inline bool ShiftStateFast(const Extended (&e)[S], Extended (&prio)[S]) {
    bool exact = true;
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) {
        Extended sum = e[i];
        ZEMBROL_UNROLL
        for (std::size_t q = i + 1; q < S; ++q) sum = kInverseFactorial[q - i] * e[q] + sum;
        prio[i] = sum;
        exact &= sum != 0;
    }
    return exact && prio[0] - prio[0] == 0;  // finite
}

/// `count` frozen-gain samples in a row, each a CorrectAndPredictState, with the state carried from one
/// sample to the next in registers instead of memory; `prio` holds the state on entry and the last
/// prediction on return, `post` the last correction. With UnitGain the caller vouches that gain[0] is
/// exactly 1, so the innovation is used as its own product.
///
/// The shift is ShiftStateFast's; a sample it cannot vouch for is shifted again in full.
///
/// With Rows, the corrected and predicted state of sample t are also written, rounded to double, to
/// postRows and prioRows from element t·S on (the estimates the readers would return after it).
template <std::size_t S, bool UnitGain, bool Rows>
[[gnu::always_inline]] inline void RunFrozenGainImpl(const double* x, std::size_t count, const Extended* gain,
                                                     Extended* prio, Extended* post, double* postRows,
                                                     double* prioRows) {
    Extended p[S], e[S], g[S];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) {
        p[i] = prio[i];
        e[i] = post[i];
        g[i] = gain[i];
    }
    for (std::size_t t = 0; t < count; ++t) {
        const Extended innovation = static_cast<Extended>(x[t]) - p[0];
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < S; ++i)
            e[i] = p[i] + (UnitGain && i == 0 ? innovation : innovation * g[i]);
        if (__builtin_expect(!ShiftStateFast<S>(e, p), 0)) ShiftState<S>(e, p);
        if constexpr (Rows) {
            ZEMBROL_UNROLL
            for (std::size_t i = 0; i < S; ++i) {
                postRows[t * S + i] = static_cast<double>(e[i]);
                prioRows[t * S + i] = static_cast<double>(p[i]);
            }
        }
    }
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) {
        prio[i] = p[i];
        post[i] = e[i];
    }
}

template <std::size_t S, bool UnitGain>
inline void RunFrozenGain(const double* x, std::size_t count, const Extended* gain, Extended* prio,
                          Extended* post) {
    RunFrozenGainImpl<S, UnitGain, false>(x, count, gain, prio, post, nullptr, nullptr);
}

template <std::size_t S, bool UnitGain>
inline void RunFrozenGainRows(const double* x, std::size_t count, const Extended* gain, Extended* prio,
                              Extended* post, double* postRows, double* prioRows) {
    RunFrozenGainImpl<S, UnitGain, true>(x, count, gain, prio, post, postRows, prioRows);
}

/// B of the sums post[i] = Σ_r fit[r][i]·obs[r], side by side so that each observation is loaded once
/// per block; `fit` points at the block's first state, `stride` values per observation.
template <std::size_t B>
inline void FitBlock(const Extended* fit, std::size_t stride, const double* obs, std::size_t rows,
                     std::size_t oldest, Extended* post) {
    Extended sum[B];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < B; ++i) sum[i] = 0.0L;
    const Extended* g = fit;
    for (std::size_t r = oldest; r < rows; ++r, g += stride) {
        const Extended x = obs[r];  // exact
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < B; ++i) sum[i] = g[i] * x + sum[i];
    }
    for (std::size_t r = 0; r < oldest; ++r, g += stride) {
        const Extended x = obs[r];  // exact
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < B; ++i) sum[i] = g[i] * x + sum[i];
    }
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < B; ++i) post[i] = sum[i];
}

/// post = G·obs over the window, oldest observation first; `fit` holds G column by column (S values
/// per observation), `obs` is a ring whose oldest value is at `oldest`.
template <std::size_t S>
inline void FitWindow(const Extended* fit, const double* obs, std::size_t rows, std::size_t oldest,
                      Extended* post) {
    constexpr std::size_t kBlock = 4;  // sums kept on the 8-register x87 stack with a sample and a product
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; i += kBlock) {
        if (S - i >= kBlock)
            FitBlock<kBlock>(fit + i, S, obs, rows, oldest, post + i);
        else if (S - i == 3)
            FitBlock<3>(fit + i, S, obs, rows, oldest, post + i);
        else if (S - i == 2)
            FitBlock<2>(fit + i, S, obs, rows, oldest, post + i);
        else
            FitBlock<1>(fit + i, S, obs, rows, oldest, post + i);
    }
}

/// K windows side by side for one state i: sum[j] = Σ_r fit[r·S + i]·x[j + r], r ascending from +0.
/// Each coefficient is loaded once for the K windows it serves; K sums, the coefficient and a sample
/// fill the 8-register x87 stack (rows ≥ 1). With FromFirstTerm the sums start at the first product instead
/// of +0 plus that product, one addition fewer: the two differ only while every product so far is -0 (the sum
/// is then -0 instead of +0), so they end alike unless the sum ends as a zero, which the caller must then
/// form again from +0.
template <std::size_t S, std::size_t K, bool FromFirstTerm = false>
inline void FitWindowsOfState(const Extended* fit, const double* x, std::size_t rows, Extended (&sum)[K]) {
    const Extended* g = fit;
    std::size_t r = 0;
    if constexpr (FromFirstTerm) {
        const Extended c = *g;
        asm("" : "+r"(x));
        ZEMBROL_UNROLL
        for (std::size_t j = 0; j < K; ++j) {
            Extended v = x[j];  // exact
            ZEMBROL_ONTO_STACK(v);
            sum[j] = v * c;
        }
        r = 1;
        g += S;
        ++x;
    } else {
        ZEMBROL_UNROLL
        for (std::size_t j = 0; j < K; ++j) sum[j] = 0.0L;
    }
    for (; r < rows; ++r, g += S, ++x) {
        const Extended c = *g;
        // An opaque pointer: otherwise the compiler carries the K samples from one row to the next
        // through SSE registers and memory, which costs more than loading each once more.
        asm("" : "+r"(x));
        ZEMBROL_UNROLL
        for (std::size_t j = 0; j < K; ++j) {
            Extended v = x[j];        // exact
            ZEMBROL_ONTO_STACK(v);    // loaded onto the stack, so that it is multiplied in place
            sum[j] = v * c + sum[j];  // c·v and v·c round alike
        }
    }
}

/// K consecutive windows: window j covers x[j .. j + rows - 1], oldest first. For each, the
/// least-squares state post = G·window, each element's running sum in the order of the rows as
/// FitWindow takes it, and the prediction T·post, both rounded to double into postRows and prioRows
/// from element j·S on. The states are kept as 80-bit values in memory between the fit and the
/// prediction: the exact way, for the blocks that FitWindowsBlock cannot vouch for.
template <std::size_t S, std::size_t K>
[[gnu::noinline]] void FitWindowsBlockStored(const Extended* fit, const double* x, std::size_t rows,
                                             double* postRows, double* prioRows) {
    Extended post[K][S];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) {
        Extended sum[K];
        FitWindowsOfState<S, K>(fit + i, x, rows, sum);
        ZEMBROL_UNROLL
        for (std::size_t j = 0; j < K; ++j) post[j][i] = sum[j];
    }
    for (std::size_t j = 0; j < K; ++j) {
        Extended prio[S];
        if (__builtin_expect(!ShiftStateFast<S>(post[j], prio), 0)) ShiftStateOutOfLine<S>(post[j], prio);
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < S; ++i) {
            postRows[j * S + i] = static_cast<double>(post[j][i]);
            prioRows[j * S + i] = static_cast<double>(prio[i]);
        }
    }
}

#if ZEMBROL_EXTENDED_IS_X87
/// Whether an extended e whose nearest double is `hi` is exactly hi + lo with lo = e - hi a double:
/// so when hi is finite, not zero, and at least 2^-958 in magnitude. Then lo is exact in extended,
/// has at most 11 significant bits and is a normal double or zero, and (Extended)hi + lo gives e back.
/// (A zero fails: -0 would come back as +0.)
inline bool SplitsExactly(double hi) {
    const auto exponent = (__builtin_bit_cast(unsigned long long, hi) >> 52) & 0x7ff;
    return exponent >= 65 && exponent != 0x7ff;
}

/// The prediction T·e of one window for 2 .. 7 states, each state given as hi[q] + lo[q] (exact, see
/// SplitsExactly), into out[0 .. S - 1] rounded to double: ShiftStateFast's sums, term by term in its
/// order. All S states are rebuilt once onto the x87 stack (the factor of a term takes the eighth
/// register); the sum of element i is formed in the register of e[i], whose last use it is, and
/// leaves the stack when it is stored, so element i + 1 is on top for the next sum. A term whose
/// factor is 1 is one addition; the factor 1/2 is exact as a double, so that term multiplies by a
/// double in memory (the same product as by the 80-bit 1/2); the other factors are rebuilt from two
/// doubles each, as an 80-bit load is slow (microcoded) on some processors.
inline constexpr double kHalf = 0.5;

/// kInverseFactorial[d] as its nearest double and the exact rest, which add up to it again.
inline constexpr std::array<std::array<double, 2>, 11> kFactorialPairs = [] {
    std::array<std::array<double, 2>, 11> pairs{};
    for (std::size_t d = 0; d < pairs.size(); ++d) {
        pairs[d][0] = static_cast<double>(kInverseFactorial[d]);
        pairs[d][1] = static_cast<double>(kInverseFactorial[d] - static_cast<Extended>(pairs[d][0]));
        if (static_cast<Extended>(pairs[d][0]) + pairs[d][1] != kInverseFactorial[d]) throw "inexact pair";
    }
    return pairs;
}();

// The text of PredictSplitState, put together from its regular pieces (asm needs literal text):
// a state rebuilt onto the stack from the offset of its hi and lo; a term of factor 1, 1/2 (an
// exact double in memory) or 1/d! (from its two doubles at 16·d, times the state d places on,
// st(d + 1) once the factor is on top); an element's sum of 1 .. 6 terms; a store.
// clang-format off
#define ZEMBROL_LOAD(q) "fldl " #q "(%[hi])\n\t" "faddl " #q "(%[lo])\n\t"
#define ZEMBROL_TERM1 "fadd %%st(1), %%st\n\t"
#define ZEMBROL_TERM2 "fld %%st(2)\n\t" "fmull %[half]\n\t" "faddp %%st, %%st(1)\n\t"
#define ZEMBROL_TERM(head, rest, reg) \
    "fldl " #head "(%[f])\n\t" "faddl " #rest "(%[f])\n\t" "fmul %%st(" #reg "), %%st\n\t" "faddp %%st, %%st(1)\n\t"
#define ZEMBROL_SUM1 ZEMBROL_TERM1
#define ZEMBROL_SUM2 ZEMBROL_SUM1 ZEMBROL_TERM2
#define ZEMBROL_SUM3 ZEMBROL_SUM2 ZEMBROL_TERM(48, 56, 4)
#define ZEMBROL_SUM4 ZEMBROL_SUM3 ZEMBROL_TERM(64, 72, 5)
#define ZEMBROL_SUM5 ZEMBROL_SUM4 ZEMBROL_TERM(80, 88, 6)
#define ZEMBROL_SUM6 ZEMBROL_SUM5 ZEMBROL_TERM(96, 104, 7)
#define ZEMBROL_STORE(o) "fstpl " #o "(%[out])\n\t"
// clang-format on
#define ZEMBROL_PREDICT(text)                                                                            \
    asm volatile(                                                                                        \
        text                                                                                             \
        :                                                                                                \
        : [hi] "r"(hi), [lo] "r"(lo), [out] "r"(out), [f] "r"(kFactorialPairs.data()), [half] "m"(kHalf) \
        : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "memory")

template <std::size_t S>
inline void PredictSplitState(const double* hi, const double* lo, double* out) {
    static_assert(S >= 2 && S <= 7);
    // Element i sums S - 1 - i terms; the last element is its state alone.
    if constexpr (S == 2) {
        ZEMBROL_PREDICT(ZEMBROL_LOAD(8) ZEMBROL_LOAD(0) ZEMBROL_SUM1 ZEMBROL_STORE(0) ZEMBROL_STORE(8));
    } else if constexpr (S == 3) {
        ZEMBROL_PREDICT(ZEMBROL_LOAD(16) ZEMBROL_LOAD(8) ZEMBROL_LOAD(0) ZEMBROL_SUM2 ZEMBROL_STORE(0)
                            ZEMBROL_SUM1 ZEMBROL_STORE(8) ZEMBROL_STORE(16));
    } else if constexpr (S == 4) {
        ZEMBROL_PREDICT(ZEMBROL_LOAD(24) ZEMBROL_LOAD(16) ZEMBROL_LOAD(8) ZEMBROL_LOAD(0)
                            ZEMBROL_SUM3 ZEMBROL_STORE(0) ZEMBROL_SUM2 ZEMBROL_STORE(8)
                                ZEMBROL_SUM1 ZEMBROL_STORE(16) ZEMBROL_STORE(24));
    } else if constexpr (S == 5) {
        ZEMBROL_PREDICT(ZEMBROL_LOAD(32) ZEMBROL_LOAD(24) ZEMBROL_LOAD(16) ZEMBROL_LOAD(8) ZEMBROL_LOAD(0)
                            ZEMBROL_SUM4 ZEMBROL_STORE(0) ZEMBROL_SUM3 ZEMBROL_STORE(8)
                                ZEMBROL_SUM2 ZEMBROL_STORE(16) ZEMBROL_SUM1 ZEMBROL_STORE(24)
                                    ZEMBROL_STORE(32));
    } else if constexpr (S == 6) {
        ZEMBROL_PREDICT(ZEMBROL_LOAD(40) ZEMBROL_LOAD(32) ZEMBROL_LOAD(24) ZEMBROL_LOAD(16) ZEMBROL_LOAD(8)
                            ZEMBROL_LOAD(0) ZEMBROL_SUM5 ZEMBROL_STORE(0) ZEMBROL_SUM4 ZEMBROL_STORE(8)
                                ZEMBROL_SUM3 ZEMBROL_STORE(16) ZEMBROL_SUM2 ZEMBROL_STORE(24)
                                    ZEMBROL_SUM1 ZEMBROL_STORE(32) ZEMBROL_STORE(40));
    } else {
        ZEMBROL_PREDICT(ZEMBROL_LOAD(48) ZEMBROL_LOAD(40) ZEMBROL_LOAD(32) ZEMBROL_LOAD(24) ZEMBROL_LOAD(16)
                            ZEMBROL_LOAD(8) ZEMBROL_LOAD(0) ZEMBROL_SUM6 ZEMBROL_STORE(0)
                                ZEMBROL_SUM5 ZEMBROL_STORE(8) ZEMBROL_SUM4 ZEMBROL_STORE(16)
                                    ZEMBROL_SUM3 ZEMBROL_STORE(24) ZEMBROL_SUM2 ZEMBROL_STORE(32)
                                        ZEMBROL_SUM1 ZEMBROL_STORE(40) ZEMBROL_STORE(48));
    }
}

#undef ZEMBROL_PREDICT
#undef ZEMBROL_STORE
#undef ZEMBROL_SUM6
#undef ZEMBROL_SUM5
#undef ZEMBROL_SUM4
#undef ZEMBROL_SUM3
#undef ZEMBROL_SUM2
#undef ZEMBROL_SUM1
#undef ZEMBROL_TERM
#undef ZEMBROL_TERM2
#undef ZEMBROL_TERM1
#undef ZEMBROL_LOAD

/// FitWindowsBlockStored's results, to the bit, without 80-bit loads and stores (each costs several
/// times a double's): each state is kept as its rounded value, which is the posteriori row anyway,
/// and the double that remains; the prediction takes up to seven states at once onto the x87 stack
/// (PredictSplitState); the elements before the last seven take each factor 1/d! once for three
/// windows.
/// A block with a state that does not split exactly is done again the stored way; the prediction
/// of a window that ShiftStateFast would not vouch for is formed in full. The test of the
/// prediction is ShiftStateFast's, made on the rounded values: a rounded value that is not zero
/// comes from one that is not, and a finite one from a finite one.
template <std::size_t S, std::size_t K>
inline void FitWindowsBlock(const Extended* fit, const double* x, std::size_t rows, double* postRows,
                            double* prioRows) {
    if constexpr (S == 1) {
        // The one-state shift is +0 + 1·e, that is e + 0 (which turns -0 into +0), for every e.
        Extended sum[K];
        FitWindowsOfState<S, K>(fit, x, rows, sum);
        ZEMBROL_UNROLL
        for (std::size_t j = 0; j < K; ++j) {
            postRows[j] = static_cast<double>(sum[j]);
            prioRows[j] = static_cast<double>(sum[j] + 0.0L);
        }
        return;
    }
    double rest[K][S];
    ZEMBROL_UNROLL
    for (std::size_t i = 0; i < S; ++i) {
        // From the first term: a sum that ends as a zero does not split (below) and is formed
        // again from +0 the stored way.
        Extended sum[K];
        FitWindowsOfState<S, K, true>(fit + i, x, rows, sum);
        ZEMBROL_UNROLL
        for (std::size_t j = 0; j < K; ++j) {
            // hi = sum rounded, rest = sum - hi rounded, in one asm: written in C++, the compiler
            // parks the sums and the rests on the stack frame and moves them through SSE registers.
            asm("fstl %0\n\tfsubl %0\n\tfstpl %1"
                : "=m"(postRows[j * S + i]), "=m"(rest[j][i])
                : "t"(sum[j])
                : "st");
        }
    }
    bool splits = true;
    ZEMBROL_UNROLL
    for (std::size_t v = 0; v < K * S; ++v) splits &= SplitsExactly(postRows[v]);
    if (__builtin_expect(!splits, 0)) {
        FitWindowsBlockStored<S, K>(fit, x, rows, postRows, prioRows);
        return;
    }
    // Each state is put together afresh at each use from its two doubles, inside the asm that uses
    // it: a value the compiler holds on to it stores as an 80-bit one. The st(7) clobber leaves the
    // register that the asm pushes onto.
    const auto state = [&](std::size_t j, std::size_t q) {
        Extended e;
        asm("fldl %1\n\tfaddl %2" : "=t"(e) : "m"(postRows[j * S + q]), "m"(rest[j][q]));
        return e;
    };
    // sum := e + sum, e·1 being e.
    const auto addState = [&](Extended& sum, std::size_t j, std::size_t q) {
        asm("fldl %1\n\tfaddl %2\n\tfaddp %%st, %%st(1)"
            : "+t"(sum)
            : "m"(postRows[j * S + q]), "m"(rest[j][q])
            : "st(7)");
    };
    // sum := f·e + sum.
    const auto addScaledState = [&](Extended& sum, Extended f, std::size_t j, std::size_t q) {
        asm("fldl %1\n\tfaddl %2\n\tfmul %%st(2), %%st\n\tfaddp %%st, %%st(1)"
            : "+t"(sum)
            : "m"(postRows[j * S + q]), "m"(rest[j][q]), "u"(f)
            : "st(7)");
    };
    if constexpr (S >= 2 && S <= 7) {  // (one state returned above)
        for (std::size_t j = 0; j < K; ++j) PredictSplitState<S>(postRows + j * S, rest[j], prioRows + j * S);
    } else {
        // More states than the stack holds. The last seven elements weigh only the last seven
        // states, with the factors of a seven-state shift: those are formed as for seven states.
        // The first ones G windows at a time: their sums, the factor and the asm's register fit the
        // stack.
        constexpr std::size_t kHeld = S > 7 ? 7 : S;
        constexpr std::size_t kFirst = S - kHeld;
        if constexpr (kHeld >= 2)
            for (std::size_t j = 0; j < K; ++j)
                PredictSplitState<kHeld>(postRows + j * S + kFirst, rest[j] + kFirst,
                                         prioRows + j * S + kFirst);
        constexpr std::size_t G = K < 3 ? K : 3;
        ZEMBROL_UNROLL
        for (std::size_t j0 = 0; j0 < K; j0 += G) {
            constexpr std::size_t kLast = K;
            ZEMBROL_UNROLL
            for (std::size_t i = 0; i < kFirst; ++i) {
                Extended sum[G];
                ZEMBROL_UNROLL
                for (std::size_t j = 0; j < G; ++j)
                    if (j0 + j < kLast) sum[j] = state(j0 + j, i);
                ZEMBROL_UNROLL
                for (std::size_t q = i + 1; q < S; ++q) {
                    if (q - i == 1) {
                        ZEMBROL_UNROLL
                        for (std::size_t j = 0; j < G; ++j)
                            if (j0 + j < kLast) addState(sum[j], j0 + j, q);
                    } else {
                        const Extended f = kInverseFactorial[q - i];
                        ZEMBROL_UNROLL
                        for (std::size_t j = 0; j < G; ++j)
                            if (j0 + j < kLast) addScaledState(sum[j], f, j0 + j, q);
                    }
                }
                ZEMBROL_UNROLL
                for (std::size_t j = 0; j < G; ++j)
                    if (j0 + j < kLast) prioRows[(j0 + j) * S + i] = static_cast<double>(sum[j]);
            }
        }
    }
    for (std::size_t j = 0; j < K; ++j) {
        bool exact = prioRows[j * S] - prioRows[j * S] == 0;  // finite
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < S; ++i) exact &= prioRows[j * S + i] != 0;
        if (__builtin_expect(exact, 1)) continue;
        Extended post[S], prio[S];
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < S; ++i) post[i] = state(j, i);
        ShiftStateOutOfLine<S>(post, prio);
        ZEMBROL_UNROLL
        for (std::size_t i = 0; i < S; ++i) prioRows[j * S + i] = static_cast<double>(prio[i]);
    }
}

#else
// Without the x87 the stored way is the only one: the emulation has no register stack to save.
template <std::size_t S, std::size_t K>
inline void FitWindowsBlock(const Extended* fit, const double* x, std::size_t rows, double* postRows,
                            double* prioRows) {
    FitWindowsBlockStored<S, K>(fit, x, rows, postRows, prioRows);
}
#endif

/// `count` consecutive windows of `rows` samples, window t covering x[t .. t + rows - 1]; rows as
/// FitWindowsBlock writes them.
template <std::size_t S>
inline void FitWindows(const Extended* fit, const double* x, std::size_t rows, std::size_t count,
                       double* postRows, double* prioRows) {
    constexpr std::size_t kSide = 6;
    std::size_t t = 0;
    for (; t + kSide <= count; t += kSide)
        FitWindowsBlock<S, kSide>(fit, x + t, rows, postRows + t * S, prioRows + t * S);
    const std::size_t rest = count - t;
    x += t;
    postRows += t * S;
    prioRows += t * S;
    if (rest == 5) FitWindowsBlock<S, 5>(fit, x, rows, postRows, prioRows);
    if (rest == 4) FitWindowsBlock<S, 4>(fit, x, rows, postRows, prioRows);
    if (rest == 3) FitWindowsBlock<S, 3>(fit, x, rows, postRows, prioRows);
    if (rest == 2) FitWindowsBlock<S, 2>(fit, x, rows, postRows, prioRows);
    if (rest == 1) FitWindowsBlock<S, 1>(fit, x, rows, postRows, prioRows);
}

#undef ZEMBROL_UNROLL
#undef ZEMBROL_ONTO_STACK

template <std::size_t S>
constexpr TKernels kKernelsOf = {&PredictState<S>,
                                 &CorrectState<S>,
                                 &CorrectAndPredictState<S>,
                                 &FitWindow<S>,
                                 &RunFrozenGain<S, false>,
                                 &RunFrozenGain<S, true>,
                                 &RunFrozenGainRows<S, false>,
                                 &RunFrozenGainRows<S, true>,
                                 &FitWindows<S>};

}  // namespace

constexpr std::array<TKernels, 11> kKernels = {kKernelsOf<1>, kKernelsOf<2>,  kKernelsOf<3>, kKernelsOf<4>,
                                               kKernelsOf<5>, kKernelsOf<6>,  kKernelsOf<7>, kKernelsOf<8>,
                                               kKernelsOf<9>, kKernelsOf<10>, kKernelsOf<11>};

}  // namespace zembrol::kalman::detail
