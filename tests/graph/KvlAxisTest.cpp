// Axis numbers: the tick maths without a display, and the numbers the control draws at several
// sizes (recorded operations of dspAxs).

#include "KvlGraphTestSupport.h"

#include <KvlGraph/KvlAxis.h>

#include <QStringList>

#include <cmath>

namespace {

// Reduces ticks to their labels in order, so one comparison with a QStringList checks number,
// order and wording together.
QStringList texts(const std::vector<KvlAxisTick>& ticks) {
    QStringList out;
    for (const auto& t : ticks) out << t.text;
    return out;
}

// The step is chosen by intervals, not by how many multiples happen to land in the range: span /
// step may be at most maxTicks - 1. For 500 with 3 ticks, 200 gives 2.5 intervals where 2 are
// allowed, so the answer is 500.
TEST(AxisMaths, NiceStepIsTheSmallestOneTwoFiveStepThatFits) {
    struct Case {
        double span;
        int maxTicks;
        double step;
    };
    // 8191 with 5 ticks allows 4 intervals: 2000 gives 4.1, just too many, so 5000 is next. The
    // cases expecting 0 are spans that are zero, negative or infinite, and a single tick, which
    // leaves no interval at all.
    const Case cases[] = {
        {500, 6, 100}, {500, 11, 50}, {500, 3, 500}, {8191, 11, 1000}, {8191, 5, 5000}, {255, 9, 50}, {10, 11, 1},
        {1, 6, 0.2},   {2e9, 5, 5e8}, {7, 2, 10},    {0, 5, 0},        {-3, 5, 0},      {100, 1, 0},  {INFINITY, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(KvlNiceStep(c.span, c.maxTicks), c.step) << c.span << " / " << c.maxTicks;
}

TEST(AxisMaths, CountTextsCarryUnits) {
    struct Case {
        double v;
        const char* text;
    };
    // The suffix changes exactly at a thousand, a million and a thousand million, so 999 stays
    // plain while 1000 becomes "1 K". It is picked by magnitude, which is why -2000 is scaled too,
    // and values below 1 keep their decimals.
    const Case cases[] = {{0, "0"},        {10, "10"},      {500, "500"},      {999, "999"},   {1000, "1 K"},
                          {1500, "1.5 K"}, {20000, "20 K"}, {250000, "250 K"}, {1e6, "1 M"},   {2.5e6, "2.5 M"},
                          {1e9, "1 G"},    {2e9, "2 G"},    {0.2, "0.2"},      {-2000, "-2 K"}};
    for (const Case& c : cases) EXPECT_EQ(KvlCountText(c.v), QString::fromLatin1(c.text)) << c.v;
}

TEST(AxisMaths, LinearTicksCoverTheRangeAtTheirFractions) {
    const auto t = KvlLinearTicks(0, 5000, 6, KvlAxisStyle::Counts);
    EXPECT_EQ(texts(t), (QStringList{"0", "1 K", "2 K", "3 K", "4 K", "5 K"}));
    ASSERT_EQ(t.size(), 6u);
    EXPECT_DOUBLE_EQ(t[0].fraction, 0);
    EXPECT_DOUBLE_EQ(t[2].fraction, 0.4);
    EXPECT_DOUBLE_EQ(t[5].fraction, 1);

    // A window of channels 101 .. 612: only multiples of the step, none outside the range.
    const auto ch = KvlLinearTicks(101, 612, 6, KvlAxisStyle::Plain);
    // The span is 511 and six ticks allow five intervals. A step of 100 would need 5.11 of them,
    // so the step is 200, and its multiples between 101 and 612 are these three.
    EXPECT_EQ(texts(ch), (QStringList{"200", "400", "600"}));
    // Fractions are measured from the low end of the range, not from the first tick: 200 lies 99
    // channels into 511, about 0.194.
    EXPECT_NEAR(ch[0].fraction, (200.0 - 101) / 511, 1e-12);
    // Channels read as plain numbers even when large.
    EXPECT_EQ(texts(KvlLinearTicks(1, 8192, 3, KvlAxisStyle::Plain)), (QStringList{"5000"}));

    // Coarse steps may exceed the range: 0 .. 8192 with two ticks takes a step of 10000 and leaves
    // only the tick at 0. One tick is therefore the guaranteed minimum here, since 0 is a multiple
    // of whatever step is chosen.
    for (int maxTicks : {2, 3, 5, 8, 13, 40}) {
        for (double hi : {10.0, 500.0, 2000.0, 8192.0, 2e9}) {
            const auto ticks = KvlLinearTicks(0, hi, maxTicks, KvlAxisStyle::Counts);
            EXPECT_LE(ticks.size(), static_cast<size_t>(maxTicks)) << hi << " / " << maxTicks;
            EXPECT_GE(ticks.size(), 1u) << hi << " / " << maxTicks;
            for (const auto& k : ticks) {
                EXPECT_GE(k.fraction, -1e-12);
                EXPECT_LE(k.fraction, 1 + 1e-12);
            }
        }
    }
    // An empty or reversed range yields an empty vector, so a caller must not assume there is a
    // first tick.
    EXPECT_TRUE(KvlLinearTicks(5, 5, 6, KvlAxisStyle::Plain).empty());
    EXPECT_TRUE(KvlLinearTicks(9, 1, 6, KvlAxisStyle::Plain).empty());
}

TEST(AxisMaths, DecadeTicksOnALogarithmicAxis) {
    const auto t = KvlDecadeTicks(1, 10000, 10);
    EXPECT_EQ(texts(t), (QStringList{"1", "10", "100", "1 K", "10 K"}));
    // Fractions are taken in logarithms: 100 is two of the four decades from 1 to 10000, hence
    // halfway.
    EXPECT_DOUBLE_EQ(t[2].fraction, 0.5);
    // A full scale that is no decade: the decades below it.
    const auto half = KvlDecadeTicks(1, 500, 10);
    EXPECT_EQ(texts(half), (QStringList{"1", "10", "100"}));
    EXPECT_NEAR(half[2].fraction, std::log(100.0) / std::log(500.0), 1e-12);
    // Crowded: every second decade, then every fifth.
    EXPECT_EQ(texts(KvlDecadeTicks(1, 2e9, 5)), (QStringList{"1", "100", "10 K", "1 M", "100 M"}));
    // Ten decades, 1 to 1e9, lie in the range. Taking every second leaves five labels, which
    // satisfies the limit above; for a limit of two, every fourth would still leave 1, 10 K and
    // 100 M, so the stride has to be five.
    EXPECT_EQ(texts(KvlDecadeTicks(1, 2e9, 2)), (QStringList{"1", "100 K"}));
    // Zero has no logarithm, and equal ends have no length to divide by; both give no ticks.
    EXPECT_TRUE(KvlDecadeTicks(0, 100, 5).empty());
    EXPECT_TRUE(KvlDecadeTicks(10, 10, 5).empty());
}

TEST(AxisMaths, TicksThatFit) {
    // Gaps count only between labels: five labels of 10 with four gaps of 10 take 90 of 100, and a
    // sixth would need 110. Two labels and one gap fill 30 exactly.
    EXPECT_EQ(KvlTicksThatFit(100, 10, 10), 5);
    EXPECT_EQ(KvlTicksThatFit(30, 10, 10), 2);
    // One label would fit into 25, but the result is 0, because fewer than two numbers do not make
    // a scale.
    EXPECT_EQ(KvlTicksThatFit(25, 10, 10), 0);
    EXPECT_EQ(KvlTicksThatFit(100, 0, 10), 0);
}

// ---------------------------------------------------------------------------------------------

using AxisNumbersTest = GraphTest;

// Edges of a label or widget in twips, with y growing downwards.
struct Box {
    double l, t, r, b;
};
// Strict comparisons let boxes share an edge: one ending at 300 and another starting at 300 do not
// overlap.
bool overlaps(const Box& a, const Box& b) { return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b; }

// Ranges may be set while the numbers are off; that must neither record an operation on dspAxs nor
// move dspCrs from its design place.
TEST_F(AxisNumbersTest, OffByDefaultAndTheLayoutIsTheDesignOne) {
    EXPECT_EQ(graph->AxisNumbers(), KvlFalse);
    graph->setAxisX(1, 8192);
    graph->setAxisY(0, 500, false);
    EXPECT_TRUE(ops(KvlSurfaceId::dspAxs).empty());
    EXPECT_EQ(graph->findChild<QWidget*>("dspCrs")->geometry(), QRect(8, 24, 400 - 16, 300 - 32));
}

TEST_F(AxisNumbersTest, NumbersStandBesideThePlotAreaWithoutOverlapAtEverySize) {
    struct Case {
        int w, h;
        double y0, y1;
        bool log;
        double x0, x1;
    };
    // The graph of a 1024 x 700 window, of a 1600 x 1000 one and of a 3840 x 2160 screen.
    const Case cases[] = {
        {700, 420, 0, 500, false, 1, 8192},     {700, 420, 1, 2e9, true, 1, 256},
        {1250, 700, 0, 2e9, false, 4097, 8192}, {1250, 700, 1, 10000, true, 1, 8192},
        {3300, 1800, 0, 20000, false, 1, 8192}, {3300, 1800, 1, 500, true, 301, 812},
    };
    for (const Case& c : cases) {
        makeGraph(c.w, c.h);
        graph->setAxisNumbers(KvlTrue);
        // One drawing of each axis's numbers.
        graph->clearDrawOps();
        // The record was emptied after the switch so that it holds one set of labels. A second set
        // from turning the numbers on would sit on top of the first and fail the pairwise overlap
        // check below.
        graph->setAxisX(c.x0, c.x1);
        graph->setAxisY(c.y0, c.y1, c.log);
        const auto& all = ops(KvlSurfaceId::dspAxs);
        std::vector<KvlDrawOp> labels;
        std::copy_if(all.begin(), all.end(), std::back_inserter(labels),
                     [](const KvlDrawOp& o) { return o.kind == KvlDrawOp::Kind::Text; });
        // Stops before the loop when there are fewer than the two labels per axis demanded at the
        // end, since the loop would otherwise have little to check.
        ASSERT_GE(labels.size(), 4u) << c.w << "x" << c.h;

        // QWidget::geometry is in pixels relative to the parent, so subtracting the two positions
        // relies on both widgets having the same parent. The factor 15 turns pixels into twips,
        // the unit of the recorded operations.
        const QRect crs = graph->findChild<QWidget*>("dspCrs")->geometry();
        const QRect axs = graph->findChild<QWidget*>("dspAxs")->geometry();
        // dspCrs in dspAxs twips.
        const Box crsBox{(crs.left() - axs.left()) * 15.0, (crs.top() - axs.top()) * 15.0,
                         (crs.left() - axs.left() + crs.width()) * 15.0, (crs.top() - axs.top() + crs.height()) * 15.0};
        // A label ending at or before the left edge of dspCrs counts as vertical, any other as
        // horizontal. The conditional expression below yields the counter itself, so the increment
        // lands on the chosen one.
        int vertical = 0, horizontal = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            const Box a{labels[i].x1, labels[i].y1, labels[i].x2, labels[i].y2};
            EXPECT_GT(a.r, a.l);
            // Inside the strip, and never under dspCrs (where it would be hidden).
            EXPECT_GE(a.l, 0);
            EXPECT_LE(a.r, axs.width() * 15.0 + 1e-6);
            EXPECT_LE(a.b, axs.height() * 15.0 + 1e-6) << labels[i].text.toStdString();
            EXPECT_FALSE(overlaps(a, crsBox)) << c.w << "x" << c.h << " " << labels[i].text.toStdString();
            (a.r <= crsBox.l ? vertical : horizontal) += 1;
            // Starting at i + 1 compares each pair once and never a label with itself.
            for (size_t j = i + 1; j < labels.size(); ++j) {
                const Box b{labels[j].x1, labels[j].y1, labels[j].x2, labels[j].y2};
                EXPECT_FALSE(overlaps(a, b)) << c.w << "x" << c.h << ": " << labels[i].text.toStdString() << " / "
                                             << labels[j].text.toStdString();
            }
        }
        EXPECT_GE(vertical, 2) << c.w << "x" << c.h;
        EXPECT_GE(horizontal, 2) << c.w << "x" << c.h;
    }
}

TEST_F(AxisNumbersTest, NumbersSitAtTheirValuesOnThePlotArea) {
    makeGraph(900, 600);
    graph->setAxisNumbers(KvlTrue);
    graph->setAxisY(0, 5000, false);
    graph->setAxisX(0, 1000);
    const QRect crs = graph->findChild<QWidget*>("dspCrs")->geometry();
    const QRect axs = graph->findChild<QWidget*>("dspAxs")->geometry();
    const double crsLeft = (crs.left() - axs.left()) * 15.0;
    const double crsTop = (crs.top() - axs.top()) * 15.0;
    int channels = 0, counts = 0;
    for (const KvlDrawOp& op : ops(KvlSurfaceId::dspAxs)) {
        if (op.kind != KvlDrawOp::Kind::Text) continue;
        const double midY = (op.y1 + op.y2) / 2, midX = (op.x1 + op.x2) / 2;
        if (op.x2 <= crsLeft) {
            // Counts: "0", "1 K" ... "5 K", level with their height on the plot area (780 .. CH - 780).
            QString t = op.text;
            // Undoes the count text: "2 K" becomes 2 * 1000. No larger suffix is needed because
            // the axis ends at 5000.
            const double unit = t.endsWith(" K") ? 1000 : 1;
            t.remove(" K");
            const double v = t.toDouble() * unit;
            // Height runs against y, hence 1 - v / 5000: the label for 2000 belongs 0.6 of the
            // plot height below its top. The tolerance of 15 twips is one pixel.
            EXPECT_NEAR(midY, crsTop + 780 + (1 - v / 5000) * (CH() - 1560), 15) << op.text.toStdString();
            ++counts;
        } else {
            // Channels, centred under their place (480 .. CW - 480).
            const double v = op.text.toDouble();
            EXPECT_NEAR(midX, crsLeft + 480 + v / 1000 * (CW() - 960), 15) << op.text.toStdString();
            ++channels;
        }
    }
    // Without these minimums the test would pass when no number is drawn, as the loop would check
    // nothing.
    EXPECT_GE(counts, 3);
    EXPECT_GE(channels, 3);
}

TEST_F(AxisNumbersTest, ANewRangeRedrawsOnlyItsAxis) {
    makeGraph(900, 600);
    graph->setAxisNumbers(KvlTrue);
    graph->setAxisY(0, 5000, false);
    graph->setAxisX(1, 8192);
    const QRect crs = graph->findChild<QWidget*>("dspCrs")->geometry();
    const QRect axs = graph->findChild<QWidget*>("dspAxs")->geometry();
    const int leftStrip = crs.left() - axs.left();
    // Counts the pixels left of dspCrs that differ from the background grey, each comparison
    // adding 0 or 1. It reads the image rather than the operations, so it also notices an erase
    // that reaches into the counts.
    auto inkLeft = [&] {
        const QImage img = graph->surfaceImage(KvlSurfaceId::dspAxs);
        int n = 0;
        for (int y = 0; y < crs.height(); ++y)
            for (int x = 0; x < leftStrip; ++x) n += img.pixel(x, y) != qRgb(212, 208, 200);
        return n;
    };
    const int before = inkLeft();
    // Needed so that the later comparison with this count cannot succeed as 0 == 0.
    ASSERT_GT(before, 0);
    graph->clearDrawOps();
    graph->setAxisX(101, 612);
    for (const KvlDrawOp& op : ops(KvlSurfaceId::dspAxs)) {
        if (op.kind == KvlDrawOp::Kind::Text) {
            EXPECT_GT(op.x1, leftStrip * 15.0) << op.text.toStdString();
        }
    }
    // The counts stay as they were.
    EXPECT_EQ(inkLeft(), before);
    // The same range again draws nothing at all.
    graph->clearDrawOps();
    graph->setAxisX(101, 612);
    graph->setAxisY(0, 5000, false);
    EXPECT_TRUE(ops(KvlSurfaceId::dspAxs).empty());
}

TEST_F(AxisNumbersTest, TurningThemOnMovesThePartsInAndRaisesResized) {
    makeGraph(600, 450);
    int resized = 0;
    // The counter is read straight after each call without processing events, so Resized has to be
    // raised within setAxisNumbers itself.
    QObject::connect(graph.get(), &KvlGraph::Resized, [&] { ++resized; });
    graph->setAxisNumbers(KvlTrue);
    EXPECT_EQ(resized, 1);
    const QRect crs = graph->findChild<QWidget*>("dspCrs")->geometry();
    EXPECT_GT(crs.left(), 8);
    // QRect::bottom is top + height - 1, so in the design layout dspCrs ends at 24 + 418 - 1 =
    // 441. A smaller value shows that room was made below it.
    EXPECT_LT(crs.bottom(), 450 - 8 - 1);
    // The bars follow dspCrs as in the design layout.
    EXPECT_EQ(graph->findChild<QWidget*>("scrHScroll")->geometry().left(), crs.left() + 8);
    EXPECT_EQ(graph->findChild<QWidget*>("scrOScroll")->geometry().top(), crs.top());
    // Setting the value it already has must not raise Resized again, which would make a host
    // redraw for nothing.
    graph->setAxisNumbers(KvlTrue);
    EXPECT_EQ(resized, 1);
    graph->setAxisNumbers(KvlFalse);
    EXPECT_EQ(resized, 2);
    EXPECT_EQ(graph->findChild<QWidget*>("dspCrs")->geometry(), QRect(8, 24, 600 - 16, 450 - 32));
}

}  // namespace

namespace {

// Energy is a + b * ch + c * ch * ch. The test does not repeat the inversion: it turns each
// fraction back into a channel and evaluates the polynomial there, which must give the tick's
// energy.
TEST(AxisMaths, EnergyTicksSitAtTheChannelOfTheirEnergy) {
    struct Case {
        const char* name;
        double chLo, chHi, a, b, c;
        int maxTicks;
        std::size_t atLeast;
    };
    const Case cases[] = {
        {"line", 1, 8192, 0, 0.5, 0, 6, 4},
        {"offset line, window", 1001, 1256, 12.5, 0.25, 0, 8, 4},
        {"parabola", 1, 8192, 2, 0.3, 1e-5, 10, 5},
        {"falling", 1, 4096, 3000, -0.5, 0, 6, 4},
        {"narrow, fractional", 40.5, 48.5, 10, 0.25, 0, 5, 4},
    };
    for (const Case& c : cases) {
        const auto ticks = KvlEnergyTicks(c.chLo, c.chHi, c.a, c.b, c.c, c.maxTicks);
        EXPECT_GE(ticks.size(), c.atLeast) << c.name;
        EXPECT_LE(ticks.size(), static_cast<std::size_t>(c.maxTicks)) << c.name;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const double ch = c.chLo + ticks[i].fraction * (c.chHi - c.chLo);
            // The tolerance is relative above 1 and absolute below it, so large energies are not
            // failed by rounding.
            EXPECT_NEAR(c.a + c.b * ch + c.c * ch * ch, ticks[i].value, 1e-9 * std::max(1.0, std::fabs(ticks[i].value)))
                << c.name << " " << ticks[i].text.toStdString();
            EXPECT_NEAR(ticks[i].text.toDouble(), ticks[i].value, 1e-9) << c.name;
            if (i > 0) {
                // Ticks come in channel order even when energy falls: for 3000 - 0.5 * ch, 2500 at
                // channel 1000 precedes 2000 at channel 2000.
                EXPECT_GT(ticks[i].fraction, ticks[i - 1].fraction) << c.name;
            }
        }
    }
    EXPECT_EQ(texts(KvlEnergyTicks(1, 8192, 0, 0.5, 0, 6)), (QStringList{"1000", "2000", "3000", "4000"}));
    // Energies run from 20.125 to 22.125 in steps of 0.5. The labels share one number of decimals,
    // so 21 is written "21.0".
    EXPECT_EQ(texts(KvlEnergyTicks(40.5, 48.5, 10, 0.25, 0, 5)), (QStringList{"20.5", "21.0", "21.5", "22.0"}));
    // A scale that turns inside the range, or has no slope, gets no numbers.
    EXPECT_TRUE(KvlEnergyTicks(1, 8192, 0, 1, -0.001, 10).empty());
    // The parabola before this peaks at channel 1 / 0.002 = 500, where one energy would belong to
    // two channels. A constant scale has no channel to solve for, and NAN as a coefficient is
    // refused as well.
    EXPECT_TRUE(KvlEnergyTicks(1, 8192, 5, 0, 0, 10).empty());
    EXPECT_TRUE(KvlEnergyTicks(1, 8192, NAN, 1, 0, 10).empty());
}

TEST_F(AxisNumbersTest, EnergyNumbersStandAtTheirEnergiesWithTheUnitAfterTheLast) {
    for (const QSize size : {QSize(700, 420), QSize(1250, 700)}) {
        makeGraph(size.width(), size.height());
        graph->setAxisNumbers(KvlTrue);
        graph->setAxisY(0, 500, false);
        // Emptied after the Y range is set, so that only energy labels are collected; count labels
        // among them would upset the checks on neighbours and on the last one.
        graph->clearDrawOps();
        graph->setAxisXEnergy(1, 8192, 0, 0.5, 0, QStringLiteral("keV"));
        const QRect crs = graph->findChild<QWidget*>("dspCrs")->geometry();
        const QRect axs = graph->findChild<QWidget*>("dspAxs")->geometry();
        const double crsLeft = (crs.left() - axs.left()) * 15.0;
        std::vector<KvlDrawOp> labels;
        for (const KvlDrawOp& op : ops(KvlSurfaceId::dspAxs))
            if (op.kind == KvlDrawOp::Kind::Text) labels.push_back(op);
        ASSERT_GE(labels.size(), 3u) << size.width();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const bool last = i + 1 == labels.size();
            EXPECT_EQ(labels[i].text.endsWith(" keV"), last) << labels[i].text.toStdString();
            EXPECT_LE(labels[i].x2, axs.width() * 15.0 + 1e-6) << labels[i].text.toStdString();
            if (i > 0) {
                // Relies on the labels being recorded from left to right; touching is allowed.
                EXPECT_GE(labels[i].x1, labels[i - 1].x2) << labels[i].text.toStdString();
            }
            // The last label carries the unit, so its text does not convert to a number and the
            // check of its centre is left out.
            if (last) continue;
            // Centred under the channel of its energy, E = 0.5 ch.
            const double ch = labels[i].text.toDouble() / 0.5;
            // "1000" stands for channel 2000, which is 1999 / 8191 of the plot width because the
            // range begins at channel 1, not 0.
            EXPECT_NEAR((labels[i].x1 + labels[i].x2) / 2, crsLeft + 480 + (ch - 1) / 8191 * (CW() - 960), 15)
                << labels[i].text.toStdString();
        }
        // Back to channels.
        graph->clearDrawOps();
        // Same range as before but in channels, so the change of scale alone has to drop the unit.
        graph->setAxisX(1, 8192);
        for (const KvlDrawOp& op : ops(KvlSurfaceId::dspAxs))
            EXPECT_FALSE(op.text.contains(QStringLiteral("keV"))) << op.text.toStdString();
    }
}

}  // namespace
