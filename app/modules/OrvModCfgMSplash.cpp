// The splash window's bars while the scan finds modules and links chains.
#include "modules/OrvModCfgM.h"
#include "modules/OrvModCfgMInternal.h"

namespace orv {

using namespace modcfg;

// The splash bar of one chain slot: grows from the base line, its count label riding above it.
void OrvModCfgM::SplashSetBar(int slot, int height, int count) {
    IControls& c = core_.svc.controls;
    const std::string bar = Indexed("DevCntPBox", slot);
    const std::string label = Indexed("DVlbl", slot);
    TwipsRect r = c.Geometry(bar);
    r.height = height;
    r.top = kBarBase - height;
    c.SetGeometry(bar, r);
    TwipsRect l = c.Geometry(label);
    l.top = r.top - kCountLabelAbove;
    c.SetGeometry(label, l);
    c.SetText(label, Dec(count));
    splashHeight_[std::size_t(slot)] = height;
    splashCount_[std::size_t(slot)] = count;
}

void OrvModCfgM::SplashChainCreated(int chain) {
    IControls& c = core_.svc.controls;
    const int slot = chain - 1;
    for (const char* base : {"CHlbl", "DVlbl", "DevCntPBox"}) c.SetVisible(Indexed(base, slot), true);
    SplashSetBar(slot, splashHeight_[std::size_t(slot)], splashCount_[std::size_t(slot)] + 1);
    c.Repaint("SplashF");
}

void OrvModCfgM::SplashModuleJoined(int chain) {
    const int slot = chain - 1;
    SplashSetBar(slot, splashHeight_[std::size_t(slot)] + kBarStep, splashCount_[std::size_t(slot)] + 1);
    core_.svc.controls.Repaint("SplashF");
}

}  // namespace orv
