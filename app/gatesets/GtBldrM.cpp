// Placeholder: the GateSet language, builder and files are being written.
#include "gatesets/GtBldrM.h"

#include "shell/OrvCore.h"

namespace orv {

GtBldrM::GtBldrM(OrvCore& core) : core_(core) {}
std::int16_t GtBldrM::GtBldrMfntBuild() { return -1; }
std::int16_t GtBldrM::GtBldrMfntParseLine(const std::string&) { return -1; }
void GtBldrM::GtBldrMsbrLink() {}
void GtBldrM::GtBldrMsbrFillSpectrumList() {}
void GtBldrM::GtBldrMsbrEvaluate(std::int16_t, const std::int16_t*) {}
std::string GtBldrM::GtBldrMfntDefaultPath() {
    return core_.Orv.AppDir + core_.Orv.AppName + "Gst/" + core_.Orv.AppName + ".gst";
}
bool GtBldrM::GtBldrMfntLoad(const std::string&) { return false; }
bool GtBldrM::GtBldrMfntSave(const std::string&) { return false; }
void GtBldrM::GtBldrMsbrOpenGtSt() {}
void GtBldrM::GtBldrMfntSaveGtStAs() {}
void GtBldrM::GtBldrMsbrSetMenus(int) {}
void GtBldrM::GtBldrMsbrUnload() {}
void GtBldrM::ShowHelp() {}

}  // namespace orv
