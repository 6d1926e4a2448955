#include "shell/App.h"

#include <KvlGraph/KvlGraph.h>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "advisory/AdvisoryLink.h"
#include "advisory/PeakTableF.h"
#include "advisory/PresetsF.h"
#include "advisory/WaitF.h"
#include "config/HelpF.h"
#include "config/SysInfoF.h"
#include "config/VrsionF.h"
#include "core/FileLog.h"
#include "core/NullServices.h"
#include "display/CalibF.h"
#include "display/KvlGraphAdapter.h"
#include "display/OverviewF.h"
#include "gatesets/GtBldrF.h"
#include "listmode/ListReplayDriver.h"
#include "matrix/MatrixF.h"
#include "modules/DevInfoF.h"
#include "modules/OrvModCfgF.h"
#include "modules/SplashF.h"
#include "qt/QtControls.h"
#include "qt/QtPlatform.h"
#include "shell/EXITM.h"
#include "shell/GuardedDialogs.h"
#include "shell/OrvCore.h"
#include "shell/OrvF.h"

namespace orv {

namespace {
// SIGTERM, SIGINT and SIGHUP end the program the orderly way (stop, save, unload), like closing
// the main window. The handler only writes a byte; the event loop does the rest.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[0], &byte, 1);
}

void InstallTerminationHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}
}  // namespace

struct App::Parts {
    // Standard error and, once start-up has named it, the log file.
    FileLog log;
    std::unique_ptr<ID2xx> driver;
    QtClock clock;
    QtDialogs dialogs;
    QtEventPump pump;
    QtScreen screen;
    QtControls controls;
    QtSystem system;
    QtQuit quit;
    // The program's driver as the program sees it: the real one, or a list-mode file being replayed.
    std::unique_ptr<ListReplayDriver> replay;
    EXITM instance;
    // The boxes as the program sees them: shown, until a signal starts a shutdown nobody answers.
    GuardedDialogs guarded{dialogs, log};

    // Windows.
    OrvF main;
    SplashF splash;
    OrvModCfgF modCfg;
    DevInfoF devInfo;
    GtBldrF gtBldr;
    WaitF wait;
    HelpF help;
    SysInfoF sysInfo;
    VrsionF version;
    CalibF calib;
    MatrixF matrices;
    PresetsF presets;
    OverviewF overview;
    PeakTableF peakTable;

    // The graph control; the main window owns it once it is placed there.
    KvlGraph* graphWidget = new KvlGraph;
    KvlGraphAdapter graph{*graphWidget};

    QtWindowTimer timer{main.Timer()};
    std::unique_ptr<OrvCore> core;
    // Declared after the program so that it goes first: it reaches into the program.
    std::unique_ptr<AdvisoryLink> link;
    std::string linkProblem;
    // Start-up runs (App::Run), and a termination signal came meanwhile.
    bool starting = false;
    bool terminateAfterStartUp = false;
};

