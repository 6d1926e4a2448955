#include <gtest/gtest.h>

#include "core/StringM.h"
#include "support/Fakes.h"

namespace orv {
namespace {

using test::TestProgram;

TEST(AppPaths, NameAndDirectoryFromTheExecutablePath) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"/opt/lab/Orv", "/opt/lab/", "Orv"},
        {"/lab/run.2.exe", "/lab/", "run.2"},
        {"OrvSim", "", "OrvSim"},
        {"/usr/local/bin/OrvSim", "/usr/local/bin/", "OrvSim"},
    };
    for (const auto& c : cases) {
        TestProgram p(nullptr, c.path);
        EXPECT_EQ(p->Orv.AppDir, c.dir) << c.path;
        EXPECT_EQ(p->Orv.AppName, c.name) << c.path;
    }
    // A path longer than 255 characters is used whole: every settings path and the link's name
    // are made from it.
    const std::string deep = "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    TestProgram p(nullptr, deep + "OrvSim");
    EXPECT_EQ(p->Orv.AppDir, deep);
    EXPECT_EQ(p->Orv.AppName, "OrvSim");
    EXPECT_EQ(p->Config.ConfigMfntPath(), deep + "OrvSimCfg/OrvSim.cfg");
    EXPECT_EQ(SysinfoMfntExeName(p.system), deep + "OrvSim");
}

TEST(AppPaths, ARelativeDataLogPathBelongsToTheProgramsFolder) {
    struct Case {
        const char* line;
        const char* path;
    } cases[] = {
        {"DataLog_Path = Data/run.000", "/opt/lab/Data/run.000"},
        {"DataLog_Path = ./run.000", "/opt/lab/./run.000"},
        {"DataLog_Path = /srv/data/run.000", "/srv/data/run.000"},
    };
    for (const auto& c : cases) {
        TestProgram p(nullptr, "/opt/lab/Orv");
        p->Config.ApplyText(std::string("[Orv]\r\n") + c.line + "\r\n");
        EXPECT_EQ(p->DataFile.DefaultDataLogPath, c.path) << c.line;
    }
}

TEST(StartUp, WithNoModulesTheMainWindowComesUpReadyToStart) {
    TestProgram p;
    p->Orv.OrvMsbrMain();
    EXPECT_FALSE(p.quit.requested);
    EXPECT_TRUE(p.controls.Visible("OrvF"));
    EXPECT_FALSE(p.controls.Visible("SplashF"));
    EXPECT_TRUE(p.controls.Enabled("OrvStartcmdbtn"));
    EXPECT_FALSE(p.controls.Enabled("OrvStopcmdbtn"));
    EXPECT_EQ(p.controls.BackColor("OrvStartcmdbtn"), Rgb(128, 255, 128));
    EXPECT_TRUE(p.controls.Enabled("Menu_Exit"));
    EXPECT_FALSE(p.controls.Enabled("Menu_Abort_Advisory"));
    EXPECT_EQ(p.timer.interval, 250);
    EXPECT_TRUE(p.timer.enabled);
    EXPECT_EQ(p->Orv.ShuttingDown, 0);
    ASSERT_EQ(p.instance.claimed.size(), 1u);
    EXPECT_EQ(p.instance.claimed[0], "Orv - USB Acquisition");
    EXPECT_TRUE(p.dialogs.boxes.empty());
}

TEST(StartUp, ASecondInstanceEndsWithoutShowingAWindow) {
    TestProgram p;
    p.instance.previousRunning = true;
    p->Orv.OrvMsbrMain();
    EXPECT_TRUE(p.quit.requested);
    EXPECT_EQ(p.quit.code, 0);
    EXPECT_FALSE(p.controls.Visible("OrvF"));
    EXPECT_FALSE(p.controls.Visible("SplashF"));
    EXPECT_TRUE(p.instance.claimed.empty());
}

