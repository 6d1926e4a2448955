#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include "core/ControlNames.h"
#include "core/NullServices.h"
#include "shell/App.h"
#include "shell/EXITM.h"
#include "shell/OrvCore.h"
#include "shell/OrvF.h"
#include "qt/QtControls.h"
#include "support/Fakes.h"

namespace orv {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "shell_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(MainWindow, HasEveryControlTheProgramAddresses) {
    App();
    OrvF window;
    QtControls controls;
    controls.AddWindow(&window);
    const char* names[] = {"OrvF", "Status", "OrvStartcmdbtn", "OrvStopcmdbtn", "OrvClearcmdbtn", "OrvClearAllcmdbtn",
                           "TbxCntRate", "TbxTime", "OrvGphCmBx", "DisplayGraph", "CmdMS_0", "CmdMS_6", "CmdWidth_0",
                           "CmdWidth_1", "CmdHeight_0", "CmdHeight_1", "CmdChan_0", "CmdChan_1", "TbxChan_0", "TbxChan_1",
                           "ChkOverlay", "ChkVLinLog", "ChkVTrnRol", "ChkStrip", "Menu_Exit", "Menu_Advisory_1",
                           "Menu_Advisory_9", "Menu_Abort_Advisory", "Menu_DDE_Wait", "Menu_DDE_NoWait",
                           "Menu_Execute_Advisory", "Menu_Initialize_USB_Devices", "Menu_Help_Documentation"};
    for (const char* n : names) EXPECT_TRUE(controls.Exists(n)) << n;
    EXPECT_EQ(controls.Text("OrvF"), "Orv - USB Acquisition");
    EXPECT_EQ(controls.Text("Menu_Advisory_1"), "[&1]  Start");
    EXPECT_EQ(controls.Text("ChkStrip"), "Sum / Strip");
}

// The list the logic and its test doubles go by against the windows the program really builds.
TEST(ControlNames, EveryNameOnTheListIsAControlOfARealWindow) {
    App();
    orv::App program(std::make_unique<EmptyDriver>(), true);
    IControls& controls = program.Core().svc.controls;
    const std::vector<std::string> names = AllControlNames();
    for (const std::string& n : names) EXPECT_TRUE(controls.Exists(n)) << n;
    // The list's own check, on the edges of a family and on near misses.
    for (const char* n : {"CmdMS_0", "CmdMS_6", "OrvResCmBx_7", "OrvF"}) EXPECT_TRUE(IsControlName(n)) << n;
    for (const char* n : {"CmdMS_7", "CmdMS_", "CmdMS_01", "CmdMS", "OrvF_0", "orvf", "Menu_Advisory_4"})
        EXPECT_FALSE(IsControlName(n)) << n;
}

TEST(MainWindow, ControlsReachTheRealWidgets) {
    App();
    OrvF window;
    QtControls c;
    c.AddWindow(&window);
    c.SetText("Status", "Acquisition Running");
    EXPECT_EQ(c.Text("Status"), "Acquisition Running");
    c.SetEnabled("Menu_Execute_Advisory", false);
    EXPECT_FALSE(c.Enabled("Menu_Execute_Advisory"));
    c.SetBackColor("OrvStartcmdbtn", Rgb(128, 255, 128));
    EXPECT_EQ(c.BackColor("OrvStartcmdbtn"), Rgb(128, 255, 128));

    // Programmatic changes raise the same signals as the operator's.
    auto* list = window.findChild<QComboBox*>("OrvGphCmBx");
    QSignalSpy changed(list, &QComboBox::currentIndexChanged);
    c.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
    c.ListAdd("OrvGphCmBx", "Gated", 3);
    c.SetListIndex("OrvGphCmBx", 1);
    EXPECT_EQ(c.ListData("OrvGphCmBx", c.ListIndex("OrvGphCmBx")), 3);
    EXPECT_GE(changed.count(), 1);
    auto* box = window.findChild<QCheckBox*>("ChkVLinLog");
    QSignalSpy toggled(box, &QCheckBox::stateChanged);
    c.SetValue("ChkVLinLog", 1);
    EXPECT_EQ(c.Value("ChkVLinLog"), 1);
    EXPECT_EQ(toggled.count(), 1);

    c.SetGeometry("OrvF", {1500, 1500, 18000, 11100});
    const TwipsRect g = c.Geometry("OrvF");
    EXPECT_EQ(g.width, 18000);
    EXPECT_EQ(g.height, 11100);
}

TEST(SingleInstance, ALaterInstanceFindsTheFirstAndAsksItToComeForward) {
    App();
    const std::string title = "Orv - USB Acquisition (test " + std::to_string(QCoreApplication::applicationPid()) + ")";
    EXITM first;
    EXPECT_FALSE(first.ActivatePrevious(title));
    first.Claim(title);
    QSignalSpy raised(&first, &EXITM::activationRequested);
    EXITM second;
    EXPECT_TRUE(second.ActivatePrevious(title));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, 3000));
    // The match is exact: another title finds nobody.
    EXPECT_FALSE(EXITMfntFindWindowByTitle(title + " "));
    EXPECT_TRUE(EXITMfntFindWindowByTitle(title));
}

}  // namespace
}  // namespace orv
