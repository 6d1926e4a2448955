// The decoder: an incremental function of (stream bytes, group state). The bytes of the event
// being assembled are carried in the group record, so the same stream gives the same counts
// however it is cut into reads, ticks or chunks. It frames candidate windows of 2n bytes; a window
// whose high bytes all carry the expected ID bits is an event and the next window starts right
// after it, any other window is rejected and the next one starts one byte later. The carried bytes
// are always the start of the next window, so PartialCount is also the number of bytes carried.
#include "acquisition/EventDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <utility>

#include "core/Errors.h"
#include "core/ModuleKinds.h"
#include "gatesets/GsEvaluation.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orv {

namespace {

// The modules send each word low byte first; the decoder loads words as native integers.
static_assert(std::endian::native == std::endian::little, "the decoder loads event words as little-endian");

// What word k of a group's events does with its value.
struct WordPlan {
    int expect = 0;          // the ID bits (WordIDs - 1) that the high byte must carry, in place
    double* data = nullptr;  // channel 0 of the word's spectrum
    int start = 0;           // SelStart of that spectrum
    int divisor = 1;         // SelDivisor
    int shift = 0;           // log2(divisor) when the divisor is a power of two
};

// How a group's channels are computed. Fit, Shift and Divide are for the selections the display
// can make (divisor > 0, start >= 0: every channel is >= 0); with Fit (the data selections of the
// spectrum table) every value of every word has its channel below 8192 as well, so the test is
// left out. Checked is for anything else, where a channel computation can fail; it is slower,
// and it fails before any count of the event.
enum class Mode { Fit, Shift, Divide, Checked };

struct ScanState {
    double badRun = 0;
    double episodes = 0;
    // On an exception: the window start (preCount) or the position just after the event.
    std::size_t q = 0;
    bool preCount = false;
    // kChannels counters for the single-word fast path, and the events counted into them.
    std::uint32_t* counts = nullptr;
    std::uint64_t fastEvents = 0;
};

struct GateHook {
    GsEvaluation* gates = nullptr;
    std::int16_t head = -1;
    std::int16_t matrices = -1;  // the group's matrix list, which each batch fills as well
};

// The channel of value v in the word's spectrum, computed as Int(v / SelDivisor) + SelStart.
// A division by zero and a channel below 0 (which has no place in the spectrum) are the
// errors the decoder reports.
long CheckedChannel(int v, const WordPlan& w) {
    if (w.divisor == 0) throw OrvError(kErrDivisionByZero, ErrorDescription(kErrDivisionByZero));
    long q = v / w.divisor;
    if (q * w.divisor != v && ((v < 0) != (w.divisor < 0))) --q;  // Int() rounds down
    const long channel = q + w.start;
    if (channel < 0) throw OrvError(kErrSubscriptOutOfRange, ErrorDescription(kErrSubscriptOutOfRange));
    return channel;
}

#if defined(__x86_64__)
// The single-word fast path of the Fit mode, sixteen events per 32-byte load: the ID test of all
// sixteen in one compare and their channels worked out side by side, then counted one by one
// into the first-level-cache counters (Fit: every channel is below kChannels, so no test).
// Returns the bytes of the whole 32-byte runs in step from p on; it stops before the first run
// with a word out of step, which the scalar loops then take.
// With `Values` the events' values also go to `values` (a GateSet batch's column), `runs` runs of
// sixteen at most.
template <bool Values>
__attribute__((target("avx2"))) std::size_t CountInStepAvx2(const std::uint8_t* p, std::size_t len,
                                                            std::uint16_t expectWord, unsigned shift, unsigned start,
                                                            std::uint32_t* counts, std::int16_t* values = nullptr,
                                                            int runs = 0) {
    const __m256i idMask = _mm256_set1_epi16(static_cast<short>(kWordIdMask));
    const __m256i want = _mm256_set1_epi16(static_cast<short>(expectWord));
    const __m256i valueMask = _mm256_set1_epi16(static_cast<short>(kWordValueMask));
    const __m256i first = _mm256_set1_epi16(static_cast<short>(start));
    const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
    alignas(32) std::uint16_t channel[16];
    std::size_t q = 0;
    for (; q + 32 <= len; q += 32) {
        if constexpr (Values) {
            if (runs-- == 0) break;
        }
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q));
        const __m256i off = _mm256_xor_si256(_mm256_and_si256(w, idMask), want);
        if (!_mm256_testz_si256(off, off)) break;
        const __m256i v = _mm256_and_si256(w, valueMask);
        if constexpr (Values) _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + q / 2), v);
        const __m256i c = _mm256_add_epi16(_mm256_srl_epi16(v, by), first);
        _mm256_store_si256(reinterpret_cast<__m256i*>(channel), c);
        for (int i = 0; i < 16; ++i) ++counts[channel[i]];
    }
    return q;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Scans the windows of p[0..len) and returns where the first window that does not fit would
