/*
 * Turns a batch of parameter columns and their windows into a bit mask with one bit per event.
 * GsPassBits clears the mask, then selects a routine by the number of windows, which is a template
 * argument so that the inner loops have a constant length, and by the instruction set. The vector
 * routines handle whole blocks of events and leave the remainder to PassPlain, which continues at
 * the index where they stopped. Nearly all of them OR their results into the mask, so the clearing
 * has to come first. GsCanRun decides what the processor may execute, and GsBestVectors keeps the
 * widest choice.
 */
#include "gatesets/GsPassBits.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace orv {

namespace {

// Events from `i` on, one at a time.
template <int T>
void PassPlain(const GsWindows& b, int i, int count, std::uint64_t* bits) noexcept {
    for (; i < count; ++i) {
        bool pass = true;
        // The outer cast brings the difference back to 16 bits after the promotion to int. With
        // low 65531 (-5) and span 10, -3 gives 2 and passes, while -6 gives 65535 and fails.
        for (int k = 0; k < T; ++k)
            pass &= static_cast<std::uint16_t>(static_cast<std::uint16_t>(b.column[k][i]) - b.low[k]) <= b.span[k];
        // Event 70 is bit 6 of word 1.
        bits[i / 64] |= static_cast<std::uint64_t>(pass) << (i % 64);
    }
}

#if defined(__SSE2__)
// Sixteen events at a time: (v - low) with wrap, then "at most span" as a saturating difference
// of zero.
template <int T>
void PassSse2(const GsWindows& b, int count, std::uint64_t* bits) noexcept {
    // An array cannot have zero elements, so without windows one unused entry is kept.
    __m128i low[T > 0 ? T : 1], span[T > 0 ? T : 1];
    for (int k = 0; k < T; ++k) {
        low[k] = _mm_set1_epi16(static_cast<short>(b.low[k]));
        span[k] = _mm_set1_epi16(static_cast<short>(b.span[k]));
    }
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        // Comparing a register with itself sets all bits: every event passes until a window
        // rejects it, and all pass when T is 0.
        __m128i pa = _mm_cmpeq_epi16(zero, zero), pb = pa;
        for (int k = 0; k < T; ++k) {
            const __m128i* c = reinterpret_cast<const __m128i*>(b.column[k] + i);
            const __m128i xa = _mm_sub_epi16(_mm_loadu_si128(c), low[k]);
            const __m128i xb = _mm_sub_epi16(_mm_loadu_si128(c + 1), low[k]);
            // SSE2 has no unsigned 16-bit comparison. The saturating difference is 0 exactly when
            // x is at most span: with span 50, 40 gives 0 and 51 gives 1.
            pa = _mm_and_si128(pa, _mm_cmpeq_epi16(_mm_subs_epu16(xa, span[k]), zero));
            pb = _mm_and_si128(pb, _mm_cmpeq_epi16(_mm_subs_epu16(xb, span[k]), zero));
        }
        // Packing narrows each result of 0 or -1 to one byte and keeps its sign, so the sign mask
        // has one bit per event, those of pa in bits 0 to 7 and those of pb in 8 to 15.
        const auto m = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(pa, pb))));
        // i is a multiple of 16, so a block never straddles two words: i = 80 goes to word 1,
        // shifted by 16.
        bits[i / 64] |= m << (i % 64);
    }
    PassPlain<T>(b, i, count, bits);
}
#endif

#if defined(__x86_64__)
// The same 32 events at a time. The pack works within each 128-bit half, so the four groups of
// eight results are put back in event order before their signs are gathered.
template <int T>
__attribute__((target("avx2"))) void PassAvx2(const GsWindows& b, int count, std::uint64_t* bits) noexcept {
    __m256i low[T > 0 ? T : 1], span[T > 0 ? T : 1];
    for (int k = 0; k < T; ++k) {
        low[k] = _mm256_set1_epi16(static_cast<short>(b.low[k]));
        span[k] = _mm256_set1_epi16(static_cast<short>(b.span[k]));
    }
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i pa = _mm256_cmpeq_epi16(zero, zero), pb = pa;
        for (int k = 0; k < T; ++k) {
            const __m256i* c = reinterpret_cast<const __m256i*>(b.column[k] + i);
            const __m256i xa = _mm256_sub_epi16(_mm256_loadu_si256(c), low[k]);
            const __m256i xb = _mm256_sub_epi16(_mm256_loadu_si256(c + 1), low[k]);
            pa = _mm256_and_si256(pa, _mm256_cmpeq_epi16(_mm256_subs_epu16(xa, span[k]), zero));
            pb = _mm256_and_si256(pb, _mm256_cmpeq_epi16(_mm256_subs_epu16(xb, span[k]), zero));
        }
        // After the pack the groups are pa low, pb low, pa high, pb high; 0xD8 picks them in the
        // order 0, 2, 1, 3.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(pa, pb), 0xD8);
        // The step through unsigned matters: the mask comes as an int, negative when event 31
        // passes, and widening it directly would set bits 32 to 63 as well.
        const auto m = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(packed)));
        bits[i / 64] |= m << (i % 64);
    }
    PassPlain<T>(b, i, count, bits);
}
#endif

