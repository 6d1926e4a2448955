// Whole acquisitions on the simulated bench, from start-up (scan included) through the tick to the
// stop: what the bench's modules delivered is exactly what the spectra hold.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "AcqRig.h"
#include "ForwardingDriver.h"
#include "OrvSim/Bench.h"

namespace orv {
namespace {

using acqtest::SpectrumSum;
using test::TestProgram;

struct BenchRun {
    // The program is built before the bench driver, which runs on the program's fake clock.
    test::ForwardingDriver forward;
    TestProgram p{&forward};
    std::unique_ptr<sim::BenchDriver> driver;
    OrvCore& core = *p;

    explicit BenchRun(sim::Bench bench) {
        test::FakeClock& fake = p.clock;
        sim::Clock clock{[&fake] { return std::chrono::nanoseconds(std::llround(fake.seconds * 1e9)); },
                         [&fake](std::chrono::nanoseconds d) { fake.Advance(static_cast<double>(d.count()) / 1e9); }};
        driver = sim::MakeDriver(std::move(bench), clock);
        forward.to = driver.get();
        core.Orv.OrvMsbrMain();  // start-up: scan, spectra, event groups, timer armed
    }
    int Module(const std::string& serial) {
        for (int m = 0; m <= core.ModCfg.LastModule; ++m)
            if (core.ModCfg.Modules[static_cast<std::size_t>(m)].SerialNumber == serial) return m;
        return -1;
    }
    void TickFor(double seconds) {
        const int ticks = static_cast<int>(seconds / 0.166 + 0.5);
        for (int i = 0; i < ticks; ++i) {
            p.clock.Advance(0.166);
            core.Orv.OrvMsbrTimerTick();
        }
    }
    void Start() {
        core.Advisory.OrvMsbrDispatchAdvisory(-1);
        TickFor(0.166);
    }
    void Stop() {
        core.Advisory.OrvMsbrDispatchAdvisory(-2);
        p.clock.autoAdvance = 0.001;
        TickFor(0.166);
        p.clock.autoAdvance = 0;
    }
};

// A replayed stream of `events` events with the given word IDs and a stray byte after every
// `strayEvery` events, and what a correct decoder makes of it.
struct Replay {
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<double>> expected;
    int episodes = 0;
};

Replay MakeReplay(const std::vector<int>& ids, int events, int strayEvery, std::uint64_t seed) {
    Replay r;
    r.expected.assign(ids.size(), std::vector<double>(kChannels, 0.0));
    for (int e = 0; e < events; ++e) {
        const bool stray = strayEvery > 0 && e > 0 && e % strayEvery == 0;
        if (stray) {
            r.bytes.push_back(0xA5);
            ++r.episodes;
        }
        for (std::size_t k = 0; k < ids.size(); ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            int v = static_cast<int>((seed >> 33) % kChannels);
            const int idBits = (ids[k] - 1) << 5;
            // After a stray byte the first low byte must not pass for a high byte of this module.
            if (k == 0 && stray) v = (v & 0x1F1F) | ((idBits ^ 0x20) & 0xE0);
            acqtest::PutWord(r.bytes, ids[k], v);
            r.expected[k][static_cast<std::size_t>(v)] += 1;
        }
    }
    // Reads come in multiples of 4 bytes: the replay ends on one, so nothing is left for the purge.
    while (r.bytes.size() % 4 != 0) r.bytes.push_back(0xA5);
    return r;
}

sim::DeviceSpec Device(const std::string& serial, int id) {
    sim::DeviceSpec d;
    d.serial = serial;
    d.id = id;
    return d;
}

int Differing(const double* got, const std::vector<double>& want) {
    int n = 0;
    for (int c = 0; c < kChannels; ++c) n += got[c] != want[static_cast<std::size_t>(c)];
    return n;
}

// Eight modules of the bench at the board's full throughput: six single modules and an MP chain of
// two, each replaying three seconds' worth of events with stray bytes in them.
TEST(BenchRun, EveryEventTheBenchDeliversIsCountedOnce) {
    sim::Bench bench;
    std::vector<Replay> replays;
    for (int i = 1; i <= 6; ++i) {
        replays.push_back(MakeReplay({1}, 1500000, i % 2 ? 997 : 0, 11u * static_cast<std::uint64_t>(i)));
        sim::DeviceSpec d = Device("USB_ADC_000" + std::to_string(i), 1);
        d.source = sim::Source::Replay;
        d.replayBytes = replays.back().bytes;
        bench.devices.push_back(d);
    }
    replays.push_back(MakeReplay({1, 2}, 750000, 400, 77));
    sim::DeviceSpec head = Device("USB_ADC_0007", 1);
    head.source = sim::Source::Replay;
    head.replayBytes = replays.back().bytes;
    head.behind = "USB_ADC_0008";
    bench.devices.push_back(head);
    bench.devices.push_back(Device("USB_ADC_0008", 2));

    BenchRun run(std::move(bench));
    OrvCore& core = run.core;
    ASSERT_EQ(core.ModCfg.LastModule, 7);
    ASSERT_EQ(core.ModCfg.ChainCount, 7);
    // The scan's identify answers count as delivered too: measure from here.
    std::vector<std::uint64_t> scanned;
    for (int i = 1; i <= 7; ++i) scanned.push_back(run.driver->BytesDelivered("USB_ADC_000" + std::to_string(i)));
    for (auto& m : core.ModCfg.Modules) m.Enabled = 1;
    core.ModCfg.Modules[static_cast<std::size_t>(run.Module("USB_ADC_0007"))].MP = 1;
    core.ModCfg.Modules[static_cast<std::size_t>(run.Module("USB_ADC_0008"))].MP = 1;

    run.Start();
    ASSERT_EQ(core.Orv.Running, -1);
    ASSERT_EQ(core.Acquire.LastEventGroup, 6);
    run.TickFor(3.5);  // the replays take 3 s at 1 MB/s
    run.Stop();
    EXPECT_EQ(core.svc.controls.Text("Status"), "Acquisition Stopped");

    for (int i = 0; i < 7; ++i) {
        const std::string serial = "USB_ADC_000" + std::to_string(i + 1);
        const int m = run.Module(serial);
        const Replay& r = replays[static_cast<std::size_t>(i)];
        EXPECT_EQ(run.driver->BytesDelivered(serial) - scanned[static_cast<std::size_t>(i)], r.bytes.size()) << serial;
        EXPECT_EQ(core.Display.SpcEventTotal[static_cast<std::size_t>(m)], static_cast<double>(r.bytes.size()))
            << serial;
        for (std::size_t k = 0; k < r.expected.size(); ++k) {
            const int s = k == 0 ? m : run.Module("USB_ADC_0008");
            EXPECT_EQ(Differing(core.Display.Data(s), r.expected[k]), 0) << serial << " word " << k + 1;
        }
        const EventGroup* group = nullptr;
        for (int g = 0; g <= core.Acquire.LastEventGroup; ++g)
            if (core.Acquire.EventGroups[static_cast<std::size_t>(g)].GroupModule == m)
                group = &core.Acquire.EventGroups[static_cast<std::size_t>(g)];
        ASSERT_NE(group, nullptr) << serial;
        EXPECT_EQ(group->ErrorEpisodes, r.episodes) << serial;
    }
    EXPECT_GT(SpectrumSum(core, run.Module("USB_ADC_0008")), 0.0);
    for (const auto& m : core.ModCfg.Modules) EXPECT_EQ(m.Handle, 0u) << m.SerialNumber;
    EXPECT_TRUE(core.svc.controls.Enabled("OrvStartcmdbtn"));
}

TEST(BenchRun, AModuleUnpluggedWhileRunningIsReportedAndTheRestGoesOn) {
    sim::Bench bench;
    for (int i = 1; i <= 3; ++i) {
        sim::DeviceSpec d = Device("USB_ADC_000" + std::to_string(i), 1);
        d.source = sim::Source::Peaks;
        d.rate = 5000;
        d.seed = static_cast<std::uint64_t>(i);
        if (i == 2) d.unplugAfter = 5.0;  // start-up takes about 3 s; this is 2 s into the run
        bench.devices.push_back(d);
    }
    BenchRun run(std::move(bench));
    OrvCore& core = run.core;
    for (auto& m : core.ModCfg.Modules) m.Enabled = 1;
    run.Start();
    run.TickFor(1.0);
    const double before = SpectrumSum(core, 1);
    EXPECT_GT(before, 0.0);
    run.TickFor(3.0);
    EXPECT_EQ(core.svc.controls.Text("Status"), "FT_GetQueueStatus Failed");
    const double middle0 = SpectrumSum(core, 0);
    const double middle1 = SpectrumSum(core, 1);
    run.TickFor(1.0);
    EXPECT_GT(SpectrumSum(core, 0), middle0) << "the others keep counting";
    EXPECT_GT(SpectrumSum(core, 2), 0.0);
    EXPECT_EQ(SpectrumSum(core, 1), middle1) << "nothing comes from the unplugged module";
    run.Stop();
    EXPECT_EQ(core.svc.controls.Text("Status"), "Acquisition Stopped");
    EXPECT_EQ(core.Orv.Running, 0);
    for (const auto& m : core.ModCfg.Modules) EXPECT_EQ(m.Handle, 0u) << m.SerialNumber;
    // Every byte the remaining modules delivered was decoded.
    for (const char* serial : {"USB_ADC_0001", "USB_ADC_0003"}) {
        const int m = run.Module(serial);
        EXPECT_EQ(SpectrumSum(core, m) * 2, core.Display.SpcEventTotal[static_cast<std::size_t>(m)]) << serial;
    }
}

// The resolution of a module whose spectrum is not displayed is changed in the module
// configuration window from 4096 to 8192 channels while the spectrum acquires in "4/4": the next
// run fills the "4/4" of 8192 channels, and the saved block holds every event.
TEST(BenchRun, AResolutionChangeOfAnUndisplayedSpectrumIsFiledInItsSelection) {
    sim::Bench bench;
    bench.devices.push_back(Device("USB_ADC_0001", 1));
    Replay replay = MakeReplay({1}, 40000, 0, 5);
    sim::DeviceSpec changed = Device("USB_ADC_0002", 1);
    changed.source = sim::Source::Replay;
    changed.replayBytes = replay.bytes;
    bench.devices.push_back(changed);
    BenchRun run(std::move(bench));
    OrvCore& core = run.core;
    const int m = run.Module("USB_ADC_0002");
    ASSERT_EQ(core.ModCfg.Modules[static_cast<std::size_t>(m)].Chain, 2);
    for (auto& mod : core.ModCfg.Modules) mod.Enabled = 1;
    core.Display.ReadDisplayLine(
        "DspCfg = USB_ADC_0002, 4096, 12, 05, 6, 6, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0001");
    ASSERT_NE(core.Display.CurSpectrum, m);

    // The window's rows, and their change events routed as the window wires them.
    test::FakeControls& c = run.p.controls;
    for (int ch = 32; ch <= 8192; ch *= 2) c.ListAdd("OrvResCmBx_0", std::to_string(ch), ch);
    c.onChange = [&core](const std::string& name) {
        if (name == "OrvChainCmBx") core.ModCfg.ChainSelectorClick();
        if (name == "OrvResCmBx_0") core.ModCfg.ResolutionClick(0);
    };
    c.SetListIndex("OrvChainCmBx", 1);  // chain 2
    ASSERT_EQ(core.ModCfg.ShownChain, 2);
    c.SetListIndex("OrvResCmBx_0", 7);  // 4096 channels, as the spectrum has
    c.SetListIndex("OrvResCmBx_0", 8);  // 8192
    ASSERT_EQ(core.Display.SpcDefs[static_cast<std::size_t>(m)].Length, 8192);

    run.Start();
    run.TickFor(1.5);
    run.Stop();
    std::string out;
    core.DataFile.WriteSelection(out, m, 6);
    const std::string title = "_USB_ADC_0002 [Chain(2)/ID(1)] 4/4\r\n";
    const std::size_t at = out.find(title);
    ASSERT_NE(at, std::string::npos) << "no \"4/4\" block:\n" << out.substr(0, 600);
    EXPECT_NE(out.find("Sprectrum Length = 2048\r\n"), std::string::npos);
    std::vector<double> block;
    for (std::size_t p = at + title.size(); p < out.size();) {
        const std::size_t e = out.find("\r\n", p);
        if (e == p) break;
        block.push_back(std::stod(out.substr(p, e - p)));
        p = e + 2;
    }
    ASSERT_EQ(block.size(), 2048u);
    std::vector<double> want(2048, 0.0);
    for (int v = 0; v < kChannels; ++v)
        want[static_cast<std::size_t>(v / 4)] += replay.expected[0][static_cast<std::size_t>(v)];
    EXPECT_EQ(block, want);
    double sum = 0;
    for (double b : block) sum += b;
    EXPECT_EQ(sum, 40000.0) << "every event is in the saved block";
}

}  // namespace
}  // namespace orv