// A single-instance folder that someone else could have placed a socket in: the program says why,
// on standard error and in a box, and ends with a failure before it starts anything, so that a
// signal meanwhile cannot save its settings over those of a running instance.
TEST(StartUp, AnUnsafeInstanceFolderEndsTheProgramSayingWhy) {
    TestProgram p;
    p.instance.keyProblem =
        "the folder of its single-instance socket is not safe to use: /tmp/orv-1000 belongs to "
        "another user";
    p->Orv.OrvMsbrMain();
    EXPECT_TRUE(p.quit.requested);
    EXPECT_EQ(p.quit.code, 1);
    EXPECT_TRUE(p->Orv.Ended);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    const test::RecordedBox& box = p.dialogs.boxes[0];
    EXPECT_EQ(box.icon, MsgIcon::Error);
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
    EXPECT_NE(box.text.find("/tmp/orv-1000 belongs to another user"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("XDG_RUNTIME_DIR"), std::string::npos) << "the box says what to do: " << box.text;
    // The log (standard error in the program) carries the same text, before the box.
    const LogEntry* logged = p.log.Find("/tmp/orv-1000 belongs to another user");
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->level, LogLevel::Error);
    EXPECT_EQ(logged->text, box.text);
    EXPECT_FALSE(p.controls.Visible("SplashF"));
    EXPECT_FALSE(p.controls.Visible("OrvF"));
    EXPECT_TRUE(p.instance.claimed.empty());
    EXPECT_FALSE(p.timer.enabled);
    p->Orv.FormUnload();  // the main window's Unload (or a termination signal) after the box
    EXPECT_EQ(p.dialogs.boxes.size(), 1u) << "nothing more ran, no settings were saved";
}

// A system query that fails the first `failures` times, to drive the start-up error trap.
class FlakySystem : public ISystem {
public:
    int failures = 0;
    int calls = 0;
    std::string ExecutablePath() override {
        ++calls;
        if (failures-- > 0) throw OrvError(kErrFileNotFound, "File not found");
        return "/opt/lab/Orv";
    }
};

TEST(StartUp, ErrorTrapRetriesIgnoresOrAborts) {
    struct Case {
        std::vector<MsgResult> answers;
        bool quits;
        int systemCalls;
    } cases[] = {
        {{MsgResult::Retry}, false, 2},   // the failing step runs again and succeeds
        {{MsgResult::Ignore}, false, 1},  // the step is skipped, start-up goes on
        {{MsgResult::Abort}, true, 1},    // shutdown, end of program
    };
    for (const auto& c : cases) {
        TestProgram p;
        FlakySystem flaky;
        flaky.failures = 1;
        OrvCore core(p.Sharing({.system = &flaky}));
        p.dialogs.answers.assign(c.answers.begin(), c.answers.end());
        core.Orv.OrvMsbrMain();
        // Later steps may report what the skipped step left undone; the trap's box comes first.
        ASSERT_GE(p.dialogs.boxes.size(), 1u);
        EXPECT_EQ(p.dialogs.boxes[0].title, "ORV StartUp Error");
        EXPECT_EQ(p.dialogs.boxes[0].text, "Startup Error 53\n\rFile not found");
        EXPECT_EQ(p.dialogs.boxes[0].buttons, MsgButtons::AbortRetryIgnore);
        EXPECT_EQ(p.quit.requested, c.quits);
        EXPECT_EQ(flaky.calls, c.systemCalls);
        EXPECT_EQ(p.controls.Visible("OrvF"), !c.quits);
        EXPECT_EQ(p.timer.enabled, !c.quits);
    }
}

// The operator's answer decides what start-up does next, so while the question stands the link says
// what is asked and refuses advisories with that reason; queries are answered as ever.
TEST(StartUp, WhileAStartUpQuestionStandsTheLinkSaysWhatIsAskedAndRefusesAdvisories) {
    TestProgram p;
    FlakySystem flaky;
    flaky.failures = 1;
    OrvCore core(p.Sharing({.system = &flaky}));
    p.dialogs.answers.assign({MsgResult::Retry});
    std::string during;
    std::string refusal;
    std::string setting;
    std::string listMode;
    LinkOutcome outcome = LinkOutcome::Nothing;
    LinkOutcome listModeOutcome = LinkOutcome::Nothing;
    p.dialogs.whileShown = [&](const test::RecordedBox& box) {
        if (box.buttons != MsgButtons::AbortRetryIgnore) return;
        during = core.LinkQuery.LinkQueryMfntAnswer("STATUS", "").value_or("");
        int cancel = 1;
        outcome = core.Advisory.OrvMsbrLinkExecute("ADVISORY=4", cancel);
        refusal = p.controls.Text("Status");
        // Settings would be overwritten by the ones start-up is about to read: refused too.
        setting = core.LinkQuery.LinkQueryMfntAnswer("SET", "DATALOG /srv/run.000").value_or("");
        listModeOutcome = core.Advisory.OrvMsbrLinkExecute("LISTMODE=1", cancel);
        listMode = p.controls.Text("Status");
    };
    core.Orv.OrvMsbrMain();
    EXPECT_EQ(outcome, LinkOutcome::Refused);
    const std::string asked = "ORV StartUp Error: Startup Error 53 File not found";
    EXPECT_EQ(refusal, "Orv Waits For The Operator To Answer [" + asked + "], Advisory 4 Ignored.");
    EXPECT_NE(during.find("\"ready\":false,\"question\":\"" + asked + "\""), std::string::npos) << during;
    EXPECT_EQ(core.Advisory.PendingAdvisory, 0) << "nothing was queued behind the question";
    EXPECT_EQ(setting,
              "{\"ok\":false,\"error\":\"Orv Is Starting Up, SET DATALOG Ignored; send it again once STATUS says "
              "\\\"ready\\\":true\"}");
    EXPECT_EQ(listModeOutcome, LinkOutcome::Refused);
    EXPECT_EQ(listMode, "Orv Is Starting Up, [LISTMODE=1] Ignored.");
    EXPECT_EQ(core.ListMode.RecordListMode, 0);
    ASSERT_NE(p.log.Find("Refused [ADVISORY=4]: Orv Waits For The Operator To Answer"), nullptr);
    EXPECT_EQ(p.log.Find("Refused [ADVISORY=4]")->level, LogLevel::Warning);

    // Answered (Retry), start-up runs to its end: the question is gone and advisories are taken.
    EXPECT_TRUE(core.Orv.Question.empty());
    const std::string after = core.LinkQuery.LinkQueryMfntAnswer("STATUS", "").value_or("");
    EXPECT_NE(after.find("\"ready\":true,\"question\":null,\"notices\":[]"), std::string::npos) << after;
    const std::string set = core.LinkQuery.LinkQueryMfntAnswer("SET", "DATALOG /srv/run.000").value_or("");
    EXPECT_EQ(set.rfind("{\"ok\":true", 0), 0u) << set;
    int cancel = 1;
    EXPECT_EQ(core.Advisory.OrvMsbrLinkExecute("ADVISORY=3", cancel), LinkOutcome::Dispatched);
}

