// Multi-parameter plotting: decoration, row colours, the horizontal arrangement and the errors.

#include "KvlGraphTestSupport.h"

#include <cmath>

namespace {

// Rows of 8 channels (row subscripts 0..5) and their parameter blocks (entries 0..7).
struct Rows {
    // Channel and row counts fix the bounds below. The tests also use kChannels as RLFactor, so a
    // row's last channel, 7, gives ln(7 + 1) = ln(RLFactor) and lands exactly on the end of its
    // span.
    static constexpr int kChannels = 8;
    static constexpr int kRows = 6;
    std::vector<double> data = std::vector<double>(kChannels * kRows, 0.0);
    std::vector<double> params = std::vector<double>(8 * kRows, 0.0);

    // The channel is the first subscript and runs fastest, so at(5, 1) is element 1 * 8 + 5 = 13.
    // There is no range check; r must stay below kRows and c below kChannels.
    double& at(int c, int r) { return data[static_cast<size_t>(r) * kChannels + c]; }
    double& param(int k, int r) { return params[static_cast<size_t>(r) * 8 + k]; }
    // The bounds are inclusive pairs, lower then upper: {0, 7} for the channels and {0, 5} for the
    // rows.
    KvlDoubleArray corr() const { return KvlDoubleArray(data.data(), {0, kChannels - 1}, {0, kRows - 1}); }
    KvlDoubleArray corrP() const { return KvlDoubleArray(params.data(), {0, 7}, {0, kRows - 1}); }
};

// Draws rows of equal values through DrwGphMPD2D2 and checks the recorded operations rather than
// pixels. SetUp puts every value at its row's reference, so the expected heights are simple
// fractions of the plot area; a test then changes single values or parameters, calls draw, and
// filters the recording with marks or only. The recording keeps growing between calls, so a test
// that draws twice calls clearDrawOps in between.
class MultiTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        for (int r = 0; r < Rows::kRows; ++r) {
            // With value 100, reference 100 and limits 0 and 200, the ratio 100 / 100 = 1 and the
            // min-max share 100 / 200 = 0.5 both follow. The limits must differ, because a row
            // with equal limits is not drawn.
            for (int c = 0; c < Rows::kChannels; ++c) rows.at(c, r) = 100;
            rows.param(4, r) = 150;  // centre value
            rows.param(5, r) = 0;
            rows.param(6, r) = 200;
            rows.param(7, r) = 100;  // reference: every value sits at ratio 1
        }
    }
    KvlMParams params(int index, int count, int scanUp = 0) const {
        KvlMParams p;
        // Index, Count and ScanUp are 16-bit fields and the casts do not check, so callers must
        // pass values up to 32767. The overflow cases rely on such values arriving unchanged.
        p.Index = static_cast<std::int16_t>(index);
        p.Count = static_cast<std::int16_t>(count);
        p.ScanUp = static_cast<std::int16_t>(scanUp);
        p.RLFactor = Rows::kChannels;
        p.RLFScale = 1;
        p.ScaleFactor = 1;
        p.Color = KvlRGB(200, 100, 50);
        return p;
    }
    // Width of the plot area in twips: the surface less a margin of 120 on each side. A fraction f
    // of the width therefore lies at f * A() + 120.
    double A() const { return SW() - 240; }
    // Height of the plot area: the surface less 420 twips at the top and at the bottom. The top
    // line is y = 420 and the bottom line SH() - 420.
    double Hh() const { return SH() - 840; }
    // The parameter blocks go before the data. Both arrays have the same row range, so one row
    // subscript serves both.
    void draw(const KvlMParams& p) { graph->DrwGphMPD2D2(p, rows.corrP(), rows.corr()); }

    Rows rows;
};

