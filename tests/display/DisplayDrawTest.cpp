// Drawing of the displayed spectrum, seen through the graph's recording.
#include <algorithm>
#include <cmath>

#include "DisplayTestSupport.h"

namespace orv::test {
namespace {

// The tests put counts into a spectrum, set the controls and redraw, then read back what the
// recording graph was asked to draw. Counts of the selection pass through the optional logarithm
// and then the optional rollover fold before they are plotted, with the overlay as a second plot.
// Region sum, net area and background line follow from the two channel boxes, and the cursor has
// its own call. `Redraw()` starts from a fresh recording, so call counts refer to the latest
// drawing. Line and cursor coordinates are fractions of the window width and of the full scale.
constexpr std::uint32_t kWhite = Rgb(255, 255, 255);
constexpr std::uint32_t kOverlayTrace = Rgb(255, 255, 128);
constexpr std::uint32_t kLineColour = Rgb(255, 192, 255);
constexpr std::uint32_t kGrey = Rgb(160, 160, 160);

using DisplayDraw = DisplayTest;

TEST_F(DisplayDraw, PlotRecordOfTheAcquisitionSelection) {
    // This channel lies 150 into the second half. With the window offset of 100 it must appear as
    // plotted point 50.
    Counts()[4096 + 150] = 250;
    Counts()[10] = 999;  // outside the selection: not part of the statistics
    dm.DataSelectionClick(2);
    dm.WidthClick(0);
    graph.SetScrollValue(GraphBar::O, 100);
    // A marker in the slots shows which of them the drawing writes: slot 4 still holds 77
    // afterwards, the others do not.
    for (int i = 0; i < 7; ++i) dm.PlotParams(0)[i] = 77;
    Redraw();
    ASSERT_GE(graph.calls.size(), 2u);
    EXPECT_EQ(graph.calls[0].op, "cls");
    const auto plots = Calls("plot");
    ASSERT_EQ(plots.size(), 1u);
    const SpectrumPlotParams& p = plots[0].params;
    EXPECT_EQ(p.Slct, 0);
    // Selection start 4096 plus window offset 100.
    EXPECT_EQ(p.Offset, 4196);
    EXPECT_EQ(p.RLFactor, 2048);
    // Largest count in the selection over full scale: 250 / 500. The 999 outside would have made
    // it about 2.
    EXPECT_DOUBLE_EQ(p.ScaleFactor, 0.5);
    EXPECT_EQ(p.LogMode, 0);
    // Lines: the trace style of a new configuration.
    EXPECT_EQ(p.LineMode, 1);
    EXPECT_EQ(p.MinMaxMode, 0);
    EXPECT_EQ(p.Color, kWhite);
    ASSERT_EQ(plots[0].plotted.size(), 2048u);
    EXPECT_EQ(plots[0].plotted[50], 250);
    const double* params = dm.PlotParams(0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(params[i], 0) << i;
    EXPECT_EQ(params[4], 77);
    EXPECT_EQ(params[5], 0);
    // The largest count of the selection ends up here, and the 999 at channel 10 must not.
    EXPECT_EQ(params[6], 250);
}

TEST_F(DisplayDraw, RolloverFoldsCountsIntoTheFullScale) {
    SetScaleStep(3);  // full scale 100
    Counts()[10] = 250;
    Counts()[11] = -250;
    Check("ChkVTrnRol", true);
    Redraw();
    // 250 is two full scales of 100 plus 50. The fold keeps the sign, so -250 becomes -50 and not
    // +50.
    EXPECT_EQ(dm.RollData(0)[10], 50);
    EXPECT_EQ(dm.RollData(0)[11], -50);
    const auto plots = Calls("plot");
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].plotted[10], 50);

