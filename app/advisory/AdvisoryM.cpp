/*
 * Takes advisory requests from execute strings and from direct dispatch calls, keeps one at a time
 * in PendingAdvisory, and carries it out when OrvMsbrExecuteAdvisory is called later. A request
 * passes the start-up, question, busy, range and permission checks before it is accepted; a
 * refusal leaves its reason on the status line. That line is shared working state: steps read it
 * back, extend it and finally copy it to CompletedStatus for whoever set OnCompleted. An advisory
 * may defer another, and the chain counts as one, with a single completion and the first failure
 * text kept. The [Orv] configuration lines are read and written here too.
 */
#include "advisory/AdvisoryM.h"

#include <cstdlib>

#include "acquisition/AcquireM.h"
#include "advisory/AdvisoryParse.h"
#include "advisory/DataFileM.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "gatesets/GtBldrM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
constexpr const char* kTrapTitle = "Varnel Advisor Error";
constexpr const char* kTrapPrefix = "Run-Time Error ";
constexpr const char* kNoLogFile = "    Failed To Open Data Logging File";

// The status text `before` followed by `more`, four blanks between them when both have text.
std::string JoinStatus(const std::string& before, const std::string& more) {
    return before.empty() ? more : before + "    " + more;
}

// Takes the magnitude, because requests from the window carry a negative code: 1 and -1 give the
// same name.
const char* AdvisoryName(int code) {
    switch (std::abs(code)) {
        case Advisory::Start: return "Start";
        case Advisory::Stop: return "Stop";
        case Advisory::ZeroAllSpectra: return "Zero All Spectra";
        case Advisory::NewFile: return "New File";
        case Advisory::SaveData: return "Save Data";
        case Advisory::Wait: return "Wait";
        default: return "none";
    }
}

// Why New File found no file, put after the fixed text.
std::string NoLogReason(const DataFileM& files) {
    return files.LastFailure.empty() ? std::string() : " (" + files.LastFailure + ")";
}
}  // namespace

// The struct is copied, but apart from svc its members are references, so the objects behind them
// must outlive this one.
AdvisoryM::AdvisoryM(const AdvisoryMDeps& deps) : core_(deps) {}

// LinkExecute leaves the reason for a refusal only on the status line, so it is read back for the
// log before anything else can write there. A Nothing outcome is not logged.
LinkOutcome AdvisoryM::OrvMsbrLinkExecute(const std::string& command, int& cancel) {
    cancel = 0;
    const LinkOutcome outcome = LinkExecute(command);
    if (outcome == LinkOutcome::Refused)
        core_.svc.log.Warning("advisory", "Refused [" + command + "]: " + core_.svc.controls.Text("Status"));
    else if (outcome == LinkOutcome::Dispatched)
        core_.svc.log.Info("advisory", "Accepted [" + command + "] from the link");
    return outcome;
}

