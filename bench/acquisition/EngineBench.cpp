// The acquisition engine on its own thread, each figure beside its anchor: the window's and the
// engine's shares of a core with eight modules at the link's full throughput on the simulated bench
// (against counting on the window's thread), the delay from an event's arrival in a driver queue to
// the window's snapshot, the cost of a snapshot of eight spectra (against a plain memcpy of the same
// bytes), and decoding through the engine's thread (against the decoder on a filled ring and the
// tick's read and decode on the window's thread, on the decoder benchmarks' streams).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DecodeCases.h"
#include "OrvSim/Bench.h"
#include "support/ForwardingDriver.h"
#include "support/SteadyClock.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double CpuSeconds(clockid_t which) {
    timespec ts{};
    clock_gettime(which, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// Notes the first thread other than the one that made it to call Note: in AcquireMode::Thread the
// only other thread that calls the driver interface is the engine's (the bench's own never does).
class EngineThreadNote {
public:
    void Note() {
        if (!seen_.load(std::memory_order_acquire) && std::this_thread::get_id() != window_) {
            engine_ = pthread_self();
            seen_.store(true, std::memory_order_release);
        }
    }
    // The CPU clock of the engine's thread; false while it has not asked a queue's status yet.
    bool EngineClock(clockid_t* clock) const {
        return seen_.load(std::memory_order_acquire) && pthread_getcpuclockid(engine_, clock) == 0;
    }

private:
    const std::thread::id window_ = std::this_thread::get_id();
    std::atomic<bool> seen_{false};
    pthread_t engine_{};
};

// Forwards every call, noting the engine's thread and counting the read passes (each asks the
// first module's queue status once, more when it reads a full read buffer from it).
class WatchingDriver : public test::ForwardingDriver {
public:
    EngineThreadNote engine;
    std::atomic<FT_HANDLE> first{0};
    std::atomic<std::uint64_t> firstLooks{0};
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* q) override {
        engine.Note();
        if (h == first.load(std::memory_order_relaxed)) firstLooks.fetch_add(1, std::memory_order_relaxed);
        return to->FT_GetQueueStatus(h, q);
    }
};

// Eight single modules whose peaks source asks more than the link carries, so that each delivers at
// the link's full throughput (1 MB/s).
sim::Bench FullThroughputBench(int modules) {
    sim::Bench bench;
    for (int i = 1; i <= modules; ++i) {
        sim::DeviceSpec d;
        d.serial = "USB_ADC_000" + std::to_string(i);
        d.id = 1;
        d.source = sim::Source::Peaks;
        d.rate = 600000;
        d.seed = static_cast<std::uint64_t>(i);
        d.peaks = {{400.0 + 700.0 * i, 3.0, 1.0}};
        bench.devices.push_back(d);
    }
    return bench;
}

// A whole program on the fakes of the tests (a recording graph draws), the real clock and the
// bench's own thread, started as the operator starts it.
struct BenchRun {
    test::TestProgram fakes;
    test::SteadyClock clock;
    WatchingDriver forward;
    std::unique_ptr<sim::BenchDriver> driver;
    std::unique_ptr<OrvCore> program;
    OrvCore& core;
    std::vector<std::uint64_t> scanned;  // bytes each module delivered before the start (the scan's)
    Steady::time_point nextTick;

