#include "shell/OrvCore.h"

namespace orv {

OrvCore::OrvCore(const Services& services)
    : svc(services),
      Orv(*this),
      ModCfg(*this),
      Acquire(*this),
      GtBldr(*this),
      Display(*this),
      Advisory(*this),
      DataFile(*this),
      Config(*this),
      Help(*this),
      Sysinfo(*this),
      ListMode(*this) {}

}  // namespace orv
