#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include "TempDir.h"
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

// The program's folder below the test's own: a plain name, and one with the characters that end
// or escape an address ("#", "%"), a blank and a non-ASCII letter; with its percent-encoded form.
struct ProgramFolder {
    const char* name;
    const char* encoded;
};
void PrintTo(const ProgramFolder& f, std::ostream* os) { *os << f.name; }

// A program folder holding a manual of two pages, below a temporary folder of the test's own.
class HelpPages {
protected:
    void MakePages(const char* folder) {
        App();
        temp_ = std::make_unique<test::TempDir>();
        ASSERT_FALSE(temp_->Path().empty());
        root_ = temp_->Path();
        dir_ = root_ / folder;
        fs::create_directories(dir_ / "OrvHlp");
        std::ofstream(dir_ / "OrvHlp" / "OrvHlp.htm")
            << "<html><body><h1>Start</h1><a href=\"AmnuCfg.htm#Gate\">GateSets</a></body></html>";
        std::ofstream(dir_ / "OrvHlp" / "AmnuCfg.htm")
            << "<html><body><h1>Intro</h1><p>text</p><h2><a name=\"Gate\">Gate</a></h2></body></html>";
    }
    void RemovePages() { temp_.reset(); }
    std::unique_ptr<test::TempDir> temp_;
    fs::path root_;
    fs::path dir_;
};

class HelpWindow : public ::testing::TestWithParam<ProgramFolder>, protected HelpPages {
protected:
    void SetUp() override { MakePages(GetParam().name); }
    void TearDown() override { RemovePages(); }
};

// For the cases that do not depend on the folder's name.
class HelpWindowPlainFolder : public ::testing::Test, protected HelpPages {
protected:
    void SetUp() override { MakePages("lab"); }
    void TearDown() override { RemovePages(); }
};

TEST_P(HelpWindow, BrowsesTheManualWithItsThreeCommands) {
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
    OrvCore core(p.Sharing({.controls = &controls, .help = &window.Browser()}));
    core.Orv.OrvMsbrSetAppPaths();
    window.Wire(core);
    core.Help.HelpMsbrInit();
    const std::string start = "file://" + root_.string() + "/" + GetParam().encoded + "/OrvHlp/OrvHlp.htm";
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

INSTANTIATE_TEST_SUITE_P(Folders, HelpWindow,
                         ::testing::Values(ProgramFolder{"lab", "lab"},
                                           ProgramFolder{"Run #3 at 100% \xC2\xB5",
                                                         "Run%20%233%20at%20100%25%20%C2%B5"}),
                         [](const ::testing::TestParamInfo<ProgramFolder>& param) {
                             return param.index == 0 ? std::string("Plain") : std::string("HashPercentBlankAndMicro");
                         });

// The viewer's address can come from a pointer file: what it names is read only when it is a
// regular file, and shown as markup only when it is an HTML page. Each case would otherwise hang
// the program (reading /dev/zero or a FIFO for ever) or render outside text as markup.
TEST_F(HelpWindowPlainFolder, ReadsOnlyRegularFilesAndShowsOtherDocumentsAsText) {
    HelpF window;
    auto* browser = window.findChild<QTextBrowser*>("HelpBrowser");
    ASSERT_NE(browser, nullptr);
    const fs::path notes = dir_ / "notes.txt";
    std::ofstream(notes) << "<b>bold</b> <img src=\"/dev/zero\">";
    window.Browser().Navigate("file://" + notes.string());
    EXPECT_EQ(browser->toPlainText(), "<b>bold</b> <img src=\"/dev/zero\">");

    const fs::path page = dir_ / "OrvHlp" / "Zero.htm";
    std::ofstream(page)
        << "<html><body><p>Before</p><img src=\"/dev/zero\"><img src=\"fifo\"><p>After</p></body></html>";
    ASSERT_EQ(::mkfifo((dir_ / "OrvHlp" / "fifo").c_str(), 0600), 0);
    window.Browser().Navigate("file://" + page.string());
    window.resize(400, 300);
    (void)window.grab();  // lays the page out and asks for its pictures
    EXPECT_TRUE(browser->toPlainText().contains("After"));

    window.Browser().Navigate("file:///dev/zero");
    EXPECT_TRUE(browser->toPlainText().isEmpty());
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
        // Where the settings live (here beside the program: no user folder).
        EXPECT_EQ(window.findChild<QLabel*>("VrsionSettings")->text(),
                  "Settings: /opt/lab/OrvCfg/Orv.cfg\nGateSets: /opt/lab/OrvGst/Orv.gst");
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
