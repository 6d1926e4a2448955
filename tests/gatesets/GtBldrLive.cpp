// Not a test: the whole program on the demonstration bench in real time with the shipped
// demonstration GateSets as its default GateSet file. Puts the cabled pair in MP mode, starts,
// shows the GateSet editor, selects the gated spectrum, prints where its counts lie and saves
// pictures of the main window and of the editor into the folder given as argument 1.
#include <cstdio>
#include <functional>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QScrollBar>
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

double Sum(orv::OrvCore& core, int s, int from, int to) {
    double n = 0;
    for (int ch = from; ch <= to; ++ch) n += core.Display.Data(s)[ch];
    return n;
}

void Print(orv::OrvCore& core, const char* when) {
    std::printf("%s: status \"%s\", %d GateSet(s)\n", when, core.svc.controls.Text("Status").c_str(),
                core.GtBldr.LastGateSet + 1);
    for (int s = 0; s <= core.Display.LastSpectrum; ++s) {
        std::printf("  %-16s active %d  total %9.0f  at 1173 keV (2340..2352) %7.0f  at 1332 keV (2658..2670) %7.0f\n",
                    core.Display.SpcNames[static_cast<std::size_t>(s)].c_str(),
                    core.Display.SpcDefs[static_cast<std::size_t>(s)].Active, Sum(core, s, 0, orv::kChannels - 1),
                    Sum(core, s, 2340, 2352), Sum(core, s, 2658, 2670));
    }
    std::fflush(stdout);
}

// Shows channels 1900..2923 of the displayed spectrum: both germanium lines.
void ZoomOnThePair() {
    for (int i = 0; i < 3; ++i) {
        if (auto* zoomIn = Find<QAbstractButton>("CmdWidth_0")) zoomIn->click();
    }
    if (auto* bar = Find<QScrollBar>("scrOScroll")) bar->setValue(1900);
}

void Select(const char* text) {
    auto* list = Find<QComboBox>("OrvGphCmBx");
    if (!list) return;
    const int i = list->findText(text);
    if (i < 0) std::fprintf(stderr, "no entry %s\n", text);
    else list->setCurrentIndex(i);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QFont font("DejaVu Sans");
    font.setPointSize(9);
    QApplication::setFont(font);
    orv::test::Screenshots shots(argc, argv);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 8;

    // The demonstration GateSets become the default GateSet file that start-up loads.
    const QString gst = QCoreApplication::applicationDirPath() + "/OrvSimGst/OrvSim.gst";
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/OrvSimGst");
    QFile::remove(gst);
    if (!QFile::copy(ORV_GST_EXAMPLES "/DemoBench.gst", gst)) std::fprintf(stderr, "could not copy the example\n");

    std::string problem;
    orv::App app(orv::sim::MakeBenchDriver("", &problem), true);
    orv::OrvCore& core = app.Core();

    std::vector<std::pair<int, std::function<void()>>> steps = {
        {4000,
         [&] {
             Print(core, "after start-up");
             Find<QAction>("Menu_Orv_Module_Configuration")->trigger();
             if (auto* list = Find<QComboBox>("OrvChainCmBx")) list->setCurrentIndex(0);
             Check("OrvMPChBx_0");
             Check("OrvEnabledChBx_0");
             Check("OrvMPChBx_1");
             Check("OrvEnabledChBx_1");
             Find<QAbstractButton>("OrvStartcmdbtn")->click();
             Find<QAction>("Menu_GateSet_Definition_Editor")->trigger();
         }},
        {4500,
         [&] {
             Select("Coincident");
             ZoomOnThePair();
         }},
        {4000 + 1000 * seconds,
         [&] {
             Print(core, "running");
             shots.Save("OrvF", "gst_live_main_coincident.png");
             shots.Save("GtBldrF", "gst_live_editor.png");
             Find<QAbstractButton>("OrvStopcmdbtn")->click();
         }},
        {4000 + 1000 * seconds + 1500,
         [&] {
             Print(core, "stopped");
             Select("USB_ADC_0001 [Chain(1)/ID(1)]");
             ZoomOnThePair();
         }},
        {4000 + 1000 * seconds + 2500,
         [&] {
             shots.Save("OrvF", "gst_live_main_module1.png");
             Find<QAction>("Menu_Exit")->trigger();
         }},
    };
    for (auto& [at, step] : steps) QTimer::singleShot(at, &application, step);
    const int code = app.Run();
    return code != 0 ? code : shots.ExitCode();
}