    // Counts beyond the 32-bit range fold too.
    SetScaleStep(0);  // full scale 10
    // 3000000007 is past the signed 32-bit maximum of 2147483647 and the next count past the
    // unsigned one too, so a fold through a 32-bit integer would lose the digits 7 and 3.
    Counts()[12] = 3000000007.0;
    Counts()[13] = 1e12 + 3;
    Redraw();
    EXPECT_EQ(dm.RollData(0)[12], 7);
    EXPECT_EQ(dm.RollData(0)[13], 3);
}

TEST_F(DisplayDraw, LogScalePutsTheFullScaleAtTheTop) {
    SetScaleStep(6);  // full scale 1000
    Counts()[1] = 1000;
    Counts()[2] = 1;
    Counts()[3] = 0;
    Counts()[4] = -5;
    Counts()[5] = 10;
    Check("ChkVLinLog", true);
    Redraw();
    // A count n is drawn at ln(n) × full scale / ln(full scale). The full scale thus lands on
    // itself, and 10 at full scale 1000 on a third of it. One gives 0, and zero or negative
    // counts, which have no logarithm, are put at 0 too.
    const double* s = dm.ScaledData(0);
    EXPECT_NEAR(s[1], 1000, 1e-9);
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(s[4], 0);
    EXPECT_NEAR(s[5], 1000.0 / 3, 1e-9);
    const auto plots = Calls("plot");
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_NEAR(plots[0].plotted[1], 1000, 1e-9);
}

TEST_F(DisplayDraw, LogAndRolloverFoldTheLogarithm) {
    SetScaleStep(3);     // full scale 100
    Counts()[7] = 1000;  // ln(1000) × 100 / ln(100) = 150
    Check("ChkVLinLog", true);
    Check("ChkVTrnRol", true);
    Redraw();
    EXPECT_NEAR(dm.ScaledData(0)[7], 150, 1e-9);
    // The logarithm comes first and the fold second: 150 less one full scale of 100. Folding the
    // raw 1000 first would leave 0.
    EXPECT_EQ(dm.RollData(0)[7], 50);
    const auto plots = Calls("plot");
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].plotted[7], 50);
}

TEST_F(DisplayDraw, OverlayIsScaledAndDrawnOnlyWhenItsSelectionDiffers) {
    dm.DataSelectionClick(3);
    Check("ChkOverlay", true);
    Redraw();
    EXPECT_EQ(Calls("plot").size(), 1u);  // overlay on, but the same selection

    dm.DataSelectionClick(5);
    graph.SetScrollValue(GraphBar::V, 1100);  // factor 11
    // The same count of 3 sits at the same place in both quarters, so the two plotted values
    // differ by the overlay factor alone.
    Counts()[4096 + 7] = 3;
    Counts()[7] = 3;
    Redraw();
    auto plots = Calls("plot");
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].params.Offset, 0);
    EXPECT_EQ(plots[0].plotted[7], 3);  // the acquisition selection is never scaled
    EXPECT_EQ(plots[1].params.Offset, 4096);
    EXPECT_EQ(plots[1].params.Color, kOverlayTrace);
    EXPECT_EQ(plots[1].params.RLFactor, 2048);
    // Both traces share one scale factor; otherwise the overlay's height could not be compared
    // with the acquisition trace.
    EXPECT_DOUBLE_EQ(plots[1].params.ScaleFactor, plots[0].params.ScaleFactor);
    EXPECT_EQ(plots[1].plotted[7], 33);
    EXPECT_EQ(graph.GphFrameText(), "Overlay Vertical Scaling = 11.000");

    Check("ChkVLinLog", true);
    Redraw();
    plots = Calls("plot");
    ASSERT_EQ(plots.size(), 2u);
    // The factor is applied before the logarithm, and 1 is added to the product: ln(34) here,
    // where the acquisition trace uses plain ln(n).
    EXPECT_NEAR(plots[1].plotted[7], std::log(11 * 3 + 1) * 500 / std::log(500), 1e-9);

    Check("ChkOverlay", false);
    Redraw();
    EXPECT_EQ(Calls("plot").size(), 1u);
    // Without an overlay the scaling text must be removed, not left showing 11.
    EXPECT_EQ(graph.GphFrameText(), "");
}

TEST_F(DisplayDraw, NegativeCountsOnlyAreNotPlotted) {
    // The graph normalises by the largest count, here 0 with smaller ones present.
    Counts()[3] = -4;
    Check("ChkStrip", true);
    controls.SetText("TbxChan_0", "1");
    controls.SetText("TbxChan_1", "8");
    Redraw();
    EXPECT_EQ(Calls("plot").size(), 0u);
    // The left band (channels 1..4) holds the -4 too: the background line carries it, no net.
    EXPECT_EQ(graph.TxtMid(), "ROI = 1 / 8 : Sum = -4 : Strip = 0");
}

// Fixture with a flat background of 5 and one peak 100 above it, so the expected net area is easy
// to work out. The strip box is on, which makes a redraw evaluate the region. Counts are indexed
// from 0 and channels from 1, so index 14 is channel 15.
class DisplayRoi : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        for (int ch = 0; ch < kChannels; ++ch) Counts()[ch] = 5;
        Counts()[14] = 105;  // channel 15 of the selection
        Check("ChkStrip", true);
    }
    // Fills the boxes without drawing; the limits are judged at the next `Redraw()`. Text is
    // passed on as given, so unreadable limits can be tried too.
    void Boxes(const char* lo, const char* hi) {
        controls.SetText("TbxChan_0", lo);
        controls.SetText("TbxChan_1", hi);
    }
};

