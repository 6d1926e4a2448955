// The display on the real graph control and main window (offscreen): what the operator's window
// does with resizes, gestures, styles and pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <KvlGraph/KvlGraph.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

#include "DisplayHarness.h"
#include "display/GraphPicture.h"
#include "display/OverviewF.h"
#include "qt/WindowFit.h"

namespace orv {
namespace {

int argc = 1;
char arg0[] = "display_graph_widget_tests";
char* argv[] = {arg0, nullptr};

class DisplayGraphWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) app_ = new QApplication(argc, argv);
    }
    DisplayGraphWidgetTest() {
        h = std::make_unique<bench::DisplayHarness>();
        h->Tick();
        QCoreApplication::processEvents();
    }
    KvlGraph& graph() { return *h->widget; }
    // Marks of the last drawing on the graph area since the recording was cleared.
    size_t TraceMarks() {
        const auto& ops = graph().drawOps(KvlSurfaceId::dspGph);
        return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [](const KvlDrawOp& o) {
            return o.kind == KvlDrawOp::Kind::Point || o.kind == KvlDrawOp::Kind::Line;
        }));
    }
    static QApplication* app_;
    std::unique_ptr<bench::DisplayHarness> h;
};
QApplication* DisplayGraphWidgetTest::app_ = nullptr;

TEST_F(DisplayGraphWidgetTest, ResizeRedrawsAtOnceWithoutATick) {
    struct Case {
        const char* what;
        void (*change)(QWidget&);
    };
    const Case cases[] = {
        {"larger", [](QWidget& w) { w.resize(1500, 950); }},
        {"smaller", [](QWidget& w) { w.resize(1050, 700); }},
        {"maximised", [](QWidget& w) { w.showMaximized(); }},
        {"restored",
         [](QWidget& w) {
             w.showNormal();
             w.resize(1100, 720);
         }},
    };
    graph().setDrawRecording(true);
    int resized = 0;
    for (const Case& c : cases) {
        const QSize before = graph().size();
        graph().clearDrawOps();
        c.change(h->main);
        QCoreApplication::processEvents();
        if (graph().size() == before) continue;  // the platform kept the size: nothing was cleared
        ++resized;
        const auto& ops = graph().drawOps(KvlSurfaceId::dspGph);
        ASSERT_FALSE(ops.empty()) << c.what;
        // The surface was cleared by the layout and then the whole spectrum came back.
        EXPECT_EQ(ops.front().kind, KvlDrawOp::Kind::Clear) << c.what;
        EXPECT_GE(TraceMarks(), size_t(kChannels)) << c.what;
        EXPECT_EQ(h->Display().State.RedrawFlags, 0) << c.what;
        // The labels too: the cursor's text names its channel.
        EXPECT_EQ(graph().txtTop().left(1), "@") << c.what;
    }
    EXPECT_GE(resized, 3);
}

// Plot-area X of a pixel column of dspGph, and back.
double PlotX(KvlGraph& g, int px) { return (px * 15.0 - 120) / (g.surfaceScaleWidth(KvlSurfaceId::dspGph) - 240); }

TEST_F(DisplayGraphWidgetTest, ZoomInKeepsTheCursorsChannelInView) {
    DisplayM& d = h->Display();
    struct Case {
        int cursor;  // 0-based channel of the selection
    } cases[] = {{7000}, {100}, {4095}, {8191}};
    for (const Case& c : cases) {
        d.WholeSelection();
        ASSERT_EQ(d.State.DisplayWidth, 8192);
        ASSERT_EQ(graph().scrOScrollValue(), 0);
        graph().setScrHScrollValue(c.cursor);
        for (int step = 0; step < 5; ++step) {
            h->Click("CmdWidth_0");
            const int o = graph().scrOScrollValue();
            const int hv = graph().scrHScrollValue();
            EXPECT_EQ(o + hv, c.cursor) << c.cursor << " zoom " << step;
            EXPECT_LT(hv, static_cast<int>(d.State.DisplayWidth)) << c.cursor;
            EXPECT_LE(o, d.State.SelWidth - static_cast<int>(d.State.DisplayWidth));
            EXPECT_EQ(d.SpcDefs[0].ViewOffset, o);
            EXPECT_EQ(d.SpcDefs[0].CursorPos, hv);
        }
    }
    // Ctrl+0: the whole spectrum, the cursor still on its channel.
    QAction* whole = h->main.findChild<QAction*>("Menu_View_Whole");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    whole->trigger();
    EXPECT_EQ(d.State.DisplayWidth, 8192);
    EXPECT_EQ(graph().scrOScrollValue(), 0);
    EXPECT_EQ(graph().scrHScrollValue(), 8191);
}

