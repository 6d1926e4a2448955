// The GateSet editor window on real widgets, driven through the program's control access.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "GsFixture.h"
#include "TempDir.h"
#include "gatesets/GtBldrF.h"
#include "qt/QtControls.h"
#include "qt/QtPlatform.h"
#include "support/Fakes.h"
#include "support/FontChecks.h"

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
        core = std::make_unique<OrvCore>(
            Services{clock, dialogs, pump, screen, controls, timer, driver, system, quit, graph, help, instance, log});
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
    FakeLog log;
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
    // A GateSet's columns line up in the face really drawn, whatever fonts the machine has; an
    // 8-bit file's comment may hold Latin-1 characters.
    QFile example(QStringLiteral(ORV_GST_EXAMPLES "/DemoBench.gst"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    box->setPlainText(QString::fromLatin1(example.readAll()) + QString::fromLatin1("' 5 \xB5"
                                                                                   "s, 20 \xB0"
                                                                                   "C, \xD7 2\n"));
    EXPECT_TRUE(SameAdvanceForEveryCharacter(box->font(), box->toPlainText()));
    EXPECT_TRUE(QFontInfo(box->font()).bold());
    EXPECT_EQ(box->font().pointSize(), 10);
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

// A folder of its own for the files a test opens and saves.
struct TempFolder {
    test::TempDir dir;
    const std::string& path = dir.Path();
    std::string File(const std::string& name) const { return dir / name; }
};

std::string ReadBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll().toStdString();
}
void WriteBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Opening a file is one edit of the text: Ctrl+Z takes exactly that back. A file that cannot be
// read changes neither the text nor what Ctrl+Z does.
TEST(GtBldrF, OpenIsOneStepThatUndoTakesBackAndAFailedOpenChangesNothing) {
    WindowProgram w;
    TempFolder dir;
    WriteBytes(dir.File("more.gst"), "C 2\r\nP 1\r\nF 1, S 'B'\r\n");
    w.core->Acquire.EventGroups.assign(1, EventGroup{});
    w.core->Acquire.EventGroups[0].GroupChain = 2;
    w.core->Acquire.EventGroups[0].WordCount = 1;
    w.core->Acquire.LastEventGroup = 0;
    QPlainTextEdit* box = w.window.TextBox();
    w.window.show();
    box->setFocus();
    QTest::keyClicks(box, "E");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "C 1");
    const QString typed = box->toPlainText();
    ASSERT_EQ(typed, "E\nC 1");

    w.dialogs.fileAnswers = {dir.File("more.gst")};
    w.Action("Menu_GtBldr_Open")->trigger();
    EXPECT_EQ(box->toPlainText(), "E\nC 1\nC 2\nP 1\nF 1, S 'B'\n");
    EXPECT_EQ(w.core->GtBldr.GsCurrent.Chain, 2);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->toPlainText(), typed);

    w.dialogs.fileAnswers = {dir.File("missing.gst")};
    w.Action("Menu_GtBldr_Open")->trigger();
    EXPECT_EQ(box->toPlainText(), typed);
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].title, "GtBldrMsbrOpenGtSt");
    // The typing is still there to be undone, character group by group, and nothing else is.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(box->toPlainText(), typed);
    EXPECT_TRUE(typed.startsWith(box->toPlainText()));
}

// The bytes of a file go through the real text box unchanged: "µ", "°", the no-break space and
// every other 8-bit character of a comment are saved as they were read.
TEST(GtBldrF, EightBitBytesRoundTripThroughTheTextBox) {
    WindowProgram w;
    TempFolder dir;
    std::string comment = "' ";
    for (int b = 0x21; b < 0x100; ++b) comment += static_cast<char>(b);
    const std::string file =
        "' 5 \xB5s at 20\xA0\xB0"
        "C\r\n" +
        comment + "\r\nE\r\n";
    WriteBytes(dir.File("in.gst"), file);
    w.controls.SetText("GtStTxtBox", "");
    ASSERT_TRUE(w.core->GtBldr.GtBldrMfntLoad(dir.File("in.gst")));
    EXPECT_TRUE(w.window.TextBox()->toPlainText().startsWith(QString::fromUtf8("' 5 \xC2\xB5s at 20")));
    ASSERT_TRUE(w.core->GtBldr.GtBldrMfntSave(dir.File("out.gst")));
    EXPECT_EQ(ReadBytes(dir.File("out.gst")), file + "\r\n");

    // Typed in the box, "µ" is stored as its 8-bit byte; "Ω" is refused and the file stays.
    QPlainTextEdit* box = w.window.TextBox();
    box->setPlainText(
        QString::fromUtf8("' 3 \xC2\xB5"
                          "A"));
    ASSERT_TRUE(w.core->GtBldr.GtBldrMfntSave(dir.File("out.gst")));
    EXPECT_EQ(ReadBytes(dir.File("out.gst")),
              "' 3 \xB5"
              "A\r\n");
    box->appendPlainText(QString::fromUtf8("' \xCE\xA9"));
    EXPECT_FALSE(w.core->GtBldr.GtBldrMfntSave(dir.File("out.gst")));
    EXPECT_EQ(ReadBytes(dir.File("out.gst")),
              "' 3 \xB5"
              "A\r\n");
    ASSERT_FALSE(w.dialogs.boxes.empty());
    EXPECT_EQ(w.dialogs.boxes.back().title, "GtBldrMfntSave");
}