    BenchRun(int modules, AcquireMode mode)
        : driver(sim::MakeDriver(FullThroughputBench(modules), sim::Clock::Steady(), sim::Pacing::Thread)),
          program(std::make_unique<OrvCore>(Services{clock, fakes.dialogs, fakes.pump, fakes.screen, fakes.controls,
                                                     fakes.timer, forward, fakes.system, fakes.quit, fakes.graph,
                                                     fakes.help, fakes.instance, fakes.log})),
          core(*program) {
        forward.to = driver.get();
        core.Acquire.AcquireMsbrSetMode(mode);
        core.Orv.OrvMsbrSetAppPaths();
        clock.skipping = true;
        core.Orv.OrvMsbrMain();  // start-up: scan, spectra, event groups
        clock.skipping = false;
        for (auto& m : core.ModCfg.Modules) m.Enabled = 1;
        for (auto& m : core.ModCfg.Modules) scanned.push_back(driver->BytesDelivered(m.SerialNumber));
    }
    ~BenchRun() { program.reset(); }
    // The window's tick, and what the recording graph keeps of its drawing let go.
    void Tick() {
        core.Orv.OrvMsbrTimerTick();
        fakes.graph.calls.clear();
    }
    // Ticks on the 166 ms schedule of the window's timer, a period after the previous one was due.
    void TickOnSchedule() {
        Tick();
        nextTick += std::chrono::milliseconds(kTickMs);
        std::this_thread::sleep_until(nextTick);
    }
    bool Start() {
        core.Advisory.OrvMsbrDispatchAdvisory(-1);
        Tick();
        nextTick = Steady::now();
        return core.Orv.Running == -1;
    }
    bool Stop() {
        core.Advisory.OrvMsbrDispatchAdvisory(-2);
        Tick();
        return core.Orv.Running == 0;
    }
    std::uint64_t Delivered() {
        std::uint64_t bytes = 0;
        for (const auto& m : core.ModCfg.Modules) bytes += driver->BytesDelivered(m.SerialNumber);
        return bytes;
    }
};

constexpr int kModules = 8;

// The shares of one core that the window's thread, the engine's thread and the rest of the process
// (the bench's thread, which stands in for the modules and the USB driver) take while eight modules
// deliver at full throughput and the window ticks every 166 ms, drawing at every tick. Each
// iteration is one tick. arg 0: counted on the window's thread (AcquireMode::Inline, the anchor);
// 1: on the engine's thread (AcquireMode::Thread).
void BM_CoreShares(benchmark::State& state) {
    const AcquireMode mode = state.range(0) != 0 ? AcquireMode::Thread : AcquireMode::Inline;
    BenchRun run(kModules, mode);
    if (!run.Start()) {
        state.SkipWithError("the run did not start");
        return;
    }
    // The start's first reads and the engine's first passes are not what a run costs.
    for (int i = 0; i < 3; ++i) run.TickOnSchedule();
    clockid_t engineClock{};
    const bool engine = mode == AcquireMode::Thread && run.forward.engine.EngineClock(&engineClock);
    if (mode == AcquireMode::Thread && !engine) {
        state.SkipWithError("the engine's thread read no driver");
        return;
    }
    run.forward.first = run.core.ModCfg.Modules[0].Handle;
    const std::uint64_t delivered0 = run.Delivered();
    const std::uint64_t looks0 = run.forward.firstLooks;
    const double window0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double engine0 = engine ? CpuSeconds(engineClock) : 0.0;
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = Steady::now();
    for (auto _ : state) run.TickOnSchedule();
    const double wall = Seconds(Steady::now() - wall0);
    const double window = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - window0;
    const double engineCpu = engine ? CpuSeconds(engineClock) - engine0 : 0.0;
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const std::uint64_t delivered = run.Delivered() - delivered0;
    const double looks = static_cast<double>(run.forward.firstLooks - looks0);
    if (!run.Stop()) state.SkipWithError("the run did not stop");
    // Every byte delivered was counted once, whatever thread counted it.
    for (int m = 0; m < kModules; ++m) {
        const auto i = static_cast<std::size_t>(m);
        const std::uint64_t bytes =
            run.driver->BytesDelivered(run.core.ModCfg.Modules[i].SerialNumber) - run.scanned[i];
        if (run.core.Display.SpcEventTotal[i] != static_cast<double>(bytes)) {
            state.SkipWithError("a spectrum does not hold what its module delivered");
            break;
        }
    }
    state.counters["window_core_share"] = benchmark::Counter(window / wall);
    state.counters["engine_core_share"] = benchmark::Counter(engineCpu / wall);
    state.counters["rest_core_share"] = benchmark::Counter((process - window - engineCpu) / wall);
    state.counters["MB_per_s_per_module"] = benchmark::Counter(static_cast<double>(delivered) / wall / kModules / 1e6);
    if (engine && looks > 0) {
        state.counters["engine_passes_per_s"] = benchmark::Counter(looks / wall);
        state.counters["engine_us_per_pass"] = benchmark::Counter(engineCpu / looks * 1e6);
    }
}
BENCHMARK(BM_CoreShares)
    ->ArgName("engine_thread")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The delay from bytes appearing in a driver queue to the first snapshot of the window's that shows
