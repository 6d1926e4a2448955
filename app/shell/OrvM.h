#pragma once
// The application shell: entry, single instance, start-up and shutdown, the main timer tick, the
// status line and the run and advisory control states.
#include <cstdint>
#include <functional>
#include <string>

namespace orv {

class OrvCore;

inline constexpr const char* kMainTitle = "Orv - USB Acquisition";
inline constexpr int kTickMs = 166;
inline constexpr int kFirstTickMs = 250;

// Secondary windows that minimising the main window hides, with their bits in HiddenWindows.
struct HideableWindow {
    const char* name;
    std::uint32_t bit;
};
inline constexpr HideableWindow kSecondaryWindows[] = {
    {"SysInfoF", 1u << 0}, {"VrsionF", 1u << 1}, {"WaitF", 1u << 2},   {"DevInfoF", 1u << 3},
    {"OrvModCfgF", 1u << 8}, {"GtBldrF", 1u << 9}, {"HelpF", 1u << 10},
};

class OrvM {
public:
    explicit OrvM(OrvCore& core);

    std::string AppName;
    std::string AppDir;
    // True for the program bound to the simulated bench; its windows say so.
    bool Simulated = false;

    std::int16_t ShuttingDown = 0;
    std::int16_t InTimerTick = 0;
    std::int16_t Running = 0;
    std::int16_t StartConfirmed = 0;
    std::int16_t FinalRateDue = 0;
    std::int16_t RateDue = 0;
    std::int16_t RateCountdown = 0;
    std::uint32_t HiddenWindows = 0;
    std::int16_t InMinimizeRestore = 0;
    // Set once the program has been told to end, so that nothing runs start-up again.
    bool Ended = false;

    // Entry: single instance, then start-up, each step under the start-up error trap.
    void OrvMsbrMain();
    void OrvMsbrSetAppPaths();
    void OrvMsbrCenterMainWindow();
    void OrvMsbrCenterModCfgWindow();
    void OrvMsbrStartUp();
    void OrvMsbrShutDown();
    // Main window closed or "E&xit": shutdown clean-up, then end the program.
    void FormUnload();
    // "&Initialize USB Devices".
    void InitializeUsbDevices();

    void OrvMsbrTimerTick();
    void OrvMsbrSetStatus(const std::string& text);
    void OrvMsbrSetRunControls(int state);
    void OrvMsbrSetAdvisoryState(int state);
    void OrvMsbrMinimizeRestore();

    // Start-up's report of settings it could not use: the configuration or default GateSet file
    // that exists but could not be read (so that it is left alone at shutdown), and what the last
    // shutdown, started by a signal, could not do. One box and the status line, and the log.
    void OrvMsbrReportSettingsProblems();
    // Where a shutdown that nobody can answer keeps its failures for the next start:
    // <state folder>/<AppName>/<AppName>-shutdown.txt; empty when there is no state folder.
    std::string OrvMfntShutdownReportPath();

    // Runs one step under an Abort/Retry/Ignore trap: an error shows a box titled `title` with
    // `prefix` + the error number + LF CR + the description. Retry runs the step again, Ignore goes
    // on, Abort shuts down and ends the program. Returns false after Abort.
    bool RunTrapped(const std::string& title, const std::string& prefix, const std::function<void()>& step);

private:
    // The single-instance key's folder is not safe: say why (standard error and a box) and end.
    void EndUnsafeInstanceKey(const std::string& why);

    OrvCore& core_;
};

}  // namespace orv