// The order of the checks matters: list mode settings are handled first, so they get through while
// an advisory is busy or a question is open. Only a number that passes every later check reaches
// the dispatcher.
LinkOutcome AdvisoryM::LinkExecute(const std::string& command) {
    ShellState& orv = core_.Orv;
    // The settings given by execute strings (list mode, replay) are applied at once; during start-up
    // the settings it reads would overwrite them, so they are refused. Advisories wait for its end.
    if (orv.StartingUp) {
        // Eight characters are just enough for LISTMODE, so "ListMode=1" is cut to "LISTMODE" and
        // compares equal. REPLAY is shorter and may have other characters behind it within the
        // eight, hence the prefix test.
        const std::string word = UpperCase(std::string_view(Trim(command)).substr(0, 8));
        if (word == "LISTMODE" || word.rfind("REPLAY", 0) == 0) {
            orv.OrvMsbrSetStatus("Orv Is Starting Up, [" + Trim(command) + "] Ignored.");
            return LinkOutcome::Refused;
        }
    }
    // Zero means the string is no list mode setting and parsing goes on; a positive result means
    // it was applied, a negative one that it was refused.
    if (const int listMode = core_.ListMode.ListModeMfntLinkExecute(command); listMode != 0)
        return listMode > 0 ? LinkOutcome::Nothing : LinkOutcome::Refused;
    const ParsedExecute p = ParseAdvisoryExecute(command);
    switch (p.kind) {
        case ParsedExecute::BadKeyword:
            orv.OrvMsbrSetStatus("Bad Advisory [" + p.text + "]");
            return LinkOutcome::Refused;
        case ParsedExecute::Empty: return LinkOutcome::Nothing;
        case ParsedExecute::Number: break;
    }
    // The operator's answer to the question may end the program or skip a step of start-up: an
    // advisory queued behind it would wait for a person, so it is refused, saying why.
    if (!orv.Question.empty()) {
        orv.OrvMsbrSetStatus("Orv Waits For The Operator To Answer [" + orv.Question + "], Advisory " +
                             FormatNumber(p.number, "0") + " Ignored.");
        return LinkOutcome::Refused;
    }
    // The dispatcher tests this again, but here the message can still name the number the client
    // sent, before the link codes for Start and Stop are translated.
    if (AdvisoryBusy != 0) {
        orv.OrvMsbrSetStatus("Orv Busy, Advisory " + FormatNumber(p.number, "0") + " Ignored.");
        return LinkOutcome::Refused;
    }
    // The lower bound also keeps out negative numbers, which are reserved for requests from the
    // window. A number within 3 to 9 that stands for no advisory passes here and is refused by
    // Allowed.
    if (!p.fits16 || p.number < 3 || p.number > 9) {
        orv.OrvMsbrSetStatus(p.text + "   Not implemented/ignored.");
        return LinkOutcome::Refused;
    }
    int code = static_cast<int>(p.number);
    if (code == Advisory::LinkStart) code = Advisory::Start;
    else if (code == Advisory::LinkStop) code = Advisory::Stop;
    return OrvMsbrDispatchAdvisory(code) ? LinkOutcome::Dispatched : LinkOutcome::Refused;
}

// Zero All Spectra does not consult enabled_, so switching it off through AdvisoryMsbrEnable
// changes its menu item but not the answer here.
bool AdvisoryM::Allowed(int code) {
    const int a = std::abs(code);
    switch (a) {
        case Advisory::ZeroAllSpectra: return true;
        case Advisory::Start:
        case Advisory::Stop:
        case Advisory::NewFile:
        case Advisory::SaveData:
        case Advisory::Wait: return enabled_[static_cast<std::size_t>(a)];
        default: return false;
    }
}

void AdvisoryM::AdvisoryMsbrEnable(int code, bool enabled) {
    const int a = std::abs(code);
    // Slot 0 of the ten is not used; codes of magnitude 1 to 9 are accepted, and anything else,
    // such as 10, is ignored. Code -7 sets slot 7 and the item Menu_Advisory_7.
    if (a < 1 || a >= static_cast<int>(enabled_.size())) return;
    enabled_[static_cast<std::size_t>(a)] = enabled;
    core_.svc.controls.SetEnabled("Menu_Advisory_" + std::to_string(a), enabled);
}

// Accepts or refuses, but executes nothing. The sign of the code is kept in PendingAdvisory, since
// execution uses it to tell the window's requests from the link's.
bool AdvisoryM::OrvMsbrDispatchAdvisory(int code) {
    ShellState& orv = core_.Orv;
    if (AdvisoryBusy != 0) {
        orv.OrvMsbrSetStatus("Varnel Advisor Called While Busy, Ignoring Advisory " + IntText(code) + ".");
        return false;
    }
    if (!Allowed(code)) {
        orv.OrvMsbrSetStatus("Disabled Advisory " + IntText(code) + " ignored.");
        return false;
    }
    orv.OrvMsbrSetAdvisoryState(0);
    PendingAdvisory = static_cast<std::int16_t>(code);
    return true;
}

