// Whole acquisitions through the timer tick against generating modules: nothing is lost.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "AcqRig.h"

namespace orv {
namespace {

using acqtest::ModuleSpec;
using acqtest::SetUpModules;
using test::TestProgram;

// A module that streams events once started: a deterministic generator, paced by the fake clock,
// with stray bytes injected every N events and an optional unplug. It keeps the histogram of every
// event it has delivered in full, to compare the spectra with.
class Generator : public test::DriverSource {
public:
    std::string serial;
    std::vector<int> ids;  // the IDs of the words of one event; empty: sends nothing itself
    double eventsPerSecond = 0;
    int strayEvery = 0;
    double unplugAfter = -1;
    std::uint64_t seed = 1;
    test::FakeClock* clock = nullptr;

    bool running = false;
    bool unplugged = false;
    double startAt = 0;
    double stopAt = -1;
    std::uint64_t events = 0;
    std::uint64_t delivered = 0;  // bytes handed out by reads
    std::uint64_t produced = 0;   // bytes generated
    std::uint64_t lost = 0;       // bytes purged or gone with an unplug
    std::vector<std::vector<double>> expected;
    std::uint64_t strays = 0;
    std::uint64_t resolved = 0;  // strays followed by an event delivered in full

    void Pull(std::deque<std::uint8_t>& queue) override { Generate(queue); }
    void Written(const std::uint8_t* bytes, std::uint32_t length, std::deque<std::uint8_t>& queue) override {
        for (std::uint32_t i = 0; i < length; ++i) {
            if (bytes[i] & 1) {
                running = true;
                startAt = clock->seconds;
            } else if (running && stopAt < 0) {
                Generate(queue);
                stopAt = clock->seconds;
            }
        }
    }
    // Events still in the queue never reach the program: take them out of the expectation.
    void Dropping(const std::deque<std::uint8_t>& queue) override {
        for (const auto& r : recent_) {
            for (std::size_t k = 0; k < ids.size(); ++k) expected[k][static_cast<std::size_t>(r.values[k])] -= 1;
            if (r.resolves) --resolved;
        }
        recent_.clear();
        lost += queue.size();
    }
    void Delivered(std::uint32_t count) override {
        delivered += count;
        while (!recent_.empty() && recent_.front().end <= delivered) recent_.pop_front();
    }
    bool Gone() override {
        if (!unplugged && running && unplugAfter >= 0 && clock->seconds >= startAt + unplugAfter) unplugged = true;
        return unplugged;
    }

private:
    struct Recent {
        std::uint64_t end;
        int values[8];
        bool resolves;
    };
    std::deque<Recent> recent_;

    std::uint32_t Next() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(seed >> 33);
    }

    void Generate(std::deque<std::uint8_t>& queue) {
        if (!running || ids.empty()) return;
        const double until = stopAt >= 0 ? stopAt : clock->seconds;
        const auto due = static_cast<std::uint64_t>((until - startAt) * eventsPerSecond);
        for (; events < due; ++events) {
            bool afterStray = false;
            if (strayEvery > 0 && events > 0 && events % static_cast<std::uint64_t>(strayEvery) == 0) {
                queue.push_back(0xA5);
                ++produced;
                ++strays;
                afterStray = true;
            }
            Recent r{0, {}, afterStray};
            for (std::size_t k = 0; k < ids.size(); ++k) {
                int v = static_cast<int>(Next() % kChannels);
                const int idBits = (ids[k] - 1) << 5;
                if (k == 0 && afterStray) {
                    // The stray byte and this low byte must not pass for a word of this module:
                    // the decoder would take them as an event, as a real stream could make it.
                    v = (v & 0x1F1F) | ((idBits ^ 0x20) & 0xE0);
                }
                r.values[k] = v;
                queue.push_back(static_cast<std::uint8_t>(v & 0xFF));
                queue.push_back(static_cast<std::uint8_t>(idBits | (v >> 8)));
                expected[k][static_cast<std::size_t>(v)] += 1;
            }
            produced += 2 * ids.size();
            r.end = produced;
            if (afterStray) ++resolved;
            recent_.push_back(r);
            if (recent_.size() > 64) recent_.pop_front();  // only the last few can be left unread
        }
    }
};

// The generating modules of one bench, each attached to the scripted driver.
struct Generators {
    test::ScriptedDriver* driver = nullptr;
    test::FakeClock* clock = nullptr;
    std::deque<Generator> modules;  // a deque: the driver keeps pointers to them