// A character a GateSet file cannot hold never gets into the text, typed or pasted: it is refused
// at once with a message, while what the file can hold ("€", "µ") goes in.
TEST(GtBldrF, CharactersTheFileCannotHoldAreRefusedAsTheyAreEntered) {
    WindowProgram w;
    QPlainTextEdit* box = w.window.TextBox();
    w.window.show();
    box->setFocus();
    // A key press carrying a character, as the keyboard of a Greek or a Latin layout sends it.
    auto type = [box](const char* utf8) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(utf8));
        QApplication::sendEvent(box, &press);
    };
    QTest::keyClicks(box, "' 5 ");
    type("\xC2\xB5");  // µ
    type("\xCE\xA9");  // Ω
    QTest::keyClicks(box, "s");
    EXPECT_EQ(box->toPlainText(), QString::fromUtf8("' 5 \xC2\xB5s"));
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].title, "GtBldrF");
    EXPECT_NE(w.dialogs.boxes[0].text.find("\xCE\xA9"), std::string::npos) << w.dialogs.boxes[0].text;

    QApplication::clipboard()->setText(QString::fromUtf8(" \xE2\x82\xAC\xE2\x86\x92x\xF0\x9F\x98\x80\xE2\x86\x92"));
    box->paste();
    EXPECT_EQ(box->toPlainText(), QString::fromUtf8("' 5 \xC2\xB5s \xE2\x82\xAC"
                                                    "x"));
    ASSERT_EQ(w.dialogs.boxes.size(), 2u);
    EXPECT_NE(w.dialogs.boxes[1].text.find("\xE2\x86\x92\xF0\x9F\x98\x80\""), std::string::npos)
        << w.dialogs.boxes[1].text;
    // What went in is stored as the file's own bytes.
    TempFolder dir;
    ASSERT_TRUE(w.core->GtBldr.GtBldrMfntSave(dir.File("typed.gst")));
    EXPECT_EQ(ReadBytes(dir.File("typed.gst")),
              "' 5 \xB5s \x80"
              "x\r\n");
}

// The build's error box on the real dialogs: a definition line holding markup is shown as the
// text it is, and a line of a megabyte shows only its beginning in a box of ordinary size.
TEST(GtBldrF, TheErrorBoxShowsTheLineAsPlainTextAndOnlyItsBeginning) {
    QApplication& app = App();
    QtDialogs dialogs;
    QtControls controls;
    GtBldrF window;
    controls.AddWindow(&window);
    TestProgram p;
    OrvCore core(p.Sharing({.controls = &controls, .dialogs = &dialogs}));
    core.Orv.OrvMsbrSetAppPaths();
    window.Wire(core);
    core.Acquire.EventGroups.assign(1, EventGroup{});
    core.Acquire.EventGroups[0].GroupChain = 1;
    core.Acquire.EventGroups[0].WordCount = 1;
    core.Acquire.LastEventGroup = 0;
    window.show();

    const std::string markup = "F 9, S 'x', <img src=\"/dev/zero\"> <b>bold</b>";
    const std::string huge = "F 9, S 'y', " + std::string(1 << 20, 'B');
    struct Seen {
        bool found = false;
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        QSize size;
        QImage image;
    };
    auto build = [&](const std::string& line, const char* picture) {
        Seen seen;
        QTimer::singleShot(0, &app, [&seen, picture] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen.found = true;
            seen.format = box->textFormat();
            seen.text = box->text();
            seen.size = box->size();
            seen.image = box->grab().toImage();
            QDir().mkpath(ORV_SCREENSHOT_DIR);
            seen.image.save(QString(ORV_SCREENSHOT_DIR) + "/" + picture);
            box->accept();
        });
        controls.SetText("GtStTxtBox", "E\nC 1\nP 1\n" + line);
        const QString before = window.TextBox()->toPlainText();
        EXPECT_EQ(core.GtBldr.GtBldrMfntBuild(), 0);
        EXPECT_EQ(window.TextBox()->toPlainText(), before);
        return seen;
    };

    const Seen a = build(markup, "GateSetErrorMarkup.png");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.format, Qt::PlainText);
    EXPECT_TRUE(a.text.endsWith(QString::fromStdString(markup))) << a.text.toStdString();

    const Seen b = build(huge, "GateSetErrorHugeLine.png");
    ASSERT_TRUE(b.found);
    EXPECT_EQ(b.format, Qt::PlainText);
    for (const QString& line : b.text.split('\n')) EXPECT_LE(line.size(), 202) << line.left(40).toStdString();
    EXPECT_TRUE(b.text.contains(QString::fromStdString(huge.substr(0, 200)) + QChar(0x2026)));
    EXPECT_LT(b.size.width(), 3000);
    EXPECT_LT(b.size.height(), 600);
}

