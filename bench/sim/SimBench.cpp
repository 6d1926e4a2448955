// What the simulated bench costs: CPU time per simulated second of a module delivering at the board's
// full USB throughput, read the way the program's tick reads it; and the bench thread of a driver with
// eight such modules, in real time, beside a reader that only takes bytes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <thread>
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

double CpuSeconds(clockid_t which) {
    timespec ts{};
    clock_gettime(which, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Eight modules at full rate (or, with range 0 == 0, stopped) in a bench-thread driver; every
// iteration is one 166 ms tick: wait, then take what each queue holds. The counters give the share of
// one core the bench thread and the reader each took (the process's CPU time less the reader's).
void BM_ThreadEightModules(benchmark::State& state) {
    const bool running = state.range(0) != 0;
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "[module]\nserial = USB_ADC_00" + std::to_string(11 + i) + "\nid = 1\nsource = peaks\nrate = 600000\n" +
                "seed = " + std::to_string(7001 + i) + "\npeaks = " + std::to_string(400 + 700 * i) + ":3:1\n";
    std::string error;
    auto bench = orv::sim::ParseBench(text, {}, &error);
    if (!bench) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto driver = orv::sim::MakeDriver(std::move(*bench), orv::sim::Clock::Steady(), orv::sim::Pacing::Thread);
    std::vector<orv::FT_HANDLE> handles(8);
    std::uint32_t written = 0;
    for (int i = 0; i < 8; ++i) {
        const std::string serial = "USB_ADC_00" + std::to_string(11 + i);
        driver->FT_OpenEx(serial.c_str(), orv::FT_OPEN_BY_SERIAL_NUMBER, &handles[static_cast<std::size_t>(i)]);
        const std::uint8_t start = running ? 1 : 0;
        driver->FT_Write(handles[static_cast<std::size_t>(i)], &start, 1, &written);
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t bytes = 0;
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double reader0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_for(166ms);
        for (orv::FT_HANDLE h : handles) {
            std::uint32_t q = 0;
            std::uint32_t got = 0;
            driver->FT_GetQueueStatus(h, &q);
            if (q > 0) driver->FT_Read(h, buffer.data(), q, &got);
            bytes += got;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double reader = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - reader0;
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    state.counters["bench_thread_core_share"] = benchmark::Counter((process - reader) / wall);
    state.counters["reader_core_share"] = benchmark::Counter(reader / wall);
    state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes) / wall);
}
BENCHMARK(BM_ThreadEightModules)->Arg(1)->Arg(0)->Iterations(12)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ParseDemoBench(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(orv::sim::ParseBench(orv::sim::DemoBenchText(), {}, &error));
    }
}
BENCHMARK(BM_ParseDemoBench);

}  // namespace

BENCHMARK_MAIN();
