// What the simulated bench costs the program: CPU time per simulated second of a module delivering at
// the board's full USB throughput, read the way the program's tick reads it.
#include <benchmark/benchmark.h>

#include <vector>

#include "OrvSim/Bench.h"

namespace {

using namespace std::chrono_literals;

// Reads `serial` after writing `startByte` to it; `mpPartner`, when given, is put in MP mode first.
void RunModule(benchmark::State& state, const char* benchText, const char* serial, std::uint8_t startByte,
               const char* mpPartner = nullptr) {
    std::string error;
    auto bench = orv::sim::ParseBench(benchText, {}, &error);
    if (!bench) {
        state.SkipWithError(error.c_str());
        return;
    }
    orv::sim::ManualClock clock;
    auto driver = orv::sim::MakeDriver(std::move(*bench), clock.AsClock());
    orv::FT_HANDLE h = 0;
    std::uint32_t written = 0;
    if (mpPartner) {
        orv::FT_HANDLE partner = 0;
        const std::uint8_t mp = 4;
        driver->FT_OpenEx(mpPartner, orv::FT_OPEN_BY_SERIAL_NUMBER, &partner);
        driver->FT_Write(partner, &mp, 1, &written);
    }
    driver->FT_OpenEx(serial, orv::FT_OPEN_BY_SERIAL_NUMBER, &h);
    driver->FT_Write(h, &startByte, 1, &written);
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // One simulated second in 166 ms ticks.
        for (int tick = 0; tick < 6; ++tick) {
            clock.Advance(166ms);
            std::uint32_t q = 0;
            std::uint32_t got = 0;
            do {
                driver->FT_GetQueueStatus(h, &q);
                q = std::min<std::uint32_t>(q - q % 4, 65536);
                got = 0;
                if (q > 0) driver->FT_Read(h, buffer.data(), q, &got);
                bytes += got;
            } while (got == 65536);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["sim_bytes_per_s"] =
        benchmark::Counter(static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * 0.996));
}

void BM_FullThroughputPeaks(benchmark::State& state) {
    RunModule(state,
              "[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 600000\n"
              "peaks = 1324:30:1, 2921:6:0.3\n",
              "USB_ADC_0001", 1);
}
BENCHMARK(BM_FullThroughputPeaks)->Unit(benchmark::kMillisecond);

void BM_DemoMpChain(benchmark::State& state) {
    RunModule(state, orv::sim::DemoBenchText(), "USB_ADC_0001", 5, "USB_ADC_0002");
}
BENCHMARK(BM_DemoMpChain)->Unit(benchmark::kMillisecond);

void BM_ParseDemoBench(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(orv::sim::ParseBench(orv::sim::DemoBenchText(), {}, &error));
    }
}
BENCHMARK(BM_ParseDemoBench);

}  // namespace

BENCHMARK_MAIN();