App::App(std::unique_ptr<ID2xx> driver, bool simulated) : parts_(std::make_unique<Parts>()) {
    Parts& p = *parts_;
    p.driver = std::move(driver);
    p.replay = std::make_unique<ListReplayDriver>(*p.driver, p.clock);
    p.dialogs.SetParentWindow(&p.main);
    for (QWidget* w : std::initializer_list<QWidget*>{&p.main, &p.splash, &p.modCfg, &p.devInfo, &p.gtBldr, &p.wait,
                                                      &p.help, &p.sysInfo, &p.version, &p.calib, &p.presets,
                                                      &p.overview, &p.peakTable, &p.matrices}) {
        p.controls.AddWindow(w);
    }
    Services services{p.clock,  p.guarded, p.pump,  p.screen,         p.controls, p.timer, *p.replay,
                      p.system, p.quit,    p.graph, p.help.Browser(), p.instance, p.log};
    p.graph.SetLog(&p.log);
    p.core = std::make_unique<OrvCore>(services);
    OrvCore& core = *p.core;
    core.Orv.Simulated = simulated;
    core.Replay.Driver = p.replay.get();
    // The program counts on the engine's thread, whatever the window is doing.
    core.Acquire.AcquireMsbrSetMode(AcquireMode::Thread);
    // Once this instance holds the single-instance key: the log file, then the link, so that the
    // link answers through every box of start-up and the log holds all of it.
    core.Orv.OnPathsKnown = [&p, &core] {
        if (const std::string path = core.Orv.OrvMfntLogPath(); !path.empty()) {
            if (const std::string why = p.log.Open(path); !why.empty()) {
                const std::string notice =
                    "The log file could not be opened: " + why + "; the log goes to standard error only";
                core.Orv.Notices.push_back(notice);
                p.log.Warning("shell", notice);
            }
        }
        p.link = std::make_unique<AdvisoryLink>(core);
        if (std::string error; !p.link->Listen(core.Orv.AppName, &error)) {
            const std::string notice = "Advisory link not available: " + error;
            p.linkProblem = notice;
            core.Orv.Notices.push_back(notice);
            p.log.Error("link", notice);
        } else {
            p.log.Info("link", "Advisory link listening at " + p.link->SocketPath().toStdString());
        }
    };

    p.main.SetGraphWidget(p.graphWidget);
    ConnectDisplayGraph(*p.graphWidget, p.main, core);
    p.main.Wire(core);
    p.splash.Wire(core);
    p.modCfg.Wire(core);
    p.devInfo.Wire(core);
    p.gtBldr.Wire(core);
    p.wait.Wire(core);
    p.help.Wire(core);
    p.sysInfo.Wire(core);
    p.version.Wire(core);
    p.calib.Wire(core);
    p.matrices.Wire(core);
    p.presets.Wire(core);
    p.overview.Wire(core);
    p.peakTable.Wire(core);

    // Menu items that show a secondary window.
    auto show = [](QWidget* w) {
        w->show();
        w->raise();
        w->activateWindow();
    };
    auto on = [&p](const char* name, auto fn) {
        if (QAction* a = p.main.findChild<QAction*>(name)) QObject::connect(a, &QAction::triggered, &p.main, fn);
    };
    on("Menu_Orv_Module_Configuration", [&p, show] { show(&p.modCfg); });
    on("Menu_GateSet_Definition_Editor", [&p, show] { show(&p.gtBldr); });
    on("Menu_Scanned_Device_Information", [&p, show] { show(&p.devInfo); });
    on("Menu_Help_About", [&p, show] { show(&p.version); });
    on("Menu_Energy_Calibration", [&p, show, &core] {
        show(&p.calib);
        core.Display.CalibFShow();
    });
    on("Menu_Presets", [&core] { core.Preset.PresetMsbrShowDialog(); });
    on("Menu_View_Overview", [&p, show] {
        p.overview.Refresh();
        show(&p.overview);
    });
    on("Menu_Peak_Table", [&p, show] { show(&p.peakTable); });
    on("Menu_Matrices", [&p, show] {
        show(&p.matrices);
        p.matrices.Refresh();
    });
    on("Menu_Help_System", [&p, show, &core] {
        core.Sysinfo.Fill();
        show(&p.sysInfo);
    });
    on("Menu_Help_Documentation", [&p, show, &core] {
        if (core.svc.help.CurrentUrl().empty()) core.Help.HelpMsbrGoStart();
        show(&p.help);
    });

    InstallTerminationHandlers();
    if (g_signalPipe[1] >= 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &p.main);
        QObject::connect(notifier, &QSocketNotifier::activated, &p.main, [&p, notifier] {
            char byte = 0;
            [[maybe_unused]] const auto n = ::read(g_signalPipe[1], &byte, 1);
            notifier->setEnabled(false);
            // Logout or a service manager: nobody is there to answer a box, so the shutdown's
            // failures go to standard error and to the next start.
            if (p.core) p.guarded.BeginUnattended(p.core->Orv.OrvMfntShutdownReportPath());
            if (p.core && !p.core->Orv.Ready && !p.core->Orv.Ended) {
                // A shutdown in the middle of start-up (or of a rescan) would save settings not
                // yet read, the defaults, over the operator's. Start-up runs to its end, no box
                // waiting any more, and the shutdown follows it.
                p.terminateAfterStartUp = true;
                p.core->svc.log.Info("shell", "Signal received during start-up: ending once start-up is done");
                p.dialogs.ReleaseStanding();
                auto* after = new QTimer(&p.main);
                QObject::connect(after, &QTimer::timeout, &p.main, [&p, after] {
                    if (p.starting || (!p.core->Orv.Ready && !p.core->Orv.Ended)) return;
                    after->stop();
                    if (!p.core->Orv.Ended) p.core->Orv.FormUnload();
                    QCoreApplication::exit(p.quit.Requested() ? p.quit.ExitCode() : 0);
                });
                after->start(100);
                return;
            }
            if (p.core && !p.core->Orv.Ended) p.core->Orv.FormUnload();
            QCoreApplication::exit(p.quit.Requested() ? p.quit.ExitCode() : 0);
        });
    }

    QObject::connect(&p.instance, &EXITM::activationRequested, &p.main, [&p] {
        if (p.main.isMinimized()) p.main.showNormal();
        p.main.raise();
        p.main.activateWindow();
    });
}

App::~App() {
    // The program goes before the windows; nothing the graph raises while they close may reach it.
    if (parts_) QObject::disconnect(parts_->graphWidget, nullptr, nullptr, nullptr);
}

OrvCore& App::Core() { return *parts_->core; }

int App::Run() {
    Parts& p = *parts_;
    p.starting = true;
    p.core->Orv.OrvMsbrMain();
    p.starting = false;
    if (p.terminateAfterStartUp) {
        if (!p.core->Orv.Ended) p.core->Orv.FormUnload();
        return p.quit.Requested() ? p.quit.ExitCode() : 0;
    }
    if (p.quit.Requested()) return p.quit.ExitCode();
    if (!p.linkProblem.empty()) {
        const std::string status = p.controls.Text("Status");
        p.core->Orv.OrvMsbrSetStatus(status + (status.empty() ? "" : "    ") + p.linkProblem);
    }
    const int rc = QApplication::exec();
    return p.quit.Requested() ? p.quit.ExitCode() : rc;
}

}  // namespace orv
