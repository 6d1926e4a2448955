// The engine on its own thread, on the simulated bench in real time: whatever holds the window's
// thread (a box, a Wait advisory, a slow disk), the engine goes on reading every driver, so no
// event is lost at the boards, and a real-time preset ends the run on time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "AcqRig.h"
#include "ForwardingDriver.h"
#include "OrvSim/Bench.h"
#include "support/Sanitized.h"
#include "support/SteadyClock.h"

namespace orv {
namespace {

using acqtest::SpectrumSum;

using test::SteadyClock;

// A driver whose queue looks can be made to hang, as a USB library caught in a stalled transfer.
class StallingDriver : public test::ForwardingDriver {
public:
    std::atomic<int> stallMs{0};
    std::atomic<int> stalled{0};
    std::atomic<int> resumed{0};
    // The most any one read asked for, and the reads that asked for a whole span.
    std::atomic<std::uint32_t> largestRead{0};
    std::atomic<int> spanReads{0};
    std::atomic<int> readDelayUs{0};
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* q) override {
        if (const int ms = stallMs.exchange(0); ms > 0) {
            ++stalled;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ++resumed;
        }
        return ForwardingDriver::FT_GetQueueStatus(h, q);
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        if (length > largestRead.load()) largestRead.store(length);
        if (length == kEngineSpanBytes) ++spanReads;
        // A read that takes its time, as a USB transfer does: the window may take the lock meanwhile.
        if (const int us = readDelayUs.load(); us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
        return ForwardingDriver::FT_Read(h, buffer, length, returned);
    }
};

struct EngineRun {
    test::TestProgram fakes;
    SteadyClock clock;
    StallingDriver forward;
    std::unique_ptr<sim::BenchDriver> driver;
    std::unique_ptr<OrvCore> program;
    OrvCore& core;

    EngineRun(sim::Bench bench, AcquireMode mode)
        : driver(sim::MakeDriver(std::move(bench), sim::Clock::Steady(), sim::Pacing::Thread)),
          program(MakeProgram()),
          core(*program) {
        forward.to = driver.get();
        core.Acquire.AcquireMsbrSetMode(mode);
        core.Orv.OrvMsbrSetAppPaths();
        clock.skipping = true;
        core.Orv.OrvMsbrMain();  // start-up: scan, spectra, event groups
        clock.skipping = false;
        for (auto& m : core.ModCfg.Modules) m.Enabled = 1;
    }
    ~EngineRun() { program.reset(); }
    std::unique_ptr<OrvCore> MakeProgram() {
        test::TestProgram& f = fakes;
        return std::make_unique<OrvCore>(Services{clock, f.dialogs, f.pump, f.screen, f.controls, f.timer, forward,
                                                  f.system, f.quit, f.graph, f.help, f.instance, f.log});
    }
    void Tick() { core.Orv.OrvMsbrTimerTick(); }
    // The window's thread runs ticks for `seconds` of real time.
    void TickFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(166));
        }
    }
    // The window's thread is held (a box, a Wait, a slow write): no tick, nothing at all.
    static void Hold(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
    void Start() {
        core.Advisory.OrvMsbrDispatchAdvisory(-1);
        Tick();
        ASSERT_EQ(core.Orv.Running, -1);
    }
    void Stop() {
        core.Advisory.OrvMsbrDispatchAdvisory(-2);
        Tick();
        ASSERT_EQ(core.Orv.Running, 0);
    }
    std::uint64_t Lost() {
        std::uint64_t lost = 0;
        for (const auto& m : core.ModCfg.Modules) lost += driver->EventsLost(m.SerialNumber);
        return lost;
    }
};

// Single modules near the link's full throughput.
sim::Bench FullRateBench(int modules) {
    sim::Bench bench;
    for (int i = 1; i <= modules; ++i) {
        sim::DeviceSpec d;
        d.serial = "USB_ADC_000" + std::to_string(i);
        d.id = 1;
        d.source = sim::Source::Peaks;
        d.rate = 400000;  // 0.8 MB/s, below the link's 1 MB/s
        d.seed = static_cast<std::uint64_t>(i);
        d.peaks = {{1000.0 + 500.0 * i, 4.0, 1.0}};
        bench.devices.push_back(d);
    }
    return bench;
}

