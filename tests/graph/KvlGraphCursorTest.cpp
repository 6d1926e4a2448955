// Free points and lines in plot-area coordinates, and the cursor marks in the band.

#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include "KvlGraphTestSupport.h"

namespace {

using CursorTest = GraphTest;

TEST_F(CursorTest, PointsAtThePlotAreaCorners) {
    graph->GphPSet(0, 0, KvlRGB(1, 2, 3));
    graph->GphPSet(1, 1, KvlRGB(4, 5, 6));
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_POINT(m[0], 120, SH() - 420);
    EXPECT_EQ(m[0].color, KvlRGB(1, 2, 3));
    EXPECT_POINT(m[1], SW() - 120, 420);
    EXPECT_EQ(m[1].color, KvlRGB(4, 5, 6));
    // Free points do not change the foreground colour.
    EXPECT_EQ(graph->surfaceForeColor(KvlSurfaceId::dspGph), KvlRGB(255, 255, 255));
}

TEST_F(CursorTest, LineAfterClearStartsAtTheOrigin) {
    graph->GphPSet(0.5f, 0.5f, 0);
    graph->GphCls();
    graph->GphLine(1, 0, KvlRGB(9, 9, 9));
    graph->GphLine(0, 1, KvlRGB(8, 8, 8));
    ASSERT_EQ(gph().size(), 4u);
    EXPECT_EQ(gph()[1].kind, KvlDrawOp::Kind::Clear);
    EXPECT_EQ(gph()[1].color, KvlRGB(0, 0, 0));
    EXPECT_LINE(gph()[2], 0, 0, SW() - 120, SH() - 420);
    EXPECT_EQ(gph()[2].color, KvlRGB(9, 9, 9));
    EXPECT_LINE(gph()[3], SW() - 120, SH() - 420, 120, 420);
    // The band, rulers and labels live on dspCrs and are untouched.
    EXPECT_TRUE(crs().empty());
}

TEST_F(CursorTest, CursorWithoutErrorDrawsBandAndTwoLines) {
    graph->DrwCrs(0.25f, 0.5f, 0, KvlRGB(255, 0, 0));
    const auto& ops = crs();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_FILL(ops[0], 240, 240, CW() - 240, CH() - 240, KvlRGB(255, 240, 192));
    const double xc = (CW() - 960) * 0.25 + 480;
    const double yc = (CH() - 1560) * 0.5 + 780;
    EXPECT_LINE(ops[1], xc, 240, xc, CH() - 240);
    EXPECT_EQ(ops[1].color, KvlRGB(0, 0, 0));
    EXPECT_LINE(ops[2], 240, yc, CW() - 240, yc);
}

TEST_F(CursorTest, ErrorBarIsClampedToTheGraphArea) {
    struct Case {
        const char* what;
        float y, err;
        bool bar;
        double lo, hi;
        bool horizontal;
    } cases[] = {
        {"Y 0.5, Err 1: the whole height", 0.5f, 1.0f, true, 360, -360, true},
        {"Y 2, small Err: both ends at the top", 2.0f, 0.01f, false, 0, 0, false},
        {"Y -1, small Err: both ends at the bottom", -1.0f, 0.01f, false, 0, 0, false},
        {"Y 0.5, Err 0.1", 0.5f, 0.1f, true, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph->clearDrawOps();
        graph->DrwCrs(0.5f, c.y, c.err, KvlRGB(0, 0, 255));
        const auto fills = only(crs(), KvlDrawOp::Kind::Fill);
        const auto lines = only(crs(), KvlDrawOp::Kind::Line);
        ASSERT_EQ(fills.size(), c.bar ? 2u : 1u);
        ASSERT_EQ(lines.size(), c.horizontal ? 2u : 1u);
        if (c.bar) {
            const double f = CH() - 1560;
            const double yc = (1 - c.y) * f + 780;
            const double lo = c.lo != 0 ? c.lo : yc - f * c.err;
            const double hi = c.hi != 0 ? CH() + c.hi : yc + f * c.err;
            EXPECT_FILL(fills[1], 240, lo, CW() - 240, hi, KvlRGB(0, 0, 255));
        }
    }
}

TEST_F(CursorTest, BandColourShowsAtTheNextCursorCall) {
    graph->setGphBndColor(KvlRGB(1, 2, 3));
    EXPECT_TRUE(crs().empty());
    EXPECT_EQ(graph->GphBndColor(), KvlRGB(1, 2, 3));
    graph->DrwCrs(0.5f, 0.5f, 0, 0);
    EXPECT_EQ(crs()[0].color, KvlRGB(1, 2, 3));
}

TEST_F(CursorTest, WorksOnControlsWiderThanSixteenBitTwips) {
    // 2400 pixels are 36,000 twips, beyond a 16-bit integer.
    makeGraph(2400, 2400);
    EXPECT_NO_THROW(graph->DrwCrs(0.5f, 0.5f, 0.1f, KvlRGB(255, 0, 0)));
    const auto fills = only(crs(), KvlDrawOp::Kind::Fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_NEAR(fills[0].x2, CW() - 240, kTol);
    // The layout drew its rulers at this size too.
    makeGraph(2400, 2400);
    graph->setScrOScrollVisible(KvlFalse);
    EXPECT_FALSE(only(crs(), KvlDrawOp::Kind::Line).empty());
}

// What a widget was asked to paint while the test watched.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++count;
            region += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    int count = 0;
    QRegion region;
};

// The pixels of a surface that differ between two of its images.
QRegion Changed(const QImage& before, const QImage& after) {
    QRegion r;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) r += QRect(x, y, 1, 1);
    return r;
}

struct RepaintCase {
    const char* name;
    KvlSurfaceId surface;
    std::function<void(KvlGraph&)> draw;
    bool tight = true;  // nothing beyond the changed pixels' bounds is painted
};

// A drawing call has only what it changed painted anew: every changed pixel reaches the screen, the
// rest of the picture is not painted again, and the scroll bars lying over dspCrs's strips are not
// painted at all (each costs more than the whole spectrum).
TEST_F(CursorTest, ADrawingCallPaintsWhatItChangedAndNotTheScrollBars) {
    const RepaintCase cases[] = {
        {"cursor", KvlSurfaceId::dspCrs, [](KvlGraph& g) { g.DrwCrs(0.3f, 0.6f, 0.1f, KvlRGB(255, 0, 0)); }},
        {"point", KvlSurfaceId::dspGph, [](KvlGraph& g) { g.GphPSet(0.7f, 0.2f, KvlRGB(0, 255, 0)); }},
        {"line", KvlSurfaceId::dspGph,
         [](KvlGraph& g) {
             g.GphPSet(0.1f, 0.1f, KvlRGB(0, 0, 255));
             g.GphLine(0.4f, 0.9f, KvlRGB(0, 0, 255));
         }},
        // Beyond the surface: the painter clips it, and what is painted is the bounds of its ends
        // within the surface.
        {"line off the surface", KvlSurfaceId::dspGph,
         [](KvlGraph& g) {
             g.GphPSet(0.5f, 0.5f, KvlRGB(9, 9, 9));
             g.GphLine(3.0f, -2.0f, KvlRGB(250, 250, 9));
         },
         false},
    };
    graph->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
    for (const RepaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::processEvents();
        const char* const surfaceName = c.surface == KvlSurfaceId::dspCrs ? "dspCrs" : "dspGph";
        auto* surface = graph->findChild<QWidget*>(surfaceName);
        ASSERT_NE(surface, nullptr);
        PaintLog painted(surface);
        std::vector<std::unique_ptr<PaintLog>> bars;
        for (QScrollBar* b : graph->findChildren<QScrollBar*>()) bars.push_back(std::make_unique<PaintLog>(b));
        const QImage before = graph->surfaceImage(c.surface);
        c.draw(*graph);
        QApplication::processEvents();
        // What an opaque child (dspGph on dspCrs) covers is never shown, so never painted.
        QRegion changed = Changed(before, graph->surfaceImage(c.surface));
        for (QWidget* child : surface->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->testAttribute(Qt::WA_OpaquePaintEvent)) changed -= child->geometry();
        ASSERT_FALSE(changed.isEmpty()) << "the call drew nothing";
        EXPECT_GE(painted.count, 1);
        EXPECT_EQ(changed - painted.region, QRegion()) << "changed pixels that were not painted";
        const QRect around = changed.boundingRect().adjusted(-2, -2, 2, 2);
        if (c.tight) {
            EXPECT_EQ(painted.region - around, QRegion()) << "more than the change was painted again";
        }
        EXPECT_NE(painted.region, QRegion(surface->rect())) << "the whole surface was painted again";
        for (const auto& b : bars) EXPECT_EQ(b->count, 0) << "a scroll bar was painted";
    }
}

}  // namespace