TEST_F(DisplayGraphWidgetTest, WheelZoomsAboutTheMouse) {
    DisplayM& d = h->Display();
    QWidget* area = graph().findChild<QWidget*>("dspGph");
    ASSERT_NE(area, nullptr);
    graph().setScrHScrollValue(1000);
    struct Case {
        int px;
        int notches;
        double width;
    } cases[] = {{300, 1, 4096}, {300, 1, 2048}, {100, 2, 512}, {700, -1, 1024}, {50, -3, 8192}};
    for (const Case& c : cases) {
        const double x = std::clamp(PlotX(graph(), c.px), 0.0, 1.0);
        const int under = graph().scrOScrollValue() + static_cast<int>(std::lround(x * (d.State.DisplayWidth - 1)));
        const int cursor = graph().scrOScrollValue() + graph().scrHScrollValue();
        QWheelEvent wheel(QPointF(c.px, 100), area->mapToGlobal(QPointF(c.px, 100)), QPoint(),
                          QPoint(0, 120 * c.notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
        EXPECT_EQ(d.State.DisplayWidth, c.width) << c.px;
        const int o = graph().scrOScrollValue();
        // The channel under the mouse stays under it, unless the window met an end of the selection.
        const int m = d.State.SelWidth - static_cast<int>(d.State.DisplayWidth);
        const int wanted = under - static_cast<int>(std::lround(x * (d.State.DisplayWidth - 1)));
        EXPECT_EQ(o, std::clamp(wanted, 0, m)) << c.px;
        // The cursor keeps its channel while it is in view.
        if (cursor >= o && cursor < o + static_cast<int>(d.State.DisplayWidth)) {
            EXPECT_EQ(o + graph().scrHScrollValue(), cursor) << c.px;
        }
        EXPECT_NE(d.State.RedrawFlags & kRedrawData, 0);
    }
}

TEST_F(DisplayGraphWidgetTest, DragSetsTheRegionAsSetChanWouldAndAClickSetsTheCursor) {
    DisplayM& d = h->Display();
    QWidget* area = graph().findChild<QWidget*>("dspGph");
    h->Click("CmdWidth_0");
    h->Click("CmdWidth_0");  // 2048 channels
    graph().setScrOScrollValue(1000);
    auto* low = h->main.findChild<QLineEdit*>("TbxChan_0");
    auto* high = h->main.findChild<QLineEdit*>("TbxChan_1");
    struct Case {
        int from, to;
    } cases[] = {{200, 450}, {450, 200}, {10, 2000}};
    for (const Case& c : cases) {
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(c.from, 80));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(c.to, 80));
        const int o = graph().scrOScrollValue();
        auto channel = [&](int px) {
            const double x = std::clamp(PlotX(graph(), px), 0.0, 1.0);
            return o + static_cast<int>(std::lround(x * (d.State.DisplayWidth - 1))) + 1;
        };
        const int a = std::min(channel(c.from), channel(c.to));
        const int b = std::max(channel(c.from), channel(c.to));
        EXPECT_EQ(low->text().toInt(), a) << c.from;
        EXPECT_EQ(high->text().toInt(), b) << c.from;
        EXPECT_EQ(d.SpcDefs[0].RoiLow, a);
        EXPECT_EQ(d.SpcDefs[0].RoiHigh, b);
        // The cursor ends where the button was released; Set CHAN there gives the same channel.
        EXPECT_EQ(o + graph().scrHScrollValue() + 1, channel(c.to));
    }
    // A click without a move sets the cursor and leaves the region alone.
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, QPoint(300, 80));
    EXPECT_EQ(low->text().toInt(), d.SpcDefs[0].RoiLow);
    const int clicked = graph().scrOScrollValue() + graph().scrHScrollValue();
    h->Click("CmdChan_0");
    EXPECT_EQ(low->text().toInt(), clicked + 1);
    EXPECT_NEAR(clicked - graph().scrOScrollValue(), PlotX(graph(), 300) * 2048, 4);
}