// start; the bytes from there on are the start of the next window.
template <int N, Mode M, bool Gates>
std::size_t ScanWindows(const std::uint8_t* p, std::size_t len, const WordPlan* plan, ScanState& st,
                        const GateHook& hook) {
    constexpr std::size_t kBytes = 2 * N;
    int expect[N];
    double* data[N];
    unsigned start[N];
    unsigned shift[N];
    unsigned divisor[N];
    // With Fit the channel is never out of range, so the start can go into the pointer.
    double* base[N];
    for (int k = 0; k < N; ++k) {
        base[k] = M == Mode::Fit ? plan[k].data + plan[k].start : plan[k].data;
        expect[k] = plan[k].expect;
        data[k] = plan[k].data;
        start[k] = static_cast<unsigned>(plan[k].start);
        shift[k] = static_cast<unsigned>(plan[k].shift);
        divisor[k] = static_cast<unsigned>(plan[k].divisor);
    }
    // The words of a window read as little-endian 64-bit chunks of four: the ID bits of word k
    // are bits 15..13 of its 16 bits. An ID outside 1..8 can never match: its `want` carries a
    // bit outside the mask.
    constexpr int kChunks = (N + 3) / 4;
    constexpr auto ChunkBytes = [](int j) { return static_cast<std::size_t>(std::min(8, 2 * N - 8 * j)); };
    std::uint64_t mask[kChunks] = {};
    std::uint64_t want[kChunks] = {};
    for (int k = 0; k < N; ++k) {
        const int shiftBits = 16 * (k % 4);
        mask[k / 4] |= std::uint64_t{kWordIdMask} << shiftBits;
        if ((expect[k] & ~kHighByteIdMask) == 0)
            want[k / 4] |= std::uint64_t(static_cast<unsigned>(expect[k]) << 8) << shiftBits;
        else want[k / 4] |= 1;
    }
    double badRun = st.badRun;
    double episodes = st.episodes;
    // With GateSets the good events' values are gathered, a column per word, and the GateSets
    // evaluated over each batch at once; a batch never outlives the call, so the regions of
    // interest are those of the moment of its events.
    std::int16_t batch[Gates ? N * kGsBatch : 1];
    int inBatch = 0;
    const auto flush = [&] {
        if constexpr (Gates) {
            if (inBatch > 0) {
                if (hook.head != -1) hook.gates->EvaluateBatch(hook.head, batch, kGsBatch, inBatch);
                if (hook.matrices != -1) hook.gates->FillMatrices(hook.matrices, batch, kGsBatch, inBatch);
            }
            inBatch = 0;
        }
    };
    // A word in step, read as a little-endian 16-bit number: its ID bits are bits 15..13.
    const bool pairable = (expect[0] & ~kHighByteIdMask) == 0;
    const std::uint32_t want2 = pairable ? (static_cast<std::uint32_t>(expect[0]) << 8) * 0x00010001u : 0;
    const std::uint64_t want4 = static_cast<std::uint64_t>(want2) * 0x0000000100000001ull;
    std::size_t q = 0;
    // The fast path counts into st.counts (in the first-level cache), which the caller adds to the
    // spectrum: the same integers, so the same doubles.
    [[maybe_unused]] std::uint32_t* counts = st.counts;
    [[maybe_unused]] std::size_t fastEvents = 0;
    while (q + kBytes <= len) {
#if defined(__x86_64__)
        if constexpr (N == 1 && M == Mode::Fit && Gates) {
            // The same sixteen at a time for a group with GateSets: the values also go straight
            // into the batch's column (a batch may be handed over before it is full: the counts
            // come out the same however the events are cut into batches).
            while (pairable && q + 32 <= len && HaveAvx2()) {
                if (inBatch + 16 > kGsBatch) flush();
                const std::size_t run =
                    CountInStepAvx2<true>(p + q, len - q, static_cast<std::uint16_t>(expect[0] << 8), shift[0],
                                          start[0], counts, batch + inBatch, (kGsBatch - inBatch) / 16);
                if (run == 0) break;
                q += run;
                inBatch += static_cast<int>(run / 2);
                fastEvents += run / 2;
                if (badRun != 0) {
                    badRun = 0;
                    episodes += 1;
                }
                if (inBatch == kGsBatch) flush();
            }
            if (q + kBytes > len) break;
        }
#endif
        if constexpr (N == 1 && M != Mode::Checked && !Gates) {
            // The common case of a single-word stream in step: four events per 64-bit load, then
            // two per 32-bit load. The episode bookkeeping after a batch is what it would be after
            // each of its events, since only the first of them can end a bad run.
            const std::size_t quadFrom = q;
#if defined(__x86_64__)
            if constexpr (M == Mode::Fit) {
                // Sixteen at a time first (the channels fit in 16 bits: Fit keeps them below
                // kChannels); the quads and pairs below take the rest.
                if (pairable && q + 32 <= len && HaveAvx2()) {
                    const std::size_t run = CountInStepAvx2<false>(
                        p + q, len - q, static_cast<std::uint16_t>(expect[0] << 8), shift[0], start[0], counts);
                    if (run > 0) {
                        q += run;
                        if (badRun != 0) {
                            badRun = 0;
                            episodes += 1;
                        }
                    }
                }
            }
#endif
            while (pairable && q + 8 <= len) {
                std::uint64_t quad;
                std::memcpy(&quad, p + q, 8);
                if ((quad & kIdMask4) != want4) break;
                for (int j = 0; j < 4; ++j) {
                    const unsigned v = static_cast<unsigned>(quad >> (16 * j)) & kWordValueMask;
                    const unsigned c = (M == Mode::Shift || M == Mode::Fit ? v >> shift[0] : v / divisor[0]) + start[0];
                    if (M == Mode::Fit || c < static_cast<unsigned>(kChannels)) ++counts[c];
                }
                q += 8;
                if (badRun != 0) {
                    badRun = 0;
                    episodes += 1;
                }
            }
            fastEvents += (q - quadFrom) / 8;
            while (pairable && q + 4 <= len) {
                std::uint32_t pair;
                std::memcpy(&pair, p + q, 4);
                if ((pair & kIdMask2) != want2) break;
                const unsigned v0 = pair & kWordValueMask;
                const unsigned v1 = (pair >> 16) & kWordValueMask;
                const unsigned c0 = (M == Mode::Shift || M == Mode::Fit ? v0 >> shift[0] : v0 / divisor[0]) + start[0];
                const unsigned c1 = (M == Mode::Shift || M == Mode::Fit ? v1 >> shift[0] : v1 / divisor[0]) + start[0];
                if (M == Mode::Fit || c0 < static_cast<unsigned>(kChannels)) data[0][c0] += 1.0;
                if (M == Mode::Fit || c1 < static_cast<unsigned>(kChannels)) data[0][c1] += 1.0;
                q += 4;
                if (badRun != 0) {
                    badRun = 0;
                    episodes += 1;
                }
            }
            if (q + kBytes > len) break;
        }
        const std::uint8_t* e = p + q;
        if constexpr (M != Mode::Checked && N >= 2) {
            // One masked compare per four words instead of a test per high byte.
            std::uint64_t chunk[kChunks] = {};
            for (int j = 0; j < kChunks; ++j) std::memcpy(&chunk[j], e + 8 * j, ChunkBytes(j));
            bool good = true;
            for (int j = 0; j < kChunks; ++j) good = good && (chunk[j] & mask[j]) == want[j];
            if (!good) {
                badRun += 1;
                ++q;
                continue;
            }
            for (int k = 0; k < N; ++k) {
                const unsigned v = static_cast<unsigned>(chunk[k / 4] >> (16 * (k % 4))) & kWordValueMask;
                if constexpr (Gates) batch[k * kGsBatch + inBatch] = static_cast<std::int16_t>(v);
                if constexpr (M == Mode::Fit) {
                    base[k][v >> shift[k]] += 1.0;
                } else {
                    const unsigned channel = (M == Mode::Shift ? v >> shift[k] : v / divisor[k]) + start[k];
                    if (channel < static_cast<unsigned>(kChannels)) data[k][channel] += 1.0;
                }
            }
        } else {
            bool good = true;
            for (int k = 0; k < N; ++k) {
                if ((e[2 * k + 1] & kHighByteIdMask) != expect[k]) {
                    good = false;
                    break;
                }
            }
            if (!good) {
                badRun += 1;
                ++q;
                continue;
            }
            if constexpr (M == Mode::Checked) {
                long channel[N];
                try {
                    for (int k = 0; k < N; ++k) {
                        const int v = ((e[2 * k + 1] & kHighByteValueMask) << 8) | e[2 * k];
                        channel[k] = CheckedChannel(v, plan[k]);
                    }
                } catch (...) {
                    // The events before this one are counted: their GateSets too.
                    flush();
                    st.badRun = badRun;
                    st.episodes = episodes;
                    st.q = q;
                    st.preCount = true;
                    throw;
                }
                for (int k = 0; k < N; ++k) {
                    if constexpr (Gates)
                        batch[k * kGsBatch + inBatch] =
                            static_cast<std::int16_t>(((e[2 * k + 1] & kHighByteValueMask) << 8) | e[2 * k]);
                    if (channel[k] < kChannels) data[k][channel[k]] += 1.0;
                }
            } else {
                for (int k = 0; k < N; ++k) {
                    std::uint16_t word;
                    std::memcpy(&word, e + 2 * k, 2);  // low byte first, as the modules send it
                    const unsigned v = word & kWordValueMask;
                    if constexpr (Gates) batch[k * kGsBatch + inBatch] = static_cast<std::int16_t>(v);
                    const unsigned channel =
                        (M == Mode::Shift || M == Mode::Fit ? v >> shift[k] : v / divisor[k]) + start[k];
                    if (M == Mode::Fit || channel < static_cast<unsigned>(kChannels)) data[k][channel] += 1.0;
                }
            }
        }
        q += kBytes;
        if (badRun != 0) {
            badRun = 0;
            episodes += 1;
        }
        if constexpr (Gates) {
            if (++inBatch == kGsBatch) flush();
        }
    }
    flush();
    st.fastEvents += fastEvents;
    st.badRun = badRun;
    st.episodes = episodes;
    st.q = q;
    return q;
}

