// The GateSet editor window on real widgets, driven through the program's control access.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "gatesets/GtBldrF.h"
#include "qt/QtControls.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "gatesets_window_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down during static destruction crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct WindowProgram {
    WindowProgram() {
        controls.AddWindow(&window);
        core = std::make_unique<OrvCore>(Services{clock, dialogs, pump, screen, controls, timer, driver, system, quit,
                                                  graph, help, instance});
        core->Orv.OrvMsbrSetAppPaths();
        window.Wire(*core);
    }
    QAction* Action(const char* name) { return window.findChild<QAction*>(name); }

    QApplication& app = App();
    FakeClock clock;
    FakeDialogs dialogs;
    FakePump pump{clock};
    FakeScreen screen;
    QtControls controls;
    FakeTimer timer;
    EmptyDriver driver;
    FakeSystem system;
    FakeQuit quit;
    RecordingGraph graph;
    FakeHelpBrowser help;
    FakeInstance instance;
    GtBldrF window;
    std::unique_ptr<OrvCore> core;
};

TEST(GtBldrF, WindowHasItsCaptionMenusAndTextBox) {
    WindowProgram w;
    EXPECT_EQ(w.window.objectName(), "GtBldrF");
    EXPECT_EQ(w.window.windowTitle(), "Orv -GateSet Definition Editor");
    const Qt::WindowFlags flags = w.window.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

    auto* bar = w.window.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList top;
    for (QAction* a : bar->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"&File", "&Test GateSet(s)", "&Help"}));
    QMenu* file = bar->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    QStringList items;
    for (QAction* a : file->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"&Open GateSet File", "&Save GateSet File"}));
    for (const char* name : {"Menu_GtBldr_Open", "Menu_GtBldr_Save", "Menu_GtBldr_Test", "Menu_GtBldr_Help"})
        EXPECT_NE(w.Action(name), nullptr) << name;

    auto* box = w.window.findChild<QPlainTextEdit*>("GtStTxtBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QFontInfo(box->font()).fixedPitch());
    EXPECT_TRUE(box->font().bold());
    EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(GtBldrF, WindowKeepsItsMinimumSizeAndTheBoxFillsIt) {
    WindowProgram w;
    w.window.show();
    w.window.resize(50, 50);
    QApplication::processEvents();
    const TwipsRect r = w.controls.Geometry("GtBldrF");
    EXPECT_GE(r.width, 3200 - 15);
    EXPECT_GE(r.height, 3500 - 15);
    w.window.resize(700, 500);
    QApplication::processEvents();
    auto* box = w.window.findChild<QPlainTextEdit*>("GtStTxtBox");
    const QRect g = box->geometry();
    // Equal margins left and right, the menu bar above.
    EXPECT_EQ(g.left(), w.window.width() - g.right() - 1);
    EXPECT_GT(g.width(), 600);
    EXPECT_GT(g.height(), 380);
}

TEST(GtBldrF, ClosingOnlyHidesAndTheTextStays) {
    WindowProgram w;
    w.window.show();
    w.controls.SetText("GtStTxtBox", "E\r\nC 1\r\n");
    w.window.close();
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_EQ(w.controls.Text("GtStTxtBox"), "E\nC 1\n");
}

TEST(GtBldrF, MenusReachTheBuilderAndFollowAcquisition) {
    WindowProgram w;
    w.core->Acquire.EventGroups.assign(1, EventGroup{});
    w.core->Acquire.EventGroups[0].GroupChain = 1;
    w.core->Acquire.EventGroups[0].WordCount = 1;
    w.core->Acquire.LastEventGroup = 0;
    w.controls.SetText("GtStTxtBox", "E\r\nC 4\r\n");
    w.Action("Menu_GtBldr_Test")->trigger();
    EXPECT_EQ(w.core->GtBldr.GsCurrent.Chain, 4);

    w.core->GtBldr.GtBldrMsbrSetMenus(0);
    EXPECT_FALSE(w.Action("Menu_GtBldr_Open")->isEnabled());
    EXPECT_FALSE(w.Action("Menu_GtBldr_Test")->isEnabled());
    EXPECT_TRUE(w.Action("Menu_GtBldr_Save")->isEnabled());
    w.core->GtBldr.GtBldrMsbrSetMenus(-1);
    EXPECT_TRUE(w.Action("Menu_GtBldr_Open")->isEnabled());

    w.core->Help.HelpStartUrl = "file:///lab/OrvHlp/OrvHlp.htm";
    w.Action("Menu_GtBldr_Help")->trigger();
    ASSERT_FALSE(w.help.visited.empty());
    EXPECT_EQ(w.help.visited.back(), "file:///lab/OrvHlp/AmnuCfg.htm#Gate");

    w.dialogs.fileAnswers = {std::nullopt};
    w.Action("Menu_GtBldr_Open")->trigger();
    ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(w.dialogs.fileRequests[0].title, "Open");
}

// The editor with the demonstration GateSets, saved as an image for the record.
TEST(GtBldrF, ScreenshotWithTheExampleGateSets) {
    WindowProgram w;
    w.controls.SetText("GtStTxtBox", "");
    ASSERT_TRUE(w.core->GtBldr.GtBldrMfntLoad(std::string(ORV_GST_EXAMPLES) + "/DemoBench.gst"));
    w.window.resize(760, 330);
    w.window.show();
    QApplication::processEvents();
    const QImage image = w.window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Bold text on the white box leaves many dark pixels.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 80;
    EXPECT_GT(dark, 2000);
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    EXPECT_TRUE(image.save(QString(ORV_SCREENSHOT_DIR) + "/GtBldrF.png"));
}

}  // namespace
}  // namespace orv::test
