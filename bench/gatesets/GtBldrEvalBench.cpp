// Cost of GateSet evaluation per event: an MP group of two parameters with 0 to 16 GateSets of two
// parameters linked to it, on events spread over the whole value range; event by event
// (GtBldrMsbrEvaluate) and in the decoder's batches of kGsBatch events (GtBldrMsbrEvaluateBatch).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "support/Fakes.h"

namespace orv {
namespace {

// Compares two ways of evaluating the same random events against the same GateSets. Setup builds
// the spectra, one event group and the linked GateSets, and keeps the head of the group's gate
// list together with 4096 events. Evaluate passes one event per iteration to GtBldrMsbrEvaluate;
// EvaluateBatches first rearranges the events into columns, outside the timing, and passes
// kGsBatch of them per iteration. The fixed seed gives each run the same events, and both report
// events per second, so their figures can be compared directly.
struct Setup {
    test::TestProgram p;
    std::vector<std::int16_t> events;  // 8 values per event
    // Stays -1 until the constructor has linked the GateSets and can read the real list head.
    std::int16_t head = -1;

    Setup(int gates, bool regions, bool narrow) {
        OrvCore& core = *p;
        const int spectra = 2 + gates;
        DisplayM& d = core.Display;
        d.SpcDefs.assign(static_cast<std::size_t>(spectra), SpectrumDef{});
        d.SpcNames.assign(static_cast<std::size_t>(spectra), std::string("S"));
        d.SpcData.assign(static_cast<std::size_t>(spectra) * kChannels, 0.0);
        d.SpcEventTotal.assign(static_cast<std::size_t>(spectra), 0.0);
        d.LastSpectrum = static_cast<std::int16_t>(spectra - 1);
        d.SpcDefs[0].Active = d.SpcDefs[1].Active = 1;
        // This region serves as the bounds of parameter 2 when the GateSets are built with
        // regions; otherwise a plain channel range does.
        d.SpcDefs[1].RoiLow = 1000;
        d.SpcDefs[1].RoiHigh = 5000;
        core.ModCfg.LastModule = 1;
        core.Acquire.EventGroups.assign(1, EventGroup{});
        core.Acquire.EventGroups[0].GroupChain = 1;
        core.Acquire.EventGroups[0].WordCount = 2;
        core.Acquire.LastEventGroup = 0;
        GtBldrM& b = core.GtBldr;
        b.GateSets.clear();
        for (int k = 0; k < gates; ++k) {
            GateSet g;
            g.GsChain = 1;
            g.GsParams = 2;
            g.GsFill = static_cast<std::int16_t>(1 + k % 2);
            g.GsSpectrum = static_cast<std::int16_t>(2 + k);
            g.GsLow.fill(1);
            g.GsHigh.fill(8192);
            g.GsRoiSpectrum.fill(-1);
            // Parameter 1 passes about half the events; parameter 2 is a channel range or a region.
            if (narrow) {
                // A window of 64 channels on a peak: most events fail at parameter 1.
                g.GsLow[0] = static_cast<std::int16_t>(2001 + 256 * k);
                g.GsHigh[0] = static_cast<std::int16_t>(2064 + 256 * k);
            } else {
                // The lower bound moves by 512 per gate and the upper by 256, so the window
                // narrows from 4096 channels at k = 0 (1 to 4096) to 256 at k = 15 (7681 to 7936).
                g.GsLow[0] = static_cast<std::int16_t>(1 + 512 * k);
                g.GsHigh[0] = static_cast<std::int16_t>(4096 + 256 * k);
            }
            // Index 1 is the second parameter, and the value 1 names spectrum 1, whose region was
            // set above. The -1 filled in before leaves a parameter on its channel bounds.
            if (regions) g.GsRoiSpectrum[1] = 1;
            else g.GsHigh[1] = 6000;
            b.GateSets.push_back(g);
        }
        b.GsRoiNames.assign(b.GateSets.size(), {});
        b.LastGateSet = static_cast<std::int16_t>(gates - 1);
        b.GtBldrMsbrLink();
        // Must be read after GtBldrMsbrLink, which builds the list from the GateSets and the
        // group.
        head = core.Acquire.EventGroups[0].GateListHead;

        std::mt19937 rng(7);
        std::uniform_int_distribution<int> value(0, 8191);
        // 4096 events in slots of eight values. The group has two parameters, so only the first
        // two of each slot are filled and the rest stay 0.
        events.resize(8 * 4096);
        for (std::size_t i = 0; i < events.size(); i += 8) {
            events[i] = static_cast<std::int16_t>(value(rng));
            events[i + 1] = static_cast<std::int16_t>(value(rng));
        }
    }
};

void Evaluate(benchmark::State& state, bool regions, bool narrow = false) {
    Setup s(static_cast<int>(state.range(0)), regions, narrow);
    GtBldrM& b = s.p->GtBldr;
    const std::size_t n = s.events.size() / 8;
    std::size_t i = 0;
    for (auto _ : state) {
        b.GtBldrMsbrEvaluate(s.head, s.events.data() + 8 * i);
        // Wraps round after 4096 events, so the timing covers the whole set of values and not one
        // lucky or unlucky event.
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(s.p->Display.SpcData.data());
    state.SetItemsProcessed(state.iterations());
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same events in batches, laid out as the decoder hands them over (a column per parameter).
void EvaluateBatches(benchmark::State& state, bool regions, bool narrow = false) {
    Setup s(static_cast<int>(state.range(0)), regions, narrow);
    GtBldrM& b = s.p->GtBldr;
    const std::size_t n = s.events.size() / 8;
    // Only whole batches are used; events left over at the end are dropped. kGsBatch must not
    // exceed 4096, or there would be no batch to evaluate.
    const std::size_t batches = n / kGsBatch;
    std::vector<std::int16_t> columns(batches * 2 * kGsBatch);
    for (std::size_t e = 0; e < batches * kGsBatch; ++e) {
        // A batch takes 2 * kGsBatch values, all first parameters and then all second ones. Event
        // kGsBatch + 3 lands at 2 * kGsBatch + 3, with its second parameter at 3 * kGsBatch + 3.
        const std::size_t at = (e / kGsBatch) * 2 * kGsBatch + e % kGsBatch;
        columns[at] = s.events[8 * e];
        columns[at + kGsBatch] = s.events[8 * e + 1];
    }
    std::size_t i = 0;
    for (auto _ : state) {
        b.GtBldrMsbrEvaluateBatch(s.head, columns.data() + 2 * kGsBatch * i, kGsBatch, kGsBatch);
        if (++i == batches) i = 0;
    }
    benchmark::DoNotOptimize(s.p->Display.SpcData.data());
    // One iteration is a whole batch here, so iterations are multiplied up to events before any
    // rate is formed.
    const double events = static_cast<double>(state.iterations()) * kGsBatch;
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    // An inverted rate is seconds per event. The console prints it with a prefix such as n, while
    // the JSON output carries the plain seconds.
    state.counters["ns/event"] = benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EvaluateChannelBounds(benchmark::State& state) { Evaluate(state, false); }
void BM_EvaluateRegionBounds(benchmark::State& state) { Evaluate(state, true); }
void BM_EvaluatePeakWindows(benchmark::State& state) { Evaluate(state, false, true); }

void BM_BatchChannelBounds(benchmark::State& state) { EvaluateBatches(state, false); }
void BM_BatchRegionBounds(benchmark::State& state) { EvaluateBatches(state, true); }
void BM_BatchPeakWindows(benchmark::State& state) { EvaluateBatches(state, false, true); }

// What filling costs beside its inherent work, on the same batches: one GateSet of one parameter
// that every event passes (its test and the addition of every event to its target), one that no
// event passes (the test alone), and the plain increment of the same values into a spectrum
// (the inherent work of the fill). ns/event of the three in one run: fill = all - none.
struct OneGate {
    test::TestProgram p;
    std::vector<std::int16_t> columns;  // batches of kGsBatch values (one parameter)
    std::int16_t head = -1;
    OneGate(int low, int high) {
        OrvCore& core = *p;
        DisplayM& d = core.Display;
        d.SpcDefs.assign(2, SpectrumDef{});
        d.SpcNames.assign(2, std::string("S"));
        d.SpcData.assign(2 * static_cast<std::size_t>(kChannels), 0.0);
        d.SpcEventTotal.assign(2, 0.0);
        d.LastSpectrum = 1;
        d.SpcDefs[0].Active = 1;
        core.ModCfg.LastModule = 0;
        core.Acquire.EventGroups.assign(1, EventGroup{});
        core.Acquire.EventGroups[0].GroupChain = 1;
        core.Acquire.EventGroups[0].WordCount = 1;
        core.Acquire.LastEventGroup = 0;
        GtBldrM& b = core.GtBldr;
        GateSet g;
        g.GsChain = 1;
        g.GsParams = 1;
        g.GsFill = 1;
        g.GsSpectrum = 1;
        g.GsLow.fill(1);
        g.GsHigh.fill(8192);
        g.GsRoiSpectrum.fill(-1);
        g.GsLow[0] = static_cast<std::int16_t>(low);
        g.GsHigh[0] = static_cast<std::int16_t>(high);
        b.GateSets.assign(1, g);
        b.GsRoiNames.assign(1, {});
        b.LastGateSet = 0;
        b.GtBldrMsbrLink();
        head = core.Acquire.EventGroups[0].GateListHead;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> value(0, 8191);
        columns.resize(64 * static_cast<std::size_t>(kGsBatch));
        for (std::int16_t& v : columns) v = static_cast<std::int16_t>(value(rng));
    }
};

void OneGateBatches(benchmark::State& state, int low, int high) {
    OneGate s(low, high);
    GtBldrM& b = s.p->GtBldr;
    const std::size_t batches = s.columns.size() / kGsBatch;
    std::size_t i = 0;
    for (auto _ : state) {
        b.GtBldrMsbrEvaluateBatch(s.head, s.columns.data() + kGsBatch * i, kGsBatch, kGsBatch);
        if (++i == batches) i = 0;
    }
    benchmark::DoNotOptimize(s.p->Display.SpcData.data());
    const double events = static_cast<double>(state.iterations()) * kGsBatch;
    state.counters["ns/event"] = benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every value 0..8191 lies in channels 1..8192; none in channel 8192 alone but the value 8191.
void BM_OneGateAllPass(benchmark::State& state) { OneGateBatches(state, 1, 8192); }
void BM_OneGateNonePass(benchmark::State& state) { OneGateBatches(state, 8192, 8192); }
void BM_OneGateThirdPasses(benchmark::State& state) { OneGateBatches(state, 1, 2731); }

void BM_PlainIncrement(benchmark::State& state) {
    OneGate s(1, 8192);
    std::vector<double> row(static_cast<std::size_t>(kChannels), 0.0);
    const std::size_t batches = s.columns.size() / kGsBatch;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::int16_t* v = s.columns.data() + kGsBatch * i;
        for (int e = 0; e < kGsBatch; ++e) row[static_cast<std::size_t>(v[e])] += 1.0;
        benchmark::ClobberMemory();
        if (++i == batches) i = 0;
    }
    benchmark::DoNotOptimize(row.data());
    const double events = static_cast<double>(state.iterations()) * kGsBatch;
    state.counters["ns/event"] = benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PlainIncrement);
BENCHMARK(BM_OneGateAllPass);
BENCHMARK(BM_OneGateNonePass);
BENCHMARK(BM_OneGateThirdPasses);
BENCHMARK(BM_EvaluateChannelBounds)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_EvaluateRegionBounds)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_EvaluatePeakWindows)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_BatchChannelBounds)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_BatchRegionBounds)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_BatchPeakWindows)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