// Each row moves the last colour byte to the front, so the fourth row has the first row's colour
// again.
TEST_F(MultiTest, RowColoursRotateTheColourBytes) {
    draw(params(0, 4));
    const auto colours = only(gph(), KvlDrawOp::Kind::ForeColor);
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[0].color, KvlRGB(200, 100, 50));
    EXPECT_EQ(colours[1].color, KvlRGB(50, 200, 100));
    EXPECT_EQ(colours[2].color, KvlRGB(100, 50, 200));
    EXPECT_EQ(colours[3].color, KvlRGB(200, 100, 50));
    // Every mark of a row is in its colour: 8 marks in row 0 (channels 0..7), 5 in later rows (3..7).
    const auto m = marks(gph());
    // That makes 23 marks. Row 0 holds indexes 0..7, row 1 holds 8..12 and row 2 starts at 13,
    // which is why 8 and 13 are looked up below.
    ASSERT_EQ(m.size(), 8u + 3 * 5u);
    EXPECT_EQ(m[0].color, KvlRGB(200, 100, 50));
    EXPECT_EQ(m[8].color, KvlRGB(50, 200, 100));
    EXPECT_EQ(m[13].color, KvlRGB(100, 50, 200));

    // Without this the four colour changes of the first drawing would be counted with the three of
    // the second.
    graph->clearDrawOps();
    KvlMParams blue = params(0, 3);
    blue.Color = KvlRGB(0, 0, 255);
    draw(blue);
    const auto b = only(gph(), KvlDrawOp::Kind::ForeColor);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].color, KvlRGB(0, 0, 255));
    EXPECT_EQ(b[1].color, KvlRGB(255, 0, 0));
    EXPECT_EQ(b[2].color, KvlRGB(0, 255, 0));
}

TEST_F(MultiTest, FullWidthArrangementSpansThePlotArea) {
    const KvlMParams p = params(0, 3);
    draw(p);
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 8u + 2 * 5u);
    // The first row begins on the left edge, the last row's last channel ends on the right edge,
    // and the value at the reference (ratio 1) lies at mid-height with AutoCross 0.
    EXPECT_POINT(m[0], 120, 420 + Hh() / 2);
    // The last row starts at 2 / 4 and its channel 7 adds ln 8 * G = 2 / 4, so the sum is 1, the
    // right edge.
    EXPECT_NEAR(m.back().x1, SW() - 120, kTol);
    // Row k begins at k * F plus ln 4 * G (channel 3); F = 1 / (Count + 1), G = 2F / ln(RLFactor).
    const double F = 1.0 / 4, G = 2 * F / std::log(8.0);
    // In numbers: 0.25 + (ln 4 / ln 8) * 0.5 = 0.25 + 0.333 = 0.583 of the width. Row 2 starts
    // 0.25 further on, at 0.833.
    EXPECT_NEAR(m[8].x1, (F + std::log(4.0) * G) * A() + 120, kTol);
    EXPECT_NEAR(m[13].x1, (2 * F + std::log(4.0) * G) * A() + 120, kTol);
    for (const auto& op : m) EXPECT_EQ(op.kind, KvlDrawOp::Kind::Point);
}

TEST_F(MultiTest, RowZeroAloneUsesTheChannelScale) {
    KvlMParams p = params(0, 2);
    p.RLFScale = 2;
    draw(p);
    const auto m = marks(gph());
    const double F = 1.0 / 3, G = 2 * F / std::log(8.0);
    EXPECT_NEAR(m[1].x1, std::log(1 / 2.0 + 1) * G * A() + 120, kTol);    // row 0: ln(c / 2 + 1)
    EXPECT_NEAR(m[8].x1, (F + std::log(3 + 1.0) * G) * A() + 120, kTol);  // row 1: ln(c + 1)

    // Starting at row 1 every row uses scale 1.
    graph->clearDrawOps();
    // The horizontal offset counts from the first drawn row, not from row 0: row 1 now has no F
    // term and shows its channels from 0, so m1[1] is channel 1.
    p.Index = 1;
    draw(p);
    const auto m1 = marks(gph());
    EXPECT_NEAR(m1[1].x1, std::log(1 + 1.0) * G * A() + 120, kTol);
}

// ScanUp 1 uses the right half only. The centre point is drawn before any channel, and with
// LineMode 1 the first channel is joined to it.
TEST_F(MultiTest, RightHalfStartsWithALineFromTheCentrePoint) {
    KvlMParams p = params(0, 2, 1);
    p.AutoCross = 1;
    p.LineMode = 1;
    draw(p);
    const auto m = marks(gph());
    // A fatal check, because m[0] and m[1] are read next.
    ASSERT_GE(m.size(), 3u);
    // Centre point from row parameter 4 (150 / 100 - 1 = 0.5 on the 0..1 scale).
    EXPECT_POINT(m[0], 0.5 * A() + 120, 1.0 * Hh() * (1 - 0.5) + 420);
    EXPECT_EQ(m[1].kind, KvlDrawOp::Kind::Line);
    EXPECT_NEAR(m[1].x1, m[0].x1, kTol);
    EXPECT_NEAR(m[1].y1, m[0].y1, kTol);
    // Everything lies right of the centre, channel 0 of row 0 just right of it.
    for (size_t i = 1; i < m.size(); ++i) EXPECT_GT(m[i].x2, 0.5 * A() + 120);
    // The row's last channel reaches the right edge after the five passes (nearly: they approximate).
    EXPECT_NEAR(m.back().x2, SW() - 120, A() * 0.01);
}

