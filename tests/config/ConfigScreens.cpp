// Renders the help window (start page, GateSet chapter and the region figures of the built manual), the system
// information window and the simulated program's about box into PNG files in the folder given as the first argument.
// Runs offscreen or under a display; the manual is the copy in the build tree beside OrvSim.
#include <QApplication>

#include "config/HelpF.h"
#include "config/SysInfoF.h"
#include "config/VrsionF.h"
#include "qt/QtControls.h"
#include "support/Fakes.h"
#include "support/Screenshots.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orv::test::Screenshots shots(argc, argv);
    orv::HelpF help;
    orv::SysInfoF sysInfo;
    orv::VrsionF about;
    orv::QtControls controls;
    for (QWidget* w : std::initializer_list<QWidget*>{&help, &sysInfo, &about}) controls.AddWindow(w);
    orv::test::TestProgram p(nullptr, ORV_BIN_DIR "/OrvSim");
    orv::OrvCore core(p.Sharing({.controls = &controls, .help = &help.Browser()}));
    core.Orv.OrvMsbrSetAppPaths();
    core.Orv.Simulated = true;
    help.Wire(core);
    sysInfo.Wire(core);
    about.Wire(core);
    core.Help.HelpMsbrInit();
    if (core.Help.HelpStartUrl.empty()) return 1;
    help.show();
    shots.Save(&help, "HelpStart.png");
    const std::string& start = core.Help.HelpStartUrl;
    core.Help.ShowAt(start.substr(0, start.rfind('/') + 1) + "AmnuCfg.htm#Gate");
    shots.Save(&help, "HelpGate.png");
    core.Help.ShowAt(start.substr(0, start.rfind('/') + 1) + "Display.htm#Figures");
    shots.Save(&help, "HelpRoiFigures.png");
    sysInfo.show();
    shots.Save(&sysInfo, "SysInfo.png");
    about.show();
    shots.Save(&about, "About.png");
    return shots.ExitCode();
}