TEST_F(DisplayGraphWidgetTest, SavePictureWritesAPngAndAnSvgThatOpen) {
    h->Display().SetTraceStyle(DisplayM::kTraceLines);
    h->Tick();
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString caption = QStringLiteral("USB_ADC_0001    Elapsed Time 12 s");
    QString error;
    const QString png = dir.filePath("spectrum.png");
    ASSERT_TRUE(SaveGraphPicture(graph(), caption, png, &error)) << error.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(png));
    EXPECT_EQ(image.width(), graph().width());
    EXPECT_GT(image.height(), graph().height());  // the caption line below the graph
    // The white trace is in the picture: some pixel of the graph area is white.
    const QRect area = graph().findChild<QWidget*>("dspGph")->geometry().translated(
        graph().findChild<QWidget*>("dspGph")->mapTo(&graph(), QPoint(0, 0)) -
        graph().findChild<QWidget*>("dspGph")->geometry().topLeft());
    int white = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) white += image.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 50);

    const QString svg = dir.filePath("spectrum.SVG");
    ASSERT_TRUE(SaveGraphPicture(graph(), caption, svg, &error)) << error.toStdString();
    QSvgRenderer renderer(svg);
    EXPECT_TRUE(renderer.isValid());
    QFile text(svg);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray body = text.readAll();
    EXPECT_TRUE(body.contains("USB_ADC_0001")) << "the caption is in the drawing";

    // A folder that is not there: a clear report, no file claimed.
    for (const char* name : {"missing/spectrum.png", "missing/spectrum.svg"}) {
        error.clear();
        EXPECT_FALSE(SaveGraphPicture(graph(), caption, dir.filePath(name), &error)) << name;
        EXPECT_TRUE(error.contains("Cannot write the picture")) << error.toStdString();
    }

    // A FIFO is neither waited on nor replaced, and a file to keep is left as it was.
    const QString fifo = dir.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& p : {fifo, svg}) {
        error.clear();
        const FileIdentity keep = IdentityOfPath(svg.toStdString());
        EXPECT_FALSE(SaveGraphPicture(graph(), caption, p, &error, {keep})) << p.toStdString();
        EXPECT_TRUE(error.contains("Cannot write the picture")) << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(fifo).isSymLink() || !QFileInfo(fifo).isFile()) << "the FIFO was replaced";
    QFile again(svg);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), body);
}

