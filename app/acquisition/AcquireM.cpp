// The acquisition engine's tables and the helpers its parts share.
#include "acquisition/AcquireM.h"

#include "modules/OrvModCfgM.h"

namespace orv {

// core_ is declared before counts_, so its Display reference is already bound here.
AcquireM::AcquireM(const AcquireMDeps& deps) : core_(deps), counts_(&core_.Display) {}

void AcquireM::ResetTables() {
    EventGroups.assign(1, EventGroup{});
    // With -1, loops that run up to LastEventGroup skip the blank group kept above.
    LastEventGroup = -1;
    RingWasFull.clear();
}

std::uint8_t AcquireM::ConfigureByte(int m) const {
    // m must be a valid index into Modules; the start passes only enabled modules.
    const ModuleRecord& rec = core_.ModCfg.Modules[static_cast<std::size_t>(m)];
    return ModuleCommandByte(rec.TmrModule == 1, rec.MP == 1, rec.TmrCode);
}

double AcquireM::TickNow() const { return static_cast<double>(core_.svc.clock.TickCount()); }

}  // namespace orv
