// Renders the splash, module configuration and device information windows after a scan of a small
// fake bus into PNG files in the folder given as the first argument.
#include <QApplication>
#include <QScreen>

#include "GuiRig.h"
#include "support/Screenshots.h"
#include "support/ScriptedDriver.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orv::test::Screenshots shots(argc, argv);
    orv::test::ScriptedDriver bus;
    bus.AddModule("USB_ADC_0001", 1, "USB_ADC_0002");
    bus.AddModule("USB_ADC_0003", 1);
    bus.AddModule("USB_ADC_0002", 2, "USB_ADC_0004");
    bus.AddModule("USB_ADC_0004", 3);
    bus.AddModule("USB_TMR_0001", 1);
    orv::test::GuiRig rig(bus, true);
    rig.splash.show();
    rig.StartUp();
    rig.core->ModCfg.Modules[2].MP = 1;
    rig.core->ModCfg.Modules[0].MP = 1;
    rig.core->ModCfg.Modules[0].Enabled = 1;
    rig.core->ModCfg.Modules[0].ResIndex = 6;
    rig.core->ModCfg.OrvModCfgMsbrShowChain(1);
    rig.modCfg.show();
    rig.devInfo.show();
    shots.Save(&rig.splash, "splash.png");
    shots.Save(&rig.modCfg, "modcfg.png");
    shots.Save(&rig.devInfo, "devinfo.png");
    rig.controls.SetListIndex("OrvChainCmBx", 2);
    shots.Save(&rig.modCfg, "modcfg_timer.png");
    if (QScreen* s = QGuiApplication::primaryScreen()) s->grabWindow(0).save(shots.Path("screen.png"));
    return shots.ExitCode();
}
