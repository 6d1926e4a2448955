// The adapter from the display's graph to the KvlGraph widget.
#include <gtest/gtest.h>

#include <KvlGraph/KvlGraph.h>

#include <QApplication>
#include <QSignalSpy>

#include "core/NullServices.h"
#include "core/Platform.h"
#include "display/KvlGraphAdapter.h"
#include "shell/App.h"
#include "shell/OrvCore.h"
#include "support/Fakes.h"

namespace orv {
namespace {

// Drives a real KvlGraph widget through the adapter and checks what arrives there by the widget's
// own getters, its recorded draw operations and its Qt signals. Fixture tests each get a new
// widget and adapter, while one QApplication serves them all. The last test builds the whole
// program instead and follows a bar movement from the window's graph to the display's redraw
// flags.
int argc = 1;
char arg0[] = "display_widget_tests";
// QApplication keeps references to argc and argv as long as it lives, so they have static storage
// here and are not locals of the set-up.
char* argv[] = {arg0, nullptr};

class KvlGraphAdapterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object and needs it before the first QWidget. This hook runs
        // before a fixture, and so its widget member, is constructed. An application that exists
        // already is used as it is, and app_ then stays null.
        if (!QApplication::instance()) app_ = new QApplication(argc, argv);
    }
    KvlGraphAdapterTest() : adapter(widget) {
        widget.resize(600, 400);
        widget.show();
    }
    static QApplication* app_;
    // The widget must stay declared before the adapter: members are built in this order and
    // destroyed in reverse, so the adapter's widget outlives it.
    KvlGraph widget;
    KvlGraphAdapter adapter;
};
QApplication* KvlGraphAdapterTest::app_ = nullptr;

TEST_F(KvlGraphAdapterTest, ColoursBecomeRedInTheLowByte) {
    EXPECT_EQ(KvlGraphAdapter::ToKvlColor(Rgb(255, 192, 128)), KvlRGB(255, 192, 128));
    // Red counts 1, green 256 and blue 65536, so (1, 2, 3) gives 1 + 512 + 196608 = 197121. Three
    // different values expose swapped channels, which equal ones would hide.
    EXPECT_EQ(KvlGraphAdapter::ToKvlColor(Rgb(1, 2, 3)), 1 + 2 * 256 + 3 * 65536);
    adapter.SetGphBndColor(Rgb(255, 255, 192));
    EXPECT_EQ(widget.GphBndColor(), KvlRGB(255, 255, 192));
}

TEST_F(KvlGraphAdapterTest, PlotReadsTheDisplayRowOfTheArrays) {
    // Two spectra of 16 channels; the second is plotted from channel 4 over 8 channels.
    std::vector<double> data(32, 0.0);
    std::vector<double> params(14, 0.0);
    // The rows lie one after the other, so spectrum 1 starts at index 16 in the counts and at 7 in
    // the parameters. Channels 4 and 11 are the first and last of the eight plotted (4 + 8 - 1 =
    // 11).
    data[16 + 4] = 10;
    data[16 + 11] = 20;
    params[7 + 5] = 0;
    // Slot 6 of the row is the top of the vertical scale: against 20, the counts 10 and 20 come
    // out at half and full height.
    params[7 + 6] = 20;
    SpectrumPlotParams p;
    p.Slct = 1;
    p.Offset = 4;
    p.RLFactor = 8;
    p.ScaleFactor = 1;
    p.Color = Rgb(255, 255, 128);
    widget.setDrawRecording(true);
    // Drops operations recorded before the plot, so that the points counted below are the plot's
    // own.
    widget.clearDrawOps();
    adapter.DrwGphSPD2D2(p, params.data(), data.data(), 2, 16);
    const auto& ops = widget.drawOps(KvlSurfaceId::dspGph);
    std::vector<KvlDrawOp> points;
    for (const auto& op : ops) {
        if (op.kind == KvlDrawOp::Kind::Point) points.push_back(op);
        if (op.kind == KvlDrawOp::Kind::ForeColor) {
            EXPECT_EQ(op.color, KvlRGB(255, 255, 128));
        }
    }
    // One point per plotted channel; an assertion, because the checks below index the first and
    // the last point.
    ASSERT_EQ(points.size(), 8u);
    // The plot keeps 420 units free at top and bottom, and y grows downwards: y = (sh - 840) * (1
    // - count / 20) + 420. Count 10 gives the factor 0.5, count 20 gives 0 and so y = 420.
    const double sh = widget.surfaceScaleHeight(KvlSurfaceId::dspGph);
    // Channel 4 (half the maximum) at mid height, channel 11 (the maximum) on the top line.
    EXPECT_NEAR(points[0].y1, (sh - 840) * 0.5 + 420, 1e-3);
    EXPECT_NEAR(points[7].y1, 420, 1e-3);
}

TEST_F(KvlGraphAdapterTest, PlotPastTheArraysDoesNotEscape) {
    std::vector<double> data(16, 1.0);
    std::vector<double> params(7, 0.0);
    params[6] = 2;
    SpectrumPlotParams p;
    p.Offset = 10;
    p.RLFactor = 16;  // runs past channel 15: the control stops with a subscript error
    EXPECT_NO_THROW(adapter.DrwGphSPD2D2(p, params.data(), data.data(), 1, 16));
}

