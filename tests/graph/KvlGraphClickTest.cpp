// Mouse-downs on the graph, its frame and its labels moving the H and V bars.

#include "KvlGraphTestSupport.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

class ClickTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        graph->setScrHScrollMax(1000);
        graph->show();
        gph = graph->findChild<QWidget*>(QStringLiteral("dspGph"));
        crsw = graph->findChild<QWidget*>(QStringLiteral("dspCrs"));
        ASSERT_NE(gph, nullptr);
        ASSERT_NE(crsw, nullptr);
    }
    void press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(w, b, m, p);
        QTest::mouseRelease(w, b, m, p);
    }
    QWidget* gph = nullptr;
    QWidget* crsw = nullptr;
};

TEST_F(ClickTest, NothingMovesWhileAutoScrollIsOff) {
    QSignalSpy h(graph.get(), &KvlGraph::HScrollChanged);
    QSignalSpy v(graph.get(), &KvlGraph::VScrollChanged);
    press(gph, QPoint(gph->width() - 8, 8));
    EXPECT_EQ(graph->scrHScrollValue(), 0);
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(v.count(), 0);
}

TEST_F(ClickTest, PlotEdgesMapToTheEndsOfTheHBar) {
    graph->setAutoXScroll(KvlTrue);
    QSignalSpy h(graph.get(), &KvlGraph::HScrollChanged);
    // 120 twips = 8 pixels from each side; w = SW - 240.
    press(gph, QPoint(gph->width() - 8, 50));
    EXPECT_EQ(graph->scrHScrollValue(), 1000);
    press(gph, QPoint(8, 50));
    EXPECT_EQ(graph->scrHScrollValue(), 0);
    press(gph, QPoint(gph->width() + 50, 50), Qt::RightButton, Qt::ShiftModifier);  // beyond: clamped
    EXPECT_EQ(graph->scrHScrollValue(), 1000);
    press(gph, QPoint(gph->width() / 2, 50));
    // p / w of the range, towards minus infinity: (SW/2 - 120) / (SW - 240) = 1/2 exactly.
    EXPECT_EQ(graph->scrHScrollValue(), 500);
    EXPECT_EQ(h.count(), 4);
    // The V bar is left alone while AutoYScroll is off.
    EXPECT_EQ(graph->scrVScrollValue(), 32767);
}

TEST_F(ClickTest, FrameAndLabelClicksAreInGraphCoordinates) {
    graph->setAutoXScroll(KvlTrue);
    // dspCrs holds dspGph at 360 twips (24 pixels): its pixel 24 + 8 is the graph's left plot edge.
    graph->setScrHScrollValue(300);
    press(crsw, QPoint(12, 100));  // left of the graph area: clamped to 0
    EXPECT_EQ(graph->scrHScrollValue(), 0);
    press(crsw, QPoint(crsw->width() - 12, 100));
    EXPECT_EQ(graph->scrHScrollValue(), 1000);
    // A label at (60, 240) twips: its position plus the press inside it.
    auto* mid = graph->findChild<QLabel*>(QStringLiteral("lblMid"));
    ASSERT_NE(mid, nullptr);
    const QPoint inLabel(gph->width() / 2 - mid->x(), 3);
    press(mid, inLabel);
    EXPECT_EQ(graph->scrHScrollValue(), 500);
}

TEST_F(ClickTest, InvertedVClick) {
    graph->setAutoYScroll(KvlTrue);
    graph->setScrVScrollMax(100);
    graph->setScrVScrollValue(0);  // platform value 100
    QSignalSpy v(graph.get(), &KvlGraph::VScrollChanged);
    press(gph, QPoint(30, 8));  // 120 twips below the top
    EXPECT_EQ(graph->findChild<QScrollBar*>(QStringLiteral("scrVScroll"))->value(), 0);
    EXPECT_EQ(graph->scrVScrollValue(), 100);
    ASSERT_EQ(v.count(), 1);
    EXPECT_EQ(v.at(0).at(0).toInt(), 100);
    press(gph, QPoint(30, gph->height() - 8));
    EXPECT_EQ(graph->scrVScrollValue(), 0);
}

TEST_F(ClickTest, ClickFractionCountsFromZeroNotFromTheMinimum) {
    graph->setAutoXScroll(KvlTrue);
    graph->setScrHScrollMin(600);
    press(gph, QPoint(gph->width() / 4, 50));  // a quarter of 400 counts = 100, below the minimum
    EXPECT_EQ(graph->scrHScrollValue(), 600);
}

TEST_F(ClickTest, TinyGraphAreaIgnoresClicks) {
    makeGraph(60, 90);  // graph area narrower than 240 twips
    graph->setAutoXScroll(KvlTrue);
    graph->setScrHScrollMax(1000);
    graph->setScrHScrollValue(40);
    graph->show();
    auto* g = graph->findChild<QWidget*>(QStringLiteral("dspGph"));
    press(g, QPoint(0, 0));
    EXPECT_EQ(graph->scrHScrollValue(), 40);
}

}  // namespace
