// Placeholder: the scan, the module table and the module configuration logic are being written.
#include "modules/OrvModCfgM.h"

#include "shell/OrvCore.h"

namespace orv {

OrvModCfgM::OrvModCfgM(OrvCore& core) : core_(core) {}
void OrvModCfgM::ResetTables() {
    Modules.assign(1, ModuleRecord{});
    LastModule = -1;
    ChainCount = 0;
    MaxModuleID = 0;
    ModuleRing.assign(kRingSize, 0);
    RingWrite.assign(1, 0);
    RingRead.assign(1, 0);
}
void OrvModCfgM::OrvModCfgMsbrScan() {
    IControls& c = core_.svc.controls;
    LastModule = -1;
    ChainCount = 0;
    MaxModuleID = 0;
    c.ListClear("OrvChainCmBx");
    c.ListAdd("OrvChainCmBx", "X", 0);
    c.SetListIndex("OrvChainCmBx", 0);
    c.ListClear("OrvGphCmBx");
    c.ListAdd("OrvGphCmBx", "No Spectra To Graph", -1);
    c.SetListIndex("OrvGphCmBx", 0);
}
std::int16_t OrvModCfgM::OrvModCfgMfntReadDevID(const std::string&) { return -1; }
std::int16_t OrvModCfgM::OrvModCfgMfntLinked(int, int) { return 0; }
std::int16_t OrvModCfgM::OrvModCfgMfntNextWithID(int, int) const { return -1; }
std::int16_t OrvModCfgM::OrvModCfgMfntFindModule(int, int) const { return -1; }
void OrvModCfgM::OrvModCfgMsbrShowChain(int) {}
void OrvModCfgM::OrvModCfgMsbrEnableControls(int) {}
void OrvModCfgM::OrvModCfgMsbrSelectChainOf(int) {}
void OrvModCfgM::ChainSelectorClick() {}
void OrvModCfgM::ResolutionClick(int) {}
void OrvModCfgM::TimerClick(int) {}
void OrvModCfgM::MpClick(int) {}
void OrvModCfgM::EnableClick(int) {}

}  // namespace orv
