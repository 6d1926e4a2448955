/*
 * Drives the program's life: start-up as a list of trapped steps, a periodic tick that does the
 * acquisition's housekeeping, and a shutdown that a device rescan follows with a new start-up.
 * Pending advisories, run state changes and most redrawing are handled inside the tick, so other
 * code sets flags and lets the next tick act on them. Several shared flags are integers with -1
 * for true and 0 for false. Ended, once set, stops the remaining start-up steps, the rest of a
 * tick and a second shutdown through FormUnload.
 */
#include "shell/OrvM.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/BusyScope.h"
#include "core/StringM.h"
#include "shell/OrvCore.h"

namespace orv {

OrvM::OrvM(OrvCore& core) : core_(core) {}

// Repeats the step until it succeeds or the operator gives up on it. Ignore returns true just as
// success does, so the caller cannot tell them apart and needs a usable default for whatever the
// step should have set. Abort, or any answer other than Retry and Ignore, shuts down, asks for
// exit code 1 and returns false, after which the caller must return at once. A retried step runs
// again from its beginning.
bool OrvM::RunTrapped(const std::string& title, const std::string& prefix, const std::function<void()>& step) {
    for (;;) {
        int number = 0;
        std::string description;
        try {
            step();
            return true;
        } catch (...) {
            const ErrorInfo error = ErrorOf(std::current_exception());
            number = error.number;
            description = error.description;
        }
        const std::string text = prefix + IntText(number) + "\n\r" + description;
        // While the operator decides, the link says what is asked and refuses advisories.
        Question = title + ": " + prefix + IntText(number) + " " + description;
        const MsgResult answer =
            core_.svc.dialogs.MessageBox(title, text, MsgButtons::AbortRetryIgnore, MsgIcon::Error);
        Question.clear();
        if (answer == MsgResult::Retry) continue;
        if (answer == MsgResult::Ignore) return true;
        OrvMsbrShutDown();
        Ended = true;
        core_.svc.quit.Quit(1);
        return false;
    }
}

void OrvM::OrvMsbrMain() {
    const std::string title = "ORV StartUp Error";
    const std::string prefix = "Startup Error ";
    if (std::string why; !core_.svc.instance.KeyUsable(kMainTitle, why)) {
        EndUnsafeInstanceKey(why);
        return;
    }
    // The false default matters: if the search fails and the operator chooses Ignore, the program
    // goes on as if no earlier instance were found.
    bool previous = false;
    if (!RunTrapped(title, prefix, [&] { previous = core_.svc.instance.ActivatePrevious(kMainTitle); })) return;
    if (previous) {
        // An earlier instance is in front now; this one ends without showing anything.
        Ended = true;
        core_.svc.quit.Quit(0);
        return;
    }
    // The claim follows the search for an earlier instance and precedes start-up, because
    // OnPathsKnown counts on this instance holding the key already.
    core_.svc.instance.Claim(kMainTitle);
    OrvMsbrStartUp();
    if (!Ended) core_.svc.log.Info("shell", AppName + " is ready");
}

void OrvM::EndUnsafeInstanceKey(const std::string& why) {
    const std::string text = "Orv cannot tell whether it is already running, so it ends: " + why +
                             ".\nRemove that folder, or make it yours and closed to others (mode 0700), or set "
                             "XDG_RUNTIME_DIR to a private folder of yours; then start Orv again.";
    // The log first (standard error): a program started without anyone at the screen says it there too.
    core_.svc.log.Error("shell", text);
    // Ended before the box: a termination signal while it is shown must not run the shutdown,
    // which would save this instance's settings over those of the instance already running.
    Ended = true;
    core_.svc.dialogs.MessageBox("ORV StartUp Error", text, MsgButtons::Ok, MsgIcon::Error);
    core_.svc.quit.Quit(1);
}

// Positions from StringMfntLastOf are used as 1-based, with 0 for not found. For
// "/opt/orv/orv.bin" p is 9, so AppDir becomes "/opt/orv/" with its slash and file "orv.bin"; dot
// is then 4 and AppName "orv". Without a slash AppDir is empty, and without a dot the whole file
// name is AppName.
void OrvM::OrvMsbrSetAppPaths() {
    const std::string path = SysinfoMfntExeName(core_.svc.system);
    // Our executables never run inside a development environment, so the classic special case
    // for it does not apply.
    const int p = StringMfntLastOf(path, "/");
    AppDir = p > 0 ? path.substr(0, static_cast<std::size_t>(p)) : std::string();
    const std::string file = p > 0 ? path.substr(static_cast<std::size_t>(p)) : path;
    const int dot = StringMfntLastOf(file, ".");
    AppName = dot > 0 ? file.substr(0, static_cast<std::size_t>(dot - 1)) : file;
}

namespace {
// Hides the window before moving it and leaves it hidden; showing it is up to the caller. Sizes
// are in twips: a window 9000 wide on a screen of 15360 gets left = 3180. A window larger than the
// screen gets a negative position, so it overhangs both edges equally.
void CenterWindow(OrvCore& core, const char* name) {
    IControls& c = core.svc.controls;
    c.SetVisible(name, false);
    TwipsRect r = c.Geometry(name);
    r.top = (core.svc.screen.HeightTwips() - r.height) / 2;
    r.left = (core.svc.screen.WidthTwips() - r.width) / 2;
    c.SetGeometry(name, r);
}
}  // namespace

void OrvM::OrvMsbrCenterMainWindow() { CenterWindow(core_, "OrvF"); }

void OrvM::OrvMsbrCenterModCfgWindow() {
    CenterWindow(core_, "OrvModCfgF");
    core_.ModCfg.OrvModCfgMsbrScan();
}

// Runs at program start and again after a rescan, so the steps must also work on a program that
// was already up. Their order carries dependencies: paths before the log, the spectrum table
// before the configuration, and the timer last. The Starting guard clears StartingUp on the early
// returns too.
void OrvM::OrvMsbrStartUp() {
    IControls& c = core_.svc.controls;
    Ready = false;
    struct Starting {
        bool& flag;
        explicit Starting(bool& f) : flag(f) { flag = true; }
        ~Starting() { flag = false; }
    } starting(StartingUp);
    const std::string title = "ORV StartUp Error";
    const std::string prefix = "Startup Error ";
    const std::function<void()> steps[] = {
        [&] {
            c.SetVisible("SplashF", true);
            c.Raise("SplashF");
            c.Repaint("SplashF");
        },
        [&] { OrvMsbrSetAppPaths(); },
        [&] {
            // Once, at the first start-up: the paths name the log file and the link's service,
            // both wanted before any box can stand.
            if (OnPathsKnown) {
                // Moved out and cleared before the call, so neither a Retry of this step nor a
                // later rescan can open the log and the link a second time.
                const std::function<void()> open = std::move(OnPathsKnown);
                OnPathsKnown = nullptr;
                open();
                core_.svc.log.Info("shell",
                                   AppName + (Simulated ? " (simulated modules)" : "") + " starting in " + AppDir);
            }
        },
        [&] { OrvMsbrCenterMainWindow(); },
        [&] {
            for (const char* name : {"SysInfoF", "VrsionF", "WaitF", "DevInfoF", "GtBldrF", "HelpF"}) {
                c.SetVisible(name, false);
            }
        },
        [&] { OrvMsbrCenterModCfgWindow(); },
        [&] { core_.Display.InitSpectrumTable(); },
        [&] { core_.Help.HelpMsbrInit(); },
        [&] {
            core_.Advisory.OrvMsbrSetDdeMode(0);
            core_.DataFile.DataLogPath.clear();
        },
        [&] { core_.Config.ConfigMSbrLoad(); },
        [&] { core_.Acquire.AcquireMsbrBuildEventGroups(); },
        [&] {
            c.SetText("GtStTxtBox", "");
            core_.GtBldr.GtBldrMfntLoad("");
            core_.GtBldr.GtBldrMfntBuild();
        },
        // The rows must show the chain the selector names; the configuration may have picked
        // another entry than the first, so show the selected one.
        [&] {
            // With nothing selected the index is negative and chain 1 is shown.
            const int index = c.ListIndex("OrvChainCmBx");
            const int chain = index >= 0 ? c.ListData("OrvChainCmBx", index) : 1;
            core_.ModCfg.OrvModCfgMsbrShowChain(chain);
        },
        [&] { core_.Display.SelectSavedSpectrum(); },
        [&] {
            c.SetVisible("SplashF", false);
            c.SetVisible("OrvF", true);
            c.Repaint("OrvF");
            // Windows the configuration brought back were shown before the main window; keep
            // them in front of it.
            for (const auto& w : kSecondaryWindows) {
                if (c.Visible(w.name)) c.Raise(w.name);
            }
        },
        [&] { OrvMsbrReportSettingsProblems(); },
        [&] {
            // An advisory accepted over the link while "&Initialize USB Devices" rescanned is still
            // pending: it keeps the advisory state busy until the tick has executed it.
            const bool pending = core_.Advisory.PendingAdvisory != 0;
            OrvMsbrSetAdvisoryState(0);
            if (c.ListCount("OrvGphCmBx") > 0) {
                const int index = c.ListIndex("OrvGphCmBx");
                // Here -1 means no spectrum, whether because nothing is selected or because the
                // entry itself carries -1; the display is then left as it is.
                const int spectrum = index >= 0 ? c.ListData("OrvGphCmBx", index) : -1;
                if (spectrum != -1) {
                    const BusyScope busy(core_.Display.State.UiBusy);
                    core_.Display.SelectSpectrum(spectrum);
                }
            }
            if (!pending) OrvMsbrSetAdvisoryState(-1);
        },
        [&] { OrvMsbrSetRunControls(RunControls::Stopped); },
        [&] { core_.ModCfg.OrvModCfgMsbrEnableControls(-1); },
        [&] {
            // After a rescan both flags still hold the -1 from OrvMsbrShutDown, and
            // OrvMsbrTimerTick does nothing until they are 0 again.
            ShuttingDown = 0;
            InTimerTick = 0;
        },
        [&] {
            core_.svc.timer.SetInterval(kFirstTickMs);
            core_.svc.timer.SetEnabled(true);
            TickPacing.Restart();
            Ready = true;
        },
    };
    for (const auto& step : steps) {
        // A step can end the program without throwing, for example when events handled during it
        // lead to FormUnload, so this is checked as well as RunTrapped's result.
        if (Ended) return;
        if (!RunTrapped(title, prefix, step)) return;
    }
}

void OrvM::OrvMsbrStopAndWait() {
    if (Running != -1) return;
    core_.Advisory.DeferredAdvisory = 0;
    core_.Advisory.OrvMsbrDispatchAdvisory(Advisory::FromWindow(Advisory::Stop));
    const double start = core_.svc.clock.MonotonicSeconds();
    // Events are pumped because Running drops to 0 inside OrvMsbrTimerTick, which needs the event
    // loop to fire. After 5 seconds the wait gives up, so a caller cannot assume that the run has
    // ended.
    while (Running == -1 && core_.svc.clock.MonotonicSeconds() - start < 5.0) {
        core_.svc.pump.ProcessEvents();
    }
}

// Choice 1 stops nothing here: the run is still going when this returns true, and OrvMsbrShutDown
// stops it. Choice 0 stops the run first, so a failed save keeps the program open with the run
// already stopped. Any other answer counts as Cancel.
bool OrvM::OrvMfntConfirmExit() {
    if (Running == 0) return true;
    const int choice =
        core_.svc.dialogs.Ask("Exit",
                              "Acquisition is running. Its spectra have not been saved.\n\nStop and Save: stop the "
                              "run, then save all spectra.\nExit Without Saving: stop the run and discard its spectra.",
                              {"Stop and Save", "Exit Without Saving", "Cancel"}, MsgIcon::Question);
    if (choice == 1) return true;
    if (choice != 0) return false;
    OrvMsbrStopAndWait();
    // Saved means the file was written: a cancelled or failed save keeps the program and its data.
    core_.DataFile.OrvMfntSaveData(1);
    return !core_.DataFile.LastSavedPath.empty();
}

void OrvM::OrvMsbrShutDown() {
    IControls& c = core_.svc.controls;
    core_.svc.log.Info("shell", std::string("Shutting down") + (Running == -1 ? "; acquisition is stopped first" : ""));
    Ready = false;
    // The run is stopped while the timer is still enabled and ShuttingDown is not yet set, since
    // the tick has to finish the stop. Setting the flags first would make each tick return early
    // and the wait use its full 5 seconds.
    OrvMsbrStopAndWait();
    ShuttingDown = -1;
    InTimerTick = -1;
    core_.svc.timer.SetEnabled(false);
    core_.svc.timer.SetInterval(0);
    // Saved before the windows are hidden, so the configuration module still finds them as the
    // operator left them.
    core_.Config.ConfigMSbrSave();
    c.SetVisible("OrvModCfgF", false);
    core_.GtBldr.GtBldrMsbrUnload();
    core_.Help.HelpMsbrUnload();
    for (const char* name : {"DevInfoF", "WaitF", "VrsionF", "SysInfoF"}) c.SetVisible(name, false);
    c.SetVisible("CalibF", false);
    c.SetVisible("OverviewF", false);
    c.SetVisible("OrvF", false);
    core_.svc.pump.ProcessEvents();
    core_.svc.log.Info("shell", "Shutdown done");
}

void OrvM::FormUnload() {
    if (Ended) return;
    OrvMsbrShutDown();
    Ended = true;
    core_.svc.quit.Quit(0);
}

// The tables are reset between shutdown and start-up, when the timer is off and no tick can read
// them half cleared. The two event arrays shrink to a single zero element.
void OrvM::InitializeUsbDevices() {
    OrvMsbrShutDown();
    core_.ModCfg.ResetTables();
    core_.Display.SpcEventTotal.assign(1, 0.0);
    core_.Display.SpcEventPrev.assign(1, 0.0);
    core_.Acquire.ResetTables();
    OrvMsbrStartUp();
}

// InTimerTick blocks a nested tick when work done here pumps events. The timer is stopped during
// the work and started again at the end with a freshly computed interval.
void OrvM::OrvMsbrTimerTick() {
    if (ShuttingDown == -1 || InTimerTick == -1) return;
    InTimerTick = -1;
    ITimer& timer = core_.svc.timer;
    timer.SetEnabled(false);
    timer.SetInterval(0);

    AdvisoryM& adv = core_.Advisory;
    if (adv.PendingAdvisory != 0) {
        adv.OrvMsbrExecuteAdvisory(adv.PendingAdvisory);
        // A deferred advisory moves up and waits for the next tick; the state returns to idle only
        // when none is left.
        adv.PendingAdvisory = adv.DeferredAdvisory;
        adv.DeferredAdvisory = 0;
        if (adv.PendingAdvisory == 0) OrvMsbrSetAdvisoryState(-1);
    }
    // This return leaves the timer off and InTimerTick at -1, so no further tick does any work.
    if (Ended) return;

    // Copied after the advisory, so its changes count in this tick, but before the start is
    // confirmed below. The tick that sets Running to -1 therefore still takes the not-running
    // branch, and AcquireMsbrSync begins one tick later.
    const std::int16_t finalRateDue = FinalRateDue;
    const std::int16_t rateDue = RateDue;
    const std::int16_t running = Running;

    if (StartConfirmed == -1) {
        StartConfirmed = 0;
        core_.ModCfg.OrvModCfgMsbrEnableControls(0);
        OrvMsbrSetRunControls(RunControls::Running);
        Running = -1;
        OrvMsbrSetStatus("Acquisition Running" + core_.Acquire.StartWarning);
    }
    DisplayState& ds = core_.Display.State;
    if (running == -1) {
        core_.Acquire.AcquireMsbrSync();
        ds.RedrawFlags |= kRedrawData | kRedrawLabels;
    } else {
        core_.Acquire.AcquireMsbrReclaim();
    }
    core_.Replay.ReplayMsbrTick();
    // A preset reached ends the run now; its final rate update follows at once, as a Stop's does.
    const bool presetEnded = core_.Preset.PresetMfntCheck();
    if (finalRateDue == -1 || presetEnded) {
        FinalRateDue = 0;
        // The final rates are computed before Running becomes 0, the value OrvMsbrStopAndWait
        // waits for.
        core_.Acquire.AcquireMsbrUpdateRates();
        Running = 0;
        adv.PendingAdvisory = 0;
    }
    if (rateDue == -1) {
        RateDue = 0;
        core_.Acquire.AcquireMsbrUpdateRates();
    }
    if (ds.RedrawFlags & kRedrawData) {
        core_.Display.RedrawSpectrum();
        ds.RedrawFlags &= static_cast<std::uint8_t>(~kRedrawData);
    }
    if (ds.RedrawFlags & kRedrawLabels) {
        core_.Display.UpdateLabels();
        ds.RedrawFlags &= static_cast<std::uint8_t>(~kRedrawLabels);
    }
    // The countdown restarts at 1000 / 166 = 6, so RateDue is set every sixth tick, about 996 ms
    // apart. The rates themselves are updated in the tick after that, from the copy taken near the
    // top.
    RateCountdown = static_cast<std::int16_t>(RateCountdown - 1);
    if (RateCountdown <= 0) {
        RateDue = -1;
        RateCountdown = 1000 / kTickMs;
    }
    // The next tick is due one period after this one was, not one period after its work ended.
    timer.SetInterval(core_.Preset.PresetMfntNextTickMs(TickPacing.NextIntervalMs(core_.svc.clock.MonotonicSeconds())));
    timer.SetEnabled(true);
    InTimerTick = 0;
}

void OrvM::OrvMsbrSetStatus(const std::string& text) { core_.svc.controls.SetText("Status", text); }

// Any state other than Stopped counts as running. Buttons and advisories switch together, so Start
// and Stop are never both offered.
void OrvM::OrvMsbrSetRunControls(int state) {
    IControls& c = core_.svc.controls;
    const std::uint32_t grey = Rgb(0xD8, 0xD4, 0xC8);
    const bool stopped = state == RunControls::Stopped;
    c.SetEnabled("OrvStartcmdbtn", stopped);
    c.SetBackColor("OrvStartcmdbtn", stopped ? Rgb(0x80, 0xFF, 0x80) : grey);
    c.SetEnabled("OrvStopcmdbtn", !stopped);
    c.SetBackColor("OrvStopcmdbtn", stopped ? grey : Rgb(0xFF, 0x80, 0x80));
    core_.Advisory.AdvisoryMsbrEnable(Advisory::Start, stopped);
    core_.Advisory.AdvisoryMsbrEnable(Advisory::Stop, !stopped);
}

// The argument runs opposite to AdvisoryBusy: state 0 means busy and stores -1, anything else
// means idle and stores 0. Either way an earlier abort request is dropped.
void OrvM::OrvMsbrSetAdvisoryState(int state) {
    IControls& c = core_.svc.controls;
    AdvisoryM& adv = core_.Advisory;
    const bool idle = state != 0;
    c.SetEnabled("Menu_Abort_Advisory", !idle);
    c.SetEnabled("Menu_Exit", idle);
    c.SetEnabled("Menu_Execute_Advisory", idle);
    adv.AdvisoryBusy = idle ? 0 : -1;
    adv.AbortAdvisory = 0;
}

void OrvM::OrvMsbrMinimizeRestore() {
    if (InMinimizeRestore == 1) return;
    InMinimizeRestore = 1;
    IControls& c = core_.svc.controls;
    if (c.Minimized("OrvF")) {
        // Visibility is recorded for all secondary windows before any is hidden, so restoring
        // brings back just those that were open. InMinimizeRestore ignores calls that these
        // changes themselves set off.
        HiddenWindows = 0;
        for (const auto& w : kSecondaryWindows) {
            if (c.Visible(w.name)) HiddenWindows |= w.bit;
        }
        for (const auto& w : kSecondaryWindows) c.SetVisible(w.name, false);
    } else {
        for (const auto& w : kSecondaryWindows) {
            if (HiddenWindows & w.bit) c.SetVisible(w.name, true);
        }
    }
    InMinimizeRestore = 0;
}

}  // namespace orv
