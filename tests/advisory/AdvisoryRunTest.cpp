// Start and Stop through the dispatcher and the tick, against the simulated bench.
#include <gtest/gtest.h>

#include "ForwardingDriver.h"
#include "OrvSim/Bench.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

// The stop's drain waits on the monotonic clock without processing events, so the fake clock must
// move on its own while it is read. Older test doubles cannot; the run is skipped with them.
template <typename Clock>
bool LetClockRun(Clock& clock) {
    if constexpr (requires { clock.autoAdvance = 0.001; }) {
        clock.autoAdvance = 0.001;
        return true;
    } else {
        return false;
    }
}

class AdvisoryRun : public ::testing::Test {
protected:
    sim::ManualClock clock;
    std::unique_ptr<ID2xx> driver = sim::MakeDriver(sim::DemoBench(), clock.AsClock());
    TestProgram t{driver.get()};
    AdvisoryM& adv = t->Advisory;

    void SetUp() override {
        t->ModCfg.OrvModCfgMsbrScan();
        t->Display.InitSpectrumTable();
        t->Orv.OrvMsbrSetRunControls(-1);
        t->Orv.OrvMsbrSetAdvisoryState(-1);
    }
    void Tick() { t->Orv.OrvMsbrTimerTick(); }
    int Execute(const std::string& command) {
        int cancel = 0;
        const LinkOutcome outcome = adv.OrvMsbrLinkExecute(command, cancel);
        if (outcome == LinkOutcome::Dispatched) Tick();
        return static_cast<int>(outcome);
    }
};

TEST_F(AdvisoryRun, StartNeedsAnEnabledModule) {
    ASSERT_GT(t->ModCfg.LastModule, 0);
    Execute("advisory=4");
    EXPECT_EQ(t.controls.Text("Status"), "No Enabled Devices");
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_EQ(t->Orv.StartConfirmed, 0);
    EXPECT_TRUE(t.controls.Enabled("OrvStartcmdbtn"));
}

TEST_F(AdvisoryRun, StartLocksTheSettingsAndStopReleasesThem) {
    t->ModCfg.Modules[0].Enabled = 1;
    t->Acquire.AcquireMsbrBuildEventGroups();
    if (t->Acquire.LastEventGroup < 0) GTEST_SKIP() << "event groups are not built on this branch yet";
    if (!LetClockRun(t.clock)) GTEST_SKIP() << "the fake clock cannot advance by itself here";

    Execute("advisory=4");
    // The tick that executed the start also confirmed it.
    EXPECT_EQ(t->Orv.Running, -1) << t.controls.Text("Status");
    EXPECT_EQ(t.controls.Text("Status"), "Acquisition Running");
    EXPECT_FALSE(t.controls.Enabled("OrvEnabledChBx_0"));
    EXPECT_FALSE(t.controls.Enabled("OrvStartcmdbtn"));
    EXPECT_TRUE(t.controls.Enabled("Menu_Advisory_2"));
    EXPECT_EQ(adv.AdvisoryBusy, 0);

    // Running now: a second start is refused as disabled.
    int cancel = 0;
    EXPECT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=4", cancel), LinkOutcome::Refused);
    EXPECT_EQ(t.controls.Text("Status"), "Disabled Advisory 1 ignored.");

    Execute("ADVISORY=5");
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_TRUE(t.controls.Enabled("OrvStartcmdbtn"));
    EXPECT_FALSE(t.controls.Enabled("Menu_Advisory_2"));
    EXPECT_TRUE(t.controls.Enabled("OrvEnabledChBx_0"));
    EXPECT_EQ(adv.AdvisoryBusy, 0);
}

// The bench's modules, except that opening one serial fails once `armed` (after the scan, which
// must find it).
class OpenFails : public test::ForwardingDriver {
public:
    OpenFails(ID2xx& inner, std::string serial) : ForwardingDriver(&inner), serial_(std::move(serial)) {}
    bool armed = false;

    FT_STATUS FT_OpenEx(const char* serial, std::uint32_t flags, FT_HANDLE* handle) override {
        if (armed && serial_ == serial) return FT_DEVICE_NOT_FOUND;
        return ForwardingDriver::FT_OpenEx(serial, flags, handle);
    }

private:
    std::string serial_;
};