TEST_F(DisplayRoi, SumStripAndBackgroundLine) {
    Boxes("10", "20");
    Redraw();
    // Ten channels of 5 plus 105 make 155; the background under the 11 channels is 55, which
    // leaves 100.
    EXPECT_EQ(graph.TxtMid(), "ROI = 10 / 20 : Sum = 155 : Strip = 100");
    // One `pset` starts the background line at the lower limit and one `line` call takes it to the
    // upper limit, both at height 5 / 500.
    const auto psets = LineCalls("pset");
    const auto lines = LineCalls("line");
    ASSERT_EQ(psets.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(psets[0].x, 10.0 / 8192);
    EXPECT_DOUBLE_EQ(psets[0].y, 5.0 / 500);
    EXPECT_DOUBLE_EQ(lines[0].x, 20.0 / 8192);
    EXPECT_DOUBLE_EQ(lines[0].y, 5.0 / 500);
    EXPECT_EQ(psets[0].color, kLineColour);
    EXPECT_EQ(lines[0].color, kLineColour);
}

TEST_F(DisplayRoi, StripIsTheAreaAboveARisingBackgroundLine) {
    // The background at a limit is the mean over the channels from three below to three above it.
    // A ramp to channel 40 covers 7..13 and 17..23, so the means are exactly 10000 and 20000. The
    // extra counts at channel 15 fall between the bands and leave both means alone.
    for (int k = 1; k <= 40; ++k) Counts()[k - 1] = 1000 * k;
    Counts()[14] += 1000000;
    Boxes("10", "20");
    Redraw();
    // Sum 1000 × (10 + … + 20) + 1 000 000; the line runs from L = 10 000 to R = 20 000, so the
    // area under it is 11 × 15 000 and the spike alone is above it.
    EXPECT_EQ(graph.TxtMid(), "ROI = 10 / 20 : Sum = 1,165,000 : Strip = 1,000,000");
}

TEST_F(DisplayRoi, ReversedLimitsAreSwapped) {
    Boxes("20", "10");
    Redraw();
    // The swap is written back to the record and to the boxes, so text, stored limits and drawing
    // agree.
    EXPECT_EQ(Rec().RoiLow, 10);
    EXPECT_EQ(Rec().RoiHigh, 20);
    EXPECT_EQ(controls.Text("TbxChan_0"), "10");
    EXPECT_EQ(controls.Text("TbxChan_1"), "20");
    EXPECT_EQ(graph.TxtMid(), "ROI = 10 / 20 : Sum = 155 : Strip = 100");
}

TEST_F(DisplayRoi, InvalidLimitsGiveNoTextAndNoLine) {
    // Each case names its selection because the upper limit allowed depends on it: 4097 is too
    // high in a half of 4096 channels though it exists in the whole spectrum.
    struct Case {
        const char* lo;
        const char* hi;
        int selection;
    };
    // The refused pairs cover zero and negative channels, unreadable or half-readable text,
    // channels past the selection, and limits that coincide. "2" and "2.4" belong to the last
    // kind, as both read as channel 2.
    const Case cases[] = {
        {"0", "10", 0},     {"-5", "10", 0},   {"abc", "10", 0},  {"10", "", 0},
        {"10", "8193", 0},  {"10", "4097", 1}, {"32767", "1", 0}, {"10", "99999", 0},
        {"12abc", "20", 0}, {"10", "10", 0},   {"1e9", "3", 0},   {"2", "2.4", 0},
    };
    for (const Case& c : cases) {
        dm.DataSelectionClick(c.selection);
        Boxes(c.lo, c.hi);
        // Old text in place shows that a refused region blanks the line instead of merely skipping
        // it.
        graph.SetTxtMid("stale");
        Redraw();
        EXPECT_EQ(graph.TxtMid(), "") << c.lo << " / " << c.hi;
        EXPECT_EQ(LineCalls("pset").size() + LineCalls("line").size(), 0u) << c.lo << " / " << c.hi;
    }
}

TEST_F(DisplayRoi, WholeSelectionAndItsLastChannel) {
    dm.DataSelectionClick(6);  // 4/4: channels 6144..8191
    Counts()[8191] = 50;
    Boxes("2040", "2048");
    Redraw();
    EXPECT_EQ(graph.TxtMid(), "ROI = 2040 / 2048 : Sum = 90 : Strip = -6");
}

TEST_F(DisplayRoi, FlatSelectionShowsNoRegion) {
    // Removing the peak makes the whole selection one value; the region is then left out although
    // its limits are valid.
    Counts()[14] = 5;
    Boxes("10", "20");
    Redraw();
    EXPECT_EQ(graph.TxtMid(), "");
    EXPECT_EQ(LineCalls("pset").size(), 0u);
}

TEST_F(DisplayRoi, StripOffBlanksTheText) {
    Boxes("10", "20");
    Check("ChkStrip", false);
    // Text from before must disappear when the strip box is off, even with usable limits in the
    // boxes.
    graph.SetTxtMid("stale");
    Redraw();
    EXPECT_EQ(graph.TxtMid(), "");
    EXPECT_EQ(LineCalls("pset").size(), 0u);
}

// A background rising from 50 at channel 10 to 250 at channel 20: y(k) = 20 k − 150.
class DisplayBackgroundLine : public DisplayRoi {
protected:
    // The flat counts of the base fixture are cleared first, then the ramp is laid over exactly
    // the channels that enter the two band means, 7..13 and 17..23. Their means are the ramp's own
    // values at 10 and 20, so the line starts at 50 and ends at 250. The ramp starts at -10 in
    // channel 7, and that value belongs to the first mean.
    void SetUp() override {
        DisplayRoi::SetUp();
        for (int ch = 0; ch < kChannels; ++ch) Counts()[ch] = 0;
        for (int k = 7; k <= 23; ++k) Counts()[k - 1] = 20.0 * k - 150;
        Boxes("10", "20");
    }
};

TEST_F(DisplayBackgroundLine, RolloverCutsTheLineAtEachBand) {
    SetScaleStep(3);  // full scale 100: bands 0..100, 100..200, 200..300
    Check("ChkVTrnRol", true);
    Redraw();
    const auto psets = LineCalls("pset");
    const auto lines = LineCalls("line");
    ASSERT_EQ(psets.size(), 3u);
    ASSERT_EQ(lines.size(), 3u);
    // Columns are start channel, start height, end channel, end height. The line reaches 100 at
    // (100 + 150) / 20 = 12.5 and 200 at 17.5; there a piece ends at height 1 and the next begins
    // at 0. The last piece ends at (250 - 200) / 100 = 0.5.
    const double expected[3][4] = {{10, 0.5, 12.5, 1}, {12.5, 0, 17.5, 1}, {17.5, 0, 20, 0.5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(psets[std::size_t(i)].x * 8192, expected[i][0], 1e-6) << i;
        EXPECT_NEAR(psets[std::size_t(i)].y, expected[i][1], 1e-6) << i;
        EXPECT_NEAR(lines[std::size_t(i)].x * 8192, expected[i][2], 1e-6) << i;
        EXPECT_NEAR(lines[std::size_t(i)].y, expected[i][3], 1e-6) << i;
    }
}

TEST_F(DisplayBackgroundLine, RolloverDrawsOnlyInsideTheWindow) {
    SetScaleStep(3);
    Check("ChkVTrnRol", true);
    for (int i = 0; i < 5; ++i) dm.WidthClick(0);  // 256 channels
    graph.SetScrollValue(GraphBar::O, 15);         // window from channel 15
    Redraw();
    const auto psets = LineCalls("pset");
    const auto lines = LineCalls("line");
    // The piece below 100 ends at channel 12.5, left of the window, so two remain. The first is
    // cut at the window's edge, channel 15, where the line is at 150 and thus at height 0.5 in its
    // band.
    ASSERT_EQ(psets.size(), 2u);
    // Horizontal positions are relative to the window, so multiplying by its width and adding the
    // offset returns the channel.
    EXPECT_NEAR(psets[0].x * 256 + 15, 15, 1e-6);
    EXPECT_NEAR(psets[0].y, 0.5, 1e-6);
    EXPECT_NEAR(lines[1].x * 256 + 15, 20, 1e-6);

    graph.SetScrollValue(GraphBar::O, 20);  // the window starts at the upper limit: nothing
    Redraw();
    EXPECT_EQ(LineCalls("pset").size() + LineCalls("line").size(), 0u);
    // Sum and net area do not depend on the window: the 11 channels average 150, giving 1,650, and
    // the line accounts for them completely.
    EXPECT_EQ(graph.TxtMid(), "ROI = 10 / 20 : Sum = 1,650 : Strip = 0");
}

TEST_F(DisplayBackgroundLine, LogScaleDrawsTheLineInTwentyFiveSteps) {
    SetScaleStep(6);  // full scale 1000
    Check("ChkVLinLog", true);
    Redraw();
    const auto psets = LineCalls("pset");
    const auto lines = LineCalls("line");
    ASSERT_EQ(psets.size(), 1u);
    // A straight line in counts is curved on a logarithmic scale, so it is drawn as 25 short
    // segments after one starting point. Segments are (20 - 10) / 25 = 0.4 channels wide, and the
    // first ends at 10.4.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_NEAR(psets[0].x * 8192, 10, 1e-6);
    EXPECT_NEAR(psets[0].y, std::log(50) / std::log(1000), 1e-6);
    EXPECT_NEAR(lines[0].x * 8192, 10.4, 1e-6);
    EXPECT_NEAR(lines[24].x * 8192, 20, 1e-6);
    EXPECT_NEAR(lines[24].y, std::log(250) / std::log(1000), 1e-6);
}

TEST_F(DisplayBackgroundLine, LogRolloverDrawsOnePiecePerDecadeBand) {
    SetScaleStep(0);  // full scale 10: 50 lies in band 1, 250 in band 2
    Check("ChkVLinLog", true);
    Check("ChkVTrnRol", true);
    Redraw();
    const auto psets = LineCalls("pset");
    const auto lines = LineCalls("line");
    // At full scale 10 a rollover band is one decade. The line passes 100 once, so there are two
    // pieces with their own starting points and 2 × 25 segments.
    ASSERT_EQ(psets.size(), 2u);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_NEAR(psets[0].x * 8192, 10, 1e-6);
    EXPECT_NEAR(psets[0].y, std::log10(50.0) - 1, 1e-6);
    // Segment 24 closes the first piece at the band's top, where the count is 100 at channel 12.5.
    // The second piece starts at the same channel, but at height 0 of the next band.
    EXPECT_NEAR(lines[24].x * 8192, 12.5, 1e-6);
    EXPECT_NEAR(lines[24].y, 1, 1e-6);
    EXPECT_NEAR(psets[1].x * 8192, 12.5, 1e-6);
    EXPECT_NEAR(psets[1].y, 0, 1e-6);
    EXPECT_NEAR(lines[49].x * 8192, 20, 1e-6);
    // The whole decades are taken off: log10(250) is about 2.398, which leaves 0.398.
    EXPECT_NEAR(lines[49].y, std::log10(250.0) - 2, 1e-6);
}

TEST_F(DisplayRoi, FlatBackgroundInLogRolloverIsOnePiece) {
    SetScaleStep(0);
    Check("ChkVLinLog", true);
    Check("ChkVTrnRol", true);
    Boxes("10", "20");
    Redraw();
    const auto psets = LineCalls("pset");
    // A level line crosses no band edge, so one starting point and one set of 25 segments must do,
    // at log10(5), about 0.699.
    ASSERT_EQ(psets.size(), 1u);
    EXPECT_EQ(LineCalls("line").size(), 25u);
    EXPECT_NEAR(psets[0].y, std::log10(5.0), 1e-6);
}

TEST_F(DisplayRoi, BackgroundBelowOneLiesOnTheLogBaseline) {
    for (int ch = 0; ch < kChannels; ++ch) Counts()[ch] = 0;
    // The peak lies between the two averaging bands, so the background is 0 at both limits. It is
    // still needed: a selection of equal counts would draw no region at all.
    Counts()[14] = 100;
    Boxes("10", "20");
    SetScaleStep(0);
    Check("ChkVLinLog", true);
    // Zero has no logarithm, so the line must lie on the baseline in one piece, with and without
    // the fold.
    for (bool rollover : {false, true}) {
        Check("ChkVTrnRol", rollover);
        Redraw();
        const auto psets = LineCalls("pset");
        const auto lines = LineCalls("line");
        ASSERT_EQ(psets.size(), 1u) << rollover;
        ASSERT_EQ(lines.size(), 25u) << rollover;
        EXPECT_EQ(psets[0].y, 0) << rollover;
        for (const auto& l : lines) EXPECT_EQ(l.y, 0) << rollover;
    }
}

TEST_F(DisplayDraw, FullScaleTexts) {
    // From 1000 on the text switches to K, M or G, with a blank before the letter. The cases sit
    // on both sides of these changes: step 14 is 500 K and step 15 is 1 M, step 23 is 500 M and
    // step 24 is 1 G.
    const std::pair<int, const char*> cases[] = {{5, "500"},  {0, "10"},     {6, "1 K"},  {8, "5 K"}, {14, "500 K"},
                                                 {15, "1 M"}, {23, "500 M"}, {24, "1 G"}, {25, "2 G"}};
    for (auto [step, text] : cases) {
        SetScaleStep(step);
        Redraw();
        EXPECT_EQ(graph.TxtBot(), std::string("Display Width = 8192  /  Full Scale = ") + text) << step;
    }
}

TEST_F(DisplayDraw, CursorNamesItsChannelWithCountingError) {
    Counts()[0] = 250;
    Counts()[5] = 100;
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "@1 = 250 \u00B1 15.8");
    auto crs = Calls("crs");
    ASSERT_EQ(crs.size(), 1u);
    EXPECT_EQ(crs[0].x, 0);
    EXPECT_DOUBLE_EQ(crs[0].y, 0.5);
    EXPECT_DOUBLE_EQ(crs[0].err, std::sqrt(250.0) / 500);
    EXPECT_EQ(crs[0].color, kGrey);

    dm.WidthClick(0);
    graph.SetScrollValue(GraphBar::O, 2);
    graph.SetScrollValue(GraphBar::H, 3);
    Check("ChkVLinLog", true);
    Redraw();
    // Offset 2 + cursor 3 + 1 = channel 6, which is index 5 of the counts.
    EXPECT_EQ(graph.TxtTop(), "@6 = 100 \u00B1 10.0");
    crs = Calls("crs");
    ASSERT_EQ(crs.size(), 1u);
    // The cursor's position is divided by the window width minus 1, so its last position lands on
    // the right edge at 1. The region's line divides by the full width instead.
    EXPECT_DOUBLE_EQ(crs[0].x, 3.0 / 4095);
    EXPECT_DOUBLE_EQ(crs[0].y, std::log(100.0) / std::log(500.0));
    // On the logarithmic scale the bar is the distance from 100 to 110, one error of 10 upwards:
    // ln(110) - ln(100) = ln(1 + 1/10).
    EXPECT_DOUBLE_EQ(crs[0].err, std::log(1 + 1 / 10.0) / std::log(500.0));

    graph.SetScrollValue(GraphBar::H, 4);  // a zero channel: no bar, on the baseline
    Redraw();
    crs = Calls("crs");
    ASSERT_EQ(crs.size(), 1u);
    EXPECT_EQ(crs[0].y, 0);
    EXPECT_EQ(crs[0].err, 0);

    // Counts read as whole numbers, grouped, whatever their size.
    Counts()[5] = 1234567;
    graph.SetScrollValue(GraphBar::H, 3);
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "@6 = 1,234,567 \u00B1 1111.1");
}

