// Placeholder: the advisory dispatcher and link are being written. Until then Start and Stop run
// straight through.
#include "advisory/AdvisoryM.h"

#include "shell/OrvCore.h"

namespace orv {

AdvisoryM::AdvisoryM(OrvCore& core) : core_(core) {}
void AdvisoryM::OrvMsbrLinkExecute(const std::string&, int& cancel) { cancel = 0; }
void AdvisoryM::OrvMsbrDispatchAdvisory(int code) {
    if (AdvisoryBusy != 0) return;
    core_.Orv.OrvMsbrSetAdvisoryState(0);
    PendingAdvisory = static_cast<std::int16_t>(code < 0 ? -code : code);
}
void AdvisoryM::OrvMsbrExecuteAdvisory(int code) {
    if (code == 1) {
        core_.Acquire.AcquireMsbrBuildEventGroups();
        core_.Acquire.AcquireMsbrStart();
    } else if (code == 2) {
        core_.Acquire.AcquireMsbrStop();
        core_.Orv.OrvMsbrSetRunControls(-1);
    }
}
void AdvisoryM::OrvMsbrSetDdeMode(int mode) { DdeNoWait = mode != 0 ? 1 : 0; }
void AdvisoryM::OrvMsbrReadOrvSection(const std::string&) {}
void AdvisoryM::OrvMsbrWriteOrvSection(std::string&) {}
void AdvisoryM::AbortAdvisoryClick() {}
void AdvisoryM::WaitOkClick() {}

}  // namespace orv