// them counted, with eight modules at full throughput on the engine's thread. A sampler thread notes
// how many bytes module 1 has delivered every 100 us; the window notes, after each snapshot, how far
// into that stream module 1's spectrum has counted. A byte's arrival is taken as the sample before
// the one that first holds it, so the figures err long by up to a sample's interval.
// arg 0: the window ticks every 166 ms, drawing (arrival to screen; an iteration is one tick);
// 1: the window only takes a snapshot every 0.5 ms (the engine's own part, arrival to counted, long
// by up to that interval and a snapshot's time; an iteration is one snapshot).
void BM_ArrivalToSnapshot(benchmark::State& state) {
    const bool ticking = state.range(0) == 0;
    BenchRun run(kModules, AcquireMode::Thread);
    if (!run.Start()) {
        state.SkipWithError("the run did not start");
        return;
    }
    for (int i = 0; i < 2; ++i) run.TickOnSchedule();
    const std::string serial = run.core.ModCfg.Modules[0].SerialNumber;
    const double scanned = static_cast<double>(run.scanned[0]);

    struct Mark {
        Steady::time_point at;
        double bytes;
    };
    std::vector<Mark> arrived;
    arrived.reserve(1 << 20);
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load(std::memory_order_relaxed) && arrived.size() < arrived.capacity()) {
            arrived.push_back({Steady::now(), static_cast<double>(run.driver->BytesDelivered(serial))});
            std::this_thread::sleep_for(100us);
        }
    });
    std::this_thread::sleep_for(2ms);
    std::vector<Mark> shown;
    shown.reserve(1 << 16);
    const auto snapshot = [&] {
        if (ticking) run.Tick();
        else run.core.Acquire.AcquireMsbrSync();
        shown.push_back({Steady::now(), scanned + run.core.Display.SpcEventTotal[0]});
    };
    snapshot();
    for (auto _ : state) {
        if (ticking) {
            run.nextTick += std::chrono::milliseconds(kTickMs);
            std::this_thread::sleep_until(run.nextTick);
        } else {
            std::this_thread::sleep_for(500us);
        }
        snapshot();
    }
    sampling = false;
    sampler.join();
    if (!run.Stop()) state.SkipWithError("the run did not stop");
    // The stream positions hold only if every delivered byte was counted once.
    if (run.core.Display.SpcEventTotal[0] + scanned != static_cast<double>(run.driver->BytesDelivered(serial))) {
        state.SkipWithError("module 1's spectrum does not hold what it delivered");
        return;
    }

    // For every snapshot, the bytes it shows first, split by the sample interval they arrived in.
    std::vector<double> firsts;  // per snapshot, the delay of the oldest byte it shows first
    double weighted = 0;
    double bytes = 0;
    std::size_t j = 1;  // the first sample whose count exceeds the byte looked at
    for (std::size_t k = 1; k < shown.size(); ++k) {
        double from = shown[k - 1].bytes;
        const double to = shown[k].bytes;
        if (from < arrived.front().bytes) continue;  // arrived before the sampling began
        bool first = true;
        while (from < to) {
            while (j < arrived.size() && arrived[j].bytes <= from) ++j;
            if (j >= arrived.size()) break;
            const double delay = Seconds(shown[k].at - arrived[j - 1].at);
            if (first) firsts.push_back(delay);
            first = false;
            const double upto = std::min(to, arrived[j].bytes);
            weighted += (upto - from) * delay;
            bytes += upto - from;
            from = upto;
        }
    }
    if (bytes == 0) {
        state.SkipWithError("no byte was seen arriving and counted");
        return;
    }
    std::sort(firsts.begin(), firsts.end());
    state.counters["worst_ms"] = benchmark::Counter(firsts.back() * 1e3);
    state.counters["p99_ms"] = benchmark::Counter(firsts[(firsts.size() - 1) * 99 / 100] * 1e3);
    state.counters["mean_ms"] = benchmark::Counter(weighted / bytes * 1e3);
    state.counters["MB_counted"] = benchmark::Counter(bytes / 1e6);
}
BENCHMARK(BM_ArrivalToSnapshot)->ArgName("poll")->Arg(0)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrivalToSnapshot)
    ->ArgName("poll")
    ->Arg(1)
    ->Iterations(4000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One snapshot of the eight spectra of 8192 channels while eight modules deliver at full
// throughput on the engine's thread: the tick's AcquireMsbrSync (arg 0) or a Save Data's
// AcquireMsbrAddRunTime (arg 1), waiting for the engine's pass it may meet. The window waits 2 ms
// between snapshots, as the engine's pass needs its turn at the lock.
void BM_Snapshot(benchmark::State& state) {
    const bool sync = state.range(0) == 0;
    BenchRun run(kModules, AcquireMode::Thread);
    if (!run.Start()) {
        state.SkipWithError("the run did not start");
        return;
    }
    for (int i = 0; i < 2; ++i) run.TickOnSchedule();
    if (run.core.Display.SpcData.size() != static_cast<std::size_t>(kModules) * kChannels) {
        state.SkipWithError("the spectrum table does not hold eight spectra");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = Steady::now();
        if (sync) run.core.Acquire.AcquireMsbrSync();
        else run.core.Acquire.AcquireMsbrAddRunTime();
        const double took = Seconds(Steady::now() - t0);
        state.SetIterationTime(took);
        worst = std::max(worst, took);
        std::this_thread::sleep_for(2ms);
    }
    benchmark::DoNotOptimize(run.core.Display.SpcData.data());
    if (!run.Stop()) state.SkipWithError("the run did not stop");
    state.counters["worst_ms"] = benchmark::Counter(worst * 1e3);
}
BENCHMARK(BM_Snapshot)
    ->ArgName("add_run_time")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The anchor of BM_Snapshot: a plain memcpy of the same bytes (eight spectra of 8192 doubles and
// their totals), spaced the same way.
void BM_SnapshotMemcpy(benchmark::State& state) {
    const std::size_t values = static_cast<std::size_t>(kModules) * kChannels + kModules;
    std::vector<double> from(values, 1.0);
    std::vector<double> to(values, 0.0);
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = Steady::now();
        std::memcpy(to.data(), from.data(), values * sizeof(double));
        benchmark::ClobberMemory();
        const double took = Seconds(Steady::now() - t0);
        state.SetIterationTime(took);
        worst = std::max(worst, took);
        from[values / 2] += 1.0;
        std::this_thread::sleep_for(2ms);
    }
    benchmark::DoNotOptimize(to.data());
    state.counters["worst_ms"] = benchmark::Counter(worst * 1e3);
}
BENCHMARK(BM_SnapshotMemcpy)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Hands module m the bytes of one batch (the whole batch is waiting at once); reads may come from
// any one thread while the benchmark's thread waits for the batch to be taken.
class BatchDriver : public ID2xx {
public:
    std::vector<std::string> serials;  // module m is opened as handle m + 1
    explicit BatchDriver(std::size_t modules) : batch_(modules, nullptr), at_(modules), left_(modules) {}
    // Module m's queue must be empty; `bytes` must outlive the reads.
    void Arm(int m, const std::vector<std::uint8_t>& bytes) {
        const auto i = static_cast<std::size_t>(m);
        batch_[i] = &bytes;
        at_[i].store(0, std::memory_order_relaxed);
        left_[i].store(bytes.size(), std::memory_order_release);
    }
    std::size_t Left(int m) const { return left_[static_cast<std::size_t>(m)].load(std::memory_order_acquire); }
    EngineThreadNote engine;
    // How often module 0's queue status was asked: every read pass begins with it.
    std::uint64_t FirstQueueLooks() const { return firstQueueLooks_.load(std::memory_order_acquire); }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* n) override {
        *n = 0;
        return FT_OK;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                     char*, char*, FT_HANDLE*) override {
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS FT_OpenEx(const char* serial, std::uint32_t, FT_HANDLE* h) override {
        const auto it = std::find(serials.begin(), serials.end(), serial);
        if (it == serials.end()) return FT_DEVICE_NOT_FOUND;
        *h = static_cast<FT_HANDLE>(it - serials.begin() + 1);
        return FT_OK;
    }
    FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_OK; }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_OK; }
    FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override { return FT_OK; }
    FT_STATUS FT_Write(FT_HANDLE, const void*, std::uint32_t, std::uint32_t* written) override {
        *written = 1;
        return FT_OK;
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        const std::size_t i = h - 1;
        const std::size_t left = left_[i].load(std::memory_order_acquire);
        const std::size_t at = at_[i].load(std::memory_order_relaxed);
        const std::size_t n = std::min<std::size_t>(length, left);
        if (n > 0) std::memcpy(buffer, batch_[i]->data() + at, n);
        at_[i].store(at + n, std::memory_order_relaxed);
        left_[i].store(left - n, std::memory_order_release);
        *returned = static_cast<std::uint32_t>(n);
        return FT_OK;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* waiting) override {
        engine.Note();
        if (h == 1) firstQueueLooks_.fetch_add(1, std::memory_order_acq_rel);
        *waiting = static_cast<std::uint32_t>(left_[h - 1].load(std::memory_order_acquire));
        return FT_OK;
    }

