// Event groups, the reader (driver queues into the rings) and the decoder (rings into spectra).
//
// The decoder is an incremental function of (ring bytes, group state): the bytes of the event
// being assembled are carried in the group record, so the same stream gives the same counts
// however it is cut into reads and ticks. It frames candidate windows of 2n bytes; a window whose
// high bytes all carry the expected ID bits is an event and the next window starts right after
// it, any other window is rejected and the next one starts one byte later. The carried bytes are
// always the start of the next window, so PartialCount is also the number of bytes carried.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "acquisition/AcquireM.h"
#include "core/StringM.h"
#include "gatesets/GtBldrM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {

static_assert((kRingSize & (kRingSize - 1)) == 0, "ring positions wrap with a mask");
// The modules send each word low byte first; the decoder loads words as native integers.
static_assert(std::endian::native == std::endian::little, "the decoder loads event words as little-endian");
constexpr std::uint32_t kRingMask = kRingSize - 1;

// What word k of a group's events does with its value.
struct WordPlan {
    int expect = 0;          // the ID bits (WordIDs - 1) * 32 that the high byte must carry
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
    // kChannels zeroed counters for the single-word fast path (left zeroed on return).
    std::uint32_t* counts = nullptr;
};

struct GateHook {
    GtBldrM* gates = nullptr;
    std::int16_t head = -1;
    int group = -1;         // the group, whose matrices the batch fills as well
    bool matrices = false;  // the group fills a matrix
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
        mask[k / 4] |= std::uint64_t{0xE000} << shiftBits;
        if ((expect[k] & ~0xE0) == 0) want[k / 4] |= std::uint64_t(static_cast<unsigned>(expect[k]) << 8) << shiftBits;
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
                hook.gates->GtBldrMsbrEvaluateBatch(hook.head, batch, kGsBatch, inBatch);
                if (hook.matrices) hook.gates->GtBldrMsbrFillMatrices(hook.group, batch, kGsBatch, inBatch);
            }
            inBatch = 0;
        }
    };
    // A word in step, read as a little-endian 16-bit number: its ID bits are bits 15..13.
    const bool pairable = (expect[0] & ~0xE0) == 0;
    const std::uint32_t want2 = pairable ? (static_cast<std::uint32_t>(expect[0]) << 8) * 0x00010001u : 0;
    const std::uint64_t want4 = static_cast<std::uint64_t>(want2) * 0x0000000100000001ull;
    std::size_t q = 0;
    // The fast path counts into st.counts (in the first-level cache), then adds them to the
    // spectrum once per call: the same integers, so the same doubles.
    [[maybe_unused]] std::uint32_t* counts = st.counts;
    [[maybe_unused]] std::size_t fastEvents = 0;
    while (q + kBytes <= len) {
        if constexpr (N == 1 && M != Mode::Checked && !Gates) {
            // The common case of a single-word stream in step: four events per 64-bit load, then
            // two per 32-bit load. The episode bookkeeping after a batch is what it would be after
            // each of its events, since only the first of them can end a bad run.
            const std::size_t quadFrom = q;
            while (pairable && q + 8 <= len) {
                std::uint64_t quad;
                std::memcpy(&quad, p + q, 8);
                if ((quad & 0xE000E000E000E000ull) != want4) break;
                for (int j = 0; j < 4; ++j) {
                    const unsigned v = static_cast<unsigned>(quad >> (16 * j)) & 0x1FFFu;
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
                if ((pair & 0xE000E000u) != want2) break;
                const unsigned v0 = pair & 0x1FFFu;
                const unsigned v1 = (pair >> 16) & 0x1FFFu;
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
                const unsigned v = static_cast<unsigned>(chunk[k / 4] >> (16 * (k % 4))) & 0x1FFFu;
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
                if ((e[2 * k + 1] & 0xE0) != expect[k]) {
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
                        const int v = ((e[2 * k + 1] & 0x1F) << 8) | e[2 * k];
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
                            static_cast<std::int16_t>(((e[2 * k + 1] & 0x1F) << 8) | e[2 * k]);
                    if (channel[k] < kChannels) data[k][channel[k]] += 1.0;
                }
            } else {
                for (int k = 0; k < N; ++k) {
                    std::uint16_t word;
                    std::memcpy(&word, e + 2 * k, 2);  // low byte first, as the modules send it
                    const unsigned v = word & 0x1FFFu;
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
    if constexpr (N == 1 && M != Mode::Checked && !Gates) {
        if (fastEvents > 0) {
            double* const d = data[0];
            for (int c = 0; c < kChannels; ++c) {
                d[c] += static_cast<double>(counts[c]);
                counts[c] = 0;
            }
        }
    }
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

void AcquireM::AcquireMsbrBuildEventGroups() {
    OrvModCfgM& mc = core_.ModCfg;
    SpectrumTable& dm = core_.Display;
    const auto setActive = [&](int s, std::int16_t active) {
        if (s >= 0 && static_cast<std::size_t>(s) < dm.SpcDefs.size())
            dm.SpcDefs[static_cast<std::size_t>(s)].Active = active;
    };
    // A module the group reads starts from an empty ring and zero counters.
    const auto resetModule = [&](int m) {
        const auto i = static_cast<std::size_t>(m);
        if (i < mc.RingWrite.size()) mc.RingWrite[i] = 0;
        if (i < mc.RingRead.size()) mc.RingRead[i] = 0;
        if (i < dm.SpcEventTotal.size()) dm.SpcEventTotal[i] = 0;
        if (i < dm.SpcEventPrev.size()) dm.SpcEventPrev[i] = 0;
    };
    const auto appendGroup = [&](int m, int chain) -> EventGroup& {
        ++LastEventGroup;
        if (EventGroups.size() < static_cast<std::size_t>(LastEventGroup) + 1)
            EventGroups.resize(static_cast<std::size_t>(LastEventGroup) + 1);
        EventGroup& g = EventGroups[static_cast<std::size_t>(LastEventGroup)];
        g = EventGroup{};
        g.GroupModule = static_cast<std::int16_t>(m);
        g.GroupChain = static_cast<std::int16_t>(chain);
        g.WordCount = 1;
        resetModule(m);
        return g;
    };

    for (int s = 0; s <= mc.LastModule; ++s) setActive(s, 0);
    LastEventGroup = -1;
    RingWasFull.assign(mc.Modules.size(), 0);
    ModuleRates.assign(mc.Modules.size(), 0.0);
    for (int chain = 1; chain <= 8; ++chain) {
        for (int pass = 0; pass <= 1; ++pass) {
            int d = -1;
            for (int id = 1; id <= 8; ++id) {
                const int m = mc.OrvModCfgMfntFindModule(chain, id);
                if (m < 0 || static_cast<std::size_t>(m) >= mc.Modules.size()) continue;
                const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
                if (rec.Enabled != 1) {
                    setActive(m, 0);
                    continue;
                }
                if (pass == 0 && rec.MP == 0) {
                    EventGroup& g = appendGroup(m, chain);
                    g.WordIDs[0] = static_cast<std::int16_t>(id);
                    g.WordSpectra[0] = static_cast<std::int16_t>(m);
                    setActive(m, 1);
                } else if (pass == 1 && rec.MP == 1) {
                    if (d == -1) appendGroup(m, chain);
                    EventGroup& g = EventGroups[static_cast<std::size_t>(LastEventGroup)];
                    ++d;
                    g.WordCount = static_cast<std::int16_t>(d + 1);
                    g.WordIDs[static_cast<std::size_t>(d)] = static_cast<std::int16_t>(id);
                    g.WordSpectra[static_cast<std::size_t>(d)] = static_cast<std::int16_t>(m);
                    setActive(m, 1);
                }
            }
        }
    }
}

void AcquireM::AcquireMsbrReadModules() {
    OrvModCfgM& mc = core_.ModCfg;
    for (int m = 0; m <= mc.LastModule; ++m) ReadModule(m, 4);
}

void AcquireM::AcquireMsbrDrainModules() {
    OrvModCfgM& mc = core_.ModCfg;
    // After the stop byte and the drain wait nothing more arrives, so every byte the driver holds
    // is read, also the last one or two that a multiple of 4 would leave behind for the purge.
    // A ring with no room for all of it is decoded and read again; a pass that moves nothing (a
    // decoder that cannot consume, a failing driver) ends the drain.
    while (true) {
        bool left = false;
        std::uint64_t moved = 0;
        for (int m = 0; m <= mc.LastModule; ++m) {
            const ReadResult r = ReadModule(m, 1);
            left = left || r.ringLimited;
            moved += r.moved;
        }
        AcquireMsbrProcessData();
        if (!left || moved == 0) break;
    }
}

AcquireM::ReadResult AcquireM::ReadModule(int m, std::uint32_t granule) {
    OrvModCfgM& mc = core_.ModCfg;
    ID2xx& driver = core_.svc.driver;
    ReadResult result;
    const auto i = static_cast<std::size_t>(m);
    if (i >= mc.Modules.size() || mc.Modules[i].Enabled != 1) return result;
    // A module without its ring (tables out of step) cannot be read; the others still are.
    if (i >= mc.RingWrite.size() || i >= mc.RingRead.size() || mc.ModuleRing.size() < (i + 1) * kRingSize)
        return result;
    const FT_HANDLE handle = mc.Modules[i].Handle;
    std::uint8_t* ring = mc.Ring(m);
    std::uint32_t returned = 0;
    do {
        // A pass that reads nothing must end the loop: keeping the count of an earlier
        // full-sized read would spin for ever once the queue is empty.
        returned = 0;
        std::uint32_t queued = 0;
        if (driver.FT_GetQueueStatus(handle, &queued) != FT_OK) {
            queued = 0;
            AcquireMsbrPostStatus("FT_GetQueueStatus Failed");
        }
        queued -= queued % granule;
        queued = std::min(queued, kReadBufferSize);
        if (queued == 0) break;
        const std::uint32_t write = mc.RingWrite[i] & kRingMask;
        const std::uint32_t space = (mc.RingRead[i] - write - 1) & kRingMask;
        // Only what the ring can store is read; the rest waits in the driver for the next read,
        // so bytes are lost only where that is physical (the board's FIFO, the driver's queue).
        std::uint32_t want = std::min(queued, space);
        want -= want % granule;
        if (want < queued) {
            result.ringLimited = true;
            if (i < RingWasFull.size()) RingWasFull[i] = -1;
        }
        if (want == 0) break;
        // When the whole read fits before the end of the ring it goes straight there: the
        // same bytes as through the read buffer, one copy fewer.
        const bool direct = want <= kRingSize - write;
        std::uint8_t* target = direct ? ring + write : ReadBuffer.data();
        if (driver.FT_Read(handle, target, want, &returned) != FT_OK) {
            AcquireMsbrPostStatus("FT_Read Failed");
        }
        returned = std::min(returned, want);
        core_.ListMode.ListModeMsbrRecord(m, target, returned);
        result.moved += returned;
        if (!direct) {
            const std::uint32_t first = std::min(returned, kRingSize - write);
            std::memcpy(ring + write, ReadBuffer.data(), first);
            std::memcpy(ring, ReadBuffer.data() + first, returned - first);
        }
        mc.RingWrite[i] = (write + returned) & kRingMask;
    } while (returned == kReadBufferSize);
    return result;
}

void AcquireM::ProcessGroup(int gi) {
    if (gi < 0 || static_cast<std::size_t>(gi) >= EventGroups.size()) OutOfRange();
    EventGroup& g = EventGroups[static_cast<std::size_t>(gi)];
    OrvModCfgM& mc = core_.ModCfg;
    SpectrumCounts& dm = *counts_;

    const int m = g.GroupModule;
    const auto mi = static_cast<std::size_t>(m);
    if (m < 0 || m > mc.LastModule || mi >= mc.RingWrite.size() || mi >= mc.RingRead.size() ||
        mc.ModuleRing.size() < (mi + 1) * kRingSize || mi >= dm.SpcEventTotal.size())
        OutOfRange();
    const std::uint32_t r0 = mc.RingRead[mi];
    const std::uint32_t w = mc.RingWrite[mi];
    if (r0 >= kRingSize || w >= kRingSize) OutOfRange();
    if (r0 == w) return;

    const int n = g.WordCount;
    if (n < 1 || n > kMaxGroupWords) OutOfRange();
    const std::size_t windowBytes = 2 * static_cast<std::size_t>(n);
    if (g.PartialCount < 0 || static_cast<std::size_t>(g.PartialCount) >= windowBytes) OutOfRange();

    WordPlan plan[kMaxGroupWords];
    Mode mode = Mode::Fit;  // the most general mode any word needs (the modes are in that order)
    for (int k = 0; k < n; ++k) {
        const int s = g.WordSpectra[static_cast<std::size_t>(k)];
        const auto si = static_cast<std::size_t>(s);
        if (s < 0 || s > dm.LastSpectrum || si >= dm.SpcDefs.size() || dm.SpcData.size() < (si + 1) * kChannels)
            OutOfRange();
        const SpectrumDef& def = dm.SpcDefs[si];
        WordPlan& p = plan[k];
        p.expect = (g.WordIDs[static_cast<std::size_t>(k)] - 1) * 32;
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
    const GateHook hook{&core_.GtBldr, g.GateListHead, gi, core_.GtBldr.GtBldrMfntFillsMatrices(gi)};
    const ScanFn scan = PickScan(mode, hook.head != -1 || hook.matrices, n);

    const std::uint8_t* ring = mc.Ring(m);
    std::uint8_t carry[16];
    std::size_t carryLen = static_cast<std::size_t>(g.PartialCount);
    std::memcpy(carry, g.PartialEvent.data(), carryLen);
    static_assert(kScanCountChannels == static_cast<std::size_t>(kChannels), "a counter per channel");
    ScanState st{g.BadRun, g.ErrorEpisodes, 0, false, scanCounts_.data()};

    const auto store = [&](std::uint32_t readPos) {
        g.BadRun = st.badRun;
        g.ErrorEpisodes = st.episodes;
        g.PartialCount = static_cast<std::int16_t>(carryLen);
        g.PartialEvent.fill(0);
        std::memcpy(g.PartialEvent.data(), carry, carryLen);
        dm.SpcEventTotal[mi] += static_cast<double>((readPos - r0) & kRingMask);
        mc.RingRead[mi] = readPos & kRingMask;
    };
    // The state reached when the scan of `buf` (whose byte `base` is ring byte segStart) stopped
    // at an exception: an event is counted in full or not at all, so the stored state ends right
    // after the last event whose counts were added and no byte is ever counted twice. An event
    // that failed before counting is carried again and retried by the next call.
    const auto storeAfterException = [&](const std::uint8_t* buf, std::size_t bufCarried, std::uint32_t segStart,
                                         std::size_t base) {
        if (st.preCount) {
            carryLen = windowBytes - 1;
            std::memcpy(carry, buf + st.q, carryLen);
            store(segStart + static_cast<std::uint32_t>(base + st.q + windowBytes - 1 - bufCarried));
        } else {
            carryLen = 0;
            store(segStart + static_cast<std::uint32_t>(base + st.q - bufCarried));
        }
    };

    const auto runSegment = [&](std::uint32_t segStart, std::size_t segLen) {
        const std::uint8_t* seg = ring + segStart;
        std::size_t i = 0;
        if (carryLen > 0) {
            // The window that began in the carried bytes: scan a small joint buffer of the carried
            // bytes and the first bytes of this segment.
            const std::size_t take = std::min(segLen, windowBytes - 1);
            std::uint8_t joint[32];
            std::memcpy(joint, carry, carryLen);
            std::memcpy(joint + carryLen, seg, take);
            const std::size_t jointLen = carryLen + take;
            std::size_t q;
            try {
                q = scan(joint, jointLen, plan, st, hook);
            } catch (...) {
                storeAfterException(joint, carryLen, segStart, 0);
                throw;
            }
            if (q < carryLen) {
                // Too few bytes for a window beyond the carried ones: the whole segment is in
                // the joint buffer.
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
            storeAfterException(seg, 0, segStart, i);
            throw;
        }
        carryLen = segLen - q;
        std::memcpy(carry, seg + q, carryLen);
    };

    if (w > r0) {
        runSegment(r0, w - r0);
    } else {
        runSegment(r0, kRingSize - r0);
        if (w > 0) runSegment(0, w);
    }
    store(w);
}

void AcquireM::AcquireMsbrProcessData() {
    for (int g = 0; g <= LastEventGroup; ++g) {
        int number = 0;
        try {
            ProcessGroup(g);
            continue;
        } catch (...) {
            number = ErrorOf(std::current_exception()).number;
        }
        AcquireMsbrPostStatus("Error " + IntText(number) + " in AcquireMsbrProcessData()");
        return;
    }
}

}  // namespace orv