void AdvisoryM::OrvMsbrExecuteAdvisory(int code) {
    const std::string prefix = code > 0 ? "Advisory " + IntText(code) : std::string();
    // Saved and put back rather than cleared, so that a nested execution does not wipe the marker
    // of the one around it.
    const std::int16_t outer = ExecutingAdvisory;
    ExecutingAdvisory = -1;
    // Example: Start fails while opening a module and a Stop is deferred. The first call sets
    // FailureText and continuing_ and completes nothing. The second call, for the Stop, skips this
    // reset, so the failure text and the Start's code survive until the completion below.
    if (!continuing_) {
        FailureText.clear();
        firstOfChain_ = code;
    }
    core_.Orv.OrvMsbrSetStatus(prefix);
    ExecuteSteps(code, prefix);
    ExecutingAdvisory = outer;
    continuing_ = DeferredAdvisory != 0;
    if (DeferredAdvisory == 0) {
        // A failure stays on the status line after whatever ran behind it (the Stop that a failed
        // Start queued ends with "Acquisition Stopped").
        if (!FailureText.empty()) core_.Orv.OrvMsbrSetStatus(FailureText);
        // The result fields are filled before OnCompleted runs, because the callback reads them.
        // CompletedStatus is taken after the failure text is back on the status line, so it holds
        // that text and not the last step's.
        CompletedFailed = !FailureText.empty();
        ++CompletedCount;
        CompletedStatus = core_.svc.controls.Text("Status");
        // Named by the advisory that was asked for, not by one it deferred (the Stop behind a failed Start).
        const int asked = firstOfChain_;
        const std::string what = "Advisory " + IntText(std::abs(asked)) + " (" + AdvisoryName(asked) + ")" +
                                 (asked < 0 ? " from the window" : "") + ": " + CompletedStatus;
        if (CompletedFailed) core_.svc.log.Error("advisory", what);
        else core_.svc.log.Info("advisory", what);
        if (OnCompleted) OnCompleted();
    }
}

void AdvisoryM::Fail(const std::string& text) {
    FailureText = text;
    core_.Orv.OrvMsbrSetStatus(text);
}

// On entry the status line holds `prefix`, which is empty for requests from the window. Branches
// that extend the line rely on that; failures go through Fail so that they outlast later steps.
void AdvisoryM::ExecuteSteps(int code, const std::string& prefix) {
    ShellState& orv = core_.Orv;
    IControls& c = core_.svc.controls;
    DataFileM& files = core_.DataFile;
    // Every statement runs under the trap: Retry repeats it, Ignore goes on with the next one,
    // Abort has ended the program and nothing more may run.
    auto run = [&](const std::function<void()>& step) { return orv.RunTrapped(kTrapTitle, kTrapPrefix, step); };
    auto append = [&](const std::string& text) { orv.OrvMsbrSetStatus(c.Text("Status") + text); };

    switch (std::abs(code)) {
        case Advisory::Start: {
            // A driver call of the last run that never returned still holds the engine's tables.
            if (core_.Acquire.AcquireMfntEngineRunning()) {
                Fail(
                    "Acquisition Not Started: a module driver of the last run has not answered yet; unplug and "
                    "replug the modules, or restart Orv");
                return;
            }
            if (!run([&] { core_.Acquire.AcquireMsbrBuildEventGroups(); })) return;
            // This check and the GateSet check come before any control is locked, so a Start that
            // ends at either leaves menus and module settings usable without needing a Stop.
            if (core_.Acquire.LastEventGroup < 0) {
                Fail("No Enabled Devices");
                return;
            }
            // Starts at 0 so that a build step that raised an error and was ignored by the
            // operator counts as a rejected GateSet, not as a success.
            std::int16_t built = 0;
            if (!run([&] { built = core_.GtBldr.GtBldrMfntBuild(); })) return;
            if (built == 0) {
                Fail("Acquisition Not Started: a GateSet line was rejected; correct it in the GateSet editor");
                return;
            }
            if (!run([&] { core_.GtBldr.GtBldrMsbrSetMenus(0); })) return;
            if (!run([&] { core_.ModCfg.OrvModCfgMsbrEnableControls(0); })) return;
            if (!run([&] { orv.OrvMsbrSetRunControls(RunControls::Running); })) return;
            if (!run([&] { core_.Acquire.AcquireMsbrStart(); })) return;
            // Only recorded, not shown yet: OrvMsbrExecuteAdvisory puts it on the status line when
            // the chain ends, after any deferred Stop has written its own text.
            if (!core_.Acquire.StartFailure.empty()) FailureText = core_.Acquire.StartFailure;
            return;
        }
        case Advisory::Stop: OrvMsbrStopSteps(); return;
        case Advisory::ZeroAllSpectra: run([&] { core_.Display.ZeroAllSpectra(); }); return;
        case Advisory::NewFile:
            if (!run([&] { files.NextDataLogFile(); })) return;
            if (files.DataLogPath.empty()) {
                Fail(c.Text("Status") + kNoLogFile + NoLogReason(files));
                return;
            }
            run([&] { append("    Data Logging File:  " + files.DataLogPath); });
            return;
        case Advisory::SaveData:
            // A log file that is already chosen is used again; a new one is looked for only when
            // there is none.
            if (files.DataLogPath.empty() && !run([&] { files.NextDataLogFile(); })) return;
            if (!files.DataLogPath.empty()) {
                if (!run([&] { files.OrvMfntSave(); })) return;
                // An empty path after the save is the sign that it failed, so it is tested before
                // the byte count.
                if (files.DataLogPath.empty()) {
                    Fail(c.Text("Status"));  // the save routine's error text
                } else if (files.LastSaveBytes == 0) {
                    Fail(prefix + "    Nothing Saved in " + files.DataLogPath +
                         ": no spectrum has acquired data (Start and Stop first)");
                } else {
                    orv.OrvMsbrSetStatus(prefix + "    Data Saved in " + files.DataLogPath);
                }
            } else {
                Fail(c.Text("Status") + kNoLogFile + NoLogReason(files));
            }
            return;
        case Advisory::Wait: run([&] { RunWait(); }); return;
        default: return;
    }
}

