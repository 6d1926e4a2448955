// Placeholder: the system information window is being written.
#include "config/SysinfoM.h"

#include "shell/OrvCore.h"

namespace orv {

SysinfoM::SysinfoM(OrvCore& core) : core_(core) {}
void SysinfoM::Fill() {}

}  // namespace orv