double Delivered(EngineRun& run, int m, std::uint64_t before) {
    return static_cast<double>(
        run.driver->BytesDelivered(run.core.ModCfg.Modules[static_cast<std::size_t>(m)].SerialNumber) - before);
}

// The window held for longer than a board's queue lasts at full rate: counted on the window's
// thread the boards lose events, counted on the engine's nothing is lost and every delivered
// event is in its spectrum once.
TEST(Engine, AWindowHeldLongerThanTheBoardsQueueLosesNothing) {
    struct Case {
        AcquireMode mode;
        bool loses;
    };
    for (const Case c : {Case{AcquireMode::Inline, true}, Case{AcquireMode::Thread, false}}) {
        SCOPED_TRACE(c.mode == AcquireMode::Thread ? "thread" : "inline");
        EngineRun run(FullRateBench(2), c.mode);
        std::vector<std::uint64_t> scanned;
        for (const auto& m : run.core.ModCfg.Modules) scanned.push_back(run.driver->BytesDelivered(m.SerialNumber));
        run.Start();
        run.TickFor(0.5);
        EngineRun::Hold(2.5);
        run.TickFor(0.5);
        run.Stop();
        if (c.loses) {
            EXPECT_GT(run.Lost(), 0u);
            continue;
        }
        EXPECT_EQ(run.Lost(), 0u);
        for (int m = 0; m <= run.core.ModCfg.LastModule; ++m) {
            const double bytes = Delivered(run, m, scanned[static_cast<std::size_t>(m)]);
            EXPECT_GT(bytes, 2.5e6) << "0.8 MB/s for 3.5 s";
            EXPECT_EQ(run.core.Display.SpcEventTotal[static_cast<std::size_t>(m)], bytes) << m;
            EXPECT_EQ(SpectrumSum(run.core, m) * 2, bytes) << m;
        }
        // The saved time is the run's length, from the start to the stop bytes.
        const double seconds = run.core.Acquire.LastRunSeconds;
        EXPECT_GT(seconds, 3.4);
        EXPECT_NEAR(run.core.Display.SpcDefs[0].SelTime[0], seconds, 1e-9);
    }
}

// How late the engine's thread may send the stop bytes of a real-time preset: 5 ms, or more in a
// sanitizer build, whose passes take several times as long.
constexpr double kPresetSlack = test::kPresetSlackSeconds;

// A real-time preset ends the run on time while the window is held: the engine sends the stop
// bytes itself; the window's stop follows at its next tick.
TEST(Engine, ARealTimePresetEndsTheRunOnTimeWhileTheWindowIsHeld) {
    EngineRun run(FullRateBench(2), AcquireMode::Thread);
    run.core.Preset.Presets.RealTime = 1.5;
    run.Start();
    EngineRun::Hold(2.5);
    EXPECT_TRUE(run.core.Acquire.AcquireMfntEndedByPreset());
    run.Tick();
    EXPECT_EQ(run.core.Orv.Running, 0);
    EXPECT_EQ(run.core.Preset.EndedBy, PresetKind::RealTime);
    EXPECT_GE(run.core.Acquire.LastRunSeconds, 1.5);
    EXPECT_LE(run.core.Acquire.LastRunSeconds, 1.5 + kPresetSlack);
    EXPECT_NEAR(run.core.Display.SpcDefs[0].SelTime[0], run.core.Acquire.LastRunSeconds, 1e-9);
    EXPECT_EQ(run.Lost(), 0u);
    EXPECT_EQ(SpectrumSum(run.core, 0) * 2, run.core.Display.SpcEventTotal[0]);
}

