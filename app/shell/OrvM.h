#pragma once
// The application shell: entry, single instance, start-up and shutdown, the main timer tick, the
// status line and the run and advisory control states.
#include <cstdint>
#include <functional>
#include <string>

#include "core/ShellState.h"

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
    // "&Initialize USB Devices".
    void InitializeUsbDevices();

    void OrvMsbrTimerTick();
    void OrvMsbrSetStatus(const std::string& text) override;
    void OrvMsbrSetRunControls(int state) override;
    void OrvMsbrSetAdvisoryState(int state) override;
    void OrvMsbrMinimizeRestore();

    bool RunTrapped(const std::string& title, const std::string& prefix, const std::function<void()>& step) override;

private:
    OrvCore& core_;
};

}  // namespace orv
