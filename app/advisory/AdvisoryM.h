#pragma once
// Advisory commands: the one dispatcher that operator menus, buttons and controlling programs go
// through, their execution in the timer tick, the Wait advisory and the link mode.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "config/ConfigM.h"
#include "core/AdvisoryState.h"
#include "core/FT_D2XXM.h"
#include "core/ListModeHooks.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class AcquireM;
class DataFileM;
class DisplayM;
class GtBldrM;
class OrvModCfgM;

// What the advisory dispatcher uses of the program.
struct AdvisoryMDeps {
    Services svc;
    ShellState& Orv;
    OrvModCfgM& ModCfg;
    AcquireM& Acquire;
    GtBldrM& GtBldr;
    DisplayM& Display;
    DataFileM& DataFile;
    IListModeHooks& ListMode;
};

// What became of an execute string from the link.
enum class LinkOutcome {
    Nothing,     // nothing to execute: "ADVISORY=" alone, or a setting applied at once ("LISTMODE=1")
    Refused,     // refused; the status line says why
    Dispatched,  // accepted; the next tick executes it
};

class AdvisoryM : public AdvisoryState, public IOrvSection {
public:
    explicit AdvisoryM(const AdvisoryMDeps& deps);

    // Counts advisories that have run to the end with nothing deferred, with the status text they
    // left; OnCompleted runs right then (the advisory state is still busy at that moment, and the
    // tick sets it idle next). The link answers a waiting execute from here, so that its reply
    // carries the text of its own advisory, not of whatever came after it.
    std::uint32_t CompletedCount = 0;
    std::string CompletedStatus;
    // True when the completed advisory was carried out but failed: a Start that started nothing,
    // a New File without a file, a Save Data that wrote nothing. The link answers FAILED then.
    bool CompletedFailed = false;
    // Set by a step that failed, with the text the status line shows at the end; kept through a
    // deferred advisory, so that a Start whose module could not be opened still fails after the
    // Stop it queued.
    std::string FailureText;
    std::function<void()> OnCompleted;
    // The "USB_Driver" line of [Orv]: which USB driver binding the program chooses. The program
    // reads it before its first scan (ConfigMfntPeekUsbDriver); here it is only kept, so that the
    // configuration written at shutdown holds it as it was read.
    UsbDriverChoice UsbDriver = UsbDriverChoice::Auto;
    // Called over and over while the Wait advisory waits. A non-empty answer says that something
    // ended the run meanwhile (a preset); the status line shows it during the wait, and it stays
    // after the status the Wait restores, so that the Wait's own reply tells it too.
    std::function<std::string()> DuringWait;
    // Further "[Orv]" lines of other modules (the presets, the matrix projections): the ones this
    // module does not know are handed to each in turn, and their lines are written after this
    // module's own, in this order.
    std::vector<IOrvSection*> MoreOrvLines;

    // The link's execute handler. It never waits: in Wait mode the link server holds the reply
    // until the advisory state is idle again (see AdvisoryLink), which keeps the program
    // responsive and avoids one nested event loop per waiting client.
    LinkOutcome OrvMsbrLinkExecute(const std::string& command, int& cancel);
    // True when the advisory was accepted.
    bool OrvMsbrDispatchAdvisory(int code);
    void OrvMsbrExecuteAdvisory(int code);
    void OrvMsbrSetDdeMode(int mode);
    void OrvMsbrReadOrvSection(const std::string& line) override;
    void OrvMsbrWriteOrvSection(std::string& out) override;
    // The Stop advisory's steps (stop, drain and close the modules, then release the run controls,
    // the module settings and the GateSet menus), each under the advisory trap; false after Abort.
    // A preset that ends the run takes the same steps.
    bool OrvMsbrStopSteps();
    // "&Abort Advisory": ends a waiting Wait advisory.
    void AbortAdvisoryClick();
    // The Wait window's OK button.
    void WaitOkClick();
    // The Wait window's Resize: it sits at the main window's lower left corner.
    void WaitFResize();

    // Whether advisory `code` may be asked for now, by the window or the link.
    bool Allowed(int code);
    // Allows or refuses advisory `code` (1, 2, 7, 8, 9); its menu item shows it.
    void AdvisoryMsbrEnable(int code, bool enabled);

private:
    LinkOutcome LinkExecute(const std::string& command);
    // Which advisories may be asked for, by code; the menu items only show it.
    std::array<bool, 10> enabled_ = {true, true, true, true, true, true, true, true, true, true};
    // The advisory failed: the status line shows `text` now and when it completes.
    void Fail(const std::string& text);
    void ExecuteSteps(int code, const std::string& prefix);
    void RunWait();

    AdvisoryMDeps core_;
    // The advisory being executed was deferred by the one before it.
    bool continuing_ = false;
    // The advisory whose execution began the current chain of deferred ones.
    int firstOfChain_ = 0;
};

}  // namespace orv
