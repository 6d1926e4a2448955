#pragma once
// What every module may know of the program shell: the program's name and folder, the run and
// shutdown flags, and the few shell routines they call (status line, run and advisory control
// states, the Abort/Retry/Ignore trap). OrvM (app/shell) implements it; the areas hold this and
// never the shell itself, so that the dependencies run one way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/FileIo.h"

namespace orv {

// The two states of the run controls (Start/Stop buttons and menu items).
namespace RunControls {
enum State : int {
    Running = 0,  // Start greyed, Stop enabled
    Stopped = -1,
};
}  // namespace RunControls

// Secondary windows that minimising the main window hides, with their bits in HiddenWindows.
struct HideableWindow {
    const char* name;
    std::uint32_t bit;
};
inline constexpr HideableWindow kSecondaryWindows[] = {
    {"SysInfoF", 1u << 0},   {"VrsionF", 1u << 1}, {"WaitF", 1u << 2},  {"DevInfoF", 1u << 3},
    {"OrvModCfgF", 1u << 8}, {"GtBldrF", 1u << 9}, {"HelpF", 1u << 10},
};

// One of the program's own files, which a file written at a name from outside (an export, a data
// file, Open DataLog) must not take the place of.
inline constexpr const char* kOpenDataLog = "the open data log";
inline constexpr const char* kDefaultGateSetFile = "the default GateSet file";
struct OwnFile {
    std::string what;  // "the open data log", "the configuration file" ...
    std::string path;
    FileIdentity id;
};

class ShellState {
public:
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
    // Start-up has run to its end and armed the timer: advisories are executed from now on.
    bool Ready = false;
    // Start-up (or a rescan) runs: it reads the settings, so a setting sent over the link now
    // would be overwritten by what it reads, and is refused.
    bool StartingUp = false;
    // What start-up could not use or finish (settings files it could not read, what the last
    // signalled shutdown could not do), one sentence each, for the link's STATUS.
    std::vector<std::string> Notices;
    // The Abort/Retry/Ignore question that stands now, "<title>: <text>", empty when none. The
    // operator's answer decides what the program does next, so advisories are refused meanwhile.
    std::string Question;

    virtual void OrvMsbrSetStatus(const std::string& text) = 0;
    virtual void OrvMsbrSetRunControls(int state) = 0;
    virtual void OrvMsbrSetAdvisoryState(int state) = 0;

    // Runs one step under an Abort/Retry/Ignore trap: an error shows a box titled `title` with
    // `prefix` + the error number + LF CR + the description. Retry runs the step again, Ignore goes
    // on, Abort shuts down and ends the program. Returns false after Abort.
    // The program's own files as they are now: the open data log, the list-mode file being
    // recorded, the configuration and default GateSet files (those that exist).
    virtual std::vector<OwnFile> OrvMfntOwnFiles() = 0;

    virtual bool RunTrapped(const std::string& title, const std::string& prefix, const std::function<void()>& step) = 0;

protected:
    ShellState() = default;
    ~ShellState() = default;
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;
};

// The own file that `path` leads to now, or null.
inline const OwnFile* OwnFileAt(const std::vector<OwnFile>& own, const std::string& path) {
    const FileIdentity id = IdentityOfPath(path);
    for (const OwnFile& f : own) {
        if (SameFile(f.id, id)) return &f;
    }
    return nullptr;
}

// The identities ReplaceFile is to keep: every own file but those described as `except`.
inline std::vector<FileIdentity> OwnFileIds(const std::vector<OwnFile>& own, const std::string& except = {}) {
    std::vector<FileIdentity> ids;
    for (const OwnFile& f : own) {
        if (f.what != except) ids.push_back(f.id);
    }
    return ids;
}

}  // namespace orv