class TickTest : public ::testing::Test {
protected:
    void SetUp() override { p->Orv.OrvMsbrMain(); }
    TestProgram p;
};

TEST_F(TickTest, FirstTickMakesARateUpdateAndSwitchesTo166ms) {
    EXPECT_EQ(p->Orv.RateCountdown, 0);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.timer.interval, 166);
    EXPECT_TRUE(p.timer.enabled);
    EXPECT_EQ(p->Orv.RateDue, -1);
    EXPECT_EQ(p->Orv.RateCountdown, 6);
    EXPECT_EQ(p->Orv.InTimerTick, 0);
    // The rate update due from the first tick runs in the second, then the next one six ticks later.
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Orv.RateDue, 0);
    for (int i = 0; i < 4; ++i) p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Orv.RateDue, 0);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Orv.RateDue, -1);
}

TEST_F(TickTest, NothingHappensWhileShuttingDownOrInsideATick) {
    for (auto flag : {&OrvM::ShuttingDown, &OrvM::InTimerTick}) {
        p->Orv.*flag = -1;
        p.timer.interval = 250;
        p->Orv.OrvMsbrTimerTick();
        EXPECT_EQ(p.timer.interval, 250);
        EXPECT_EQ(p->Orv.RateCountdown, 0);
        p->Orv.*flag = 0;
    }
}

TEST_F(TickTest, ConfirmedStartSetsRunningAndTheRunControls) {
    p->Orv.StartConfirmed = -1;
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Orv.StartConfirmed, 0);
    EXPECT_EQ(p->Orv.Running, -1);
    EXPECT_EQ(p.controls.Text("Status"), "Acquisition Running");
    EXPECT_FALSE(p.controls.Enabled("OrvStartcmdbtn"));
    EXPECT_TRUE(p.controls.Enabled("OrvStopcmdbtn"));
    EXPECT_EQ(p.controls.BackColor("OrvStopcmdbtn"), Rgb(255, 128, 128));
    EXPECT_EQ(p.controls.BackColor("OrvStartcmdbtn"), Rgb(216, 212, 200));
    EXPECT_FALSE(p.controls.Enabled("Menu_Advisory_1"));
    EXPECT_TRUE(p.controls.Enabled("Menu_Advisory_2"));
}

TEST_F(TickTest, FinalRateUpdateEndsRunningInTheSameTick) {
    p->Orv.Running = -1;
    p->Orv.FinalRateDue = -1;
    p->Advisory.PendingAdvisory = 0;
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Orv.FinalRateDue, 0);
    EXPECT_EQ(p->Orv.Running, 0);
}

TEST_F(TickTest, RedrawFlagsAreClearedByTheTick) {
    p->Display.State.RedrawFlags = kRedrawData | kRedrawLabels;
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p->Display.State.RedrawFlags, 0);
}

