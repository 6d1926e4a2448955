// Decoder throughput on a full ring, the histogram yardstick, and read + decode per tick at the
// full rate of eight modules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DecodeCases.h"

namespace orv {
namespace {

using benchcases::FullRingEvents;
using benchcases::Stream;

// A program whose module table holds `modules` modules, each with its spectrum.
std::unique_ptr<test::TestProgram> Program(int modules, ID2xx* driver = nullptr) {
    auto p = std::make_unique<test::TestProgram>(driver);
    benchcases::SetUpModules(**p, modules);
    return p;
}

// Puts `bytes` in module 0's ring, one event group of `words` words (word k into spectrum k), and
// decodes the whole ring once per iteration. Returns the counts summed over spectrum 0.
double DecodeFullRing(benchmark::State& state, OrvCore& core, const std::vector<std::uint8_t>& bytes, int words) {
    std::memcpy(core.ModCfg.Ring(0), bytes.data(), bytes.size());
    AcquireM& a = core.Acquire;
    benchcases::SetUpOneGroup(core, words);
    EventGroup& g = a.EventGroups[0];
    for (auto _ : state) {
        core.ModCfg.RingRead[0] = 0;
        core.ModCfg.RingWrite[0] = static_cast<std::uint32_t>(bytes.size());
        g.PartialCount = 0;
        a.AcquireMsbrProcessData();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    double decoded = 0;
    for (int c = 0; c < kChannels; ++c) decoded += core.Display.Data(0)[c];
    return decoded;
}

// AcquireMsbrProcessData on a ring filled with one stream: args = words per event, stray
// bytes per thousand events.
void BM_Decode(benchmark::State& state) {
    const int words = static_cast<int>(state.range(0));
    const int strayPermille = static_cast<int>(state.range(1));
    const int events = FullRingEvents(words);
    const std::vector<std::uint8_t> bytes = Stream(words, events, strayPermille ? 1000 / strayPermille : 0, nullptr);
    auto program = Program(words);
    const double decoded = DecodeFullRing(state, **program, bytes, words);
    const double perRun = decoded / static_cast<double>(state.iterations());
    state.counters["events/s"] =
        benchmark::Counter(perRun * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events"] = perRun;
}
BENCHMARK(BM_Decode)
    ->ArgNames({"words", "stray_permille"})
    ->Args({1, 0})
    ->Args({1, 10})
    ->Args({2, 0})
    ->Args({2, 10})
    ->Args({8, 0})
    ->Args({8, 10});

// One-word events whose values lie in a narrow peak (a normal distribution of `sigma` channels
// around channel 2000, as a source's line gives), on a full ring: events in a row often land in
// the same channel, which the uniform values of BM_Decode almost never do. arg = sigma.
void BM_DecodePeaked(benchmark::State& state) {
    const double sigma = static_cast<double>(state.range(0));
    const int events = static_cast<int>((kRingSize - 64) / 2);
    std::mt19937 rng(4321);
    std::normal_distribution<double> peak(2000.0, sigma);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * static_cast<std::size_t>(events));
    for (int e = 0; e < events; ++e) {
        const int v = std::clamp(static_cast<int>(std::lround(peak(rng))), 0, kChannels - 1);
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    auto program = Program(1);
    const double decoded = DecodeFullRing(state, **program, bytes, 1);
    if (decoded != static_cast<double>(events) * static_cast<double>(state.iterations()))
        state.SkipWithError("the decoder lost events");
    state.counters["events/s"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodePeaked)->ArgName("sigma")->Arg(1)->Arg(3)->Arg(30);

// The ceiling for any decoder that fills 8192-channel histograms: the same events, already
// decoded, added with a plain loop.
void BM_Yardstick(benchmark::State& state) {
    const int words = static_cast<int>(state.range(0));
    const int events = FullRingEvents(words);
    std::vector<std::uint16_t> values;
    Stream(words, events, 0, &values);
    std::vector<double> counts(static_cast<std::size_t>(words) * kChannels, 0.0);
    for (auto _ : state) {
        const std::uint16_t* v = values.data();
        for (int e = 0; e < events; ++e) {
            for (int k = 0; k < words; ++k) counts[static_cast<std::size_t>(k) * kChannels + *v++] += 1.0;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counts.data());
    state.counters["events/s"] = benchmark::Counter(
        static_cast<double>(events) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Yardstick)->ArgName("words")->Arg(1)->Arg(2)->Arg(8);

// Serves each module the bytes of one tick at a given rate, without allocating.
class TickDriver : public ID2xx {
public:
    std::vector<std::uint8_t> stream;
    std::vector<std::size_t> at;
    std::size_t perTick = 0;
    void Refill() {
        for (auto& a : at) a = 0;
    }
    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* n) override {
        *n = 0;
        return FT_OK;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                     char*, char*, FT_HANDLE*) override {
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS FT_OpenEx(const char*, std::uint32_t, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_OK; }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_OK; }
    FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override { return FT_OK; }
    FT_STATUS FT_Write(FT_HANDLE, const void*, std::uint32_t, std::uint32_t*) override { return FT_OK; }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        std::size_t& a = at[h - 1];
        const std::size_t n = std::min<std::size_t>(length, perTick - a);
        std::memcpy(buffer, stream.data() + a, n);
        a += n;
        *returned = static_cast<std::uint32_t>(n);
        return FT_OK;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* waiting) override {
        *waiting = static_cast<std::uint32_t>(perTick - at[h - 1]);
        return FT_OK;
    }
};

// One tick's AcquireMsbrReadModules + AcquireMsbrProcessData with eight modules each sending at
// the board's USB throughput (1 MB/s): 166,000 bytes per module per 166 ms tick.
void BM_TickReadDecode(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    TickDriver driver;
    driver.perTick = 166000;
    driver.stream = Stream(1, static_cast<int>(driver.perTick / 2), 0, nullptr);
    driver.at.assign(modules, 0);
    auto program = Program(modules, &driver);
    OrvCore& core = **program;
    AcquireM& a = core.Acquire;
    a.EventGroups.assign(modules, EventGroup{});
    a.LastEventGroup = modules - 1;
    for (int m = 0; m < modules; ++m) {
        EventGroup& g = a.EventGroups[static_cast<std::size_t>(m)];
        g.GroupModule = static_cast<std::int16_t>(m);
        g.WordCount = 1;
        g.WordIDs[0] = 1;
        g.WordSpectra[0] = static_cast<std::int16_t>(m);
    }
    for (auto _ : state) {
        state.PauseTiming();
        driver.Refill();
        state.ResumeTiming();
        a.AcquireMsbrReadModules();
        a.AcquireMsbrProcessData();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * modules *
                            static_cast<std::int64_t>(driver.perTick));
}
BENCHMARK(BM_TickReadDecode)->ArgName("modules")->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