// After a failed Test the editor numbers its lines, marks the one the build stopped at, moves
// there and says why; the GateSets before it do not show as "not linked". A text that builds
// clears the mark.
TEST(GtBldrF, AFailedTestMarksTheLineAndSaysWhy) {
    WindowProgram w;
    w.window.resize(900, 520);
    w.window.show();
    SetGroups(*w.core, {Group(1, 2, 0)});
    std::string text = "E\nC 1\nP 2\n";
    for (int i = 0; i < 12; ++i) text += "F 1, S 'G" + std::to_string(i) + "'\n";
    text += "F 3, S 'Bad'\nF 2, S 'After'";
    w.controls.SetText("GtStTxtBox", text);
    w.Action("Menu_GtBldr_Test")->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.dialogs.boxes[0].text, "GateSet Error in Definition Line 16 :\r\nF 3, S 'Bad'");
    QPlainTextEdit* box = w.window.TextBox();
    EXPECT_EQ(box->textCursor().blockNumber(), 15) << "the cursor is on the bad line";
    ASSERT_EQ(box->extraSelections().size(), 1);
    EXPECT_EQ(box->extraSelections()[0].cursor.blockNumber(), 15);
    auto* numbers = box->findChild<QWidget*>("GtStLineNumbers");
    ASSERT_NE(numbers, nullptr);
    EXPECT_TRUE(numbers->isVisible());
    EXPECT_GE(numbers->width(), box->fontMetrics().horizontalAdvance(QStringLiteral("16")));
    // The text keeps room for the numbers: nothing of it lies under them.
    EXPECT_GE(box->viewport()->geometry().left(), numbers->geometry().right());
    auto* problem = w.window.findChild<QLabel*>("GtStProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), QStringLiteral("Line 16: F needs a parameter number from 1 to P (P is 2 here)."));
    EXPECT_FALSE(w.window.CounterTable()->isVisible()) << "no build, no counters";
    // The definition lines are not cut: the text pane is wide enough for them.
    EXPECT_GE(box->viewport()->width(),
              box->fontMetrics().horizontalAdvance(QStringLiteral("F 1, S 'USB_ADC_0001', B (1, 100, 200)")));
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    w.window.grab().save(QStringLiteral(ORV_SCREENSHOT_DIR "/gateset-editor-error.png"));

    w.controls.SetText("GtStTxtBox", "E\nC 1\nP 2\nF 1, S 'G0'");
    w.Action("Menu_GtBldr_Test")->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->extraSelections().isEmpty());
    EXPECT_FALSE(problem->isVisible());
}

TEST(GtBldrF, TheCounterTableShowsWhatEachGateSetTestedAndAcceptedAndFollowsTheRun) {
    WindowProgram w;
    w.window.show();
    QTableWidget* t = w.window.CounterTable();
    w.window.RefreshCounters();
    EXPECT_FALSE(t->isVisible()) << "without GateSets the text has the whole window";

    MakeSpectra(*w.core, 1, {"M1", "Low", "<b>x</b>"});
    SetGroups(*w.core, {Group(1, 1, 0)});
    GateSet low = Gate(1, 1, 1, 1);
    low.GsHigh[0] = 100;               // values 0..99
    GateSet other = Gate(2, 1, 1, 2);  // chain 2 has no event group
    SetGates(*w.core, {low, other});
    w.core->GtBldr.GtBldrMsbrLink();
    const std::int16_t head = w.core->Acquire.EventGroups[0].GateListHead;
    std::vector<std::int16_t> columns(kGsBatch, 0);
    for (int i = 0; i < 8; ++i) columns[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 20);
    w.core->GtBldr.GtBldrMsbrEvaluateBatch(head, columns.data(), kGsBatch, 8);  // 0, 20, .. 80 pass
    w.window.RefreshCounters();
    EXPECT_TRUE(t->isVisible());
    ASSERT_EQ(t->rowCount(), 2);
    const auto cell = [&](int r, int c) { return t->item(r, c) ? t->item(r, c)->text().toStdString() : "<none>"; };
    const std::vector<std::string> first = {cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4)};
    EXPECT_EQ(first, (std::vector<std::string>{"1", "Low", "8", "5", "62.50"}));
    EXPECT_EQ(cell(1, 1), "<b>x</b>") << "a name is plain text";
    EXPECT_EQ(cell(1, 2), "not linked");

    // While the window is shown it follows the counts by itself.
    w.core->GtBldr.GtBldrMsbrEvaluateBatch(head, columns.data(), kGsBatch, 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(0, 2) == "16"; }, 5000)) << cell(0, 2);
    EXPECT_EQ(cell(0, 3), "10");

    // The text keeps most of the window beside the table; a picture for the record.
    w.window.resize(760, 330);
    QApplication::processEvents();
    EXPECT_GT(w.window.TextBox()->width(), t->width());
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    EXPECT_TRUE(w.window.grab().save(QString(ORV_SCREENSHOT_DIR) + "/GtBldrFCounters.png"));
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