    Generator& Add(const std::string& serial, std::vector<int> ids, double rate, int strayEvery = 0,
                   double unplug = -1) {
        Generator& m = modules.emplace_back();
        m.serial = serial;
        m.ids = std::move(ids);
        m.eventsPerSecond = rate;
        m.strayEvery = strayEvery;
        m.unplugAfter = unplug;
        m.seed = 0x9E3779B97F4A7C15ull * modules.size();
        m.clock = clock;
        m.expected.assign(m.ids.size(), std::vector<double>(kChannels, 0.0));
        driver->Attach(serial, &m);
        return m;
    }
};

// A program on generating modules, started and ticking as the timer would.
struct Acquisition {
    std::unique_ptr<test::ScriptedDriver> driver = std::make_unique<test::ScriptedDriver>();
    std::unique_ptr<TestProgram> p = std::make_unique<TestProgram>(driver.get());
    OrvCore& core = **p;
    test::FakeClock& clock = p->clock;
    Generators gen{driver.get(), &clock, {}};

    Acquisition(const std::function<void(Generators&)>& modules, const std::vector<ModuleSpec>& specs) {
        driver->recordReads = false;
        modules(gen);
        SetUpModules(core, specs);
    }
    // Ticks as the timer would, every 166 ms, for `seconds`.
    void TickFor(double seconds) {
        const int ticks = static_cast<int>(seconds / 0.166 + 0.5);
        for (int i = 0; i < ticks; ++i) {
            clock.Advance(0.166);
            core.Orv.OrvMsbrTimerTick();
        }
    }
    void Start() {
        core.Advisory.OrvMsbrDispatchAdvisory(-1);
        TickFor(0.166);
        ASSERT_EQ(core.Orv.Running, -1);
    }
    void Stop() {
        core.Advisory.OrvMsbrDispatchAdvisory(-2);
        clock.autoAdvance = 0.001;  // the drain wait reads the monotonic clock
        TickFor(0.166);
        clock.autoAdvance = 0;
    }
    std::string Status() { return p->controls.Text("Status"); }
};

void ExpectSpectrumIs(OrvCore& core, int spectrum, const std::vector<double>& expected, const std::string& what) {
    const double* got = core.Display.Data(spectrum);
    int differing = 0;
    double sum = 0;
    double want = 0;
    for (int c = 0; c < kChannels; ++c) {
        differing += got[c] != expected[static_cast<std::size_t>(c)];
        sum += got[c];
        want += expected[static_cast<std::size_t>(c)];
    }
    EXPECT_GT(want, 0.0) << what;
    EXPECT_EQ(sum, want) << what;
    EXPECT_EQ(differing, 0) << what << ": channels differ";
}

// Eight modules at the board's full USB rate (about 1 MB/s each) for 30 s of bench time: six
// single modules and one MP chain of two.
TEST(Run, EightModulesAtFullRateLoseNothing) {
    const double fullRate = 1000000.0;
    const auto modules = [&](Generators& d) {
        for (int i = 1; i <= 6; ++i)
            d.Add("USB_ADC_" + std::to_string(i), {1}, fullRate / 2, i == 1 ? 1000 : i == 3 ? 77 : 0);
        d.Add("USB_ADC_7", {1, 2}, fullRate / 4, 500);
        d.Add("USB_ADC_8", {}, 0);
    };
    std::vector<ModuleSpec> specs;
    for (int i = 1; i <= 6; ++i) specs.push_back({"USB_ADC_" + std::to_string(i), i, 1});
    specs.push_back({"USB_ADC_7", 7, 1, 1});
    specs.push_back({"USB_ADC_8", 7, 2, 1});
    Acquisition a(modules, specs);

    a.Start();
    a.TickFor(30.0);
    a.Stop();
    EXPECT_EQ(a.Status(), "Acquisition Stopped");
    EXPECT_EQ(a.core.Orv.Running, 0);

    OrvCore& core = a.core;
    ASSERT_EQ(core.Acquire.LastEventGroup, 6);
    for (int i = 0; i < 7; ++i) {
        const auto& gen = a.gen.modules[static_cast<std::size_t>(i)];
        const std::string what = gen.serial;
        EXPECT_GT(gen.delivered, 29u * 1000000u) << what << ": the modules really ran at full rate";
        EXPECT_LT(gen.lost, 4u) << what << ": only a last fraction of a read stays for the purge";
        EXPECT_EQ(gen.produced, gen.delivered + gen.lost) << what;
        for (std::size_t k = 0; k < gen.ids.size(); ++k)
            ExpectSpectrumIs(core, i + static_cast<int>(k), gen.expected[k], what);
        EXPECT_EQ(core.Display.SpcEventTotal[static_cast<std::size_t>(i)], static_cast<double>(gen.delivered))
            << what << ": every byte read reached the ring (no overflow)";
        const EventGroup& g = core.Acquire.EventGroups[static_cast<std::size_t>(i)];
        EXPECT_EQ(g.GroupModule, i);
        EXPECT_EQ(g.ErrorEpisodes, static_cast<double>(gen.resolved)) << what;
        EXPECT_EQ(g.BadRun, 0.0) << what;
        EXPECT_EQ(gen.strays > 0, i == 0 || i == 2 || i == 6) << what;
    }
    for (const auto& m : core.ModCfg.Modules) EXPECT_EQ(m.Handle, 0u) << m.SerialNumber << " closed";
    for (const auto& m : a.gen.modules) EXPECT_FALSE(a.driver->IsOpen(m.serial)) << m.serial;
}

TEST(Run, AnUnpluggedModuleIsReportedWhileTheOthersKeepCounting) {
    const auto modules = [&](Generators& d) {
        d.Add("USB_ADC_1", {1}, 20000);
        d.Add("USB_ADC_2", {1}, 20000, 0, 2.0);  // unplugged two seconds after its start
        d.Add("USB_ADC_3", {1}, 20000);
    };
    Acquisition a(modules, {{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}, {"USB_ADC_3", 3, 1}});
    a.Start();
    a.TickFor(5.0);
    EXPECT_EQ(a.Status(), "FT_GetQueueStatus Failed");
    a.Stop();
    EXPECT_EQ(a.Status(), "Acquisition Stopped");
    OrvCore& core = a.core;
    for (int i = 0; i < 3; ++i) {
        const auto& gen = a.gen.modules[static_cast<std::size_t>(i)];
        ExpectSpectrumIs(core, i, gen.expected[0], gen.serial);
    }
    EXPECT_LT(acqtest::SpectrumSum(core, 1), acqtest::SpectrumSum(core, 0) / 2);
    for (const auto& m : core.ModCfg.Modules) EXPECT_EQ(m.Handle, 0u) << m.SerialNumber;
    EXPECT_FALSE(a.driver->IsOpen("USB_ADC_1"));
    EXPECT_FALSE(a.driver->IsOpen("USB_ADC_3"));
    EXPECT_TRUE(core.svc.controls.Enabled("OrvStartcmdbtn")) << "ready to start again";
}

TEST(Run, ReadingBeginsOneTickAfterTheStartIsConfirmed) {
    const auto modules = [&](Generators& d) { d.Add("USB_ADC_1", {1}, 1000); };
    Acquisition a(modules, {{"USB_ADC_1", 1, 1}});
    a.core.Advisory.OrvMsbrDispatchAdvisory(-1);
    a.TickFor(0.166);
    EXPECT_EQ(a.Status(), "Acquisition Running");
    EXPECT_EQ(a.gen.modules[0].delivered, 0u) << "the tick that confirms the start reads nothing";
    a.TickFor(0.166);
    EXPECT_GT(a.gen.modules[0].delivered, 0u);
}

// A chain that cannot frame is said once at the start, after the status of the start and of the tick
// that confirms it, and in full in the device report; the run goes on as set up.
TEST(Run, AStartWarnsOfAChainThatCannotFrame) {
    acqtest::ScriptedDriver driver;
    TestProgram p(&driver);
    SetUpModules(*p, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1, 0}, {"USB_ADC_3", 1, 3, 1}, {"USB_ADC_4", 0, 1}});
    p->ModCfg.DeviceReport = "the scan's report\r\n";
    const std::string warning = "    Warning: Chain 1: module USB_ADC_2 (ID 2) between MP modules is disabled";
    p.clock.autoAdvance = 0.001;
    p->Advisory.OrvMsbrDispatchAdvisory(-1);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Advisory.CompletedStatus.rfind("Acquisition Starting" + warning, 0), 0u)
        << p->Advisory.CompletedStatus;
    const std::string status = p.controls.Text("Status");
    EXPECT_EQ(status.rfind("Acquisition Running" + warning, 0), 0u) << status;
    EXPECT_NE(status.find("(1 more in Scanned Device Information)"), std::string::npos) << status;
    EXPECT_EQ(p->Orv.Running, -1) << "a warning does not stop the run";
    const std::string report = p.controls.Text("txtboxDInfo");
    EXPECT_EQ(report.rfind("the scan's report\r\n\r\n  Warnings\r\n    Chain 1: module USB_ADC_2", 0), 0u) << report;
    EXPECT_NE(report.find("    Module USB_ADC_4 (ID 1) is enabled but in no chain"), std::string::npos) << report;

    // Set right, the next start says nothing and the report loses its warnings.
    p->Advisory.OrvMsbrDispatchAdvisory(-2);
    p->Orv.OrvMsbrTimerTick();
    p->Orv.OrvMsbrTimerTick();
    p->ModCfg.Modules[1].Enabled = 1;
    p->ModCfg.Modules[3].Enabled = 0;
    p->Advisory.OrvMsbrDispatchAdvisory(-1);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.controls.Text("Status"), "Acquisition Running");
    EXPECT_EQ(p.controls.Text("txtboxDInfo"), "the scan's report\r\n");
}