// A mark at centre + d must appear at centre - d with the same height, and in the same order.
TEST_F(MultiTest, LeftHalfIsTheMirrorOfTheRightHalf) {
    KvlMParams right = params(0, 2, 1);
    KvlMParams left = params(0, 2, -1);
    draw(right);
    const auto r = marks(gph());
    graph->clearDrawOps();
    draw(left);
    const auto l = marks(gph());
    // Fatal, because the loop indexes both lists with the same subscript.
    ASSERT_EQ(r.size(), l.size());
    const double centre = 0.5 * A() + 120;
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_NEAR(l[i].x1 - centre, centre - r[i].x1, kTol);
        EXPECT_NEAR(l[i].y1, r[i].y1, kTol);
    }
}

TEST_F(MultiTest, AutoCrossTwoPutsEveryMarkOnTheTopLine) {
    KvlMParams p = params(0, 3);
    p.AutoCross = 2;
    p.DrawBars = KvlTrue;
    rows.at(5, 1) = 170;
    draw(p);
    EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Fill).size() == 1u);  // the floor strip only
    EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Text).empty());
    const auto m = marks(gph());
    ASSERT_FALSE(m.empty());
    for (const auto& op : m) EXPECT_NEAR(op.y1, 420, kTol);
}

TEST_F(MultiTest, DecorationWithRatioScale) {
    KvlMParams p = params(0, 0);
    p.DrawBars = KvlTrue;
    draw(p);
    const auto fills = only(gph(), KvlDrawOp::Kind::Fill);
    // One floor strip followed by ten grid stripes. The strip comes first, so stripe n is
    // fills[n].
    ASSERT_EQ(fills.size(), 11u);
    EXPECT_FILL(fills[0], 0, SH() - 420, SW(), SH(), KvlRGB(120, 90, 60));
    // One tenth of the plot height is one label interval, 0.2 on the 0..2 scale. Each stripe
    // covers the upper half of its interval, and the stripe colour changes from the sixth interval
    // on.
    const double step = Hh() / 10;
    EXPECT_FILL(fills[1], 0, 420, SW(), 420 + step / 2, KvlRGB(60, 90, 90));
    EXPECT_FILL(fills[5], 0, 420 + 4 * step, SW(), 420 + 4.5 * step, KvlRGB(60, 90, 90));
    EXPECT_FILL(fills[6], 0, 420 + 5 * step, SW(), 420 + 5.5 * step, KvlRGB(60, 90, 120));
    const auto texts = only(gph(), KvlDrawOp::Kind::Text);
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts[0].text, "0.0");
    EXPECT_EQ(texts[1].text, "0.2");
    EXPECT_EQ(texts[10].text, "2.0");
    EXPECT_EQ(texts[0].color, KvlRGB(255, 0, 0));
    EXPECT_NEAR(texts[0].x1, 0, kTol);
    // "0.0" stands just above the bottom grid line, "2.0" just above the top one.
    EXPECT_LT(texts[0].y1, SH() - 420);
    EXPECT_GT(texts[0].y1, SH() - 420 - 300);
    // Ten label intervals make up exactly the plot height, so the two texts differ by Hh()
    // whatever the font's height.
    EXPECT_NEAR(texts[10].y1 - texts[0].y1, -Hh(), kTol);
    // Count 0: no rows, but the colour of row Index + 2 is set.
    EXPECT_TRUE(marks(gph()).empty());
    EXPECT_EQ(graph->surfaceForeColor(KvlSurfaceId::dspGph), KvlRGB(100, 50, 200));
}

