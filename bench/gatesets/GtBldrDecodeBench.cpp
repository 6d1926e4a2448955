// The decoder on an MP group of two modules with 0, 4 and 16 GateSets of two parameters linked to
// it: events per second through AcquireMsbrProcessData on a full ring, GateSets included.
// Second argument: 0 = wide gates that about a third of the events pass (pass or fail is then
// unpredictable, the worst case), 1 = gates on a peak of 64 channels, as experiments set them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/Fakes.h"

namespace orv {
namespace {

// Times the decoder by replaying one prepared ring of two-word events through
// AcquireMsbrProcessData. The setup builds by hand the state the decoder works on: two modules
// with their rings, the spectra, one event group, and the GateSets, which GtBldrMsbrLink then ties
// in. Each timed pass rewinds the ring positions and decodes the same bytes again, so counts pile
// up in the spectra from pass to pass.
void BM_DecodeMpPairWithGateSets(benchmark::State& state) {
    const int gates = static_cast<int>(state.range(0));
    const bool narrow = state.range(1) != 0;
    test::TestProgram p;
    OrvCore& core = *p;

    OrvModCfgM& mc = core.ModCfg;
    mc.Modules.assign(2, ModuleRecord{});
    for (int m = 0; m < 2; ++m) {
        ModuleRecord& r = mc.Modules[static_cast<std::size_t>(m)];
        r.SerialNumber = "USB_ADC_000" + std::to_string(m + 1);
        r.Enabled = 1;
        r.MP = 1;
        r.Chain = 1;
        r.DevID = static_cast<std::int16_t>(m + 1);
    }
    mc.LastModule = 1;
    mc.ModuleRing.assign(2 * std::size_t(kRingSize), 0);
    mc.RingWrite.assign(2, 0);
    mc.RingRead.assign(2, 0);

    DisplayM& d = core.Display;
    // Spectra 0 and 1 take the group's two words and GateSet k fills spectrum 2 + k, so 16
    // GateSets need 18 spectra. The per-spectrum arrays below must all be sized from this number.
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
            // 64 channels with both ends included: 2001 to 2064 for k = 0, 5841 to 5904 for k =
            // 15.
            gs.GsLow[1] = static_cast<std::int16_t>(2001 + 256 * k);
            gs.GsHigh[1] = static_cast<std::int16_t>(2064 + 256 * k);
        } else {
            // 4096 channels, moved up by 256 per gate: 3841 to 7936 for k = 15, still inside the
            // 8192 channels.
            gs.GsLow[0] = static_cast<std::int16_t>(1 + 256 * k);
            gs.GsHigh[0] = static_cast<std::int16_t>(4096 + 256 * k);
            gs.GsHigh[1] = 6000;
        }
        b.GateSets.push_back(gs);
    }
    b.GsRoiNames.assign(b.GateSets.size(), {});
    b.LastGateSet = static_cast<std::int16_t>(gates - 1);
    b.GtBldrMsbrLink();

    // A ring nearly full of good two-word events, uniform values.
    std::mt19937 rng(99);
    // An event takes four bytes. The 64 bytes left over keep the data short of the ring's end, so
    // a pass starting at 0 does not wrap.
    const std::size_t events = (kRingSize - 64) / 4;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(events * 4);
    for (std::size_t e = 0; e < events; ++e) {
        for (int k = 0; k < 2; ++k) {
            const unsigned v = rng() % kChannels;
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            // The high byte holds the word's index above bit 4 and the top five bits of the value
            // below it. Value 4660 (0x1234) as second word gives the bytes 0x34, 0x32.
            bytes.push_back(static_cast<std::uint8_t>((k << 5) | (v >> 8)));
        }
    }
    std::memcpy(mc.Ring(0), bytes.data(), bytes.size());

    for (auto _ : state) {
        mc.RingRead[0] = 0;
        mc.RingWrite[0] = static_cast<std::uint32_t>(bytes.size());
        // Clears any half-read event, so that every pass starts on an event boundary.
        a.EventGroups[0].PartialCount = 0;
        a.AcquireMsbrProcessData();
        benchmark::DoNotOptimize(d.SpcData.data());
    }
    // The event rate counts every event in the ring, so it holds only if the decoder consumed them
    // all. The check looks at the last pass.
    if (mc.RingRead[0] != mc.RingWrite[0]) state.SkipWithError("the decoder left bytes in the ring");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events));
    state.counters["events/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(events), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeMpPairWithGateSets)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