TEST_F(DisplayGraphWidgetTest, KeysReachTheirCommands) {
    h->main.activateWindow();
    QApplication::setActiveWindow(&h->main);
    QCoreApplication::processEvents();
    struct Case {
        const char* action;
        QKeySequence key;
    } cases[] = {{"Menu_Help_Documentation", QKeySequence(Qt::Key_F1)},
                 {"Menu_Advisory_8", QKeySequence(Qt::CTRL | Qt::Key_S)},
                 {"Menu_Edit_Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
                 {"Menu_View_Whole", QKeySequence(Qt::CTRL | Qt::Key_0)}};
    graph().setFocus();
    for (const Case& c : cases) {
        QAction* a = h->main.findChild<QAction*>(c.action);
        ASSERT_NE(a, nullptr) << c.action;
        QSignalSpy spy(a, &QAction::triggered);
        QTest::keySequence(&graph(), c.key);
        EXPECT_EQ(spy.count(), 1) << c.action;
    }
    // Tab from the spectrum list reaches the graph, and the graph passes on to the data selections.
    EXPECT_EQ(h->main.findChild<QWidget*>("OrvGphCmBx")->nextInFocusChain(), &graph());
    QWidget* after = graph().nextInFocusChain();
    while (after && after->focusPolicy() == Qt::NoFocus) after = after->nextInFocusChain();
    ASSERT_NE(after, nullptr);
    // Past the graph's own parts (its scroll bars), the first data selection button.
    while (after && graph().isAncestorOf(after)) after = after->nextInFocusChain();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->objectName(), "CmdMS_0");

    // Space with the graph focused presses Start (the advisory is then queued for the next tick).
    auto* start = h->main.findChild<QAbstractButton*>("OrvStartcmdbtn");
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled()) << "stopped: Start is the button that applies";
    QSignalSpy pressed(start, &QAbstractButton::clicked);
    graph().setFocus();
    QTest::keyClick(&graph(), Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);
    // Elsewhere Space keeps its usual meaning.
    h->main.findChild<QWidget*>("TbxChan_0")->setFocus();
    QTest::keyClick(h->main.findChild<QWidget*>("TbxChan_0"), Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);
}

TEST_F(DisplayGraphWidgetTest, ColouredControlsStayReadableUnderADarkTheme) {
    const QPalette saved = QApplication::palette();
    QPalette darkTheme;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) darkTheme.setColor(role, QColor(40, 40, 40));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) darkTheme.setColor(role, Qt::white);
    QApplication::setPalette(darkTheme);
    QCoreApplication::processEvents();
    struct Case {
        const char* name;
        std::uint32_t back;
    } cases[] = {{"CmdMS_3", Rgb(192, 192, 255)}, {"CmdMS_4", Rgb(255, 255, 192)}};
    for (const Case& c : cases) {
        h->controls.SetBackColor(c.name, c.back);
        QWidget* b = h->main.findChild<QWidget*>(c.name);
        ASSERT_NE(b, nullptr);
        const QImage img = b->grab().toImage();
        int dark = 0, white = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                dark += p.lightness() < 60;
                white += p.red() > 245 && p.green() > 245 && p.blue() > 245;
            }
        // The label's strokes are dark on the light button, none of them white.
        EXPECT_GT(dark, 5) << c.name;
        EXPECT_EQ(white, 0) << c.name;
    }
    QApplication::setPalette(saved);
}