// On the 0..1 scale the labels go up by 0.1 and the stripes fill whole intervals, every second
// one: stripe n starts at 420 + 2 * (n - 1) * step, so the fifth starts at 8 steps. That gives 5
// stripes plus the floor strip.
TEST_F(MultiTest, DecorationWithUnitScaleAndCentreLine) {
    KvlMParams p = params(0, 0, 1);
    p.DrawBars = KvlTrue;
    p.AutoCross = 1;
    draw(p);
    const auto fills = only(gph(), KvlDrawOp::Kind::Fill);
    ASSERT_EQ(fills.size(), 6u);
    const double step = Hh() / 10;
    EXPECT_FILL(fills[1], 0, 420, SW(), 420 + step, KvlRGB(60, 90, 90));
    EXPECT_FILL(fills[5], 0, 420 + 8 * step, SW(), 420 + 9 * step, KvlRGB(60, 90, 90));
    const auto texts = only(gph(), KvlDrawOp::Kind::Text);
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts[1].text, "0.1");
    EXPECT_EQ(texts[10].text, "1.0");
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 2u);
    // The point sets the start of the line that follows. SW() / 2 equals 0.5 * A() + 120, the
    // centre the rows use, and the line runs over the full surface height, margins included.
    EXPECT_POINT(m[0], SW() / 2, 0);
    EXPECT_LINE(m[1], SW() / 2, 0, SW() / 2, SH());
    EXPECT_EQ(m[1].color, KvlRGB(100, 50, 200));
}

// Neither the left half nor min-max normalisation gets stripes, labels or a centre line, though
// DrawBars is set. The foreground colour is still moved on to that of row Index + 2.
TEST_F(MultiTest, DecorationLeftOutWhereTheScaleDoesNotApply) {
    struct Case {
        const char* what;
        int scanUp, minmax;
    } cases[] = {{"left half", -1, 0}, {"min-max normalisation", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph->clearDrawOps();
        KvlMParams p = params(0, 0, c.scanUp);
        p.DrawBars = KvlTrue;
        p.MinMaxMode = static_cast<std::int16_t>(c.minmax);
        draw(p);
        EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Fill).empty());
        EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Text).empty());
        EXPECT_TRUE(marks(gph()).empty());  // no centre line
        EXPECT_EQ(graph->surfaceForeColor(KvlSurfaceId::dspGph), KvlRGB(100, 50, 200));
    }
}

// A skipped row sets no colour and makes no marks, but it keeps its place: row 2 still has the
// third colour and the offset 2 * F.
TEST_F(MultiTest, RowWithEqualMinAndMaxIsSkipped) {
    rows.param(5, 1) = 50;
    rows.param(6, 1) = 50;
    draw(params(0, 3));
    const auto colours = only(gph(), KvlDrawOp::Kind::ForeColor);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].color, KvlRGB(200, 100, 50));
    EXPECT_EQ(colours[1].color, KvlRGB(100, 50, 200));  // row 2, drawn normally
    const auto m = marks(gph());
    // Row 0 gives 8 marks and row 2 gives 5, so m[8] is now row 2's channel 3.
    ASSERT_EQ(m.size(), 8u + 5u);
    const double F = 1.0 / 4, G = 2 * F / std::log(8.0);
    EXPECT_NEAR(m[8].x1, (2 * F + std::log(4.0) * G) * A() + 120, kTol);
}

TEST_F(MultiTest, MinMaxNormalisationAndConnectedLines) {
    KvlMParams p = params(0, 1);
    p.MinMaxMode = 1;
    p.LineMode = 1;
    // The row's maximum, so channel 1 normalises to 1.0 and lies on the top line, while its
    // neighbours stay at 0.5.
    rows.at(1, 0) = 200;
    draw(p);
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0].kind, KvlDrawOp::Kind::Point);
    EXPECT_NEAR(m[0].y1, 0.5 * Hh() * (1 - 0.5) + 420, kTol);  // 100 of 0..200 with M = 0.5
    // The first mark of the row is a point; the next is a line that starts where that point lies.
    EXPECT_LINE(m[1], m[0].x1, m[0].y1, m[1].x2, 0.5 * Hh() * (1 - 1.0) + 420);
}