// A module that cannot be opened: the start queues the Stop as the deferred advisory, the state
// stays busy through the next tick, and only the Stop completes the advisory.
TEST(AdvisoryRunFailedOpen, DeferredStopRunsInTheNextTick) {
    sim::ManualClock clock;
    std::unique_ptr<ID2xx> bench = sim::MakeDriver(sim::DemoBench(), clock.AsClock());
    OpenFails driver(*bench, "USB_ADC_0003");
    TestProgram t{&driver};
    t->ModCfg.OrvModCfgMsbrScan();
    t->Display.InitSpectrumTable();
    t->Orv.OrvMsbrSetRunControls(-1);
    t->Orv.OrvMsbrSetAdvisoryState(-1);
    // The module that opens and the one that does not.
    int enabled = 0;
    for (int m = 0; m <= t->ModCfg.LastModule; ++m) {
        ModuleRecord& r = t->ModCfg.Modules[std::size_t(m)];
        if (r.SerialNumber == "USB_ADC_0001" || r.SerialNumber == "USB_ADC_0003") {
            r.Enabled = 1;
            ++enabled;
        }
    }
    ASSERT_EQ(enabled, 2);
    driver.armed = true;
    t->Acquire.AcquireMsbrBuildEventGroups();
    if (t->Acquire.LastEventGroup < 0) GTEST_SKIP() << "event groups are not built on this branch yet";
    if (!LetClockRun(t.clock)) GTEST_SKIP() << "the fake clock cannot advance by itself here";

    AdvisoryM& adv = t->Advisory;
    int cancel = 0;
    ASSERT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=4", cancel), LinkOutcome::Dispatched);
    t->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(adv.PendingAdvisory, -2);
    EXPECT_EQ(adv.AdvisoryBusy, -1);
    EXPECT_EQ(adv.CompletedCount, 0u);  // a waiting link client is not answered yet
    EXPECT_FALSE(t.controls.Enabled("Menu_Execute_Advisory"));

    t->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(adv.AdvisoryBusy, 0);
    EXPECT_EQ(adv.CompletedCount, 1u);
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_TRUE(t.controls.Enabled("OrvStartcmdbtn"));

    // The Start failed, and says which module and why, after the Stop it queued.
    EXPECT_TRUE(adv.CompletedFailed);
    const std::string status = t.controls.Text("Status");
    EXPECT_EQ(adv.CompletedStatus, status);
    EXPECT_EQ(status.rfind("Acquisition Not Started: module USB_ADC_0003 (chain ", 0), 0u) << status;
    EXPECT_NE(status.find("FT_DEVICE_NOT_FOUND"), std::string::npos) << status;

    // Once the module answers again, the next Start runs, without re-initialising anything.
    driver.armed = false;
    ASSERT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=4", cancel), LinkOutcome::Dispatched);
    t->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(t->Orv.Running, -1) << t.controls.Text("Status");
    EXPECT_EQ(t.controls.Text("Status"), "Acquisition Running");
    EXPECT_EQ(adv.CompletedCount, 2u);
    EXPECT_FALSE(adv.CompletedFailed);
    for (const ModuleRecord& r : t->ModCfg.Modules) {
        if (r.Enabled == 1) {
            EXPECT_NE(r.Handle, 0u) << r.SerialNumber << " is open";
        }
    }
    ASSERT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=5", cancel), LinkOutcome::Dispatched);
    t->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_FALSE(adv.CompletedFailed);
}

// A Start that has nothing to start is a failed step, not a success.
TEST_F(AdvisoryRun, StartWithoutEnabledModulesFails) {
    Execute("ADVISORY=4");
    EXPECT_TRUE(adv.CompletedFailed);
    EXPECT_EQ(adv.CompletedStatus, "No Enabled Devices");
    // A later step that succeeds is not marked by the earlier failure.
    Execute("ADVISORY=3");
    EXPECT_FALSE(adv.CompletedFailed);
    EXPECT_EQ(adv.CompletedStatus, "Advisory 3");
}

}  // namespace
}  // namespace orv::test
