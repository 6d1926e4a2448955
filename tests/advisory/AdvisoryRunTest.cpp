// Start and Stop through the dispatcher and the tick, against the simulated bench.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orv::test
