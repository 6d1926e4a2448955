// Placeholder: the configuration file is being written.
#include "config/ConfigM.h"

#include "shell/OrvCore.h"

namespace orv {

ConfigM::ConfigM(OrvCore& core) : core_(core) {}
std::string ConfigM::ConfigMfntPath() {
    return core_.Orv.AppDir + core_.Orv.AppName + "Cfg/" + core_.Orv.AppName + ".cfg";
}
void ConfigM::ConfigMSbrLoad() {}
void ConfigM::ConfigMSbrSave() {}

}  // namespace orv
