// The text band: with it on, no trace, line, box or cursor mark reaches the three top text lines,
// whatever the data; the region box lies under a trace drawn after it; the cursor line crosses
// the plot area and moves without touching the drawing.

#include "KvlGraphTestSupport.h"

#include <QLabel>

namespace {

using TextBandTest = GraphTest;

// Rows of the image (pixels) that hold a pixel of colour c.
std::vector<int> rowsWith(const QImage& img, QRgb c) {
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

void plotPeak(KvlGraph& g, double peakOverFullScale, int lineMode) {
    // A spectrum whose highest channel is the given multiple of the full scale.
    static std::vector<double> data;
    data.assign(256, 10.0);
    data[128] = 1000.0;
    static std::vector<double> p;
    p = {0, 0, 0, 0, 0, 10, 1000};
    KvlSParams sp;
    sp.RLFactor = 256;
    sp.ScaleFactor = peakOverFullScale;
    sp.LineMode = static_cast<std::int16_t>(lineMode);
    sp.Color = KvlRGB(255, 255, 255);
    g.DrwGphSPD1D1(sp, KvlDoubleArray(p.data(), {1, 7}), KvlDoubleArray(data.data(), {0, 255}));
}

TEST_F(TextBandTest, NoTraceReachesTheTextLinesAtAnyHeight) {
    graph->setTextBand(KvlTrue);
    graph->setTxtTop(QStringLiteral("@129 = 1,000 \u00B1 31.6"));
    graph->setTxtMid(QStringLiteral("ROI = 120 / 136 : Sum = 1,160 : Strip = 1,000"));
    graph->setTxtMid2(QStringLiteral("Net = 1,000 \u00B1 34"));
    const auto* mid2 = graph->findChild<QLabel*>(QStringLiteral("lblMid2"));
    ASSERT_NE(mid2, nullptr);
    const int bandBottom = mid2->geometry().bottom();
    for (const double peak : {0.5, 1.0, 3.0, 1000.0}) {
        for (const int lineMode : {0, 1}) {
            graph->GphCls();
            plotPeak(*graph, peak, lineMode);
            // Lines and points asked for beyond the full scale stay below the band too.
            graph->GphPSet(0.2f, 1.0f, KvlRGB(255, 255, 255));
            graph->GphLine(0.3f, 1.0f, KvlRGB(255, 255, 255));
            const auto rows = rowsWith(graph->surfaceImage(KvlSurfaceId::dspGph), KvlRGB(255, 255, 255));
            ASSERT_FALSE(rows.empty()) << peak;
            EXPECT_GT(rows.front(), bandBottom) << peak << " " << lineMode;
        }
    }
    // A peak at the full scale reaches the top of the plot area, just under the band.
    graph->GphCls();
    plotPeak(*graph, 1.0, 1);
    const auto rows = rowsWith(graph->surfaceImage(KvlSurfaceId::dspGph), KvlRGB(255, 255, 255));
    EXPECT_LE(rows.front(), bandBottom + 6);

    // Without the band a full-scale peak runs through the second and third text lines: the
    // layout the band replaces.
    graph->setTextBand(KvlFalse);
    graph->GphCls();
    plotPeak(*graph, 1.0, 1);
    const auto plain = rowsWith(graph->surfaceImage(KvlSurfaceId::dspGph), KvlRGB(255, 255, 255));
    EXPECT_LT(plain.front(), bandBottom);
}

TEST_F(TextBandTest, TheCursorMarksFollowTheBand) {
    // The level line of the cursor in dspCrs lies at the same height as Y in the plot area.
    for (const int band : {KvlFalse, KvlTrue}) {
        graph->setTextBand(band);
        graph->GphCls();
        graph->GphPSet(0.0f, 1.0f, KvlRGB(0, 255, 0));
        const auto gphRows = rowsWith(graph->surfaceImage(KvlSurfaceId::dspGph), KvlRGB(0, 255, 0));
        graph->DrwCrs(0.5f, 1.0f, 0.0f, KvlRGB(0, 0, 255));
        ASSERT_EQ(gphRows.size(), 1u);
        // dspGph lies 360 twips (24 pixels) into dspCrs; the level line is in the foreground colour.
        const QImage crsImg = graph->surfaceImage(KvlSurfaceId::dspCrs);
        EXPECT_EQ(QColor(crsImg.pixel(20, gphRows[0] + 24)), QColor(0, 0, 0)) << band;
    }
}

TEST_F(TextBandTest, ABoxDrawnFirstLiesUnderTheTrace) {
    graph->setTextBand(KvlTrue);
    graph->GphBox(0.25f, 0.0f, 0.75f, 1.0f, KvlRGB(56, 40, 72));
    plotPeak(*graph, 1.0, 1);
    const QImage img = graph->surfaceImage(KvlSurfaceId::dspGph);
    const double plotLeft = 120.0 / 15, plotWidth = (SW() - 240) / 15;
    // Inside the box: its colour, and the trace's white where the trace runs (the peak's top).
    const int inside = static_cast<int>(plotLeft + 0.4 * plotWidth);
    EXPECT_EQ(QColor(img.pixel(inside, img.height() / 2)), QColor(56, 40, 72));
    EXPECT_EQ(QColor(img.pixel(static_cast<int>(plotLeft + 0.1 * plotWidth), img.height() / 2)), QColor(0, 0, 0));
    const auto rows = rowsWith(img, KvlRGB(255, 255, 255));
    ASSERT_FALSE(rows.empty());
    // Nothing of the box above the plot area's top: the band stays black.
    EXPECT_EQ(QColor(img.pixel(inside, 10)), QColor(0, 0, 0));
    // Out-of-range corners are kept to the plot area.
    graph->GphCls();
    graph->GphBox(-3.0f, -1.0f, 7.0f, 9.0f, KvlRGB(56, 40, 72));
    EXPECT_EQ(QColor(graph->surfaceImage(KvlSurfaceId::dspGph).pixel(inside, 10)), QColor(0, 0, 0));
}

TEST_F(TextBandTest, TheCursorLineCrossesThePlotAndMovesAlone) {
    graph->setTextBand(KvlTrue);
    graph->setCursorLine(KvlTrue);
    auto* line = graph->findChild<QWidget*>(QStringLiteral("lnCrs"));
    ASSERT_NE(line, nullptr);
    graph->show();
    graph->DrwCrs(0.5f, 0.2f, 0.01f, KvlRGB(160, 160, 160));
    EXPECT_TRUE(line->isVisible());
    const QRect first = line->geometry();
    EXPECT_EQ(first.width(), 1);
    // From the top of the plot area (below the band) to its bottom.
    const auto* mid2 = graph->findChild<QLabel*>(QStringLiteral("lblMid2"));
    EXPECT_GT(first.top(), mid2->geometry().bottom());
    EXPECT_GE(first.height(), static_cast<int>((SH() - 420 - 765) / 15) - 1);
    const std::size_t before = gph().size();
    graph->DrwCrs(0.75f, 0.2f, 0.01f, KvlRGB(160, 160, 160));
    EXPECT_GT(line->geometry().left(), first.left());
    EXPECT_EQ(gph().size(), before) << "moving the cursor draws nothing on the graph area";
    graph->setCursorLine(KvlFalse);
    EXPECT_FALSE(line->isVisible());
}

}  // namespace
