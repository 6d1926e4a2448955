#pragma once
// The module windows on real widgets, with the program on fakes: what the widget tests and the
// screenshot program drive.
#include <memory>

#include "modules/DevInfoF.h"
#include "modules/OrvModCfgF.h"
#include "modules/SplashF.h"
#include "qt/QtControls.h"
#include "shell/OrvF.h"
#include "support/Fakes.h"

namespace orv::test {

struct GuiRig {
    FakeClock clock;
    FakeDialogs dialogs;
    FakePump pump{clock};
    FakeScreen screen;
    QtControls controls;
    FakeTimer timer;
    FakeSystem system;
    FakeQuit quit;
    RecordingGraph graph;
    FakeHelpBrowser help;
    FakeInstance instance;
    FakeLog log;
    OrvF main;
    SplashF splash;
    OrvModCfgF modCfg;
    DevInfoF devInfo;
    std::unique_ptr<OrvCore> core;

    GuiRig(ID2xx& driver, bool simulated) {
        for (QWidget* w : std::initializer_list<QWidget*>{&main, &splash, &modCfg, &devInfo}) controls.AddWindow(w);
        core = std::make_unique<OrvCore>(
            Services{clock, dialogs, pump, screen, controls, timer, driver, system, quit, graph, help, instance, log});
        core->Orv.Simulated = simulated;
        splash.Wire(*core);
        modCfg.Wire(*core);
        devInfo.Wire(*core);
    }
    // The start-up steps that concern the module windows.
    void StartUp() {
        core->ModCfg.OrvModCfgMsbrScan();
        core->Display.InitSpectrumTable();
        core->ModCfg.OrvModCfgMsbrShowChain(1);
        core->ModCfg.OrvModCfgMsbrEnableControls(-1);
    }
};

}  // namespace orv::test