using ScanFn = std::size_t (*)(const std::uint8_t*, std::size_t, const WordPlan*, ScanState&, const GateHook&);

template <Mode M, bool Gates, std::size_t... I>
constexpr std::array<ScanFn, kMaxGroupWords> ScanRow(std::index_sequence<I...>) {
    return {&ScanWindows<static_cast<int>(I) + 1, M, Gates>...};
}

template <Mode M, bool Gates>
constexpr std::array<ScanFn, kMaxGroupWords> kScanRow = ScanRow<M, Gates>(std::make_index_sequence<kMaxGroupWords>{});

ScanFn PickScan(Mode mode, bool gates, int words) {
    const std::size_t i = static_cast<std::size_t>(words - 1);
    switch (mode) {
        case Mode::Fit: return gates ? kScanRow<Mode::Fit, true>[i] : kScanRow<Mode::Fit, false>[i];
        case Mode::Shift: return gates ? kScanRow<Mode::Shift, true>[i] : kScanRow<Mode::Shift, false>[i];
        case Mode::Divide: return gates ? kScanRow<Mode::Divide, true>[i] : kScanRow<Mode::Divide, false>[i];
        case Mode::Checked: break;
    }
    return gates ? kScanRow<Mode::Checked, true>[i] : kScanRow<Mode::Checked, false>[i];
}

