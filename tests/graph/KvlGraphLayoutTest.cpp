// Layout of the parts, the band and the four rulers, and what a resize does.

#include "KvlGraphTestSupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>

namespace {

using LayoutTest = GraphTest;

QRect geometryOf(KvlGraph& g, const char* name) {
    auto* w = g.findChild<QWidget*>(QString::fromLatin1(name));
    return w ? w->geometry() : QRect();
}

TEST_F(LayoutTest, PartsFollowTheControlSize) {
    makeGraph(600, 450);
    // Twips / 15 = pixels.
    EXPECT_EQ(geometryOf(*graph, "GphFrame"), QRect(0, 0, 600, 450));
    EXPECT_EQ(geometryOf(*graph, "dspCrs"), QRect(8, 24, 600 - 16, 450 - 32));
    EXPECT_EQ(geometryOf(*graph, "scrOScroll"), QRect(16, 24, 600 - 32, 9));
    EXPECT_EQ(geometryOf(*graph, "scrVScroll"), QRect(600 - 17, 32, 9, 450 - 48));
    EXPECT_EQ(geometryOf(*graph, "scrHScroll"), QRect(16, 450 - 17, 600 - 32, 9));
    EXPECT_EQ(geometryOf(*graph, "dspGph"), QRect(24, 24, 600 - 64, 450 - 80));
    EXPECT_EQ(geometryOf(*graph, "lblTop"), QRect(4, 0, 600 - 64 - 8, 15));
    EXPECT_EQ(geometryOf(*graph, "lblMid"), QRect(4, 16, 600 - 64 - 8, 15));
    EXPECT_EQ(geometryOf(*graph, "lblBot"), QRect(4, 450 - 80 - 15, 600 - 64 - 8, 15));
    EXPECT_EQ(geometryOf(*graph, "lblBusy"), QRect(600 - 64 - 25, 0, 25, 25));
    EXPECT_EQ(SW(), (600 - 64) * 15.0);
    EXPECT_EQ(CH(), (450 - 32) * 15.0);
}

TEST_F(LayoutTest, DesignSizeAndNames) {
    KvlGraph fresh;
    EXPECT_EQ(fresh.size(), QSize(305, 209));  // 4575 x 3135 twips
    auto* frame = fresh.findChild<QGroupBox*>(QStringLiteral("GphFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(fresh.GphFrameText(), "GphFrame");
    EXPECT_EQ(fresh.txtTop(), "lblTop");
    EXPECT_EQ(fresh.txtMid(), "lblMid");
    EXPECT_EQ(fresh.txtBot(), "lblBot");
    for (const char* bar : {"scrOScroll", "scrHScroll", "scrVScroll"}) {
        auto* b = fresh.findChild<QScrollBar*>(QString::fromLatin1(bar));
        ASSERT_NE(b, nullptr) << bar;
        EXPECT_EQ(b->minimum(), 0);
        EXPECT_EQ(b->maximum(), 32767);
        EXPECT_EQ(b->value(), 0);
        EXPECT_EQ(b->singleStep(), 1);
        EXPECT_EQ(b->pageStep(), 1);
    }
    EXPECT_EQ(fresh.scrOScrollVisible(), KvlTrue);
    EXPECT_EQ(fresh.AutoXScroll(), KvlFalse);
    EXPECT_EQ(fresh.AutoYScroll(), KvlFalse);
    EXPECT_EQ(fresh.GphBndColor(), KvlRGB(255, 240, 192));
}

TEST_F(LayoutTest, ResizeClearsBothSurfacesAndRedrawsBandAndLeftRuler) {
    graph->GphPSet(0.5f, 0.5f, 0);
    graph->clearDrawOps();
    graph->resize(500, 350);
    graph->GphPSet(0.5f, 0.5f, 0);  // the host redraws after the resize
    ASSERT_GE(gph().size(), 2u);
    EXPECT_EQ(gph()[0].kind, KvlDrawOp::Kind::Clear);
    const auto& c = crs();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0].kind, KvlDrawOp::Kind::Clear);
    EXPECT_EQ(c[0].color, KvlRGB(212, 208, 200));
    EXPECT_FILL(c[1], 240, 240, CW() - 240, CH() - 240, KvlRGB(255, 240, 192));
    // With all bars shown only the left ruler has ticks; the other strips are erased.
    for (const auto& op : only(c, KvlDrawOp::Kind::Line)) EXPECT_LE(op.x1, 120) << op.y1;
    const auto fills = only(c, KvlDrawOp::Kind::Fill);
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_FILL(fills[1], 0, 0, CW() - 1, 239, KvlRGB(212, 208, 200));
    EXPECT_FILL(fills[2], 0, CH() - 1 - 240, CW() - 1, CH() - 1, KvlRGB(212, 208, 200));
    EXPECT_FILL(fills[3], CW() - 1 - 240, 0, CW() - 1, CH() - 1, KvlRGB(212, 208, 200));
}

TEST_F(LayoutTest, ResizedIsRaisedAfterEachLayoutWithTheBandBack) {
    graph->show();
    testApp().processEvents();
    std::vector<size_t> crsOpsAtSignal;
    QObject::connect(graph.get(), &KvlGraph::Resized, [&] { crsOpsAtSignal.push_back(crs().size()); });
    graph->clearDrawOps();
    graph->resize(520, 380);
    testApp().processEvents();
    ASSERT_EQ(crsOpsAtSignal.size(), 1u);
    // Raised once the band and rulers are drawn, so the host draws on a complete frame.
    EXPECT_GE(crsOpsAtSignal[0], 2u);
    EXPECT_EQ(crsOpsAtSignal[0], crs().size());
    // A resize to the same size lays nothing out and raises nothing.
    graph->resize(520, 380);
    testApp().processEvents();
    EXPECT_EQ(crsOpsAtSignal.size(), 1u);
    // Shown again after being hidden: the host that skipped drawing meanwhile is told to draw.
    graph->hide();
    graph->show();
    testApp().processEvents();
    EXPECT_EQ(crsOpsAtSignal.size(), 2u);
}

TEST_F(LayoutTest, DrawingBeforeShowSurvivesTheShow) {
    graph->GphPSet(0.5f, 0.5f, 0);
    graph->show();
    testApp().processEvents();
    EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Clear).empty());
}

