/*
 * Exercises the advisory dispatcher with link command strings and menu codes, using fake controls,
 * message pump and dialogs. A request does no work when it is made: it puts a code in
 * PendingAdvisory and sets AdvisoryBusy, and the next timer tick executes it and returns the state
 * to idle. Most tests therefore request, check the queued state, call Tick and check the result on
 * the status line. Link requests are queued as positive codes and menu requests as negative ones,
 * which decides whether the status names the code. The remaining tests cover the settings section,
 * the wait window's position and the parser behind the link commands.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "advisory/AdvisoryParse.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

class AdvisoryTest : public ::testing::Test {
protected:
    TestProgram t;
    // A reference into t, so t has to stay declared above it; members are initialised in
    // declaration order.
    AdvisoryM& adv = t->Advisory;
    TempDir dir;

    // Puts the program in the state the tests start from: not running, no advisory in progress, no
    // spectra, and log files going to the temporary directory. In both calls -1 selects the idle
    // side, and 0 selects running or busy.
    void SetUp() override {
        t->Orv.OrvMsbrSetRunControls(-1);
        t->Orv.OrvMsbrSetAdvisoryState(-1);
        // The number in this name is where counting starts: with 000 here, the first file created
        // is datafile.001.
        t->DataFile.DefaultDataLogPath = dir / "Data/datafile.000";
        // This is the index of the last spectrum, not a count, so -1 stands for none and the first
        // AddSpectrum gets index 0.
        t->Display.LastSpectrum = -1;
        t->Display.SpcDefs.clear();
        t->Display.SpcData.clear();
    }
    std::string Status() { return t.controls.Text("Status"); }
    void Tick() { t->Orv.OrvMsbrTimerTick(); }
    // Keeps the index, the definitions, the channel data and the list box entry in step, since all
    // four are addressed by the same spectrum index.
    void AddSpectrum(const std::string& name) {
        DisplayM& d = t->Display;
        const int s = ++d.LastSpectrum;
        SpectrumDef def;
        def.Active = 1;
        def.Length = 32;
        def.SelTime[0] = 2;
        d.SpcDefs.push_back(def);
        // Channel data is one flat array with kChannels values per spectrum. Adding index 1 grows
        // it to 2 * kChannels; resize fills just the new part with 1.0 and keeps the earlier
        // spectrum's values.
        d.SpcData.resize(std::size_t(s + 1) * kChannels, 1.0);
        t.controls.ListAdd("OrvGphCmBx", name, s);
    }
};

// One link command with the state it arrives in and what it must leave behind. A pending value of
// 0 means that nothing was queued.
struct ExecuteCase {
    const char* command;
    bool busy;
    bool running;
    LinkOutcome outcome;
    int pending;
    const char* status;  // nullptr: unchanged
};

TEST_F(AdvisoryTest, ExecuteStrings) {
    // Link numbers 4 and 5 are queued as codes 1 (Start) and 2 (Stop), while 3, 7 and 8 keep their
    // number. Halves round to the even neighbour, so 3.5 becomes 4 and starts, but 2.5 becomes 2
    // and is refused. 65539 is 65536 + 3 and must not wrap round to advisory 3. The busy rows fix
    // the order of the checks: an empty number is dropped silently even when busy, and busy is
    // reported before "Not implemented".
    const ExecuteCase cases[] = {
        {"advisory=4", false, false, LinkOutcome::Dispatched, 1, nullptr},
        {"  ADVISORY=5\t", false, true, LinkOutcome::Dispatched, 2, nullptr},
        {"ADVISORY=5", false, false, LinkOutcome::Refused, 0, "Disabled Advisory 2 ignored."},
        {"ADVISORY=4", false, true, LinkOutcome::Refused, 0, "Disabled Advisory 1 ignored."},
        {"ADVISORY=1", false, false, LinkOutcome::Refused, 0, "ADVISORY=1   Not implemented/ignored."},
        {"ADVISORY=2", false, false, LinkOutcome::Refused, 0, "ADVISORY=2   Not implemented/ignored."},
        {"ADVISORY=6", false, false, LinkOutcome::Refused, 0, "Disabled Advisory 6 ignored."},
        {"ADVISORY=10", false, false, LinkOutcome::Refused, 0, "ADVISORY=10   Not implemented/ignored."},
        {" ADVISORY ", false, false, LinkOutcome::Refused, 0, "ADVISORY   Not implemented/ignored."},
        {"ADVISORY=", false, false, LinkOutcome::Nothing, 0, nullptr},
        {"ADVISORY=   ", false, false, LinkOutcome::Nothing, 0, nullptr},
        {"ADVISORY=8, 1, 2", false, false, LinkOutcome::Dispatched, 8, nullptr},
        {"ADVISORY= 7 extra", false, false, LinkOutcome::Dispatched, 7, nullptr},
        {"ADVISORY=3.5", false, false, LinkOutcome::Dispatched, 1, nullptr},  // rounds to 4: Start
        {"ADVISORY=2.5", false, false, LinkOutcome::Refused, 0, "ADVISORY=2.5   Not implemented/ignored."},
        {"ADVISORY=x", false, false, LinkOutcome::Refused, 0, "ADVISORY=x   Not implemented/ignored."},
        {"ADVISORY=,9", false, false, LinkOutcome::Refused, 0, "ADVISORY=,9   Not implemented/ignored."},
        {"ADVISORY=65539", false, false, LinkOutcome::Refused, 0, "ADVISORY=65539   Not implemented/ignored."},
        {"ADVISORY=1e300", false, false, LinkOutcome::Refused, 0, "ADVISORY=1e300   Not implemented/ignored."},
        {"START", false, false, LinkOutcome::Refused, 0, "Bad Advisory [START]"},
        {"  ADVISOR=4 ", false, false, LinkOutcome::Refused, 0, "Bad Advisory [ADVISOR=4]"},
        {"", false, false, LinkOutcome::Refused, 0, "Bad Advisory []"},
        {"ADVISORY=7", true, false, LinkOutcome::Refused, 0, "Orv Busy, Advisory 7 Ignored."},
        {"ADVISORY=1", true, false, LinkOutcome::Refused, 0, "Orv Busy, Advisory 1 Ignored."},
        {"ADVISORY=", true, false, LinkOutcome::Nothing, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The argument says whether a start is possible, so a running row passes 0.
        t->Orv.OrvMsbrSetRunControls(c.running ? 0 : -1);
        t->Orv.OrvMsbrSetAdvisoryState(c.busy ? 0 : -1);
        // No tick runs in this loop, so a code queued by one row would otherwise still be there
        // for the next.
        adv.PendingAdvisory = 0;
        t.controls.SetText("Status", "unchanged");
        // Starts at 1 so that the check for 0 proves the call writes it, for refused commands as
        // well.
        int cancel = 1;
        EXPECT_EQ(adv.OrvMsbrLinkExecute(c.command, cancel), c.outcome);
        EXPECT_EQ(cancel, 0);
        EXPECT_EQ(adv.PendingAdvisory, c.pending);
        EXPECT_EQ(Status(), c.status ? c.status : "unchanged");
        // A refused command must not change the busy state: it stays as the row set it. A
        // dispatched one turns it to -1.
        EXPECT_EQ(adv.AdvisoryBusy, (c.busy || c.pending != 0) ? -1 : 0);
    }
}

TEST_F(AdvisoryTest, DispatcherLocksTheMenusAndRefusesWhileBusy) {
    IControls& c = t.controls;
    EXPECT_TRUE(adv.OrvMsbrDispatchAdvisory(-3));
    EXPECT_EQ(adv.PendingAdvisory, -3);
    EXPECT_EQ(adv.AdvisoryBusy, -1);
    EXPECT_TRUE(c.Enabled("Menu_Abort_Advisory"));
    EXPECT_FALSE(c.Enabled("Menu_Exit"));
    EXPECT_FALSE(c.Enabled("Menu_Execute_Advisory"));

    // The second request must leave the first one queued; the tick below then runs -3, not -8.
    EXPECT_FALSE(adv.OrvMsbrDispatchAdvisory(-8));
    EXPECT_EQ(Status(), "Varnel Advisor Called While Busy, Ignoring Advisory -8.");
    EXPECT_EQ(adv.PendingAdvisory, -3);

    Tick();
    EXPECT_EQ(adv.AdvisoryBusy, 0);
    EXPECT_EQ(adv.PendingAdvisory, 0);
    EXPECT_FALSE(c.Enabled("Menu_Abort_Advisory"));
    EXPECT_TRUE(c.Enabled("Menu_Exit"));
    EXPECT_TRUE(c.Enabled("Menu_Execute_Advisory"));
}

// Covers menu codes against the allowed state. Stop (-2) is refused because nothing is running,
// and 0, -4, -6 and the positive 6 are refused without being disallowed first. Advisory 3 is
// accepted even after an attempt to disallow it, which is why the menu item check leaves it out.
TEST_F(AdvisoryTest, DispatcherFollowsWhatIsAllowedAndTheMenuItemsShowIt) {
    IControls& c = t.controls;
    struct Case {
        int code;
        int refused;  // made disallowed before the dispatch; 0: none
        bool accepted;
    } cases[] = {
        {-1, 0, true},  {-2, 0, false}, {-1, 1, false}, {-3, 3, true}, {-7, 7, false}, {-8, 8, false},
        {-9, 9, false}, {-9, 0, true},  {-6, 0, false}, {6, 0, false}, {-4, 0, false}, {0, 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        t->Orv.OrvMsbrSetRunControls(-1);
        // Undoes what earlier rows disallowed. The row that accepts -9 comes right after the one
        // that disallows 9 and would fail without this.
        for (const int code : {7, 8, 9}) adv.AdvisoryMsbrEnable(code, true);
        if (k.refused != 0) {
            adv.AdvisoryMsbrEnable(k.refused, false);
            if (k.refused != 3) {
                EXPECT_FALSE(c.Enabled("Menu_Advisory_" + std::to_string(k.refused))) << "the menu item shows it";
            }
        }
        // An accepted row leaves the state busy because no tick follows, and the next dispatch
        // would then be refused for that reason instead of the one under test.
        t->Orv.OrvMsbrSetAdvisoryState(-1);
        t.controls.SetText("Status", "");
        EXPECT_EQ(adv.OrvMsbrDispatchAdvisory(k.code), k.accepted);
        // The message carries the code as it was passed, sign included, for example "Disabled
        // Advisory -2 ignored."
        EXPECT_EQ(Status(), k.accepted ? "" : "Disabled Advisory " + std::to_string(k.code) + " ignored.");
    }
}

// The dispatcher accepts the start, and the lack of enabled modules is found when the tick
// executes it. The failed start still counts as completed, so CompletedCount becomes 1 and the
// state returns to idle.
TEST_F(AdvisoryTest, StartWithoutEnabledDevicesIsRefusedInTheTick) {
    int cancel = 0;
    ASSERT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=4", cancel), LinkOutcome::Dispatched);
    Tick();
    EXPECT_EQ(Status(), "No Enabled Devices");
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_EQ(t->Orv.StartConfirmed, 0);
    EXPECT_TRUE(t.controls.Enabled("OrvStartcmdbtn"));
    EXPECT_EQ(adv.AdvisoryBusy, 0);
    EXPECT_EQ(adv.CompletedCount, 1u);
}

TEST_F(AdvisoryTest, StopRestoresTheRunControls) {
    // These run controls are what allow the stop to be dispatched. Running is set by hand because
    // no acquisition was started.
    t->Orv.OrvMsbrSetRunControls(0);
    t->Orv.Running = -1;
    int cancel = 0;
    ASSERT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=5", cancel), LinkOutcome::Dispatched);
    Tick();
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_TRUE(t.controls.Enabled("Menu_Advisory_1"));
    EXPECT_FALSE(t.controls.Enabled("Menu_Advisory_2"));
    EXPECT_FALSE(t.controls.Enabled("OrvStopcmdbtn"));
    EXPECT_EQ(adv.AdvisoryBusy, 0);
}

// Runs advisory 3 by both routes. The menu's -3 leaves the status empty, while the link's 3 leaves
// "Advisory 3".
TEST_F(AdvisoryTest, MenuCommandsClearTheStatusAndDdeOnesNameTheirCode) {
    t.controls.SetText("Status", "old");
    adv.OrvMsbrDispatchAdvisory(-3);
    Tick();
    EXPECT_EQ(Status(), "");
    int cancel = 0;
    adv.OrvMsbrLinkExecute("ADVISORY=3", cancel);
    Tick();
    EXPECT_EQ(Status(), "Advisory 3");
}

TEST_F(AdvisoryTest, NewFileAndSaveDataThroughTheTick) {
    AddSpectrum("ADC");
    int cancel = 0;
    adv.OrvMsbrLinkExecute("ADVISORY=7", cancel);
    Tick();
    const std::string first = dir / "Data/datafile.001";
    EXPECT_EQ(Status(), "Advisory 7    Data Logging File:  " + first);
    // A new log file holds a single line, its own path as a comment ended by CR LF, before any
    // data is saved.
    EXPECT_EQ(ReadWhole(first), "// " + first + "\r\n");

    adv.OrvMsbrLinkExecute("ADVISORY=8", cancel);
    Tick();
    // Saving appends to the current log; a new number is taken by advisory 7, as the second one
    // below shows with datafile.002.
    EXPECT_EQ(Status(), "Advisory 8    Data Saved in " + first);
    EXPECT_NE(ReadWhole(first).find("_ADC 1/1\r\n"), std::string::npos);

    adv.OrvMsbrLinkExecute("ADVISORY=7", cancel);
    Tick();
    EXPECT_EQ(t->DataFile.DataLogPath, dir / "Data/datafile.002");
}

TEST_F(AdvisoryTest, MenuSaveDataWithoutLogCreatesTheNextFileFirst) {
    AddSpectrum("ADC");
    adv.OrvMsbrDispatchAdvisory(-8);
    Tick();
    const std::string first = dir / "Data/datafile.001";
    // A menu request has no "Advisory 8" in front, but the four separating spaces remain.
    EXPECT_EQ(Status(), "    Data Saved in " + first);
    EXPECT_NE(ReadWhole(first).find("_ADC 1/1\r\n"), std::string::npos);
}

TEST_F(AdvisoryTest, AppendErrorDuringAnAdvisoryReportsOnTheStatusLine) {
    AddSpectrum("ADC");
    const std::string lost = dir / "vanished/log.004";
    // Set directly, without going through advisory 7. The directory was never created, so the
    // append has no file to open.
    t->DataFile.DataLogPath = lost;
    int cancel = 0;
    adv.OrvMsbrLinkExecute("ADVISORY=8", cancel);
    Tick();
    EXPECT_EQ(Status(), "Error During Data Save to " + lost + ", [File Closed]    the file is gone");
    // The error must reach the status line without a message box, which would need an answer
    // during the tick.
    EXPECT_TRUE(t.dialogs.boxes.empty());
    // The empty path makes the next save create a file. Its number is derived from
    // DefaultDataLogPath, so the result is datafile.001 and not a successor of log.004.
    EXPECT_EQ(t->DataFile.DataLogPath, "");

    // The next Save Data starts a new numbered file.
    adv.OrvMsbrLinkExecute("ADVISORY=8", cancel);
    Tick();
    EXPECT_EQ(Status(), "Advisory 8    Data Saved in " + dir / "Data/datafile.001");
}

TEST_F(AdvisoryTest, NoLogFileIsReported) {
    // An ordinary file used as a directory in the path below makes creation fail with "Not a
    // directory".
    test::WriteWhole(dir / "plain", "");
    t->DataFile.DefaultDataLogPath = dir / "plain/datafile.000";
    int cancel = 0;
    adv.OrvMsbrLinkExecute("ADVISORY=7", cancel);
    Tick();
    // The reason names the file that could not be made and why.
    const std::string why = " (" + dir / "plain/datafile.001" + ": Path not found (Not a directory))";
    EXPECT_EQ(Status(), "Advisory 7    Failed To Open Data Logging File" + why);
    EXPECT_TRUE(adv.CompletedFailed);
    // With no log open, a save first tries to create one, so it fails for the same reason under
    // its own advisory number.
    adv.OrvMsbrLinkExecute("ADVISORY=8", cancel);
    Tick();
    EXPECT_EQ(Status(), "Advisory 8    Failed To Open Data Logging File" + why);
    EXPECT_TRUE(adv.CompletedFailed);
}

// Advisory 9 keeps the tick from returning while it pumps messages, so everything during the wait
// is checked from inside the pump callback. Pump 2 tries new requests, pump 5 clicks OK, and the
// wait must end without a sixth pump.
TEST_F(AdvisoryTest, WaitBlocksTheTickUntilOk) {
    int waitingPumps = 0;
    int cancel = 0;
    t.pump.onProcess = [&] {
        ++waitingPumps;
        // Checked for the first two pumps, because the refused command in pump 2 replaces the
        // waiting text.
        if (waitingPumps <= 2) {
            EXPECT_EQ(t.controls.Text("Status"), "Advisory 9   Waiting For User Response");
        }
        EXPECT_TRUE(t.controls.Visible("WaitF"));
        EXPECT_EQ(t->Orv.InTimerTick, -1);  // no second tick can start
        if (waitingPumps == 2) {
            // Arrivals during the wait are refused.
            EXPECT_EQ(adv.OrvMsbrLinkExecute("ADVISORY=3", cancel), LinkOutcome::Refused);
            EXPECT_EQ(t.controls.Text("Status"), "Orv Busy, Advisory 3 Ignored.");
            EXPECT_FALSE(adv.OrvMsbrDispatchAdvisory(-3));
        }
        if (waitingPumps == 5) adv.WaitOkClick();
    };
    adv.OrvMsbrLinkExecute("ADVISORY=9", cancel);
    Tick();
    EXPECT_EQ(waitingPumps, 5);
    EXPECT_FALSE(t.controls.Visible("WaitF"));
    EXPECT_EQ(Status(), "Advisory 9");
    EXPECT_EQ(adv.WaitPending, 0);
    EXPECT_EQ(adv.AdvisoryBusy, 0);
    EXPECT_EQ(t->Orv.InTimerTick, 0);
}

TEST_F(AdvisoryTest, AbortAdvisoryEndsAWaitingWait) {
    // An abort with nothing in progress must not be remembered, or it would end the next wait at
    // once.
    adv.AbortAdvisoryClick();  // idle: nothing to abort
    EXPECT_EQ(adv.AbortAdvisory, 0);
    int pumps = 0;
    t.pump.onProcess = [&] {
        if (++pumps == 3) adv.AbortAdvisoryClick();
        ASSERT_LT(pumps, 100);
    };
    t.controls.SetText("Status", "kept");
    adv.OrvMsbrDispatchAdvisory(-9);
    Tick();
    EXPECT_EQ(pumps, 3);
    EXPECT_FALSE(t.controls.Visible("WaitF"));
    EXPECT_EQ(adv.AbortAdvisory, 0);  // reset with the idle state
    EXPECT_EQ(adv.AdvisoryBusy, 0);
}

// Unloads the main form from within the wait, while the tick is still on the stack. The wait has
// to notice this and let the tick return.
TEST_F(AdvisoryTest, ClosingTheProgramEndsAWait) {
    int pumps = 0;
    t.pump.onProcess = [&] {
        if (++pumps == 2) t->Orv.FormUnload();
        ASSERT_LT(pumps, 100);
    };
    adv.OrvMsbrDispatchAdvisory(-9);
    Tick();
    EXPECT_TRUE(t->Orv.Ended);
    EXPECT_TRUE(t.quit.requested);
    // A bound instead of an exact count: a few more pumps after the unload are acceptable.
    EXPECT_LT(pumps, 5);
}

// Uses the wait as a convenient place to set DeferredAdvisory while an advisory executes. The
// first tick moves -2 into PendingAdvisory and stays busy without counting a completion; the
// second runs the Stop and counts one for both.
TEST_F(AdvisoryTest, DeferredAdvisoryKeepsTheStateBusyUntilItRan) {
    t->Orv.OrvMsbrSetRunControls(0);
    t->Orv.Running = -1;
    t.pump.onProcess = [&] {
        // What the start routine does when a module cannot be opened.
        adv.DeferredAdvisory = -2;
        adv.WaitOkClick();
    };
    adv.OrvMsbrDispatchAdvisory(-9);
    Tick();
    EXPECT_EQ(adv.PendingAdvisory, -2);
    EXPECT_EQ(adv.AdvisoryBusy, -1);
    EXPECT_EQ(adv.CompletedCount, 0u);
    EXPECT_FALSE(t.controls.Enabled("Menu_Execute_Advisory"));
    Tick();
    EXPECT_EQ(adv.AdvisoryBusy, 0);
    EXPECT_EQ(adv.CompletedCount, 1u);
    EXPECT_EQ(t->Orv.Running, 0);
    EXPECT_TRUE(t.controls.Enabled("OrvStartcmdbtn"));
}

TEST_F(AdvisoryTest, ErrorsDuringExecutionAreTrapped) {
    // Retry runs the failing statement again; Ignore goes on.
    int pumps = 0;
    t.pump.onProcess = [&] {
        ++pumps;
        // Thrown from the pump, so the error surfaces inside the executing advisory. Retry repeats
        // the wait, and the second pump ends it with OK.
        if (pumps == 1) throw OrvError(6, "Overflow");
        adv.WaitOkClick();
    };
    // The answer has to be queued before the tick, because the box is shown and answered while the
    // tick runs.
    t.dialogs.answers.push_back(MsgResult::Retry);
    adv.OrvMsbrDispatchAdvisory(-9);
    Tick();
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].title, "Varnel Advisor Error");
    EXPECT_EQ(t.dialogs.boxes[0].text, "Run-Time Error 6\n\rOverflow");
    EXPECT_EQ(t.dialogs.boxes[0].buttons, MsgButtons::AbortRetryIgnore);
    EXPECT_EQ(pumps, 2);  // the wait ran again
    EXPECT_EQ(adv.AdvisoryBusy, 0);

    // Abort shuts the program down.
    bool thrown = false;
    // Throws once, so pumping during the shutdown cannot raise a second error.
    t.pump.onProcess = [&] {
        if (!thrown) {
            thrown = true;
            throw OrvError(13, "Type mismatch");
        }
    };
    t.dialogs.answers.push_back(MsgResult::Abort);
    adv.OrvMsbrDispatchAdvisory(-9);
    Tick();
    EXPECT_TRUE(t->Orv.Ended);
    EXPECT_TRUE(t.quit.requested);
    EXPECT_EQ(t.quit.code, 1);
}

TEST_F(AdvisoryTest, DdeModeMovesTheCheckMark) {
    IControls& c = t.controls;
    // Any non-zero mode is stored as 1, and the two menu items show a single check mark between
    // them.
    adv.OrvMsbrSetDdeMode(5);
    EXPECT_EQ(adv.DdeNoWait, 1);
    EXPECT_EQ(c.Value("Menu_DDE_NoWait"), 1);
    EXPECT_EQ(c.Value("Menu_DDE_Wait"), 0);
    adv.OrvMsbrSetDdeMode(0);
    EXPECT_EQ(adv.DdeNoWait, 0);
    EXPECT_EQ(c.Value("Menu_DDE_NoWait"), 0);
    EXPECT_EQ(c.Value("Menu_DDE_Wait"), 1);
}

TEST_F(AdvisoryTest, OrvSectionIsWrittenAndRead) {
    adv.OrvMsbrSetDdeMode(1);
    t->DataFile.DefaultDataLogPath = "/data/run 7/datafile.000";
    std::string out;
    t->Display.SetTraceStyle(2);
    adv.OrvMsbrWriteOrvSection(out);
    // Compares the whole section, so a new key, a changed order or a different default has to be
    // reflected here.
    EXPECT_EQ(
        out,
        "\r\n[Orv]\r\n\r\nDDE_Mode = 1\r\nDataLog_Path = /data/run 7/datafile.000\r\n"
        "Trace_Style = 2\r\nUSB_Driver = auto\r\nPreset_Real_Time = 0\r\nPreset_Counts = 0\r\nPreset_ROI_Counts = 0\r\n"
        "Preset_ROI_Uncertainty = 0\r\nPreset_Save_Data = 0\r\nRecord_List_Mode = 0\r\nListMode_File = \r\n\r\n");

    struct Case {
        const char* line;
        int mode;
    } modes[] = {
        {"DDE_Mode = 0", 0}, {"dde_mode=1", 1}, {"DDE_MODE = 2.5", 1}, {"DDE_Mode = 0.4", 0},
        {"DDE_Mode = x", 0}, {"DDE_Mode", 0},   {"DDE_MODEX = 1", 1},  {"DDE_Mode = -1", 1},
    };
    // The value is rounded and anything but 0 means no waiting: 2.5 and -1 give 1, while 0.4 gives
    // 0. Text that is no number, or a missing value, also gives 0. The key matches by its
    // beginning in either case, so DDE_MODEX is accepted.
    for (const auto& m : modes) {
        // Starts from the opposite mode, so a line that was ignored would fail the check.
        adv.OrvMsbrSetDdeMode(m.mode == 0 ? 1 : 0);
        adv.OrvMsbrReadOrvSection(m.line);
        EXPECT_EQ(adv.DdeNoWait, m.mode) << m.line;
        EXPECT_EQ(t.controls.Value("Menu_DDE_NoWait"), m.mode) << m.line;
    }
    // The trailing carriage return must not become part of the path.
    adv.OrvMsbrReadOrvSection("DataLog_Path = /lab/log/run.000\r");
    EXPECT_EQ(t->DataFile.DefaultDataLogPath, "/lab/log/run.000");
    // A blank path and an unknown key are ignored: the path read above stays, and so does mode 1
    // from the last row of the loop.
    adv.OrvMsbrReadOrvSection("DATALOG_PATH =   ");
    adv.OrvMsbrReadOrvSection("Other = 1");
    EXPECT_EQ(t->DataFile.DefaultDataLogPath, "/lab/log/run.000");
    EXPECT_EQ(adv.DdeNoWait, 1);

    // The USB driver line is kept as read; a value that is no choice leaves it.
    adv.OrvMsbrReadOrvSection("USB_Driver = ftdi");
    adv.OrvMsbrReadOrvSection("USB_Driver = serial");
    EXPECT_EQ(adv.UsbDriver, UsbDriverChoice::Ftdi);
    out.clear();
    adv.OrvMsbrWriteOrvSection(out);
    EXPECT_NE(out.find("\r\nUSB_Driver = ftdi\r\n"), std::string::npos) << out;

    // The trace style: what the menu can choose, anything else is points.
    struct Style {
        const char* line;
        int style;
    } styles[] = {
        {"Trace_Style = 1", 1},  {"TRACE_STYLE=2", 2},   {"Trace_Style = 0", 0},     {"Trace_Style = 3", 0},
        {"Trace_Style = -1", 0}, {"Trace_Style = x", 0}, {"Trace_Style = 1e300", 0}, {"Trace_Style = 1.4", 1},
    };
    const char* items[] = {"Menu_View_Points", "Menu_View_Lines", "Menu_View_Histogram"};
    for (const auto& s : styles) {
        // Starts from a style other than the expected one, so a row passes because its line was
        // read, including those that fall back to 0.
        t->Display.SetTraceStyle(s.style == 2 ? 1 : 2);
        adv.OrvMsbrReadOrvSection(s.line);
        EXPECT_EQ(t->Display.TraceStyle, s.style) << s.line;
        // Exactly one of the three items may be checked, the one whose position equals the style.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.controls.Value(items[i]), i == s.style ? 1 : 0) << s.line << " " << items[i];
    }
}

TEST_F(AdvisoryTest, WaitWindowSitsAtTheMainWindowsLowerLeft) {
    t.controls.SetGeometry("OrvF", {1500, 3000, 9000, 6000});
    t.controls.SetGeometry("WaitF", {0, 0, 3000, 1500});
    adv.WaitFResize();
    const TwipsRect r = t.controls.Geometry("WaitF");
    EXPECT_EQ(r.left, 1500);
    // The bottom edges line up: 3000 + 6000 - 1500 = 7500. The left edge is taken from the main
    // window, and the wait window keeps its size.
    EXPECT_EQ(r.top, 7500);
    EXPECT_EQ(r.width, 3000);
    EXPECT_EQ(r.height, 1500);
}

TEST(AdvisoryParse, ParsesTheCode) {
    struct Case {
        const char* text;
        ParsedExecute::Kind kind;
        double number;
        bool fits;
    } cases[] = {
        {"ADVISORY=9", ParsedExecute::Number, 9, true},
        {"Advisory = 8,1", ParsedExecute::Number, 8, true},
        {"ADVISORY", ParsedExecute::Number, 0, true},
        {"ADVISORY=", ParsedExecute::Empty, 0, false},
        {"ADVISORY=-32768", ParsedExecute::Number, -32768, true},
        {"ADVISORY=32768", ParsedExecute::Number, 32768, false},
        {"ADVISORY=4.5", ParsedExecute::Number, 4, true},
        {"ADVISORYX=5", ParsedExecute::Number, 5, true},
        {"ADVISOR", ParsedExecute::BadKeyword, 0, false},
    };
    for (const auto& c : cases) {
        const ParsedExecute p = ParseAdvisoryExecute(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        // The other kinds carry no number, so the last two columns of their rows are not compared.
        if (c.kind == ParsedExecute::Number) {
            EXPECT_EQ(p.number, c.number) << c.text;
            EXPECT_EQ(p.fits16, c.fits) << c.text;
        }
    }
}

}  // namespace
}  // namespace orv::test
