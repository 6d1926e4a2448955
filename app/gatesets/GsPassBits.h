#pragma once
// The test of one GateSet's bounds over a batch of events, as a bit mask of the events that pass:
// the inner loop of the batch evaluation, in the vector instructions the processor has.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace orv {

// A GateSet's bounds for one batch: for each parameter that does not pass every 16-bit value, its
// column of values and its window as (v - low) mod 2^16 <= span.
struct GsWindows {
    static constexpr int kMax = 8;
    // Only the first `count` entries are ever read (and they are set first): left uninitialised,
    // since this is made for every GateSet of every batch.
    const std::int16_t* column[kMax];
    std::uint16_t low[kMax];
    std::uint16_t span[kMax];
    int count = 0;

    // Adds the window lo <= v <= hi on `values`; false when no 16-bit value lies in it. A window
    // that every value passes is left out. At most kMax windows.
    bool Add(const std::int16_t* values, std::int64_t lo, std::int64_t hi) noexcept {
        lo = std::max<std::int64_t>(lo, std::numeric_limits<std::int16_t>::min());
        hi = std::min<std::int64_t>(hi, std::numeric_limits<std::int16_t>::max());
        if (hi < lo) return false;
        if (hi - lo == 0xFFFF) return true;  // every value passes
        column[count] = values;
        low[count] = static_cast<std::uint16_t>(lo);
        span[count] = static_cast<std::uint16_t>(hi - lo);
        ++count;
        return true;
    }
};

// How the windows are tested: one event at a time, 16 at a time (SSE2), 32 (AVX2) or 64 (AVX-512,
// its byte and word instructions: the comparisons give the bits themselves).
enum class GsVectors { Plain, Sse2, Avx2, Avx512 };

// The widest that this processor runs (chosen once).
GsVectors GsBestVectors() noexcept;
bool GsCanRun(GsVectors how) noexcept;

// Bit i of bits[i / 64] is set when event i of `events` (at most 64 * words of bits) passes every
// window; the other bits of the words used are cleared. The same bits whichever way, which must be
// one that GsCanRun.
void GsPassBits(const GsWindows& w, int events, std::uint64_t* bits, GsVectors how) noexcept;

}  // namespace orv