// Zeroing while the engine counts: the counts before the zero and after it add up to what was
// delivered, so no event falls between the engine and the window's edit, or is counted twice.
TEST(Engine, ZeroAllSpectraDuringARunLosesAndDoublesNothing) {
    EngineRun run(FullRateBench(2), AcquireMode::Thread);
    std::vector<std::uint64_t> scanned;
    for (const auto& m : run.core.ModCfg.Modules) scanned.push_back(run.driver->BytesDelivered(m.SerialNumber));
    run.Start();
    run.TickFor(0.6);
    std::vector<double> before(2, 0.0);
    std::vector<double> timeBefore(2, 0.0);
    run.core.Acquire.AcquireMsbrEditCounts([&] {
        for (int m = 0; m < 2; ++m) {
            before[static_cast<std::size_t>(m)] = SpectrumSum(run.core, m);
            timeBefore[static_cast<std::size_t>(m)] = run.core.Display.SpcDefs[static_cast<std::size_t>(m)].SelTime[0];
        }
        run.core.Display.ZeroAllSpectra();
    });
    EXPECT_GT(before[0], 0.0);
    run.TickFor(0.6);
    run.Stop();
    for (int m = 0; m < 2; ++m) {
        const auto i = static_cast<std::size_t>(m);
        EXPECT_EQ((before[i] + SpectrumSum(run.core, m)) * 2, Delivered(run, m, scanned[i])) << m;
        // The time too: the run's length splits between before and after the zero.
        EXPECT_NEAR(timeBefore[i] + run.core.Display.SpcDefs[i].SelTime[0], run.core.Acquire.LastRunSeconds, 0.0015);
    }
}

// Every snapshot holds the counts and the times of one instant: the counts of a snapshot never
// run ahead of the time it gives them (full rate bounds the counts a time can hold).
TEST(Engine, ASnapshotsCountsAndTimesAreOfOneInstant) {
    EngineRun run(FullRateBench(1), AcquireMode::Thread);
    run.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double bytesPerSecond = 1.1e6;  // above the bench's full throughput
    for (int i = 0; i < 20; ++i) {
        run.core.Acquire.AcquireMsbrAddRunTime();
        const double events = SpectrumSum(run.core, 0);
        const double seconds = run.core.Display.SpcDefs[0].SelTime[0];
        EXPECT_LE(events * 2, (seconds + 0.01) * bytesPerSecond) << i;
        EXPECT_EQ(events * 2, run.core.Display.SpcEventTotal[0]) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    run.Stop();
}

// A backlog (a second of the board's bytes behind a stalled driver call) is read a span at a time,
// each counted before the next is read; every snapshot taken meanwhile is whole: no count still
// waits in the decoder while its bytes are in the snapshot's totals. Nothing is lost or doubled.
TEST(Engine, ABacklogIsCountedASpanAtATimeAndEverySnapshotMeanwhileIsWhole) {
    EngineRun run(FullRateBench(1), AcquireMode::Thread);
    run.Start();
    run.TickFor(0.2);
    run.forward.readDelayUs = 500;
    run.forward.stallMs = 1000;
    while (run.forward.resumed == 0) std::this_thread::yield();
    int snapshots = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
         std::chrono::steady_clock::now() < end; ++snapshots) {
        run.core.Acquire.AcquireMsbrAddRunTime();
        const double total = run.core.Display.SpcEventTotal[0];
        ASSERT_EQ(SpectrumSum(run.core, 0) * 2, total) << "snapshot " << snapshots;
    }
    run.forward.readDelayUs = 0;
    EXPECT_GT(snapshots, 10);
    EXPECT_LE(run.forward.largestRead.load(), kEngineSpanBytes);
    EXPECT_GE(run.forward.spanReads.load(), 4) << "the backlog was read in spans";
    run.Stop();
    EXPECT_EQ(SpectrumSum(run.core, 0) * 2, run.core.Display.SpcEventTotal[0]);
    EXPECT_EQ(run.core.svc.controls.Text("Status"), "Acquisition Stopped");
}