// Undoes the locks of Start in reverse order, once acquisition has stopped: run controls, module
// settings, GateSet menus. After an Abort the remaining steps are not taken.
bool AdvisoryM::OrvMsbrStopSteps() {
    ShellState& orv = core_.Orv;
    auto run = [&](const std::function<void()>& step) { return orv.RunTrapped(kTrapTitle, kTrapPrefix, step); };
    if (!run([&] { core_.Acquire.AcquireMsbrStop(); })) return false;
    if (!run([&] { orv.OrvMsbrSetRunControls(RunControls::Stopped); })) return false;
    if (!run([&] { core_.ModCfg.OrvModCfgMsbrEnableControls(-1); })) return false;
    return run([&] { core_.GtBldr.GtBldrMsbrSetMenus(-1); });
}

// Blocks its caller while still pumping events, so other handlers, including the OK and Abort
// clicks that end the loop, run inside this call.
void AdvisoryM::RunWait() {
    ShellState& orv = core_.Orv;
    IControls& c = core_.svc.controls;
    const std::string saved = c.Text("Status");
    orv.OrvMsbrSetStatus(saved + "   Waiting For User Response");
    WaitPending = -1;
    c.SetVisible("WaitF", true);
    c.Raise("WaitF");
    // The program ending (main window closed during the wait) must end the loop too, or the
    // event loop would never be returned to.
    std::string note;
    while (WaitPending == -1 && AbortAdvisory == 0 && !orv.Ended && orv.ShuttingDown == 0) {
        core_.svc.pump.ProcessEvents();
        // DuringWait is asked until it first gives a text; from then on the loop only pumps events
        // and still waits for the user.
        if (!DuringWait || !note.empty()) continue;
        note = DuringWait();
        if (!note.empty()) orv.OrvMsbrSetStatus(JoinStatus(saved, note) + "   Waiting For User Response");
    }
    // The loop can also end through an abort or shutdown, which leaves the flag at -1.
    WaitPending = 0;
    c.SetVisible("WaitF", false);
    orv.OrvMsbrSetStatus(note.empty() ? saved : JoinStatus(saved, note));
}