[[noreturn]] void OutOfRange() { throw OrvError(kErrSubscriptOutOfRange, ErrorDescription(kErrSubscriptOutOfRange)); }

}  // namespace

EventDecoder::EventDecoder() { ReserveSlots(1); }

void EventDecoder::ReserveSlots(std::size_t slots) {
    if (slots_.size() >= slots) return;
    slots_.resize(slots);
    for (Slot& s : slots_)
        if (s.counts.empty()) s.counts.assign(static_cast<std::size_t>(kChannels), 0);
}

void EventDecoder::FlushCounts(std::size_t slot, SpectrumCounts& counts) {
    if (slot >= slots_.size()) return;
    Slot& s = slots_[slot];
    if (s.pending == 0) return;
    s.pending = 0;
    if (s.spectrum < 0 || counts.SpcData.size() < (static_cast<std::size_t>(s.spectrum) + 1) * kChannels) return;
    double* const d = counts.Data(s.spectrum);
    std::uint32_t* const c = s.counts.data();
    for (int ch = 0; ch < kChannels; ++ch) {
        d[ch] += static_cast<double>(c[ch]);
        c[ch] = 0;
    }
}

std::size_t EventDecoder::Decode(EventGroup& g, const DecodeSpan* spans, int count, SpectrumCounts& dm,
                                 GsEvaluation* gates, std::size_t& consumed, std::size_t slot, bool flush) {
    consumed = 0;
    const int n = g.WordCount;
    if (n < 1 || n > kMaxGroupWords) OutOfRange();
    const std::size_t windowBytes = 2 * static_cast<std::size_t>(n);
    if (g.PartialCount < 0 || static_cast<std::size_t>(g.PartialCount) >= windowBytes) OutOfRange();
    if (slot >= slots_.size()) OutOfRange();

    WordPlan plan[kMaxGroupWords];
    Mode mode = Mode::Fit;  // the most general mode any word needs (the modes are in that order)
    for (int k = 0; k < n; ++k) {
        const int s = g.WordSpectra[static_cast<std::size_t>(k)];
        const auto si = static_cast<std::size_t>(s);
        if (s < 0 || s > dm.LastSpectrum || si >= dm.SpcDefs.size() || dm.SpcData.size() < (si + 1) * kChannels)
            OutOfRange();
        const SpectrumDef& def = dm.SpcDefs[si];
        WordPlan& p = plan[k];
        p.expect = (g.WordIDs[static_cast<std::size_t>(k)] - 1) << (kWordIdShift - 8);
        p.data = dm.Data(s);
        p.start = def.SelStart;
        p.divisor = def.SelDivisor;
        Mode word = Mode::Divide;
        if (p.divisor <= 0 || p.start < 0) {
            word = Mode::Checked;
        } else if ((p.divisor & (p.divisor - 1)) == 0) {
            while ((1 << p.shift) < p.divisor) ++p.shift;
            word = p.start + ((kChannels - 1) >> p.shift) < kChannels ? Mode::Fit : Mode::Shift;
        }
        mode = std::max(mode, word);
    }
    const GateHook hook{gates, gates ? g.GateListHead : std::int16_t{-1}, gates ? g.MatrixList : std::int16_t{-1}};
    const ScanFn scan = PickScan(mode, hook.head != -1 || hook.matrices != -1, n);

    Slot& counters = slots_[slot];
    // The counters belong to one spectrum: those of another are added first.
    if (counters.spectrum != g.WordSpectra[0]) {
        FlushCounts(slot, dm);
        counters.spectrum = g.WordSpectra[0];
    }
    std::uint8_t carry[16];
    std::size_t carryLen = static_cast<std::size_t>(g.PartialCount);
    std::memcpy(carry, g.PartialEvent.data(), carryLen);
    ScanState st{g.BadRun, g.ErrorEpisodes, 0, false, counters.counts.data(), 0};

    // `done` bytes of the spans are accounted for by the state stored.
    const auto store = [&](std::size_t done) {
        g.BadRun = st.badRun;
        g.ErrorEpisodes = st.episodes;
        g.PartialCount = static_cast<std::int16_t>(carryLen);
        g.PartialEvent.fill(0);
        std::memcpy(g.PartialEvent.data(), carry, carryLen);
        counters.pending += st.fastEvents;
        if (flush || counters.pending >= (std::uint64_t{1} << 31)) FlushCounts(slot, dm);
        consumed = done;
    };
    // The state reached when the scan of `buf` (whose byte `base` is byte `spanStart` of the
    // spans, bufCarried bytes of it carried from before) stopped at an exception: an event is
    // counted in full or not at all, so the stored state ends right after the last event whose
    // counts were added and no byte is ever counted twice. An event that failed before counting
    // is carried again and retried by the next call.
    const auto storeAfterException = [&](const std::uint8_t* buf, std::size_t bufCarried, std::size_t spanStart,
                                         std::size_t base) {
        if (st.preCount) {
            carryLen = windowBytes - 1;
            std::memcpy(carry, buf + st.q, carryLen);
            store(spanStart + base + st.q + windowBytes - 1 - bufCarried);
        } else {
            carryLen = 0;
            store(spanStart + base + st.q - bufCarried);
        }
    };

    std::size_t total = 0;  // bytes of the spans before the current one
    const auto runSpan = [&](const std::uint8_t* seg, std::size_t segLen) {
        std::size_t i = 0;
        if (carryLen > 0) {
            // The window that began in the carried bytes: scan a small joint buffer of the carried
            // bytes and the first bytes of this span.
            const std::size_t take = std::min(segLen, windowBytes - 1);
            std::uint8_t joint[32];
            std::memcpy(joint, carry, carryLen);
            std::memcpy(joint + carryLen, seg, take);
            const std::size_t jointLen = carryLen + take;
            std::size_t q;
            try {
                q = scan(joint, jointLen, plan, st, hook);
            } catch (...) {
                storeAfterException(joint, carryLen, total, 0);
                throw;
            }
            if (q < carryLen) {
                // Too few bytes for a window beyond the carried ones: the whole span is in the
                // joint buffer.
                std::memmove(carry, joint + q, jointLen - q);
                carryLen = jointLen - q;
                return;
            }
            i = q - carryLen;
            carryLen = 0;
        }
        std::size_t q;
        try {
            q = i + scan(seg + i, segLen - i, plan, st, hook);
        } catch (...) {
            storeAfterException(seg, 0, total, i);
            throw;
        }
        carryLen = segLen - q;
        std::memcpy(carry, seg + q, carryLen);
    };

    for (int k = 0; k < count; ++k) {
        if (spans[k].size == 0) continue;
        runSpan(spans[k].bytes, spans[k].size);
        total += spans[k].size;
    }
    store(total);
    return total;
}

}  // namespace orv
