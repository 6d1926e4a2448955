#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>

#include "config/HelpF.h"
#include "config/SysInfoF.h"
#include "config/VrsionF.h"
#include "qt/QtControls.h"
#include "support/Fakes.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TestProgram;

QApplication& App() {
    static int argc = 1;
    static char name[] = "config_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        char pattern[] = "/tmp/orvhelpwXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "OrvHlp");
        std::ofstream(dir_ / "OrvHlp" / "OrvHlp.htm")
            << "<html><body><h1>Start</h1><a href=\"AmnuCfg.htm#Gate\">GateSets</a></body></html>";
        std::ofstream(dir_ / "OrvHlp" / "AmnuCfg.htm")
            << "<html><body><h1>Intro</h1><p>text</p><h2><a name=\"Gate\">Gate</a></h2></body></html>";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(HelpWindow, BrowsesTheManualWithItsThreeCommands) {
    HelpF window;
    QtControls controls;
    controls.AddWindow(&window);
    for (const char* n : {"HelpF", "HelpBrowser", "Menu_Back", "Menu_Forward", "Menu_Home"})
        EXPECT_TRUE(controls.Exists(n)) << n;
    EXPECT_EQ(controls.Text("HelpF"), "ORV Documentation");
    EXPECT_EQ(controls.Text("Menu_Back"), " << ");
    EXPECT_EQ(controls.Text("Menu_Forward"), " >>");
    EXPECT_EQ(controls.Text("Menu_Home"), "  Home  ");

    TestProgram p(nullptr, (dir_ / "Orv").string());
    OrvCore core(Services{p.clock, p.dialogs, p.pump, p.screen, controls, p.timer, *p.driver, p.system, p.quit,
                          p.graph, window.Browser(), p.instance});
    core.Orv.OrvMsbrSetAppPaths();
    window.Wire(core);
    core.Help.HelpMsbrInit();
    const std::string start = "file://" + (dir_ / "OrvHlp" / "OrvHlp.htm").string();
    ASSERT_EQ(core.Help.HelpStartUrl, start);
    EXPECT_EQ(window.Browser().CurrentUrl(), start);
    auto* browser = window.findChild<QTextBrowser*>("HelpBrowser");
    EXPECT_TRUE(browser->toPlainText().contains("Start"));

    auto trigger = [&](const char* name) { window.findChild<QAction*>(name)->trigger(); };
    trigger("Menu_Back");
    EXPECT_EQ(window.Browser().CurrentUrl(), start) << "Back on the start page stays there";

    // The GateSet editor's link: the start page's folder + "AmnuCfg.htm#Gate".
    const std::string gate = start.substr(0, start.rfind('/') + 1) + "AmnuCfg.htm#Gate";
    core.Help.ShowAt(gate);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Browser().CurrentUrl(), gate);
    EXPECT_TRUE(browser->toPlainText().contains("Intro"));
    trigger("Menu_Back");
    EXPECT_EQ(window.Browser().CurrentUrl(), start);
    trigger("Menu_Forward");
    EXPECT_EQ(window.Browser().CurrentUrl(), gate);
    trigger("Menu_Forward");
    EXPECT_EQ(window.Browser().CurrentUrl(), gate);
    trigger("Menu_Home");
    EXPECT_EQ(window.Browser().CurrentUrl(), start);

    // Closing from the title bar only hides it.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Browser().CurrentUrl(), start);
}

TEST(SysInfoWindow, PaintsTheRowsAndItsOkButtonCloses) {
    App();
    SysInfoF window;
    QtControls controls;
    controls.AddWindow(&window);
    EXPECT_EQ(controls.Text("SysInfoF"), "Current System Information");
    TestProgram p;
    window.show();
    // The same window before it knows the program (background and button only) and after: the
    // rows are what differs.
    const QImage empty = window.grab().toImage();
    window.Wire(*p);
    const QImage painted = window.grab().toImage();
    ASSERT_EQ(empty.size(), painted.size());
    EXPECT_NE(empty, painted) << "the rows are not painted";
    auto* ok = window.findChild<QPushButton*>("SysInfoOkCmd");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "&Ok");
    ok->click();
    EXPECT_FALSE(window.isVisible());
}

TEST(AboutBox, SaysWhenTheModulesAreSimulated) {
    App();
    for (bool simulated : {false, true}) {
        VrsionF window;
        TestProgram p;
        p->Orv.Simulated = simulated;
        window.Wire(*p);
        window.show();
        EXPECT_EQ(window.findChild<QLabel*>("VrsionSimulated")->isVisible(), simulated);
        EXPECT_EQ(window.findChild<QLabel*>("VrsionName")->text(), simulated ? "OrvSim" : "Orv");
        EXPECT_EQ(window.findChild<QLabel*>("VrsionDate")->text(), "2023_10_10");
        EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xC0));
        EXPECT_TRUE(window.windowTitle().isEmpty());
        auto* ok = window.findChild<QPushButton*>("VrsionOkCmd");
        EXPECT_EQ(ok->text(), " &Ok");
        ok->click();
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
}  // namespace orv
