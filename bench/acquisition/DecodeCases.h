#pragma once
// The streams and module tables of the decoder benchmarks, shared so that the engine's benchmarks
// count exactly the same events as the decoder's.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/Fakes.h"

namespace orv::benchcases {

// The bytes of `events` events of `words` words (IDs 1..words, uniform random values), with a
// stray byte after every `strayEvery` events (0: none). `values` receives the event values.
inline std::vector<std::uint8_t> Stream(int words, int events, int strayEvery, std::vector<std::uint16_t>* values) {
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(events) * 2 * static_cast<std::size_t>(words) +
                static_cast<std::size_t>(events));
    for (int e = 0; e < events; ++e) {
        if (strayEvery > 0 && e > 0 && e % strayEvery == 0) out.push_back(static_cast<std::uint8_t>(rng()));
        for (int k = 0; k < words; ++k) {
            const int v = static_cast<int>(rng() % kChannels);
            if (values) values->push_back(static_cast<std::uint16_t>(v));
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((k << 5) | (v >> 8)));
        }
    }
    return out;
}

// Events of `words` words that fill a ring, leaving room for one stray byte per event.
inline int FullRingEvents(int words) {
    return static_cast<int>((kRingSize - 64) / (2 * static_cast<std::uint32_t>(words) + 1));
}

// Fills the module table of `core` with `modules` modules (serials USB_ADC_1.., each on a chain of
// its own, opened with handle m + 1), their rings and one spectrum each.
inline void SetUpModules(OrvCore& core, int modules) {
    OrvModCfgM& mc = core.ModCfg;
    mc.Modules.assign(static_cast<std::size_t>(modules), ModuleRecord{});
    for (int m = 0; m < modules; ++m) {
        ModuleRecord& r = mc.Modules[static_cast<std::size_t>(m)];
        r.SerialNumber = "USB_ADC_" + std::to_string(m + 1);
        r.Enabled = 1;
        r.Chain = static_cast<std::int16_t>(m + 1);
        r.DevID = 1;
        r.Handle = static_cast<FT_HANDLE>(m + 1);
    }
    mc.LastModule = static_cast<std::int16_t>(modules - 1);
    mc.ModuleRing.assign(static_cast<std::size_t>(modules) * kRingSize, 0);
    mc.RingWrite.assign(static_cast<std::size_t>(modules), 0);
    mc.RingRead.assign(static_cast<std::size_t>(modules), 0);
    DisplayM& d = core.Display;
    d.SpcDefs.assign(static_cast<std::size_t>(modules), SpectrumDef{});
    d.SpcData.assign(static_cast<std::size_t>(modules) * kChannels, 0.0);
    d.SpcEventTotal.assign(static_cast<std::size_t>(modules), 0.0);
    d.SpcEventPrev.assign(static_cast<std::size_t>(modules), 0.0);
    d.LastSpectrum = static_cast<std::int16_t>(modules - 1);
}

// One event group on module 0's ring of `words` words, word k into spectrum k.
inline void SetUpOneGroup(OrvCore& core, int words) {
    AcquireM& a = core.Acquire;
    a.EventGroups.assign(1, EventGroup{});
    a.LastEventGroup = 0;
    EventGroup& g = a.EventGroups[0];
    g.WordCount = static_cast<std::int16_t>(words);
    for (int k = 0; k < words; ++k) {
        g.WordIDs[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k + 1);
        g.WordSpectra[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k);
    }
}

// Two modules in MP mode on chain 1 (serials USB_ADC_0001, USB_ADC_0002, handles 1 and 2), their
// group of two-word events read from module 0's ring, and `gates` GateSets of two parameters
// linked to it. narrow = false: wide gates that about a third of the events pass (pass or fail is
// then unpredictable, the worst case); true: gates on a peak of 64 channels, as experiments set them.
inline void SetUpMpPairWithGateSets(OrvCore& core, int gates, bool narrow) {
    OrvModCfgM& mc = core.ModCfg;
    mc.Modules.assign(2, ModuleRecord{});
    for (int m = 0; m < 2; ++m) {
        ModuleRecord& r = mc.Modules[static_cast<std::size_t>(m)];
        r.SerialNumber = "USB_ADC_000" + std::to_string(m + 1);
        r.Enabled = 1;
        r.MP = 1;
        r.Chain = 1;
        r.DevID = static_cast<std::int16_t>(m + 1);
        r.Handle = static_cast<FT_HANDLE>(m + 1);
    }
    mc.LastModule = 1;
    mc.ModuleRing.assign(2 * std::size_t(kRingSize), 0);
    mc.RingWrite.assign(2, 0);
    mc.RingRead.assign(2, 0);

    DisplayM& d = core.Display;
    const int spectra = 2 + gates;
    d.SpcDefs.assign(static_cast<std::size_t>(spectra), SpectrumDef{});
    d.SpcNames.assign(static_cast<std::size_t>(spectra), std::string("G"));
    d.SpcData.assign(static_cast<std::size_t>(spectra) * kChannels, 0.0);
    d.SpcEventTotal.assign(static_cast<std::size_t>(spectra), 0.0);
    d.SpcEventPrev.assign(static_cast<std::size_t>(spectra), 0.0);
    d.LastSpectrum = static_cast<std::int16_t>(spectra - 1);
    d.SpcDefs[0].Active = d.SpcDefs[1].Active = 1;

    AcquireM& a = core.Acquire;
    a.EventGroups.assign(1, EventGroup{});
    a.LastEventGroup = 0;
    EventGroup& g = a.EventGroups[0];
    g.GroupModule = 0;
    g.GroupChain = 1;
    g.WordCount = 2;
    g.WordIDs[0] = 1;
    g.WordIDs[1] = 2;
    g.WordSpectra[0] = 0;
    g.WordSpectra[1] = 1;

    GtBldrM& b = core.GtBldr;
    b.GateSets.clear();
    for (int k = 0; k < gates; ++k) {
        GateSet gs;
        gs.GsChain = 1;
        gs.GsParams = 2;
        gs.GsFill = static_cast<std::int16_t>(1 + k % 2);
        gs.GsSpectrum = static_cast<std::int16_t>(2 + k);
        gs.GsLow.fill(1);
        gs.GsHigh.fill(8192);
        gs.GsRoiSpectrum.fill(-1);
        if (narrow) {
            gs.GsLow[1] = static_cast<std::int16_t>(2001 + 256 * k);
            gs.GsHigh[1] = static_cast<std::int16_t>(2064 + 256 * k);
        } else {
            gs.GsLow[0] = static_cast<std::int16_t>(1 + 256 * k);
            gs.GsHigh[0] = static_cast<std::int16_t>(4096 + 256 * k);
            gs.GsHigh[1] = 6000;
        }
        b.GateSets.push_back(gs);
    }
    b.GsRoiNames.assign(b.GateSets.size(), {});
    b.LastGateSet = static_cast<std::int16_t>(gates - 1);
    b.GtBldrMsbrLink();
}

// A ring nearly full of good two-word events of the MP pair, uniform values.
inline std::vector<std::uint8_t> MpPairStream() {
    std::mt19937 rng(99);
    const std::size_t events = (kRingSize - 64) / 4;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(events * 4);
    for (std::size_t e = 0; e < events; ++e) {
        for (int k = 0; k < 2; ++k) {
            const unsigned v = rng() % kChannels;
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((k << 5) | (v >> 8)));
        }
    }
    return bytes;
}

}  // namespace orv::benchcases
