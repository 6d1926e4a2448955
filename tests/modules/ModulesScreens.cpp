// Renders the splash, module configuration and device information windows after a scan of a small
// fake bus into PNG files in the folder given as the first argument.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>

#include "FakeBus.h"
#include "GuiRig.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    orv::test::FakeBus bus;
    bus.Add("USB_ADC_0001", 1, "USB_ADC_0002");
    bus.Add("USB_ADC_0003", 1);
    bus.Add("USB_ADC_0002", 2, "USB_ADC_0004");
    bus.Add("USB_ADC_0004", 3);
    bus.Add("USB_TMR_0001", 1);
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
    for (int k = 0; k < 20; ++k) app.processEvents();
    bool ok = rig.splash.grab().save(dir + "/splash.png");
    ok = rig.modCfg.grab().save(dir + "/modcfg.png") && ok;
    ok = rig.devInfo.grab().save(dir + "/devinfo.png") && ok;
    rig.controls.SetListIndex("OrvChainCmBx", 2);
    for (int k = 0; k < 20; ++k) app.processEvents();
    ok = rig.modCfg.grab().save(dir + "/modcfg_timer.png") && ok;
    if (QScreen* s = QGuiApplication::primaryScreen()) s->grabWindow(0).save(dir + "/screen.png");
    return ok ? 0 : 1;
}