TEST_F(MultiTest, ThreeDimensionalDataSelectsTheSlice) {
    // Corr(c, r, Slct) with Slct 1..2; only slice 2 has data.
    std::vector<double> d(8 * 2 * 2, 0.0), pp(8 * 2 * 2, 0.0);
    // The third subscript starts at 1 and a slice has 8 * 2 = 16 elements, so slice 2 begins at
    // offset 16 * (2 - 1).
    for (int c = 0; c < 8; ++c) d[static_cast<size_t>(c + 8 * 0 + 16 * 1)] = 300;
    pp[static_cast<size_t>(5 + 8 * 0 + 16 * 1)] = 0;
    pp[static_cast<size_t>(6 + 8 * 0 + 16 * 1)] = 600;
    pp[static_cast<size_t>(7 + 8 * 0 + 16 * 1)] = 300;
    KvlMParams p = params(0, 1);
    p.Slct = 2;
    graph->DrwGphMPD3D3(p, KvlDoubleArray(pp.data(), {0, 7}, {0, 1}, {1, 2}),
                        KvlDoubleArray(d.data(), {0, 7}, {0, 1}, {1, 2}));
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 8u);
    // 300 / 300 is ratio 1, hence mid-height. Slice 1 holds only zeros and could not give this.
    EXPECT_NEAR(m[3].y1, 420 + Hh() / 2, kTol);
}

// Most inputs fail before a mark is made: ln(1) = 0 and Count + 1 = 0 are divisors, and 32767 + 1
// or 30000 + 5000 - 1 exceed 16 bits. The two subscript errors come while drawing: rows 4 and 5
// leave 8 + 5 marks before row 6 fails, and RLFactor 12 leaves 8 marks before channel 8 fails.
TEST_F(MultiTest, ErrorsReachTheCaller) {
    struct Case {
        const char* what;
        int index, count, scanUp;
        double rlf, rlfScale;
        int drawBars;
        double ref;
        int error;
        size_t marksBefore;  // marks left on the surface
    } cases[] = {
        {"RLFactor 0", 0, 2, 0, 0, 1, 0, 100, KvlGraphError::InvalidArgument, 0},
        {"RLFactor 1", 0, 2, 0, 1, 1, 0, 100, KvlGraphError::DivisionByZero, 0},
        {"Count -1", 0, -1, 0, 8, 1, 0, 100, KvlGraphError::DivisionByZero, 0},
        {"Count + 1 overflows", 0, 32767, 0, 8, 1, 0, 100, KvlGraphError::Overflow, 0},
        {"Index + 2 overflows", 32766, 1, 0, 8, 1, -1, 100, KvlGraphError::Overflow, 0},
        {"Index + Count - 1 overflows", 30000, 5000, 0, 8, 1, 0, 100, KvlGraphError::Overflow, 0},
        {"reference 0", 0, 2, 0, 8, 1, 0, 0, KvlGraphError::DivisionByZero, 0},
        {"RLFScale 0 for row 0", 0, 2, 0, 8, 0, 0, 100, KvlGraphError::DivisionByZero, 0},
        {"rows beyond the data", 4, 4, 0, 8, 1, 0, 100, KvlGraphError::SubscriptOutOfRange, 8 + 5},
        {"channels beyond the data", 0, 1, 0, 12, 1, 0, 100, KvlGraphError::SubscriptOutOfRange, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph->clearDrawOps();
        // The rows are shared by all cases, so the reference is written again each time; otherwise
        // the 0 of one case would reach the next.
        for (int r = 0; r < Rows::kRows; ++r) rows.param(7, r) = c.ref;
        KvlMParams p = params(c.index, c.count, c.scanUp);
        p.RLFactor = c.rlf;
        p.RLFScale = c.rlfScale;
        p.DrawBars = static_cast<std::int16_t>(c.drawBars);
        try {
            draw(p);
            ADD_FAILURE() << "no error";
        } catch (const KvlGraphError& e) {
            EXPECT_EQ(e.number(), c.error);
        }
        // Checked after the catch, since marks drawn before the error stay on the surface.
        EXPECT_EQ(marks(gph()).size(), c.marksBefore);
    }
}

// The stripes and labels are drawn before the row spacing is worked out. RLFactor 1 makes
// ln(RLFactor) zero and the call throws, but the 11 fills and 11 texts are not taken back.
TEST_F(MultiTest, DecorationStaysWhenTheArrangementFails) {
    KvlMParams p = params(0, 2);
    p.DrawBars = KvlTrue;
    p.RLFactor = 1;
    EXPECT_THROW(draw(p), KvlGraphError);
    EXPECT_EQ(only(gph(), KvlDrawOp::Kind::Fill).size(), 11u);
    EXPECT_EQ(only(gph(), KvlDrawOp::Kind::Text).size(), 11u);
}

}  // namespace