// Ticks of a ruler: the horizontal lines at x0 (vertical ruler) or vertical lines at y0.
size_t leftTicks(const std::vector<KvlDrawOp>& ops) {
    return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [](const KvlDrawOp& o) {
        return o.kind == KvlDrawOp::Kind::Line && o.x1 == 60 && o.y1 == o.y2;
    }));
}
size_t topTicks(const std::vector<KvlDrawOp>& ops) {
    return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [](const KvlDrawOp& o) {
        return o.kind == KvlDrawOp::Kind::Line && o.y1 == 60 && o.x1 == o.x2;
    }));
}

TEST_F(LayoutTest, RulerTickCountsWhereTheRulersDiffer) {
    // Plot width b = (w - 16) * 15 - 960, plot height b = (h - 32) * 15 - 1560; ticks = 2 * count + 1.
    struct Case {
        int w, h;
        int b;
        size_t vTicks, hTicks;
    } cases[] = {
        {120, 176, 600, 13, 13},                          // exactly 600: count 6 on both
        {121, 177, 615, 11, 13},                          // integer part 5, rounded 6
        {160, 216, 1200, 11, 13},                         // 5.5: integer part 5, halves to even 6
        {161, 217, 1215, 11, 11},                         // both 5
        {400, 400, 0, 11, 11},    {119, 175, 585, 0, 0},  // below 600: no ruler
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        makeGraph(c.w, c.h);
        if (c.b != 0) {
            EXPECT_EQ(CW() - 960, c.b);
            EXPECT_EQ(CH() - 1560, c.b);
        }
        graph->setScrOScrollVisible(KvlFalse);
        EXPECT_EQ(topTicks(crs()), c.hTicks);
        makeGraph(c.w, c.h, true);  // the layout's own drawing holds the left ruler
        EXPECT_EQ(leftTicks(crs()), c.vTicks);
    }
}

TEST_F(LayoutTest, VerticalRulerGeometry) {
    makeGraph(400, 300);
    graph->clearDrawOps();
    graph->setScrVScrollVisible(KvlFalse);
    const auto lines = only(crs(), KvlDrawOp::Kind::Line);
    const double b = CH() - 1560;
    const double yc = std::nearbyint(b / 2 + 780);
    const double x0 = CW() - 60;
    ASSERT_EQ(lines.size(), 12u);                                  // 11 ticks and the spine
    EXPECT_LINE(lines[0], x0, yc, x0 - 90, yc);                    // centre
    EXPECT_LINE(lines[1], x0, yc + b / 10, x0 - 60, yc + b / 10);  // short
    EXPECT_LINE(lines[9], x0, yc + b / 2, x0 - 120, yc + b / 2);   // long, at the plot edge
    EXPECT_LINE(lines[11], x0, yc - b / 2, x0, yc + b / 2);        // spine
    // The right strip was erased first.
    EXPECT_FILL(only(crs(), KvlDrawOp::Kind::Fill)[0], CW() - 1 - 240, 0, CW() - 1, CH() - 1, KvlRGB(212, 208, 200));
}