TEST_F(DisplayDraw, CursorOnAFlatSelectionLiesOnTheBaseline) {
    Redraw();
    const auto crs = Calls("crs");
    ASSERT_EQ(crs.size(), 1u);
    // All counts are zero here, so there is no largest count to scale by; height and error must
    // still come out as 0.
    EXPECT_EQ(crs[0].y, 0);
    EXPECT_EQ(crs[0].err, 0);
    EXPECT_EQ(graph.TxtTop(), "@1 = 0 \u00B1 0.0");
}

TEST_F(DisplayDraw, NoSpectrumBlanksTheTexts) {
    dm.CurSpectrum = -1;
    // Leftover text in the three lines shows that drawing without a spectrum erases them rather
    // than leaving them as they were.
    graph.SetTxtTop("x");
    graph.SetTxtBot("x");
    graph.SetGphFrameText("x");
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "");
    EXPECT_EQ(graph.TxtMid(), "");
    EXPECT_EQ(graph.TxtBot(), "");
    EXPECT_EQ(graph.GphFrameText(), "");
    EXPECT_EQ(Calls("plot").size(), 0u);
    const auto crs = Calls("crs");
    // The cursor call is still made without a spectrum, at the left edge.
    ASSERT_EQ(crs.size(), 1u);
    EXPECT_EQ(crs[0].x, 0);
    EXPECT_EQ(crs[0].color, kGrey);
}