// The keys of the display, pressed on the window with the graph focused, as the operator would.
TEST_F(DisplayGraphWidgetTest, KeysMoveTheCursorZoomAndScale) {
    h->main.activateWindow();
    graph().setFocus();
    QCoreApplication::processEvents();
    const DisplayM& d = h->Display();
    auto cursor = [&] { return graph().scrOScrollValue() + graph().scrHScrollValue(); };
    auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&graph(), static_cast<Qt::Key>(k), m);
        h->Tick();
        QCoreApplication::processEvents();
    };
    graph().setScrHScrollValue(700);
    key(Qt::Key_Right);
    EXPECT_EQ(cursor(), 701);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(cursor(), 711);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(cursor(), 699);
    EXPECT_EQ(QString::fromStdString(h->graph.TxtTop()).left(5), QStringLiteral("@700 "));

    // + zooms in about the cursor, - out again; the cursor keeps its channel.
    const double width = d.State.DisplayWidth;
    key(Qt::Key_Plus);
    EXPECT_EQ(d.State.DisplayWidth, width / 2);
    EXPECT_EQ(cursor(), 699);
    // Zoomed in, the cursor moved past the window's edge takes the window with it.
    for (int i = 0; i < 30; ++i) key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(cursor(), 999);
    EXPECT_LE(graph().scrOScrollValue(), 999);
    EXPECT_GT(graph().scrOScrollValue() + d.State.DisplayWidth, 999);
    key(Qt::Key_Minus);
    EXPECT_EQ(d.State.DisplayWidth, width);

    // L: Log Scale on and off; F: the full scale fitted to the highest count in view.
    auto* log = h->main.findChild<QAbstractButton*>("ChkVLinLog");
    key(Qt::Key_L);
    EXPECT_TRUE(log->isChecked());
    key(Qt::Key_L);
    EXPECT_FALSE(log->isChecked());
    h->Click("CmdHeight_0");
    h->Click("CmdHeight_0");
    key(Qt::Key_F);
    double high = 0;
    for (int ch = 0; ch < kChannels; ++ch) high = std::max(high, h->Display().Data(0)[ch]);
    EXPECT_GE(d.State.FullScale * DisplayM::kAutoScaleHeadroom, high);
    EXPECT_LT(d.State.FullScale * DisplayM::kAutoScaleHeadroom / 2.5, high);

    // The keys are in the menus, where the operator finds them.
    for (const char* name : {"Menu_View_Zoom_In", "Menu_View_Zoom_Out", "Menu_View_Fit_Scale", "Menu_View_Log",
                             "Menu_View_Cursor_Left", "Menu_View_Cursor_Right", "Menu_Advisory_1", "Menu_Advisory_2"}) {
        const auto* a = h->main.findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->shortcut().isEmpty()) << name;
    }
    // Typing into a channel box stays typing.
    auto* box = h->main.findChild<QLineEdit*>("TbxChan_0");
    box->setFocus();
    box->clear();
    const double before = d.State.DisplayWidth;
    QTest::keyClicks(box, "12-");
    EXPECT_EQ(box->text(), QStringLiteral("12-"));
    EXPECT_EQ(d.State.DisplayWidth, before);
}

// E&xit during a run asks first; each answer does what it says, through the real window.
TEST_F(DisplayGraphWidgetTest, ExitDuringARunAsksToSaveFirst) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto* exitItem = h->main.findChild<QAction*>("Menu_Exit");
    ASSERT_NE(exitItem, nullptr);
    OrvM& orv = h->core->Orv;
    struct Case {
        const char* what;
        int choice;
        bool fileChosen;
        bool exits;
    } cases[] = {
        {"Cancel", 2, false, false},
        {"Stop and Save, the save cancelled", 0, false, false},
        {"Stop and Save", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A Stop the last pass left pending runs first (Exit is disabled while one waits).
        h->Tick();
        orv.Running = -1;
        h->dialogs.questions.clear();
        h->dialogs.choices.push_back(c.choice);
        const std::string file = (dir.path() + "/all.dat").toStdString();
        if (c.fileChosen) h->dialogs.fileAnswers.push_back(file);
        exitItem->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(h->dialogs.questions.size(), 1u);
        EXPECT_EQ(h->dialogs.questions[0].buttons,
                  (std::vector<std::string>{"Stop and Save", "Exit Without Saving", "Cancel"}));
        EXPECT_EQ(orv.Ended, c.exits);
        EXPECT_EQ(h->quit.requested, c.exits);
        EXPECT_EQ(QFile::exists(QString::fromStdString(file)), c.fileChosen);
        if (!c.exits) {
            EXPECT_TRUE(h->main.isVisible());
        }
    }
}

TEST_F(DisplayGraphWidgetTest, ExitWithoutSavingOrWhenStoppedAsksNothingMore) {
    OrvM& orv = h->core->Orv;
    orv.Running = -1;
    h->dialogs.choices.push_back(1);
    h->main.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(h->dialogs.questions.size(), 1u);
    EXPECT_TRUE(orv.Ended);
    EXPECT_TRUE(h->dialogs.fileRequests.empty());

    // Stopped: no question.
    h = std::make_unique<bench::DisplayHarness>();
    h->main.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h->dialogs.questions.empty());
    EXPECT_TRUE(h->core->Orv.Ended);
}

