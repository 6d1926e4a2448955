#pragma once
// File -> Replay List Mode...: a recorded list-mode file is fed into the running program as if the
// modules were sending it. The replay driver (ListReplayDriver) stands behind the driver interface,
// so the acquisition runs unchanged: Start opens the modules, the recorded bytes arrive, the
// current GateSets and display settings count and show them, and the replay stops the acquisition
// at the end of the recording. Progress and the end go to the status line.
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class OrvCore;
class ListReplayDriver;

inline constexpr const char* kMenuReplayListMode = "Menu_Replay_List_Mode";

class ReplayM {
public:
    explicit ReplayM(OrvCore& core);

    // The driver the program runs on, when it is the replay driver (set by the composition root);
    // without it there is no replay.
    ListReplayDriver* Driver = nullptr;

    // The menu item: asks for the file and the speed, then begins.
    void ReplayMsbrMenu();
    // Begins replaying `path`; empty on success, else why not (also on the status line).
    std::string ReplayMfntBegin(const std::string& path, bool asFastAsPossible);
    // The link's "REPLAY=path" (at the recorded speed) and "REPLAYFAST=path": 1 begun, -1 refused,
    // 0 when `command` is neither.
    int ReplayMfntLinkExecute(const std::string& command);
    // Every timer tick, after the acquisition's reads: follows the replay to its end.
    void ReplayMsbrTick();

    bool Active() const { return phase_ != Phase::Idle; }
    // Recorded modules that the module table lacks or has disabled (they are not replayed).
    const std::vector<std::string>& NotInTable() const { return notInTable_; }

private:
    enum class Phase { Idle, Starting, Running, Stopping };
    void End();

    OrvCore& core_;
    Phase phase_ = Phase::Idle;
    std::string path_;
    bool fast_ = false;
    std::vector<std::string> notInTable_;
    double lastProgress_ = -1e9;
};

}  // namespace orv