private:
    std::vector<const std::vector<std::uint8_t>*> batch_;
    std::vector<std::atomic<std::size_t>> at_;
    std::vector<std::atomic<std::size_t>> left_;
    std::atomic<std::uint64_t> firstQueueLooks_{0};
};

// A program on the fakes, the real clock (the engine's stop waits 0.5 s on it) and a BatchDriver.
struct BatchProgram {
    test::TestProgram fakes;
    test::SteadyClock clock;
    BatchDriver driver{kModules};
    OrvCore core{Services{clock, fakes.dialogs, fakes.pump, fakes.screen, fakes.controls, fakes.timer, driver,
                          fakes.system, fakes.quit, fakes.graph, fakes.help, fakes.instance, fakes.log}};
};

// The decoder benchmarks' streams through three paths, timed in CPU time of the thread that counts:
// arg 0 (case): 0 = one-word events of one module (BM_Decode words:1), 1..3 = the MP pair with 0, 4
// and 16 wide GateSets (BM_DecodeMpPairWithGateSets); arg 1 (path): 0 = the decoder on a ring the
// benchmark filled (today's decoder, AcquireMsbrProcessData), 1 = the window's tick in
// AcquireMode::Inline (read from the driver and decode, AcquireMsbrSync), 2 = the engine's thread
// with a snapshot of the window's after every batch (the batch waits in the driver; the time is the
// engine's CPU time from handing it over to the snapshot that shows it, idle passes included), 3 =
// the engine's thread with no snapshot until the end (a batch is done when the engine begins its
// next pass). Every path must count every event of every batch.
void BM_EnginePath(benchmark::State& state) {
    static const int kGates[] = {0, 0, 4, 16};
    const int which = static_cast<int>(state.range(0));
    const int path = static_cast<int>(state.range(1));
    BatchProgram p;
    OrvCore& core = p.core;
    core.Orv.OrvMsbrSetAppPaths();
    std::vector<std::uint8_t> bytes;
    double events = 0;
    if (which == 0) {
        benchcases::SetUpModules(core, 1);
        benchcases::SetUpOneGroup(core, 1);
        events = benchcases::FullRingEvents(1);
        bytes = benchcases::Stream(1, static_cast<int>(events), 0, nullptr);
    } else {
        benchcases::SetUpMpPairWithGateSets(core, kGates[which], false);
        bytes = benchcases::MpPairStream();
        events = static_cast<double>(bytes.size() / 4);
    }
    for (const auto& m : core.ModCfg.Modules) p.driver.serials.push_back(m.SerialNumber);
    AcquireM& a = core.Acquire;
    OrvModCfgM& mc = core.ModCfg;

    clockid_t engineClock{};
    if (path >= 2) {
        a.AcquireMsbrSetMode(AcquireMode::Thread);
        a.AcquireMsbrStart();
        if (!a.AcquireMfntEngineRunning()) {
            state.SkipWithError("the engine did not start");
            return;
        }
        // The engine's first pass asks every queue's status.
        const auto deadline = Steady::now() + 5s;
        while (!p.driver.engine.EngineClock(&engineClock) && Steady::now() < deadline) std::this_thread::sleep_for(1ms);
        if (!p.driver.engine.EngineClock(&engineClock)) {
            state.SkipWithError("the engine's thread read no driver");
            a.AcquireMsbrStop();
            return;
        }
    }
    const auto waitTaken = [&] {
        while (p.driver.Left(0) > 0) std::this_thread::sleep_for(50us);
    };
    std::uint64_t batches = 0;
    double before = core.Display.SpcEventTotal[0];
    for (auto _ : state) {
        if (path == 0) {
            std::memcpy(mc.Ring(0), bytes.data(), bytes.size());
            const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            mc.RingRead[0] = 0;
            mc.RingWrite[0] = static_cast<std::uint32_t>(bytes.size());
            a.EventGroups[0].PartialCount = 0;
            a.AcquireMsbrProcessData();
            state.SetIterationTime(CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0);
        } else if (path == 1) {
            p.driver.Arm(0, bytes);
            const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            a.AcquireMsbrSync();
            state.SetIterationTime(CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0);
        } else if (path == 2) {
            const double t0 = CpuSeconds(engineClock);
            p.driver.Arm(0, bytes);
            waitTaken();
            // The engine decodes in the pass that read, under its lock: the snapshot waits for it.
            a.AcquireMsbrSync();
            while (core.Display.SpcEventTotal[0] < before + static_cast<double>(bytes.size())) {
                std::this_thread::sleep_for(50us);
                a.AcquireMsbrSync();
            }
            state.SetIterationTime(CpuSeconds(engineClock) - t0);
        } else {
            const double t0 = CpuSeconds(engineClock);
            p.driver.Arm(0, bytes);
            waitTaken();
            // A pass that began after the batch was taken found the one that read it decoded.
            const std::uint64_t looks = p.driver.FirstQueueLooks();
            while (p.driver.FirstQueueLooks() == looks) std::this_thread::sleep_for(50us);
            state.SetIterationTime(CpuSeconds(engineClock) - t0);
        }
        ++batches;
        if (path == 3) continue;
        if (core.Display.SpcEventTotal[0] != before + static_cast<double>(bytes.size())) {
            state.SkipWithError("a batch was not consumed whole");
            break;
        }
        before = core.Display.SpcEventTotal[0];
    }
    if (path >= 2) {
        a.AcquireMsbrStop();
        if (a.AcquireMfntEngineRunning()) state.SkipWithError("the engine did not stop");
    }
    if (core.Display.SpcEventTotal[0] != static_cast<double>(bytes.size()) * static_cast<double>(batches))
        state.SkipWithError("the batches were not consumed whole");
    const double* spectrum0 = core.Display.Data(0);
    double counted = 0;
    for (int c = 0; c < kChannels; ++c) counted += spectrum0[c];
    if (counted != events * static_cast<double>(batches)) state.SkipWithError("events went uncounted");
    state.SetItemsProcessed(static_cast<std::int64_t>(events * static_cast<double>(batches)));
    state.counters["events/s"] =
        benchmark::Counter(events * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnginePath)
    ->ArgNames({"case", "path"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The engine's floor: eight modules open with nothing to read, the engine's thread waking every
// pass to ask each queue and decode nothing. An iteration is one second.
void BM_EngineIdle(benchmark::State& state) {
    BatchProgram p;
    OrvCore& core = p.core;
    core.Orv.OrvMsbrSetAppPaths();
    benchcases::SetUpModules(core, kModules);
    AcquireM& a = core.Acquire;
    a.EventGroups.assign(kModules, EventGroup{});
    a.LastEventGroup = kModules - 1;
    for (int m = 0; m < kModules; ++m) {
        EventGroup& g = a.EventGroups[static_cast<std::size_t>(m)];
        g.GroupModule = static_cast<std::int16_t>(m);
        g.WordCount = 1;
        g.WordIDs[0] = 1;
        g.WordSpectra[0] = static_cast<std::int16_t>(m);
    }
    for (const auto& m : core.ModCfg.Modules) p.driver.serials.push_back(m.SerialNumber);
    a.AcquireMsbrSetMode(AcquireMode::Thread);
    a.AcquireMsbrStart();
    clockid_t engineClock{};
    const auto deadline = Steady::now() + 5s;
    while (!p.driver.engine.EngineClock(&engineClock) && Steady::now() < deadline) std::this_thread::sleep_for(1ms);
    if (!p.driver.engine.EngineClock(&engineClock)) {
        state.SkipWithError("the engine's thread read no driver");
        a.AcquireMsbrStop();
        return;
    }
    const double cpu0 = CpuSeconds(engineClock);
    const std::uint64_t passes0 = p.driver.FirstQueueLooks();
    const auto wall0 = Steady::now();
    for (auto _ : state) std::this_thread::sleep_for(1s);
    const double wall = Seconds(Steady::now() - wall0);
    const double cpu = CpuSeconds(engineClock) - cpu0;
    const double passes = static_cast<double>(p.driver.FirstQueueLooks() - passes0);
    a.AcquireMsbrStop();
    state.counters["engine_core_share"] = benchmark::Counter(cpu / wall);
    state.counters["engine_passes_per_s"] = benchmark::Counter(passes / wall);
    state.counters["engine_us_per_pass"] = benchmark::Counter(passes > 0 ? cpu / passes * 1e6 : 0.0);
}
BENCHMARK(BM_EngineIdle)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor of BM_EngineIdle: a thread that only waits 2 ms on a condition variable, as the
// engine's thread waits between its passes, and wakes. An iteration is one second.
void BM_WakeEvery2ms(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::atomic<std::uint64_t> wakes{0};
    std::atomic<bool> ready{false};
    clockid_t clock{};
    std::thread waiter([&] {
        pthread_getcpuclockid(pthread_self(), &clock);
        ready = true;
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            wake.wait_for(lock, 2ms, [&] { return quit; });
            wakes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (!ready) std::this_thread::sleep_for(1ms);
    const double cpu0 = CpuSeconds(clock);
    const std::uint64_t wakes0 = wakes;
    const auto wall0 = Steady::now();
    for (auto _ : state) std::this_thread::sleep_for(1s);
    const double wall = Seconds(Steady::now() - wall0);
    const double cpu = CpuSeconds(clock) - cpu0;
    const double n = static_cast<double>(wakes - wakes0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    waiter.join();
    state.counters["core_share"] = benchmark::Counter(cpu / wall);
    state.counters["wakes_per_s"] = benchmark::Counter(n / wall);
    state.counters["us_per_wake"] = benchmark::Counter(n > 0 ? cpu / n * 1e6 : 0.0);
}
BENCHMARK(BM_WakeEvery2ms)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
