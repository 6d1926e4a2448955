// A few checks of the rendered images: what the recording says is also what the pixels show,
// and a repaint of the widget only copies the retained images.

#include "KvlGraphTestSupport.h"

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTest>

namespace {

using RenderTest = GraphTest;

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

TEST_F(RenderTest, BandAndBackgroundColours) {
    const QImage crsImg = graph->surfaceImage(KvlSurfaceId::dspCrs);
    ASSERT_EQ(crsImg.size(), QSize(400 - 16, 300 - 32));
    // The band from 240 twips (pixel 16) to under dspGph at 360 (pixel 24).
    EXPECT_EQ(at(crsImg, 20, 150), QColor(255, 240, 192));
    EXPECT_EQ(at(crsImg, crsImg.width() - 20, 150), QColor(255, 240, 192));
    // Outside the band: the frame's background.
    EXPECT_EQ(at(crsImg, 12, 3), QColor(212, 208, 200));
    const QImage gphImg = graph->surfaceImage(KvlSurfaceId::dspGph);
    EXPECT_EQ(at(gphImg, 100, 100), QColor(0, 0, 0));
}

TEST_F(RenderTest, TracePixelsAndFreePoints) {
    // A flat spectrum at its maximum: a white line along the top of the plot area (420 twips).
    std::vector<double> data(64, 50.0), p{0, 0, 0, 0, 0, 50, 0};
    KvlSParams sp;
    sp.RLFactor = 64;
    sp.ScaleFactor = 1;
    sp.LineMode = 1;
    sp.Color = KvlRGB(255, 255, 255);
    graph->DrwGphSPD1D1(sp, KvlDoubleArray(p.data(), {1, 7}), KvlDoubleArray(data.data(), {0, 63}));
    graph->GphPSet(0, 0, KvlRGB(255, 0, 0));
    QImage img = graph->surfaceImage(KvlSurfaceId::dspGph);
    EXPECT_EQ(at(img, 100, 420 / 15), QColor(255, 255, 255));
    EXPECT_EQ(at(img, 100, 420 / 15 + 2), QColor(0, 0, 0));
    EXPECT_EQ(at(img, 120 / 15, img.height() - 420 / 15), QColor(255, 0, 0));
    graph->GphCls();
    img = graph->surfaceImage(KvlSurfaceId::dspGph);
    EXPECT_EQ(at(img, 100, 420 / 15), QColor(0, 0, 0));
}

TEST_F(RenderTest, CursorErrorBarPixels) {
    graph->DrwCrs(0.5f, 0.5f, 1.0f, KvlRGB(0, 0, 255));
    const QImage img = graph->surfaceImage(KvlSurfaceId::dspCrs);
    EXPECT_EQ(at(img, 20, img.height() / 2 + 10), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 20, 360 / 15 + 1), QColor(0, 0, 255));
    // Above the graph area the band keeps its colour apart from the vertical cursor line.
    EXPECT_EQ(at(img, 40, 20), QColor(255, 240, 192));
    EXPECT_EQ(at(img, img.width() / 2, 20), QColor(0, 0, 0));
}

TEST_F(RenderTest, RepaintCopiesTheRetainedImages) {
    graph->GphPSet(0.5f, 0.5f, KvlRGB(0, 255, 0));
    graph->show();
    const QImage shot = graph->grab().toImage();
    auto* gphW = graph->findChild<QWidget*>(QStringLiteral("dspGph"));
    ASSERT_NE(gphW, nullptr);
    const QImage gphImg = graph->surfaceImage(KvlSurfaceId::dspGph);
    const QPoint origin = gphW->mapTo(graph.get(), QPoint(0, 0));
    // The whole graph area outside the labels matches its image pixel for pixel.
    for (int y = 40; y < gphImg.height() - 20; y += 7)
        for (int x = 0; x < gphImg.width() - 30; x += 5)
            ASSERT_EQ(shot.pixel(origin + QPoint(x, y)), gphImg.pixel(x, y)) << x << "," << y;
    // Showing the control did not clear what was drawn before it was shown.
    EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Clear).empty());
}

