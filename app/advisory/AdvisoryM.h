#pragma once
// Advisory commands: the one dispatcher that operator menus, buttons and controlling programs go
// through, their execution in the timer tick, the Wait advisory and the link mode.
#include <cstdint>
#include <string>

namespace orv {

class OrvCore;

class AdvisoryM {
public:
    explicit AdvisoryM(OrvCore& core);

    std::int16_t PendingAdvisory = 0;
    std::int16_t DeferredAdvisory = 0;
    std::int16_t AdvisoryBusy = 0;
    std::int16_t AbortAdvisory = 0;
    std::int16_t DdeNoWait = 0;
    std::int16_t WaitPending = 0;

    void OrvMsbrLinkExecute(const std::string& command, int& cancel);
    void OrvMsbrDispatchAdvisory(int code);
    void OrvMsbrExecuteAdvisory(int code);
    void OrvMsbrSetDdeMode(int mode);
    void OrvMsbrReadOrvSection(const std::string& line);
    void OrvMsbrWriteOrvSection(std::string& out);
    // "&Abort Advisory": ends a waiting Wait advisory.
    void AbortAdvisoryClick();
    // The Wait window's OK button.
    void WaitOkClick();

private:
    OrvCore& core_;
};

}  // namespace orv
