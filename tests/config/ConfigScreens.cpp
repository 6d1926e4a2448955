// Renders the help window (start page and GateSet chapter of the built manual), the system information
// window and the simulated program's about box into PNG files in the folder given as the first argument.
// Runs offscreen or under a display; the manual is the copy in the build tree beside OrvSim.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "config/HelpF.h"
#include "config/SysInfoF.h"
#include "config/VrsionF.h"
#include "qt/QtControls.h"
#include "support/Fakes.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    orv::HelpF help;
    orv::SysInfoF sysInfo;
    orv::VrsionF about;
    orv::QtControls controls;
    for (QWidget* w : std::initializer_list<QWidget*>{&help, &sysInfo, &about}) controls.AddWindow(w);
    orv::test::TestProgram p(nullptr, ORV_BIN_DIR "/OrvSim");
    orv::OrvCore core(orv::Services{p.clock, p.dialogs, p.pump, p.screen, controls, p.timer, *p.driver, p.system,
                                    p.quit, p.graph, help.Browser(), p.instance});
    core.Orv.OrvMsbrSetAppPaths();
    core.Orv.Simulated = true;
    help.Wire(core);
    sysInfo.Wire(core);
    about.Wire(core);
    core.Help.HelpMsbrInit();
    if (core.Help.HelpStartUrl.empty()) return 1;
    auto settle = [&app] {
        for (int k = 0; k < 20; ++k) app.processEvents();
    };
    help.show();
    settle();
    bool ok = help.grab().save(dir + "/HelpStart.png");
    const std::string& start = core.Help.HelpStartUrl;
    core.Help.ShowAt(start.substr(0, start.rfind('/') + 1) + "AmnuCfg.htm#Gate");
    settle();
    ok = help.grab().save(dir + "/HelpGate.png") && ok;
    sysInfo.show();
    settle();
    ok = sysInfo.grab().save(dir + "/SysInfo.png") && ok;
    about.show();
    settle();
    ok = about.grab().save(dir + "/About.png") && ok;
    return ok ? 0 : 1;
}