#if defined(__x86_64__)
// Sixty-four events at a time: (v - low) with wrap, compared unsigned with span straight into a
// mask of 32 events per half.
template <int T>
__attribute__((target("avx512f,avx512bw"))) void PassAvx512(const GsWindows& b, int count,
                                                            std::uint64_t* bits) noexcept {
    __m512i low[T > 0 ? T : 1], span[T > 0 ? T : 1];
    for (int k = 0; k < T; ++k) {
        low[k] = _mm512_set1_epi16(static_cast<short>(b.low[k]));
        span[k] = _mm512_set1_epi16(static_cast<short>(b.span[k]));
    }
    int i = 0;
    for (; i + 64 <= count; i += 64) {
        __mmask32 pa = ~__mmask32{0}, pb = ~__mmask32{0};
        for (int k = 0; k < T; ++k) {
            const std::int16_t* c = b.column[k] + i;
            const __m512i xa = _mm512_sub_epi16(_mm512_loadu_si512(c), low[k]);
            const __m512i xb = _mm512_sub_epi16(_mm512_loadu_si512(c + 32), low[k]);
            // The mask passed in limits the result to events that passed the earlier windows, so
            // no separate AND is needed.
            pa = _mm512_mask_cmple_epu16_mask(pa, xa, span[k]);
            pb = _mm512_mask_cmple_epu16_mask(pb, xb, span[k]);
        }
        // A block is exactly one word, so it is assigned rather than ORed.
        bits[i / 64] = static_cast<std::uint64_t>(pa) | static_cast<std::uint64_t>(pb) << 32;
    }
    // Up to 63 events remain here: of 100 events, 36 are tested one at a time, and a batch below
    // 64 entirely so.
    PassPlain<T>(b, i, count, bits);
}
#endif

template <int T>
void PassBits(const GsWindows& b, int count, std::uint64_t* bits, GsVectors how) noexcept {
    switch (how) {
#if defined(__x86_64__)
        case GsVectors::Avx512: PassAvx512<T>(b, count, bits); return;
        case GsVectors::Avx2: PassAvx2<T>(b, count, bits); return;
#endif
#if defined(__SSE2__)
        case GsVectors::Sse2: PassSse2<T>(b, count, bits); return;
#endif
        // Also takes the instruction sets that are not compiled in for this platform.
        default: PassPlain<T>(b, 0, count, bits); return;
    }
}

}  // namespace

bool GsCanRun(GsVectors how) noexcept {
    switch (how) {
        case GsVectors::Plain: return true;
#if defined(__SSE2__)
        case GsVectors::Sse2: return true;
#endif
#if defined(__x86_64__)
        case GsVectors::Avx2: {
            static const bool have = __builtin_cpu_supports("avx2");
            return have;
        }
        case GsVectors::Avx512: {
            // Both are required, since PassAvx512 is compiled for both.
            static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
            return have;
        }
#endif
        default: return false;
    }
}

// Tries the widest first. The static is initialised once, even when several threads make the first
// call together.
GsVectors GsBestVectors() noexcept {
    static const GsVectors best = GsCanRun(GsVectors::Avx512) ? GsVectors::Avx512
                                  : GsCanRun(GsVectors::Avx2) ? GsVectors::Avx2
                                  : GsCanRun(GsVectors::Sse2) ? GsVectors::Sse2
                                                              : GsVectors::Plain;
    return best;
}

void GsPassBits(const GsWindows& w, int events, std::uint64_t* bits, GsVectors how) noexcept {
    // Running instructions the processor lacks would end the program, so such a request falls back
    // to the plain loop, which sets the same bits.
    if (!GsCanRun(how)) how = GsVectors::Plain;
    for (int word = 0; word < (events + 63) / 64; ++word) bits[word] = 0;
    switch (w.count) {
        case 0: PassBits<0>(w, events, bits, how); break;
        case 1: PassBits<1>(w, events, bits, how); break;
        case 2: PassBits<2>(w, events, bits, how); break;
        case 3: PassBits<3>(w, events, bits, how); break;
        case 4: PassBits<4>(w, events, bits, how); break;
        case 5: PassBits<5>(w, events, bits, how); break;
        case 6: PassBits<6>(w, events, bits, how); break;
        case 7: PassBits<7>(w, events, bits, how); break;
        // Stands for eight windows, so count must not exceed kMax.
        default: PassBits<8>(w, events, bits, how); break;
    }
}

}  // namespace orv