TEST_F(DisplayDraw, OnlyTheTickDrawsAndAHiddenWindowDrawsNothing) {
    Counts()[3] = 7;
    dm.WidthClick(0);
    EXPECT_TRUE(graph.calls.empty());  // the handler only asked for a redraw

    controls.SetVisible("OrvF", false);
    prog->Orv.OrvMsbrTimerTick();
    EXPECT_TRUE(graph.calls.empty());
    // A tick on a hidden window drops the pending requests without drawing, so they are not made
    // up for later. The flags have to be raised again below before anything appears.
    EXPECT_EQ(dm.State.RedrawFlags, 0);

    controls.SetVisible("OrvF", true);
    dm.State.RedrawFlags = kRedrawData | kRedrawLabels;
    prog->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(graph.Count("cls"), 1);
    EXPECT_EQ(graph.Count("plot"), 1);
    EXPECT_EQ(graph.Count("crs"), 1);
    EXPECT_EQ(dm.State.RedrawFlags, 0);

    graph.calls.clear();
    graph.SetScrollValue(GraphBar::H, 9);  // the cursor alone redraws only the labels
    prog->Orv.OrvMsbrTimerTick();
    EXPECT_EQ(graph.Count("cls"), 0);
    EXPECT_EQ(graph.Count("crs"), 1);
}