// A driver call that hangs on the engine's thread holds up neither the window's snapshots nor its
// edits; a Stop waits for it a bounded time, says so, and the counts follow once it answers.
TEST(Engine, ADriverCallThatHangsHoldsUpNeitherTheWindowNorTheStopForEver) {
    EngineRun run(FullRateBench(1), AcquireMode::Thread);
    run.Start();
    run.TickFor(0.3);
    run.forward.stallMs = 3000;
    while (run.forward.stalled == 0) std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    run.Tick();
    run.core.Acquire.AcquireMsbrAddRunTime();
    run.core.Acquire.AcquireMsbrEditCounts([] {});
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(held, 1.0) << "the window waited for the driver";
    // The stall outlasts nothing here: the Stop waits for the engine's drain and gets every count.
    run.Stop();
    EXPECT_EQ(run.core.svc.controls.Text("Status"), "Acquisition Stopped");
    EXPECT_EQ(SpectrumSum(run.core, 0) * 2, run.core.Display.SpcEventTotal[0]);
    EXPECT_GT(SpectrumSum(run.core, 0), 0.0);

    // A stall longer than the Stop waits: the Stop says so and returns, a Start is refused while
    // the engine still holds the run, and the counts come back once the driver answers.
    run.core.Acquire.StopWaitSeconds = 1.0;
    const double first = SpectrumSum(run.core, 0);
    run.Start();
    run.TickFor(0.3);
    run.forward.stalled = 0;
    run.forward.stallMs = 3000;
    while (run.forward.stalled == 0) std::this_thread::yield();
    run.core.Advisory.OrvMsbrDispatchAdvisory(-2);
    run.Tick();
    EXPECT_EQ(
        run.core.svc.controls.Text("Status").rfind("Acquisition Stop Incomplete: a module driver did not answer", 0),
        0u)
        << run.core.svc.controls.Text("Status");
    run.core.Advisory.OrvMsbrDispatchAdvisory(-1);
    run.Tick();
    EXPECT_EQ(run.core.Orv.Running, 0) << "no start while the engine holds the last run";
    EXPECT_NE(run.core.svc.controls.Text("Status").find("has not answered yet"), std::string::npos)
        << run.core.svc.controls.Text("Status");
    EngineRun::Hold(3.0);
    run.Tick();
    EXPECT_EQ(run.core.svc.controls.Text("Status"),
              "Acquisition Stopped: the module driver answered at last; the counts are complete");
    EXPECT_FALSE(run.core.Acquire.AcquireMfntEngineRunning());
    EXPECT_EQ((SpectrumSum(run.core, 0) - first) * 2, run.core.Display.SpcEventTotal[0]);
    EXPECT_GT(run.core.Display.SpcEventTotal[0], 0.0);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Matrices counted on the engine's thread reach the window by snapshot: every snapshot's matrix
// holds exactly the events of its module spectra at that instant, and Zero All Spectra during the
// run loses and doubles nothing of them either.
TEST(Engine, MatrixSnapshotsAreOfTheSameInstantAsTheSpectra) {
    sim::Bench bench;
    for (int i = 1; i <= 2; ++i) {
        sim::DeviceSpec d;
        d.serial = "USB_ADC_000" + std::to_string(i);
        d.id = i;
        d.source = sim::Source::Peaks;
        d.rate = 150000;
        d.seed = static_cast<std::uint64_t>(i);
        d.peaks = {{1500.0, 4.0, 1.0}, {3000.0, 40.0, 1.0}};
        if (i == 1) d.behind = "USB_ADC_0002";
        bench.devices.push_back(d);
    }
    EngineRun run(std::move(bench), AcquireMode::Thread);
    for (auto& m : run.core.ModCfg.Modules) m.MP = 1;
    run.fakes.controls.SetText(kGtStTxtBox, "E\nC 1\nP 2\nM 'm', X (1, 1024), Y (2, 512)\n");
    run.Start();
    ASSERT_EQ(run.core.Display.Matrices.size(), 1u);
    const auto cellSum = [&] {
        std::uint64_t s = 0;
        for (std::uint32_t v : run.core.Display.Matrices[0].Cells) s += v;
        return s;
    };
    std::uint64_t zeroed = 0;
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(53));
        if (i % 2 == 0) run.Tick();
        else run.core.Acquire.AcquireMsbrAddRunTime();
        const std::uint64_t events = cellSum();
        EXPECT_EQ(static_cast<double>(events), SpectrumSum(run.core, 0)) << i;
        EXPECT_EQ(run.core.Display.Matrices[0].Events, events) << i;
        if (i == 6) {
            run.core.Acquire.AcquireMsbrEditCounts([&] {
                zeroed = cellSum();
                run.core.Display.ZeroAllSpectra();
            });
            EXPECT_GT(zeroed, 0u);
        }
    }
    run.Stop();
    const std::uint64_t after = cellSum();
    EXPECT_EQ(static_cast<double>(after), SpectrumSum(run.core, 0));
    // Two words an event, two bytes a word: every byte delivered was in a good event.
    const double delivered = Delivered(run, 0, 0);
    EXPECT_GT(after, 0u);
    EXPECT_LE(static_cast<double>(zeroed + after) * 4, delivered);
}

}  // namespace
}  // namespace orv
