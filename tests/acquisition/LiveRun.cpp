// Not a test: runs the whole program on the demonstration bench in real time and operates it through
// its own widgets, as an operator would: open the module configuration window, enable the modules
// (MP for the cabled pair), press Start, watch, press Stop. Saves pictures of the main window and of
// the module configuration window during and after the run into the folder given as argument 1.
#include <cstdio>
#include <functional>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QTimer>

#include "OrvSim/Bench.h"
#include "shell/App.h"
#include "shell/OrvCore.h"
#include "support/Screenshots.h"

namespace {

template <typename T>
T* Find(const char* name) {
    return orv::test::FindControl<T>(name);
}

void Check(const char* name) {
    if (auto* box = Find<QCheckBox>(name); box && !box->isChecked()) box->click();
}

void Chain(int index) {
    if (auto* list = Find<QComboBox>("OrvChainCmBx")) list->setCurrentIndex(index);
}

void Print(orv::OrvCore& core, const char* when) {
    auto& c = core.svc.controls;
    std::printf("%s: status \"%s\", rate %s, time %s", when, c.Text("Status").c_str(), c.Text("TbxCntRate").c_str(),
                c.Text("TbxTime").c_str());
    for (int m = 0; m <= core.ModCfg.LastModule; ++m) {
        double sum = 0;
        for (int ch = 0; ch < orv::kChannels; ++ch) sum += core.Display.Data(m)[ch];
        std::printf(", %s %.0f", core.ModCfg.Modules[static_cast<std::size_t>(m)].SerialNumber.c_str(), sum);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QFont font("DejaVu Sans");
    font.setPointSize(9);
    QApplication::setFont(font);
    orv::test::Screenshots shots(argc, argv);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 6;

    std::string problem;
    orv::App app(orv::sim::MakeBenchDriver("", &problem), true);
    orv::OrvCore& core = app.Core();

    std::vector<std::pair<int, std::function<void()>>> steps = {
        {5000,
         [&] {
             Print(core, "after start-up");
             Find<QAction>("Menu_Orv_Module_Configuration")->trigger();
             Chain(0);  // the cabled pair: both in MP mode
             Check("OrvMPChBx_0");
             Check("OrvEnabledChBx_0");
             Check("OrvMPChBx_1");
             Check("OrvEnabledChBx_1");
             Chain(1);  // the detector alone
             Check("OrvEnabledChBx_0");
             Chain(2);  // the timer module, one event per millisecond
             if (auto* t = Find<QComboBox>("OrvTmrCmBx_0")) t->setCurrentIndex(3);
             Check("OrvEnabledChBx_0");
             Chain(0);
             Find<QAbstractButton>("OrvStartcmdbtn")->click();
         }},
        {5000 + 1000 * seconds,
         [&] {
             Print(core, "running");
             shots.Save("OrvF", "live_main_running.png");
             shots.Save("OrvModCfgF", "live_modcfg_running.png");
             Find<QAbstractButton>("OrvStopcmdbtn")->click();
         }},
        {5000 + 1000 * seconds + 2000,
         [&] {
             Print(core, "stopped");
             shots.Save("OrvF", "live_main_stopped.png");
             shots.Save("OrvModCfgF", "live_modcfg_stopped.png");
             Find<QAction>("Menu_Exit")->trigger();
         }},
    };
    for (auto& [at, step] : steps) QTimer::singleShot(at, &application, step);
    const int code = app.Run();
    return code != 0 ? code : shots.ExitCode();
}
