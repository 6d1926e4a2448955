// A few checks of the rendered images: what the recording says is also what the pixels show,
// and a repaint of the widget only copies the retained images.

#include "KvlGraphTestSupport.h"

#include <QScrollBar>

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

}  // namespace