TEST_F(DisplayDraw, HandEditedRecordStaysInsideTheArrays) {
    // Values a configuration file may carry that no control would produce.
    SpectrumDef& r = Rec(1);
    r.Length = 30000;
    r.ZoomExp = 40;
    r.ScaleStep = -3;
    // Selections run from 0 to 6, so 9 and -2 both fall back to the whole spectrum.
    r.DataSel = 9;
    r.OvlSel = -2;
    r.Overlay = 1;
    r.ViewOffset = -100;
    r.CursorPos = 30000;
    r.OvlScroll = 32767;
    r.LogScale = 1;
    r.Rollover = 1;
    r.Strip = 1;
    r.RoiLow = 8000;
    r.RoiHigh = 9000;
    // Uneven counts are needed here, since a flat selection would skip the region by itself and
    // hide the check of its limits.
    for (int ch = 0; ch < kChannels; ++ch) Counts(1)[ch] = ch % 97;
    Select(1);
    EXPECT_EQ(dm.State.DataSel, 0);
    EXPECT_EQ(dm.State.OvlSel, 0);
    // Exponent 40 is held to 13, so the window is at most the 8192 channels plotted below,
    // whatever the stored `Length` of 30000 says.
    EXPECT_EQ(dm.State.ZoomExp, 13);
    EXPECT_EQ(dm.State.ScaleStep, 0);
    Redraw();
    const auto plots = Calls("plot");
    // The overlay is on, but both selections ended up as 0, so there is no second trace.
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].plotted.size(), 8192u);
    EXPECT_EQ(graph.TxtMid(), "");  // channel 9000 lies beyond the 8192 of the selection
    // Cursor 30000 is held at the last position of the window, 8191, which is channel 8192.
    EXPECT_EQ(graph.TxtTop().substr(0, 6), "@8192 ");
}

