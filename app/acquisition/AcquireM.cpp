// Placeholder: the acquisition engine is being written.
#include "acquisition/AcquireM.h"

#include "shell/OrvCore.h"

namespace orv {

AcquireM::AcquireM(OrvCore& core) : core_(core) {}
void AcquireM::ResetTables() {
    EventGroups.assign(1, EventGroup{});
    LastEventGroup = -1;
}
void AcquireM::AcquireMsbrBuildEventGroups() { LastEventGroup = -1; }
void AcquireM::AcquireMsbrReadModules() {}
void AcquireM::AcquireMsbrProcessData() {}
void AcquireM::AcquireMsbrStart() { core_.Orv.StartConfirmed = -1; }
void AcquireM::AcquireMsbrStop() {
    core_.Orv.Running = 0;
    core_.Orv.FinalRateDue = -1;
}
void AcquireM::AcquireMsbrOpenAndStart() {}
void AcquireM::AcquireMsbrStopAndClose() {}
void AcquireM::AcquireMsbrUpdateRates() {}

}  // namespace orv
