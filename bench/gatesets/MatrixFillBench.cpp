// The decoder on an MP group of two modules on a full ring, without a matrix and with one matrix
// of 1024 x 1024 (ungated, and gated on a 64-channel peak of parameter 2): what filling a matrix
// adds to each event. Second argument: 0 = uniform values (every event a cache miss in the 4 MiB
// matrix), 1 = the values of a spectrum of a few peaks on a background, as detectors give them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/Fakes.h"

namespace orv {
namespace {

int Value(std::mt19937& rng, bool peaked) {
    if (!peaked) return static_cast<int>(rng() % kChannels);
    std::normal_distribution<double> around(0.0, 3.0);
    static constexpr double peaks[] = {1173.0, 1332.0, 2346.0, 2664.0};
    if (rng() % 3 == 0) return static_cast<int>(rng() % kChannels);
    const double v = peaks[rng() % 4] + around(rng);
    return std::min(kChannels - 1, std::max(0, static_cast<int>(v)));
}

void BM_DecodeMpPairWithMatrix(benchmark::State& state) {
    const int matrix = static_cast<int>(state.range(0));  // 0 none, 1 ungated, 2 gated, 3 ungated 256 x 256
    const bool peaked = state.range(1) != 0;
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
    d.SpcDefs.assign(2, SpectrumDef{});
    d.SpcNames = {"USB_ADC_0001", "USB_ADC_0002"};
    d.SpcData.assign(2 * std::size_t(kChannels), 0.0);
    d.SpcEventTotal.assign(2, 0.0);
    d.SpcEventPrev.assign(2, 0.0);
    d.LastSpectrum = 1;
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

    const char* texts[] = {"E\nC 1\nP 2\n", "E\nC 1\nP 2\nM 'm', X (1, 1024), Y (2, 1024)\n",
                           "E\nC 1\nP 2\nM 'm', X (1, 1024), Y (2, 1024), B (2, 1301, 1364)\n",
                           "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 256)\n"};
    p.controls.SetText(kGtStTxtBox, texts[matrix]);
    if (core.GtBldr.GtBldrMfntBuild() != -1 || core.GtBldr.GtBldrMfntFillsMatrices(0) != (matrix != 0)) {
        state.SkipWithError("the matrix was not built");
        return;
    }

    std::mt19937 rng(99);
    const std::size_t events = (kRingSize - 64) / 4;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(events * 4);
    for (std::size_t e = 0; e < events; ++e) {
        for (int k = 0; k < 2; ++k) {
            const unsigned v = static_cast<unsigned>(Value(rng, peaked));
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((k << 5) | (v >> 8)));
        }
    }
    std::memcpy(mc.Ring(0), bytes.data(), bytes.size());

    for (auto _ : state) {
        mc.RingRead[0] = 0;
        mc.RingWrite[0] = static_cast<std::uint32_t>(bytes.size());
        a.EventGroups[0].PartialCount = 0;
        a.AcquireMsbrProcessData();
        benchmark::DoNotOptimize(d.SpcData.data());
        if (matrix != 0) benchmark::DoNotOptimize(d.Matrices[0].Cells.data());
    }
    if (mc.RingRead[0] != mc.RingWrite[0]) state.SkipWithError("the decoder left bytes in the ring");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events));
}

BENCHMARK(BM_DecodeMpPairWithMatrix)
    ->ArgNames({"matrix", "peaked"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond);

// The hand-over of a 1024 x 1024 matrix to the window: the rows counted into since the last
// snapshot are copied under the engine's lock. arg = rows counted into (of 1024).
void BM_MatrixHandOver(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    MatrixCounts engine;
    engine.Def.Name = "m";
    engine.Def.XChannels = engine.Def.YChannels = 1024;
    engine.Allocate();
    std::vector<MatrixCounts> from(1, engine), to(1, engine);
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < rows; ++y) from[0].DirtyRows[static_cast<std::size_t>(y * 1024 / std::max(rows, 1))] = 1;
        state.ResumeTiming();
        MatrixCopyChangedRows(from, to);
        benchmark::DoNotOptimize(to[0].Cells.data());
    }
}
BENCHMARK(BM_MatrixHandOver)->ArgName("rows")->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