TEST_F(TickTest, AdvisoryStateLocksAndUnlocksTheMenus) {
    p->Orv.OrvMsbrSetAdvisoryState(0);
    EXPECT_EQ(p->Advisory.AdvisoryBusy, -1);
    EXPECT_TRUE(p.controls.Enabled("Menu_Abort_Advisory"));
    EXPECT_FALSE(p.controls.Enabled("Menu_Exit"));
    EXPECT_FALSE(p.controls.Enabled("Menu_Execute_Advisory"));
    p->Orv.OrvMsbrSetAdvisoryState(-1);
    EXPECT_EQ(p->Advisory.AdvisoryBusy, 0);
    EXPECT_FALSE(p.controls.Enabled("Menu_Abort_Advisory"));
    EXPECT_TRUE(p.controls.Enabled("Menu_Exit"));
    EXPECT_TRUE(p.controls.Enabled("Menu_Execute_Advisory"));
}

TEST_F(TickTest, MinimiseHidesOpenWindowsAndRestoreBringsBackOnlyThose) {
    p.controls.SetVisible("GtBldrF", true);
    p.controls.SetVisible("HelpF", true);
    p.controls.SetVisible("DevInfoF", false);
    p.controls.SetMinimized("OrvF", true);
    p->Orv.OrvMsbrMinimizeRestore();
    for (const char* w : {"GtBldrF", "HelpF", "DevInfoF", "OrvModCfgF"}) EXPECT_FALSE(p.controls.Visible(w)) << w;
    p.controls.SetMinimized("OrvF", false);
    p->Orv.OrvMsbrMinimizeRestore();
    EXPECT_TRUE(p.controls.Visible("GtBldrF"));
    EXPECT_TRUE(p.controls.Visible("HelpF"));
    EXPECT_FALSE(p.controls.Visible("DevInfoF"));
    EXPECT_FALSE(p.controls.Visible("OrvModCfgF"));
}

TEST_F(TickTest, ShutdownStopsARunningAcquisitionThroughTheTimer) {
    // Running, as the tick that confirmed the start left it: the dispatcher accepts Stop only then.
    p->Orv.OrvMsbrSetRunControls(0);
    p->Orv.Running = -1;
    // While shutdown waits, window events run, among them the timer tick that performs the Stop.
    p.pump.onProcess = [&] { p->Orv.OrvMsbrTimerTick(); };
    const double start = p.clock.seconds;
    p->Orv.OrvMsbrShutDown();
    EXPECT_EQ(p->Orv.Running, 0);
    EXPECT_LT(p.clock.seconds - start, 1.0);
    EXPECT_EQ(p->Orv.ShuttingDown, -1);
    EXPECT_FALSE(p.timer.enabled);
    EXPECT_FALSE(p.controls.Visible("OrvF"));
}

TEST_F(TickTest, ShutdownGivesUpWaitingAfterFiveSeconds) {
    p->Orv.Running = -1;
    const double start = p.clock.seconds;
    p->Orv.OrvMsbrShutDown();
    EXPECT_GE(p.clock.seconds - start, 5.0);
    EXPECT_LT(p.clock.seconds - start, 5.1);
    EXPECT_EQ(p->Orv.ShuttingDown, -1);
}

TEST_F(TickTest, UnloadShutsDownAndEndsOnce) {
    p->Orv.FormUnload();
    EXPECT_TRUE(p.quit.requested);
    EXPECT_TRUE(p->Orv.Ended);
    p.quit.requested = false;
    p->Orv.FormUnload();
    EXPECT_FALSE(p.quit.requested);
}

// The ticks come at their period, not a period after their work: the timer is armed for what is
// left of the period, and a tick that overran waits for the next due time on the same grid.
TEST_F(TickTest, TheTimerIsArmedForWhatIsLeftOfThePeriod) {
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.timer.interval, 166);
    // Woken 4 ms late, the tick ends 12 ms after it was due.
    p.clock.Advance(0.166 + 0.012);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.timer.interval, 154);
    // The next tick ends 400 ms after it was due: two due times passed, the third is 98 ms away.
    p.clock.Advance(0.154 + 0.400);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.timer.interval, 98);
    // A new start-up arms a fresh grid.
    p->Orv.OrvMsbrStartUp();
    p.clock.Advance(0.250);
    p->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(p.timer.interval, 166);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST(FakeControlsDeathTest, RefuseANameNoWindowHas) {
    test::FakeControls controls;
    controls.SetText("Status", "known");
    EXPECT_EQ(controls.Text("Status"), "known");
    EXPECT_DEATH(controls.SetText("OrvStatus", "x"), "no window has a control named \"OrvStatus\"");
}

}  // namespace
}  // namespace orv
