// The decoder on an MP group of two modules with 0, 4 and 16 GateSets of two parameters linked to
// it: events per second through AcquireMsbrProcessData on a full ring, GateSets included.
// Second argument: 0 = wide gates that about a third of the events pass (pass or fail is then
// unpredictable, the worst case), 1 = gates on a peak of 64 channels, as experiments set them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "acquisition/DecodeCases.h"

namespace orv {
namespace {

void BM_DecodeMpPairWithGateSets(benchmark::State& state) {
    const int gates = static_cast<int>(state.range(0));
    const bool narrow = state.range(1) != 0;
    test::TestProgram p;
    OrvCore& core = *p;

    benchcases::SetUpMpPairWithGateSets(core, gates, narrow);
    OrvModCfgM& mc = core.ModCfg;
    DisplayM& d = core.Display;
    AcquireM& a = core.Acquire;
    const std::vector<std::uint8_t> bytes = benchcases::MpPairStream();
    const std::size_t events = bytes.size() / 4;
    std::memcpy(mc.Ring(0), bytes.data(), bytes.size());

    for (auto _ : state) {
        mc.RingRead[0] = 0;
        mc.RingWrite[0] = static_cast<std::uint32_t>(bytes.size());
        a.EventGroups[0].PartialCount = 0;
        a.AcquireMsbrProcessData();
        benchmark::DoNotOptimize(d.SpcData.data());
    }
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