// A refused plot is put on record once per episode, not once per tick.
TEST_F(KvlGraphAdapterTest, ARefusedPlotIsLoggedOnceUntilAPlotGoesThrough) {
    test::FakeLog log;
    adapter.SetLog(&log);
    std::vector<double> data(16, 1.0);
    std::vector<double> params(7, 0.0);
    params[6] = 2;
    SpectrumPlotParams bad;
    bad.Offset = 10;
    bad.RLFactor = 16;
    // The same refusal three times over must leave a single entry.
    for (int tick = 0; tick < 3; ++tick) adapter.DrwGphSPD2D2(bad, params.data(), data.data(), 1, 16);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].level, LogLevel::Error);
    EXPECT_EQ(log.entries[0].area, "display");
    EXPECT_EQ(log.entries[0].text,
              "The graph refused to plot spectrum row 0 (16 channels): error 9 (Subscript out of range); the picture "
              "keeps what was drawn before");
    SpectrumPlotParams good;
    good.RLFactor = 1;
    // A plot that goes through ends the episode without an entry of its own, so the refusal after
    // it is the second entry in all.
    adapter.DrwGphSPD2D2(good, params.data(), data.data(), 1, 16);
    adapter.DrwGphSPD2D2(bad, params.data(), data.data(), 1, 16);
    EXPECT_EQ(log.entries.size(), 2u) << "a new episode after a plot that went through";
}

TEST_F(KvlGraphAdapterTest, ScrollBarsAndTheirSignals) {
    QSignalSpy o(&widget, &KvlGraph::OScrollChanged);
    QSignalSpy v(&widget, &KvlGraph::VScrollChanged);
    adapter.SetScrollMin(GraphBar::O, 0);
    adapter.SetScrollMax(GraphBar::O, 100);
    adapter.SetScrollValue(GraphBar::O, 40);
    EXPECT_EQ(adapter.ScrollValue(GraphBar::O), 40);
    adapter.SetScrollValue(GraphBar::O, 500);
    EXPECT_EQ(adapter.ScrollValue(GraphBar::O), 100);
    // Two value changes, two signals: setting the limits sent none, and the second signal carries
    // the clamped 100 rather than the requested 500.
    ASSERT_EQ(o.count(), 2);
    EXPECT_EQ(o.at(1).at(0).toInt(), 100);

    adapter.SetScrollMin(GraphBar::V, 0);
    adapter.SetScrollMax(GraphBar::V, 2000);
    adapter.SetScrollValue(GraphBar::V, 1500);
    EXPECT_EQ(adapter.ScrollValue(GraphBar::V), 1500);
    EXPECT_EQ(widget.scrVScrollValue(), 1500);
    EXPECT_GE(v.count(), 1);
    EXPECT_EQ(v.last().at(0).toInt(), 1500);

    adapter.SetScrollMax(GraphBar::H, 255);
    adapter.SetScrollValue(GraphBar::H, 300);
    EXPECT_EQ(adapter.ScrollMax(GraphBar::H), 255);
    EXPECT_EQ(adapter.ScrollValue(GraphBar::H), 255);
}

TEST_F(KvlGraphAdapterTest, TextsAndFlags) {
    adapter.SetTxtTop("@1 = 0.0000E+00");
    adapter.SetTxtMid("ROI = 1 / 2");
    adapter.SetTxtBot("Display Width = 8192");
    adapter.SetGphFrameText("Overlay Vertical Scaling = 1.000");
    EXPECT_EQ(widget.txtTop(), "@1 = 0.0000E+00");
    EXPECT_EQ(adapter.TxtMid(), "ROI = 1 / 2");
    EXPECT_EQ(adapter.TxtBot(), "Display Width = 8192");
    EXPECT_EQ(adapter.GphFrameText(), "Overlay Vertical Scaling = 1.000");
    adapter.SetAutoXScroll(true);
    EXPECT_EQ(widget.AutoXScroll(), KvlTrue);
    adapter.SetGphBusy(false);
    EXPECT_EQ(widget.GphBusy(), KvlFalse);
}

TEST_F(KvlGraphAdapterTest, MainWindowHoldsTheGraphAndItsBarsReachTheDisplay) {
    App program(std::make_unique<EmptyDriver>(), true);
    OrvCore& core = program.Core();
    QWidget* main = nullptr;
    // The fixture's own graph is a top-level widget too, so the main window is picked by its
    // object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "OrvF") main = w;
    ASSERT_NE(main, nullptr);
    auto* graph = main->findChild<KvlGraph*>("DisplayGraph");
    ASSERT_NE(graph, nullptr);

    // Written through the program's graph service and read from the window's widget, which shows
    // that both are the same graph.
    core.svc.graph.SetTxtTop("@1 = 0.0000E+00");
    EXPECT_EQ(graph->txtTop(), "@1 = 0.0000E+00");

    DisplayState& state = core.Display.State;
    // Cleared before each bar moves, so that the exact comparison sees only the flags which that
    // bar raised. They are checked with no event loop run in between, so the handlers must act
    // within the setter's call.
    state.RedrawFlags = 0;
    graph->setScrHScrollValue(10);
    // Moving H asks for new labels alone, whereas O and V below also have the data drawn again.
    EXPECT_EQ(state.RedrawFlags, kRedrawLabels);
    state.RedrawFlags = 0;
    graph->setScrOScrollValue(5);
    EXPECT_EQ(state.RedrawFlags, kRedrawData | kRedrawLabels);
    state.RedrawFlags = 0;
    graph->setScrVScrollValue(20);
    EXPECT_EQ(state.RedrawFlags, kRedrawData | kRedrawLabels);
}

}  // namespace
}  // namespace orv
