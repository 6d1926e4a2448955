#include "shell/OrvCore.h"

namespace orv {

OrvCore::OrvCore(const Services& services)
    : svc(services),
      Orv(*this),
      Display({svc, ModCfg, Orv, runTimeRelay}),
      ModCfg({svc, Display}),
      Advisory({svc, Orv, ModCfg, Acquire, GtBldr, Display, DataFile, listModeRelay}),
      DataFile({svc, Orv, Display, Advisory, runTimeRelay}),
      Acquire({svc, ModCfg, Display, GtBldr, Orv, Advisory, listModeRelay}),
      GtBldr({svc, Orv, Display, Acquire, ModCfg, Help}),
      Help({svc, Orv}),
      Config({svc, Orv, ModCfg, Display, Advisory}),
      Sysinfo({svc}),
      ListMode(*this),
      Replay(*this) {
    runTimeRelay.target = &Acquire;
    listModeRelay.target = &ListMode;
}

}  // namespace orv