TEST_F(DisplayDraw, ClearGraphResetsRateAndTime) {
    controls.SetText("TbxCntRate", "123");
    controls.SetText("TbxTime", "4.5");
    dm.ClearGraph();
    // Clearing acts on the graph at once and does not wait for a timer tick.
    EXPECT_EQ(graph.Count("cls"), 1);
    EXPECT_EQ(controls.Text("TbxCntRate"), "0");
    EXPECT_EQ(controls.Text("TbxTime"), "0");
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

TEST_F(DisplayDraw, TraceStyleChoosesTheMarksOfBothSelections) {
    Counts()[0] = 250;
    Counts()[5] = 100;
    // Lines and histogram share line mode 1 and differ in `steps`, so both values are needed to
    // tell the styles apart. Style 7 is not a known one and must be drawn like points.
    struct Case {
        int style;
        int lineMode;
        bool steps;
    } cases[] = {{DisplayM::kTracePoints, 0, false},
                 {DisplayM::kTraceLines, 1, false},
                 {DisplayM::kTraceHistogram, 1, true},
                 {7, 0, false}};
    for (const Case& c : cases) {
        dm.SetTraceStyle(c.style);
        // Changing the style has to request the data itself, because the marks belong to the
        // traces and a label redraw would leave the old ones.
        EXPECT_NE(dm.State.RedrawFlags & kRedrawData, 0) << c.style;
        Redraw();
        const auto plots = Calls("plot");
        ASSERT_EQ(plots.size(), 1u) << c.style;
        EXPECT_EQ(plots[0].params.LineMode, c.lineMode) << c.style;
        EXPECT_EQ(graph.histogramSteps, c.steps) << c.style;
        // The trace keeps its colour in every style.
        EXPECT_EQ(plots[0].color, Rgb(255, 255, 255)) << c.style;
    }
}

TEST_F(DisplayDraw, AutoFullScaleFitsTheLargestCountInView) {
    // The step expected is the lowest one whose full scale leaves the peak at 90 % or less. A peak
    // of 450 just fits 500, 451 needs 1000, and 10 is above 9 and so needs 20. An empty spectrum
    // takes step 0, and 3e9 stays at the top step because there is no higher one.
    struct Case {
        double peak;
        int zoomIns;  // the window narrows to 8192 >> zoomIns channels from offset 0
        int peakChannel;
        int step;
        double fullScale;
    } cases[] = {
        // The highest count in view stays at or below 90 % of the full scale.
        {250, 0, 100, 5, 500},
        {450, 0, 100, 5, 500},
        {451, 0, 100, 6, 1000},
        {500, 0, 100, 6, 1000},
        {10, 0, 100, 1, 20},
        {0, 0, 100, 0, 10},
        {3e9, 0, 100, 25, 2e9},
        {7, 0, 8191, 0, 10},
        // Beyond the window: the background of 7 counts decides.
        {90000, 2, 5000, 0, 10},
    };
    Check("ChkAutoScale", true);
    EXPECT_EQ(dm.SpcDefs[0].AutoScale, 1);
    for (const Case& c : cases) {
        std::fill(Counts(), Counts() + kChannels, 0.0);
        // A small count near the left edge stays in view in every case, so the zoomed case has 7
        // to scale by: 7 ≤ 9 gives full scale 10.
        Counts()[7] = 7;
        Counts()[c.peakChannel] = c.peak;
        // The previous case may have left the window narrowed; without this the number of zoom
        // clicks would not give the intended width.
        dm.WholeSelection();
        // Two clicks narrow the window to 2048 channels, which puts the peak at 5000 out of view.
        for (int i = 0; i < c.zoomIns; ++i) dm.WidthClick(0);
        graph.SetScrollValue(GraphBar::O, 0);
        Redraw();
        EXPECT_EQ(dm.State.ScaleStep, c.step) << c.peak;
        EXPECT_EQ(dm.State.FullScale, c.fullScale) << c.peak;
        // The step found is stored like one chosen by the buttons, so it belongs to the spectrum's
        // own settings.
        EXPECT_EQ(dm.SpcDefs[0].ScaleStep, c.step) << c.peak;
        // The bottom line shows the scale just found.
        EXPECT_NE(graph.TxtBot().find("Full Scale"), std::string::npos);
    }
    // Off: the scale stays where the buttons put it.
    Check("ChkAutoScale", false);
    dm.HeightClick(1);
    const int step = dm.State.ScaleStep;
    // A count far above the full scale would raise the step if the automatic scale were still
    // active.
    Counts()[100] = 1e6;
    Redraw();
    EXPECT_EQ(dm.State.ScaleStep, step);
}

TEST_F(DisplayDraw, AutoFullScaleIsKeptOnItsOwnDisplayLine) {
    dm.SpcDefs[0].Defined = 1;
    dm.SpcNames[0] = "USB_ADC_0001";
    dm.SpcDefs[0].AutoScale = 1;
    std::string out;
    dm.WriteDisplaySection(out);
    EXPECT_NE(out.find("DspAuto = USB_ADC_0001, 1\r\n"), std::string::npos) << out;
    // The DspCfg line keeps its fifteen values, so an older reader still takes it.
    const std::size_t cfg = out.find("DspCfg = ");
    ASSERT_NE(cfg, std::string::npos);
    const std::string line = out.substr(cfg, out.find("\r\n", cfg) - cfg);
    // A name and fifteen values are sixteen fields, hence fifteen commas; the automatic scale must
    // not add a sixteenth value here.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 15) << line;

    // Lines are read one after another into the same record. The key is matched whatever its case,
    // and blanks around the signs are optional. A line without a value leaves the flag at 1, which
    // it also had before, while a value that is no number gives 0.
    struct Case {
        const char* line;
        int value;
    } cases[] = {{"DspAuto = USB_ADC_0001, 0", 0},
                 {"dspauto=USB_ADC_0001,1", 1},
                 {"DspAuto = USB_ADC_0001", 1},
                 {"DspAuto = USB_ADC_0001, x", 0},
                 {"DspAuto = USB_ADC_0001, 1", 1}};
    for (const Case& c : cases) {
        dm.ReadDisplayLine(c.line);
        EXPECT_EQ(dm.SpcDefs[0].AutoScale, c.value) << c.line;
    }
}

}  // namespace
}  // namespace orv::test
