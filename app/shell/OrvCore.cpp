#include "shell/OrvCore.h"

namespace orv {

OrvCore::OrvCore(const Services& services)
    : svc(services),
      Orv(*this),
      Display({svc, ModCfg}),
      ModCfg({svc, Display}),
      Advisory({svc, Orv, ModCfg, Acquire, GtBldr, Display, DataFile, ListMode}),
      DataFile({svc, Orv, Display, Advisory}),
      Acquire({svc, ModCfg, Display, GtBldr, Orv, Advisory, ListMode}),
      GtBldr({svc, Orv, Display, Acquire, ModCfg, Help}),
      Help({svc, Orv}),
      Config({svc, Orv, ModCfg, Display, Advisory}),
      Sysinfo({svc}),
      ListMode(*this) {}

}  // namespace orv