void AdvisoryM::OrvMsbrSetDdeMode(int mode) {
    IControls& c = core_.svc.controls;
    // Any nonzero mode becomes 1, the same value that is written as DDE_Mode, and exactly one of
    // the two menu items is checked.
    DdeNoWait = mode != 0 ? 1 : 0;
    c.SetValue("Menu_DDE_Wait", DdeNoWait == 0 ? 1 : 0);
    c.SetValue("Menu_DDE_NoWait", DdeNoWait != 0 ? 1 : 0);
}

namespace {
// The number after the first "=" (the whole line without one), read like an advisory code.
double ValueAfterEquals(const std::string& line) {
    const std::size_t eq = line.find('=');
    const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    return RoundHalfEven(LeadingNumber(value));
}
}  // namespace

void AdvisoryM::OrvMsbrReadOrvSection(const std::string& raw) {
    const std::string line = Trim(raw);
    if (core_.ListMode.ListModeMfntReadSetting(line)) return;
    // Twelve characters cover the longest key, DATALOG_PATH, which must match whole; the shorter
    // keys are compared as prefixes, so what follows them does not matter.
    const std::string key = UpperCase(std::string_view(line).substr(0, 12));
    if (key.compare(0, 8, "DDE_MODE") == 0) {
        OrvMsbrSetDdeMode(ValueAfterEquals(line) != 0 ? 1 : 0);
    } else if (key.compare(0, 11, "TRACE_STYLE") == 0) {
        const double style = ValueAfterEquals(line);
        // The range is tested before the conversion to int, so an absurdly large number is never
        // converted; 7, for example, gives style 0.
        core_.Display.SetTraceStyle(style >= 0 && style <= 2 ? static_cast<int>(style) : 0);
    } else if (key == "DATALOG_PATH") {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return;
        std::string path = Trim(std::string_view(line).substr(eq + 1));
        if (!path.empty() && path.back() == '\r') path.pop_back();
        // Removing a carriage return can uncover blanks before it, hence the second trim. A
        // relative path is joined to AppDir without a separator, so AppDir has to end with one.
        path = Trim(path);
        // A relative path belongs to the program's folder, not to whatever folder it was started in.
        if (!path.empty() && path[0] != '/') path = core_.Orv.AppDir + path;
        // An empty value leaves the present default path as it is.
        if (!path.empty()) core_.DataFile.DefaultDataLogPath = path;
    } else if (const auto choice = UsbDriverChoiceOfSettingLine(line)) {
        UsbDriver = *choice;
    } else {
        // Every registered reader gets the untrimmed line, whether or not an earlier one knew it.
        for (IOrvSection* more : MoreOrvLines) more->OrvMsbrReadOrvSection(raw);
    }
}

// The keys must stay the ones OrvMsbrReadOrvSection recognises, or the settings are lost at the
// next start.
void AdvisoryM::OrvMsbrWriteOrvSection(std::string& out) {
    out += "\r\n[Orv]\r\n\r\n";
    out += "DDE_Mode = " + IntText(DdeNoWait) + "\r\n";
    out += "DataLog_Path = " + core_.DataFile.DefaultDataLogPath + "\r\n";
    out += "Trace_Style = " + IntText(core_.Display.TraceStyle) + "\r\n";
    out += std::string("USB_Driver = ") + UsbDriverChoiceText(UsbDriver) + "\r\n";
    for (IOrvSection* more : MoreOrvLines) more->OrvMsbrWriteOrvSection(out);
    core_.ListMode.ListModeMsbrWriteSettings(out);
    out += "\r\n";
}

void AdvisoryM::AbortAdvisoryClick() {
    // A click while idle is dropped; otherwise the flag would stay set and could end the next Wait
    // at once.
    if (AdvisoryBusy != 0) AbortAdvisory = -1;
}

void AdvisoryM::WaitOkClick() { WaitPending = 0; }

void AdvisoryM::WaitFResize() {
    IControls& c = core_.svc.controls;
    const TwipsRect main = c.Geometry("OrvF");
    TwipsRect me = c.Geometry("WaitF");
    // Lines up the lower edges: with the main window at top 1000 and height 6000, a Wait window
    // 1500 high goes to 5500, and both end at 7000.
    me.top = main.top + main.height - me.height;
    me.left = main.left;
    c.SetGeometry("WaitF", me);
}

}  // namespace orv