// Eight module spectra and sixteen GateSet spectra in the overview at its first size: every tile
// in view without scrolling, the window within a 1366 x 768 screen, a click showing that spectrum.
TEST_F(DisplayGraphWidgetTest, TheOverviewShowsEverySpectrumOfALargeRun) {
    h->FillRun();
    OverviewF overview;
    h->controls.AddWindow(&overview);
    overview.Wire(*h->core);
    overview.show();
    overview.Refresh();
    QCoreApplication::processEvents();
    const QSize outer = overview.size().grownBy(kAssumedFrame);
    EXPECT_LE(outer.width(), 1366);
    EXPECT_LE(outer.height(), 768);
    ASSERT_EQ(overview.Tiles().size(), 24u);
    auto* scroll = overview.findChild<QScrollArea*>("OverviewScroll");
    ASSERT_NE(scroll, nullptr);
    const QRect view = scroll->viewport()->rect();
    for (const OverviewTileWidget* t : overview.Tiles()) {
        const QRect r(t->mapTo(scroll->viewport(), QPoint(0, 0)), t->size());
        EXPECT_TRUE(view.contains(r)) << t->objectName().toStdString();
        EXPECT_GE(t->width(), 150);
    }
    // The name, counts and rate of each tile, as the tile paints them.
    EXPECT_EQ(overview.Tiles()[9]->tile.Name, "Gate_2");
    EXPECT_GT(overview.Tiles()[9]->tile.Counts, 0);
    EXPECT_TRUE(overview.Tiles()[0]->tile.Shown);

    QTest::mouseClick(overview.Tiles()[9], Qt::LeftButton);
    EXPECT_EQ(h->Display().CurSpectrum, 9);
    EXPECT_EQ(h->controls.ListIndex("OrvGphCmBx"), 9);
    EXPECT_TRUE(overview.Tiles()[9]->tile.Shown);
    EXPECT_FALSE(overview.Tiles()[0]->tile.Shown);
    // A picture for the manual.
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    overview.grab().save(QStringLiteral(ORV_SCREENSHOT_DIR "/overview.png"));
}

// The figures' band above the plot is never crossed: peaks far above the full scale, the region
// shaded, every trace style. The labels lie over the graph area, so its picture there must hold
// nothing but the background.
TEST_F(DisplayGraphWidgetTest, NoTraceCrossesTheFigureLines) {
    h->Set("ChkStrip", true);
    h->controls.SetText("TbxChan_0", "640");
    h->controls.SetText("TbxChan_1", "760");
    h->widget->setScrHScrollValue(700);
    const auto* mid2 = graph().findChild<QLabel*>("lblMid2");
    ASSERT_NE(mid2, nullptr);
    for (int style = 0; style < 3; ++style) {
        h->Display().SetTraceStyle(style);
        h->Tick();
        QCoreApplication::processEvents();
        EXPECT_FALSE(mid2->text().isEmpty()) << "the region's figures are shown";
        const QImage img = graph().surfaceImage(KvlSurfaceId::dspGph);
        int marked = 0;
        for (int y = 0; y <= mid2->geometry().bottom(); ++y)
            for (int x = 0; x < img.width(); ++x) marked += (img.pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_EQ(marked, 0) << "style " << style;
        // The peak at channel 700 (9000 counts over a full scale of 500) reaches the band's edge.
        int top = img.height();
        for (int y = 0; y < img.height() && top == img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                    top = y;
                    break;
                }
        EXPECT_LE(top, mid2->geometry().bottom() + 6) << "style " << style;
    }
}

}  // namespace
}  // namespace orv
