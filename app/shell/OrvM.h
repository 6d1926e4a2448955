#pragma once
// The application shell: entry, single instance, start-up and shutdown, the main timer tick, the
// status line and the run and advisory control states.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ShellState.h"
#include "core/TickSchedule.h"

namespace orv {

class OrvCore;

inline constexpr const char* kMainTitle = "Orv - USB Acquisition";
inline constexpr int kTickMs = 166;
inline constexpr int kFirstTickMs = 250;

class OrvM final : public ShellState {
public:
    explicit OrvM(OrvCore& core);

    // Entry: single instance, then start-up, each step under the start-up error trap.
    void OrvMsbrMain();
    void OrvMsbrSetAppPaths();
    void OrvMsbrCenterMainWindow();
    void OrvMsbrCenterModCfgWindow();
    void OrvMsbrStartUp();
    void OrvMsbrShutDown();
    // Main window closed or "E&xit": shutdown clean-up, then end the program.
    void FormUnload();
    // The operator closes the main window (E&xit or the window's close button): during a run it
    // asks first, "Stop and Save" stopping the run and saving all spectra (the exit goes on only
    // when they were saved), "Exit Without Saving" or "Cancel". True: go on with the exit. A
    // shutdown by advisory or signal does not come here.
    bool OrvMfntConfirmExit();
    // Stops a running acquisition through the Stop advisory, waiting up to 5 seconds for it.
    void OrvMsbrStopAndWait();
    // "&Initialize USB Devices".
    void InitializeUsbDevices();

    void OrvMsbrTimerTick();
    void OrvMsbrSetStatus(const std::string& text) override;
    void OrvMsbrSetRunControls(int state) override;
    void OrvMsbrSetAdvisoryState(int state) override;
    void OrvMsbrMinimizeRestore();

    // Start-up's report of settings it could not use: the configuration or default GateSet file
    // that exists but could not be read (so that it is left alone at shutdown), and what the last
    // shutdown, started by a signal, could not do. One box and the status line, and the log.
    void OrvMsbrReportSettingsProblems();
    // Where a shutdown that nobody can answer keeps its failures for the next start:
    // <state folder>/<AppName>/<AppName>-shutdown.txt; empty when there is no state folder.
    std::string OrvMfntShutdownReportPath();
    // The log file: <state folder>/<AppName>/<AppName>.log; empty when there is no state folder.
    std::string OrvMfntLogPath();

    // Called once, by the first start-up as soon as the paths are known (this instance holds the
    // single-instance key by then, and no box has been shown unless the paths failed): the
    // composition root opens the log file and the advisory link there.
    std::function<void()> OnPathsKnown;

    bool RunTrapped(const std::string& title, const std::string& prefix, const std::function<void()>& step) override;
    std::vector<OwnFile> OrvMfntOwnFiles() override;

    // When the ticks are due: every kTickMs on the monotonic clock from the first tick on.
    TickSchedule TickPacing{kTickMs};

private:
    // The single-instance key's folder is not safe: say why (standard error and a box) and end.
    void EndUnsafeInstanceKey(const std::string& why);

    OrvCore& core_;
    // Where the notices of OrvMsbrReportSettingsProblems begin in Notices.
    std::optional<std::size_t> settingsNoticesFrom_;
};

}  // namespace orv
