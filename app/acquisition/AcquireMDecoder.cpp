// Event groups, the reader (driver queues into the rings) and the decoding of the rings into the
// spectra (EventDecoder.cpp is the decoder itself).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "acquisition/AcquireM.h"
#include "acquisition/EventGroups.h"
#include "core/StringM.h"
#include "gatesets/GtBldrM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
constexpr std::uint32_t kRingMask = kRingSize - 1;
static_assert((kRingSize & (kRingSize - 1)) == 0, "ring positions wrap with a mask");
[[noreturn]] void OutOfRange() { throw OrvError(kErrSubscriptOutOfRange, ErrorDescription(kErrSubscriptOutOfRange)); }
}  // namespace

void AcquireM::AcquireMsbrBuildEventGroups() {
    OrvModCfgM& mc = core_.ModCfg;
    SpectrumTable& dm = core_.Display;
    GroupModules modules;
    modules.ChainCount = mc.ChainCount;
    modules.MaxModuleId = mc.MaxModuleID;
    const int last = std::min<int>(mc.LastModule, static_cast<int>(mc.Modules.size()) - 1);
    for (int m = 0; m <= last; ++m) modules.Modules.push_back(&mc.Modules[static_cast<std::size_t>(m)]);
    const std::vector<std::int16_t> active = BuildEventGroups(modules, *this);
    for (int s = 0; s <= mc.LastModule; ++s) {
        if (s >= 0 && static_cast<std::size_t>(s) < dm.SpcDefs.size())
            dm.SpcDefs[static_cast<std::size_t>(s)].Active =
                static_cast<std::size_t>(s) < active.size() ? active[static_cast<std::size_t>(s)] : 0;
    }
    // A module a group reads starts from an empty ring and zero counters.
    for (int g = 0; g <= LastEventGroup; ++g) {
        const auto i = static_cast<std::size_t>(EventGroups[static_cast<std::size_t>(g)].GroupModule);
        if (i < mc.RingWrite.size()) mc.RingWrite[i] = 0;
        if (i < mc.RingRead.size()) mc.RingRead[i] = 0;
        if (i < dm.SpcEventTotal.size()) dm.SpcEventTotal[i] = 0;
        if (i < dm.SpcEventPrev.size()) dm.SpcEventPrev[i] = 0;
    }
    RingWasFull.assign(mc.Modules.size(), 0);
    ModuleRates.assign(mc.Modules.size(), 0.0);
}

void AcquireM::AcquireMsbrReadModules() {
    OrvModCfgM& mc = core_.ModCfg;
    for (int m = 0; m <= mc.LastModule; ++m) ReadModule(m, 4);
}

void AcquireM::AcquireMsbrDrainModules() { DrainModules(nullptr); }

void AcquireM::DrainModules(std::unique_lock<std::mutex>* lock) {
    OrvModCfgM& mc = core_.ModCfg;
    // After the stop byte and the drain wait nothing more arrives, so every byte the driver holds
    // is read, also the last one or two that a multiple of 4 would leave behind for the purge.
    // A ring with no room for all of it is decoded and read again; a pass that moves nothing (a
    // decoder that cannot consume, a failing driver) ends the drain.
    while (true) {
        bool left = false;
        std::uint64_t moved = 0;
        if (lock) lock->unlock();
        for (int m = 0; m <= mc.LastModule; ++m) {
            const ReadResult r = ReadModule(m, 1);
            left = left || r.ringLimited;
            moved += r.moved;
        }
        if (lock) {
            lock->lock();
            TakeRingFullSeen();
        }
        AcquireMsbrProcessData();
        if (!left || moved == 0) break;
    }
}

AcquireM::ReadResult AcquireM::ReadModule(int m, std::uint32_t granule, std::uint32_t limit) {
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
        const std::uint64_t allowed = limit - std::min<std::uint64_t>(limit, result.moved);
        if (queued > allowed) {
            result.more = true;
            queued = static_cast<std::uint32_t>(allowed - allowed % granule);
        }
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
            result.more = true;
            // The engine's thread reads without its lock: the flag reaches RingWasFull under it.
            if (readingUnlocked_) {
                if (i < ringFullSeen_.size()) ringFullSeen_[i] = 1;
            } else if (i < RingWasFull.size()) {
                RingWasFull[i] = -1;
            }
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

    const std::uint8_t* ring = mc.Ring(m);
    DecodeSpan spans[2];
    int count = 1;
    if (w > r0) {
        spans[0] = {ring + r0, w - r0};
    } else {
        spans[0] = {ring + r0, kRingSize - r0};
        spans[1] = {ring, w};
        count = 2;
    }
    // Whatever the decoder stored (all of it, or up to an error) has left the ring.
    std::size_t consumed = 0;
    const auto advance = [&] {
        dm.SpcEventTotal[mi] += static_cast<double>(consumed);
        mc.RingRead[mi] = (r0 + static_cast<std::uint32_t>(consumed)) & kRingMask;
    };
    try {
        // The engine's spans keep their single-word counts in the decoder's counters of the group
        // until EngineFlushCounts (a snapshot, the stop): the spectrum's doubles are walked once per
        // tick, not once per span.
        if (deferFlush_)
            decoder_.Decode(g, spans, count, dm, &core_.GtBldr.GtBldrMfntEvaluation(), consumed,
                            static_cast<std::size_t>(gi), false);
        else decoder_.Decode(g, spans, count, dm, &core_.GtBldr.GtBldrMfntEvaluation(), consumed);
    } catch (...) {
        advance();
        throw;
    }
    advance();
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