// A module that cannot be opened: the start's tick still confirms it, the next tick executes the
// queued Stop, which drains and closes the opened module.
TEST(Run, AFailedOpenIsStoppedByTheNextTick) {
    acqtest::ScriptedDriver driver;
    TestProgram p(&driver);
    SetUpModules(*p, {{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
    driver.failing = {"OpenEx USB_ADC_2"};
    p.clock.autoAdvance = 0.001;
    p->Advisory.OrvMsbrDispatchAdvisory(-1);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.controls.Text("Status"), "Acquisition Running");
    EXPECT_EQ(p->Orv.Running, -1);
    EXPECT_FALSE(p.controls.Enabled("OrvStartcmdbtn"));
    p->Orv.OrvMsbrTimerTick();
    // The Stop has run; the status line then says why the Start failed.
    EXPECT_EQ(p.controls.Text("Status").rfind("Acquisition Not Started: module USB_ADC_2 ", 0), 0u)
        << p.controls.Text("Status");
    EXPECT_EQ(p->Orv.Running, 0);
    EXPECT_TRUE(p.controls.Enabled("OrvStartcmdbtn"));
    EXPECT_EQ(p->ModCfg.Modules[0].Handle, 0u);
    EXPECT_EQ(driver.Calls("Close USB_ADC_1").size(), 1u);
}

}  // namespace
}  // namespace orv