// Collects the regions a widget is painted in.
class PaintLog : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// Redrawing repaints only where the pixels changed: the same spectrum drawn again repaints
// nothing, one channel grown repaints its column tile and not the rest, and the screen still shows
// the image pixel for pixel.
TEST_F(RenderTest, ARedrawRepaintsOnlyWhatChanged) {
    graph->resize(700, 400);
    graph->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
    auto* gphW = graph->findChild<QWidget*>(QStringLiteral("dspGph"));
    auto* crsW = graph->findChild<QWidget*>(QStringLiteral("dspCrs"));
    ASSERT_NE(gphW, nullptr);
    ASSERT_NE(crsW, nullptr);
    PaintLog gphLog, crsLog;
    gphW->installEventFilter(&gphLog);
    crsW->installEventFilter(&crsLog);
    std::vector<double> data(512, 10.0);
    for (int c = 100; c < 140; ++c) data[static_cast<std::size_t>(c)] = 200.0 + c;
    auto draw = [&] {
        std::vector<double> p{0, 0, 0, 0, 0, 400, 0};
        KvlSParams sp;
        sp.RLFactor = 512;
        sp.ScaleFactor = 1;
        sp.LineMode = 1;
        sp.Color = KvlRGB(255, 255, 255);
        graph->GphCls();
        graph->DrwGphSPD1D1(sp, KvlDoubleArray(p.data(), {1, 7}), KvlDoubleArray(data.data(), {0, 511}));
        graph->DrwCrs(0.25f, 0.5f, 0.1f, KvlRGB(0, 0, 255));
        QApplication::processEvents();
    };
    draw();
    gphLog.painted = crsLog.painted = QRegion();

    struct Step {
        const char* what;
        int channel;  // the channel set to `value` before the redraw (-1: none)
        double value;
        bool repaint;  // whether dspGph must be painted again
    };
    const Step steps[] = {
        {"the same spectrum again", -1, 0, false},
        {"one channel grown to the full scale", 400, 400.0, true},
        {"that spectrum again", -1, 0, false},
    };
    const QImage before = graph->surfaceImage(KvlSurfaceId::dspGph);
    for (const Step& s : steps) {
        if (s.channel >= 0) data[static_cast<std::size_t>(s.channel)] = s.value;
        const QImage was = graph->surfaceImage(KvlSurfaceId::dspGph);
        draw();
        const QImage now = graph->surfaceImage(KvlSurfaceId::dspGph);
        EXPECT_TRUE(crsLog.painted.isEmpty()) << s.what << ": the unchanged cursor was painted again";
        if (!s.repaint) {
            EXPECT_TRUE(gphLog.painted.isEmpty()) << s.what << ": painted " << gphLog.painted.boundingRect().width()
                                                  << " x " << gphLog.painted.boundingRect().height();
            EXPECT_EQ(now, was) << s.what;
        } else {
            ASSERT_NE(now, was) << s.what;
            // Every changed pixel lies in what was painted, and that is a tile, not the width.
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) {
                    if (now.pixel(x, y) != was.pixel(x, y)) {
                        ASSERT_TRUE(gphLog.painted.contains(QPoint(x, y))) << s.what << " at " << x << "," << y;
                    }
                }
            EXPECT_LE(gphLog.painted.boundingRect().width(), 64 + 2) << s.what;
        }
        gphLog.painted = crsLog.painted = QRegion();
    }
    EXPECT_NE(graph->surfaceImage(KvlSurfaceId::dspGph), before);
    // What the screen shows is the image.
    const QImage shot = graph->grab().toImage();
    const QImage gphImg = graph->surfaceImage(KvlSurfaceId::dspGph);
    const QPoint origin = gphW->mapTo(graph.get(), QPoint(0, 0));
    for (int y = 40; y < gphImg.height() - 20; y += 3)
        for (int x = 0; x < gphImg.width() - 30; x += 2)
            ASSERT_EQ(shot.pixel(origin + QPoint(x, y)), gphImg.pixel(x, y)) << x << "," << y;
}

// A cursor call that would draw the same pixels may leave the picture as it is; any call that
// moves a mark or changes a colour draws, so the picture is always what a fresh control draws.
TEST_F(RenderTest, TheCursorPictureIsAlwaysWhatTheLastCallDraws) {
    struct Cursor {
        const char* what;
        float x, y, err;
        KvlColor color;
    };
    const Cursor calls[] = {
        {"first", 0.25f, 0.5f, 0.1f, KvlRGB(0, 0, 255)},
        {"the same again", 0.25f, 0.5f, 0.1f, KvlRGB(0, 0, 255)},
        {"a hair higher, the same pixels", 0.25f, 0.50001f, 0.1f, KvlRGB(0, 0, 255)},
        {"moved right", 0.6f, 0.50001f, 0.1f, KvlRGB(0, 0, 255)},
        {"moved up", 0.6f, 0.8f, 0.1f, KvlRGB(0, 0, 255)},
        {"a longer error bar", 0.6f, 0.8f, 0.3f, KvlRGB(0, 0, 255)},
        {"no error bar", 0.6f, 0.8f, 0.0f, KvlRGB(0, 0, 255)},
        {"another colour", 0.6f, 0.8f, 0.2f, KvlRGB(255, 0, 0)},
        {"back to the first", 0.25f, 0.5f, 0.1f, KvlRGB(0, 0, 255)},
    };
    graph->setDrawRecording(false);
    for (const Cursor& c : calls) {
        graph->DrwCrs(c.x, c.y, c.err, c.color);
        KvlGraph fresh;
        fresh.resize(graph->size());
        fresh.DrwCrs(c.x, c.y, c.err, c.color);
        EXPECT_EQ(graph->surfaceImage(KvlSurfaceId::dspCrs), fresh.surfaceImage(KvlSurfaceId::dspCrs)) << c.what;
    }
    // Drawing over the band by other means, then the same cursor again: it is drawn anew.
    graph->resize(graph->width() + 40, graph->height());
    graph->DrwCrs(0.25f, 0.5f, 0.1f, KvlRGB(0, 0, 255));
    KvlGraph fresh;
    fresh.resize(graph->size());
    fresh.DrwCrs(0.25f, 0.5f, 0.1f, KvlRGB(0, 0, 255));
    EXPECT_EQ(graph->surfaceImage(KvlSurfaceId::dspCrs), fresh.surfaceImage(KvlSurfaceId::dspCrs)) << "after a resize";
}

}  // namespace