TEST_F(LayoutTest, HidingABarDrawsItsRulerAndShowingItErasesTheStrip) {
    auto* bar = graph->findChild<QScrollBar*>(QStringLiteral("scrHScroll"));
    graph->setScrHScrollVisible(0);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(graph->scrHScrollVisible(), KvlFalse);
    const double y0 = CH() - 60;
    const auto hidden = only(crs(), KvlDrawOp::Kind::Line);
    ASSERT_EQ(hidden.size(), 12u);
    for (const auto& op : hidden) EXPECT_EQ(op.y1, y0);
    graph->clearDrawOps();
    graph->setScrHScrollVisible(5);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(graph->scrHScrollVisible(), KvlTrue);
    ASSERT_EQ(crs().size(), 1u);
    EXPECT_FILL(crs()[0], 0, CH() - 1 - 240, CW() - 1, CH() - 1, KvlRGB(212, 208, 200));
}

TEST_F(LayoutTest, NoVerticalRulerOnALowPlotArea) {
    makeGraph(400, 175);  // plot height 585 twips
    graph->setScrVScrollVisible(0);
    EXPECT_TRUE(crs().empty());  // nothing erased, nothing drawn
}

}  // namespace

namespace {

TEST_F(LayoutTest, TinyControlsDrawWithoutFailing) {
    // Below 960 x 1200 twips the graph area's computed size is zero or negative; every call still
    // completes and nothing is written outside the (empty) images.
    std::vector<double> data(16, 5.0), p{0, 0, 0, 0, 0, 10, 0};
    std::vector<double> rowsP(8 * 2, 0.0), rowsD(16 * 2, 5.0);
    for (int r = 0; r < 2; ++r) {
        rowsP[static_cast<size_t>(r * 8 + 6)] = 10;
        rowsP[static_cast<size_t>(r * 8 + 7)] = 5;
    }
    for (QSize s : {QSize(1, 1), QSize(30, 40), QSize(70, 90)}) {
        SCOPED_TRACE(s.width());
        makeGraph(s.width(), s.height());
        KvlSParams sp;
        sp.RLFactor = 16;
        sp.LineMode = 1;
        KvlMParams mp;
        mp.Count = 2;
        mp.RLFactor = 16;
        mp.DrawBars = KvlTrue;
        mp.ScanUp = 1;
        mp.AutoCross = 1;
        mp.LineMode = 1;
        EXPECT_NO_THROW({
            graph->GphCls();
            graph->GphPSet(0.5f, 0.5f, 0);
            graph->GphLine(1, 1, 0);
            graph->DrwCrs(0.5f, 0.5f, 0.5f, 0);
            graph->DrwGphSPD1D1(sp, KvlDoubleArray(p.data(), {1, 7}), KvlDoubleArray(data.data(), {0, 15}));
            graph->DrwGphMPD2D2(mp, KvlDoubleArray(rowsP.data(), {0, 7}, {0, 1}),
                                KvlDoubleArray(rowsD.data(), {0, 15}, {0, 1}));
            graph->setScrOScrollVisible(0);
            graph->setScrHScrollVisible(0);
            graph->setScrVScrollVisible(0);
        });
    }
}

}  // namespace

namespace {

// The second middle line: under lblMid, as wide, empty until set, in lblMid's colour, plain text.
TEST_F(LayoutTest, SecondMiddleLineStandsUnderTheFirst) {
    makeGraph(600, 450);
    auto* mid2 = graph->findChild<QLabel*>(QStringLiteral("lblMid2"));
    ASSERT_NE(mid2, nullptr);
    EXPECT_EQ(mid2->geometry(), QRect(4, 32, 600 - 64 - 8, 15));
    EXPECT_EQ(graph->txtMid2(), "");
    graph->setTxtMid2(QStringLiteral("<b>Net</b> = 7"));
    EXPECT_EQ(mid2->text(), "<b>Net</b> = 7");
    EXPECT_EQ(mid2->textFormat(), Qt::PlainText);
    graph->setTxtMidColor(QString::number(KvlRGB(10, 20, 30)));
    EXPECT_EQ(mid2->palette().color(QPalette::WindowText), QColor(10, 20, 30));
    makeGraph(1250, 700);
    mid2 = graph->findChild<QLabel*>(QStringLiteral("lblMid2"));
    const QRect mid = graph->findChild<QLabel*>(QStringLiteral("lblMid"))->geometry();
    EXPECT_EQ(mid2->geometry().left(), mid.left());
    EXPECT_EQ(mid2->geometry().width(), mid.width());
    EXPECT_GE(mid2->geometry().top(), mid.bottom());
}

}  // namespace
