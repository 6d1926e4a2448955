// The display state and the handlers of the main window's display controls.
#include "DisplayTestSupport.h"

namespace orv::test {
namespace {

// Display settings live in three places that must agree: the spectrum's record (`Rec()`), the
// working values in `dm.State`, and the controls with their scroll bars. The tests call a handler
// on `dm`, or change a box or bar whose event reaches one, and then compare these places.
// Selection 0 is the whole spectrum, 1 and 2 its halves, 3 to 6 its quarters. Starts and widths
// derive from the record's `Length`, and window widths are powers of two given by `ZoomExp`.
// Handlers ask for drawing through `RedrawFlags`, so most results are read without a redraw.
constexpr std::uint32_t kBack = Rgb(216, 212, 200);
constexpr std::uint32_t kYellow = Rgb(255, 255, 192);
constexpr std::uint32_t kBlue = Rgb(192, 192, 255);

using DisplayControls = DisplayTest;

// Button names end in the same index that `DataSelectionClick` takes, so `i` serves as both button
// and selection number.
std::uint32_t ButtonColour(FakeControls& c, int i) { return c.BackColor("CmdMS_" + std::to_string(i)); }

TEST_F(DisplayControls, InitDisplaySetsGraphAndStateDefaults) {
    dm.InitDisplay();
    EXPECT_EQ(graph.GphFrameText(), "ADC Data Spectrum");
    // Bar positions count from 0, so a window of 2^13 = 8192 channels gives a last cursor position
    // of 8191. It already covers the spectrum, which leaves the offset bar no travel.
    EXPECT_EQ(graph.ScrollMax(GraphBar::H), 8191);
    EXPECT_EQ(graph.ScrollMax(GraphBar::O), 0);
    // Equal limits pin the vertical bar at 1000, the position that stands for an overlay factor of
    // 1.
    EXPECT_EQ(graph.ScrollMin(GraphBar::V), 1000);
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 1000);
    EXPECT_EQ(V(), 1000);
    EXPECT_EQ(dm.State.ZoomExp, 13);
    EXPECT_EQ(dm.State.FullScale, 500);
    EXPECT_EQ(dm.State.UiBusy, 0);
}

TEST_F(DisplayControls, SecondHalfOfFullSpectrumClampsZoom) {
    dm.DataSelectionClick(2);
    EXPECT_EQ(dm.State.SelStart, 4096);
    EXPECT_EQ(dm.State.SelWidth, 4096);
    EXPECT_EQ(dm.State.SelDivisor, 2);
    // Half of 8192 is 4096 = 2^12, so the zoom exponent of 13 left by the defaults has to drop to
    // 12 with its limit.
    EXPECT_EQ(dm.State.ZoomMaxExp, 12);
    EXPECT_EQ(dm.State.ZoomExp, 12);
    EXPECT_EQ(dm.State.DisplayWidth, 4096);
    EXPECT_EQ(Rec().DataSel, 2);
    EXPECT_EQ(Rec().SelStart, 4096);
    EXPECT_EQ(Rec().ZoomExp, 12);
    EXPECT_EQ(dm.State.RedrawFlags, kRedrawData | kRedrawLabels);
    // Blue marks the acquisition selection; the six other buttons must be back at the background
    // colour.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ButtonColour(controls, i), i == 2 ? kBlue : kBack) << i;
}

TEST_F(DisplayControls, OverlaySelectionMustBeAnotherOfTheSameSize) {
    dm.DataSelectionClick(3);
    Check("ChkOverlay", true);
    // While the overlay box is on, a click picks the overlay selection and leaves `DataSel` alone.
    // Quarter 5 starts at 2 × 2048 = 4096.
    dm.DataSelectionClick(5);
    EXPECT_EQ(dm.State.DataSel, 3);
    EXPECT_EQ(dm.State.OvlSel, 5);
    EXPECT_EQ(dm.State.OvlStart, 4096);
    EXPECT_EQ(ButtonColour(controls, 5), kYellow);
    EXPECT_EQ(ButtonColour(controls, 3), kBlue);

    dm.DataSelectionClick(1);  // a half is not a quarter: no overlay
    EXPECT_EQ(dm.State.DataSel, 3);
    // An overlay selection equal to `DataSel` means there is no overlay to draw, hence no yellow
    // button either.
    EXPECT_EQ(dm.State.OvlSel, 3);
    EXPECT_EQ(ButtonColour(controls, 3), kBlue);
    for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(ButtonColour(controls, i), kBack) << i;
}

TEST_F(DisplayControls, AcquisitionChangeKeepsOverlayStartWithItsSelection) {
    // 1/4 with overlay 3/4, overlay off, then 1/2 and 2/2: the overlay selection becomes 1/2 and
    // must be drawn from the start of 1/2, not from where 3/4 began.
    dm.DataSelectionClick(3);
    Check("ChkOverlay", true);
    dm.DataSelectionClick(5);
    Check("ChkOverlay", false);
    dm.DataSelectionClick(1);
    dm.DataSelectionClick(2);
    EXPECT_EQ(dm.State.OvlSel, 1);
    EXPECT_EQ(dm.State.OvlStart, 0);
    Check("ChkOverlay", true);
    EXPECT_EQ(ButtonColour(controls, 1), kYellow);
    Redraw();
    const auto plots = Calls("plot");
    // Two plots prove that the overlay is drawn; the second is the overlay's. Its offset is window
    // offset 0 plus `OvlStart` 0, whereas a start left over from selection 5 would show as 4096.
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[1].params.Offset, 0);
}

TEST_F(DisplayControls, ShortSpectraSelections) {
    Rec().Length = 1024;
    dm.DataSelectionClick(3);
    // 1024 / 4 = 256 = 2^8, which is also the narrowest window the zoom allows.
    EXPECT_EQ(dm.State.SelWidth, 256);
    EXPECT_EQ(dm.State.ZoomMaxExp, 8);
    EXPECT_EQ(dm.State.ZoomExp, 8);

    Rec().Length = 512;
    dm.DataSelectionClick(0);
    dm.DataSelectionClick(3);
    EXPECT_EQ(dm.State.SelWidth, 128);
    EXPECT_EQ(dm.State.ZoomExp, 8);  // the minimum wins over the narrower selection
    // The 256-channel window is wider than the 128 channels selected. Selection minus window would
    // be -128, so the bar's maximum has to be held at 0.
    EXPECT_EQ(graph.ScrollMax(GraphBar::O), 0);
    EXPECT_EQ(O(), 0);
}

TEST_F(DisplayControls, ZoomAndScaleStopAtTheirLimits) {
    // Five clicks take the exponent from 13 to 8; the other five must change nothing.
    for (int i = 0; i < 10; ++i) dm.WidthClick(0);
    EXPECT_EQ(dm.State.ZoomExp, 8);
    EXPECT_EQ(dm.State.DisplayWidth, 256);
    // The offset may run until the window's right edge meets the end of the selection: 8192 - 256
    // = 7936.
    EXPECT_EQ(graph.ScrollMax(GraphBar::O), 8192 - 256);
    for (int i = 0; i < 10; ++i) dm.WidthClick(1);
    EXPECT_EQ(dm.State.ZoomExp, 13);

    // Step 5 is the default, so 20 clicks reach the top step 25 and the last ten must be ignored.
    for (int i = 0; i < 30; ++i) dm.HeightClick(1);
    EXPECT_EQ(dm.State.ScaleStep, 25);
    EXPECT_EQ(dm.State.FullScale, 2e9);
    EXPECT_EQ(Rec().ScaleStep, 25);
    for (int i = 0; i < 30; ++i) dm.HeightClick(0);
    EXPECT_EQ(dm.State.ScaleStep, 0);
    EXPECT_EQ(dm.State.FullScale, 10);
}

TEST_F(DisplayControls, FullScaleSteps) {
    // Steps follow a 1-2-5 series from 10: step / 3 gives the decade and the remainder picks 1, 2
    // or 5. Step 14 is decade 4, remainder 2: 5 × 10 × 10^4 = 500000.
    const std::pair<int, double> cases[] = {{0, 10},      {1, 20},   {2, 50},   {5, 500}, {8, 5000},
                                            {14, 500000}, {15, 1e6}, {24, 1e9}, {25, 2e9}};
    for (auto [step, scale] : cases) {
        SetScaleStep(step);
        EXPECT_EQ(dm.State.FullScale, scale) << step;
    }
}

TEST_F(DisplayControls, OverlayFactorFromTheVerticalBar) {
    // The box has to be on first, since the bar is otherwise pinned at 1000 and has no room for
    // these values.
    Check("ChkOverlay", true);
    // Up to 1000 the factor is value / 1000 with a floor of 0.01; above, it is 1 + (value - 1000)
    // / 10 with a ceiling of 100. So 1100 gives 11, 1990 gives exactly 100, and 2000 would give
    // 101 but is held.
    const std::pair<int, double> cases[] = {{500, 0.5}, {0, 0.01}, {1100, 11}, {2000, 100}, {1990, 100}, {1000, 1}};
    for (auto [value, factor] : cases) {
        graph.SetScrollValue(GraphBar::V, value);
        EXPECT_DOUBLE_EQ(Rec().OvlFactor, factor) << value;
    }
}

TEST_F(DisplayControls, OverlayBoxOpensAndPinsTheVerticalBar) {
    Rec().OvlScroll = 1500;
    Check("ChkOverlay", true);
    EXPECT_EQ(graph.ScrollMin(GraphBar::V), 0);
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 2000);
    // Opening the bar brings back the stored position, and the factor follows from it: 1 + 500 /
    // 10 = 51.
    EXPECT_EQ(V(), 1500);
    EXPECT_DOUBLE_EQ(Rec().OvlFactor, 51);
    EXPECT_EQ(Rec().Overlay, 1);

    graph.SetScrollValue(GraphBar::V, 1200);
    Check("ChkOverlay", false);
    // The position must be stored before the bar is pinned again; the other way round 1000 would
    // replace 1200.
    EXPECT_EQ(Rec().OvlScroll, 1200);
    EXPECT_EQ(graph.ScrollMin(GraphBar::V), 1000);
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 1000);
    EXPECT_DOUBLE_EQ(Rec().OvlFactor, 1);
    EXPECT_EQ(Rec().Overlay, 0);
    EXPECT_EQ(dm.State.RedrawFlags, kRedrawData | kRedrawLabels);
}

TEST_F(DisplayControls, WindowMoveKeepsCursorOnItsChannel) {
    dm.WidthClick(0);  // 4096 wide, window offset 0..4096
    graph.SetScrollValue(GraphBar::O, 100);
    // Offset 100 and cursor 60 mean channel 100 + 60 + 1 = 161, counted from 1.
    graph.SetScrollValue(GraphBar::H, 60);
    // Clearing the flags leaves those of the next bar movement alone to be checked.
    dm.State.RedrawFlags = 0;
    graph.SetScrollValue(GraphBar::O, 150);
    // The window moved right by 50, so the cursor moves left by 50 inside it and stays on channel
    // 161.
    EXPECT_EQ(H(), 10);
    EXPECT_EQ(O() + H() + 1, 161);
    EXPECT_EQ(Rec().CursorPos, 10);
    EXPECT_EQ(Rec().ViewOffset, 150);
    EXPECT_EQ(dm.State.RedrawFlags, kRedrawData | kRedrawLabels);

    dm.State.RedrawFlags = 0;
    graph.SetScrollValue(GraphBar::H, 30);
    // A cursor movement changes no trace, so it asks for the labels without the data.
    EXPECT_EQ(dm.State.RedrawFlags, kRedrawLabels);
    EXPECT_EQ(Rec().CursorPos, 30);

    graph.SetScrollValue(GraphBar::O, 1000);  // further than the cursor: it stops at the window edge
    EXPECT_EQ(H(), 0);
}

TEST_F(DisplayControls, WindowMoveRightAfterSelectingASpectrum) {
    // Exponent 12 leaves the window room to move; at 13 the offset of 100 could not be restored.
    Rec(1).ZoomExp = 12;
    Rec(1).ViewOffset = 100;
    Rec(1).CursorPos = 50;
    Select(1);
    ASSERT_EQ(O(), 100);
    ASSERT_EQ(H(), 50);
    // One channel to the right must cost the cursor one step. Measuring the move from the previous
    // spectrum's offset 0 would take off 101 and drive the cursor to 0.
    graph.SetScrollValue(GraphBar::O, 101);
    EXPECT_EQ(H(), 49);
}

TEST_F(DisplayControls, SetChanTakesTheCursorChannel) {
    dm.WidthClick(0);
    graph.SetScrollValue(GraphBar::O, 100);
    graph.SetScrollValue(GraphBar::H, 20);
    dm.SetChanClick(0);
    // Offset 100 + cursor 20 + 1: the box counts channels from 1, the bars from 0.
    EXPECT_EQ(controls.Text("TbxChan_0"), "121");
    EXPECT_EQ(Rec().RoiLow, 121);
    graph.SetScrollValue(GraphBar::H, 30);
    dm.SetChanClick(1);
    EXPECT_EQ(controls.Text("TbxChan_1"), "131");
    EXPECT_EQ(Rec().RoiHigh, 131);
}

TEST_F(DisplayControls, SetChanWithoutSpectrumOnlyFillsTheBox) {
    graph.SetScrollValue(GraphBar::H, 4);
    // -1 stands for no spectrum selected; the box is still filled, but there is no record to store
    // the limit in.
    dm.CurSpectrum = -1;
    const SpectrumDef before = Rec();
    dm.SetChanClick(0);
    EXPECT_EQ(controls.Text("TbxChan_0"), "5");
    EXPECT_EQ(Rec().RoiLow, before.RoiLow);
}

TEST_F(DisplayControls, CheckBoxesStoreIntoTheRecord) {
    Check("ChkVLinLog", true);
    Check("ChkVTrnRol", true);
    Check("ChkStrip", true);
    EXPECT_EQ(Rec().LogScale, 1);
    EXPECT_EQ(Rec().Rollover, 1);
    EXPECT_EQ(Rec().Strip, 1);
    EXPECT_EQ(dm.State.RedrawFlags, kRedrawData | kRedrawLabels);
    Check("ChkVTrnRol", false);
    EXPECT_EQ(Rec().Rollover, 0);
}

TEST_F(DisplayControls, BusyFlagSuppressesTheGuardedHandlers) {
    // Setting the flag by hand imitates a handler that is still at work, the state in which events
    // raised by its own changes must be ignored.
    dm.State.UiBusy = -1;
    Check("ChkVLinLog", true);
    Check("ChkOverlay", true);
    dm.WidthClick(0);
    graph.SetScrollValue(GraphBar::H, 40);
    dm.State.UiBusy = 0;
    EXPECT_EQ(Rec().LogScale, 0);
    EXPECT_EQ(Rec().Overlay, 0);
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 1000);  // the overlay handler did not open the bar
    EXPECT_EQ(Rec().CursorPos, 0);                  // TrackScroll did not run
}

// A handler that fails half-way (a control that throws, answered "Ignore" in a trapped step) lets
// go of the busy flag on its way out: the handlers after it still work.
TEST_F(DisplayControls, AHandlerThatFailsLeavesTheOthersWorking) {
    dm.SetSpectrumCount(2);
    // A cursor position other than the current one makes the selection move a bar and so raise an
    // event.
    Rec(1).CursorPos = 100;
    // With the flag up, filling the list and choosing its first entry selects no spectrum yet.
    dm.State.UiBusy = -1;
    controls.ListAdd("OrvGphCmBx", "first", 0);
    controls.ListAdd("OrvGphCmBx", "second", 1);
    controls.SetListIndex("OrvGphCmBx", 0);
    dm.State.UiBusy = 0;
    struct Failure {};
    // Selecting the other spectrum moves the bars, which raise their events inside the guarded
    // handler of the list.
    graph.onScroll = [](GraphBar) { throw Failure{}; };
    EXPECT_THROW(controls.SetListIndex("OrvGphCmBx", 1), Failure);
    // The exception leaves through the guarded handler; a flag left standing would silence the
    // guarded handlers from here on.
    EXPECT_EQ(dm.State.UiBusy, 0);
    // The throwing callback has to be replaced before the next bar movement; this one passes on
    // cursor movements.
    graph.onScroll = [this](GraphBar bar) {
        if (bar == GraphBar::H) dm.HScrollChanged();
    };
    Check("ChkVLinLog", true);
    EXPECT_EQ(Rec(dm.CurSpectrum).LogScale, 1) << "the check box's handler ran";
    graph.SetScrollValue(GraphBar::H, 40);
    EXPECT_EQ(Rec(dm.CurSpectrum).CursorPos, 40) << "the cursor's handler ran";
}

TEST_F(DisplayControls, SwitchingSpectraRestoresEachOnesSettings) {
    // Spectrum A (0): half 2/2 zoomed in, scale step 9, overlay 1/2 at 1500, log, strip, region.
    dm.DataSelectionClick(2);
    dm.WidthClick(0);
    for (int i = 0; i < 4; ++i) dm.HeightClick(1);
    Check("ChkOverlay", true);
    dm.DataSelectionClick(1);
    graph.SetScrollValue(GraphBar::V, 1500);
    Check("ChkVLinLog", true);
    Check("ChkStrip", true);
    graph.SetScrollValue(GraphBar::O, 300);
    graph.SetScrollValue(GraphBar::H, 70);
    // B will overwrite both boxes with 5 and 7, so 40 and 90 can come back only if the switch
    // carries them into A's record.
    controls.SetText("TbxChan_0", "40");
    controls.SetText("TbxChan_1", "90");

    // Spectrum B (1) has its own settings, all different.
    Rec(1).DataSel = 4;
    Rec(1).ZoomExp = 8;
    Rec(1).ScaleStep = 2;
    Rec(1).Rollover = 1;
    Rec(1).RoiLow = 5;
    Rec(1).RoiHigh = 7;
    Rec(1).ViewOffset = 20;
    Rec(1).CursorPos = 3;

    controls.SetListIndex("OrvGphCmBx", -1);
    // The last argument ties a list entry to its spectrum number; the "No Spectra To Graph" entry
    // further down carries -1.
    controls.ListAdd("OrvGphCmBx", "A [Chain(1)/ID(1)]", 0);
    controls.ListAdd("OrvGphCmBx", "B [Chain(1)/ID(2)]", 1);
    controls.SetListIndex("OrvGphCmBx", 1);
    ASSERT_EQ(dm.CurSpectrum, 1);
    EXPECT_EQ(dm.State.DataSel, 4);
    // Selection 4 is the second quarter, starting at 8192 / 4 = 2048.
    EXPECT_EQ(dm.State.SelStart, 2048);
    EXPECT_EQ(dm.State.DisplayWidth, 256);
    EXPECT_EQ(dm.State.FullScale, 50);
    EXPECT_EQ(controls.Value("ChkOverlay"), 0);
    EXPECT_EQ(controls.Value("ChkVLinLog"), 0);
    EXPECT_EQ(controls.Value("ChkVTrnRol"), 1);
    EXPECT_EQ(controls.Value("ChkStrip"), 0);
    EXPECT_EQ(controls.Text("TbxChan_0"), "5");
    EXPECT_EQ(controls.Text("TbxChan_1"), "7");
    EXPECT_EQ(O(), 20);
    EXPECT_EQ(H(), 3);
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 1000);

    controls.SetListIndex("OrvGphCmBx", 0);
    ASSERT_EQ(dm.CurSpectrum, 0);
    EXPECT_EQ(dm.State.DataSel, 2);
    EXPECT_EQ(dm.State.OvlSel, 1);
    EXPECT_EQ(dm.State.OvlStart, 0);
    // A had 12 for its half and one zoom click made it 11; B's exponent 8 must not stick.
    EXPECT_EQ(dm.State.ZoomExp, 11);
    EXPECT_EQ(dm.State.ScaleStep, 9);
    EXPECT_EQ(controls.Value("ChkOverlay"), 1);
    EXPECT_EQ(controls.Value("ChkVLinLog"), 1);
    EXPECT_EQ(controls.Value("ChkVTrnRol"), 0);
    EXPECT_EQ(controls.Value("ChkStrip"), 1);
    EXPECT_EQ(controls.Text("TbxChan_0"), "40");
    EXPECT_EQ(controls.Text("TbxChan_1"), "90");
    EXPECT_EQ(O(), 300);
    // Restoring the offset moves the window from 20 to 300. The cursor correction for window moves
    // must not take those 280 channels off the restored 70.
    EXPECT_EQ(H(), 70);
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 2000);
    EXPECT_EQ(V(), 1500);
    EXPECT_EQ(ButtonColour(controls, 1), kYellow);
    EXPECT_EQ(ButtonColour(controls, 2), kBlue);
    // B's record got what it showed while it was displayed.
    EXPECT_EQ(Rec(1).RoiLow, 5);
    EXPECT_EQ(Rec(1).Rollover, 1);
}

TEST_F(DisplayControls, SavedOverlayComesBackWithItsScaling) {
    // A spectrum saved with its overlay on, selected as at start-up (handlers suppressed).
    Rec(1).Overlay = 1;
    Rec(1).OvlScroll = 1500;
    Rec(1).OvlFactor = 51;
    dm.InitDisplay();
    Select(1);
    EXPECT_EQ(controls.Value("ChkOverlay"), 1);
    // With its handlers suppressed, the box does not open the bar by itself, so selecting the
    // spectrum has to do it.
    EXPECT_EQ(graph.ScrollMax(GraphBar::V), 2000);
    EXPECT_EQ(V(), 1500);
    Check("ChkOverlay", false);
    // Switching the overlay off stores the bar's position. Had the bar stayed pinned at 1000, this
    // would overwrite the saved 1500.
    EXPECT_EQ(Rec(1).OvlScroll, 1500);
}

TEST_F(DisplayControls, UnreadableChannelBoxKeepsTheStoredLimit) {
    Rec().RoiLow = 12;
    Rec().RoiHigh = 34;
    controls.SetText("TbxChan_0", "abc");
    controls.SetText("TbxChan_1", "99999");
    // Leaving the spectrum reads both boxes; text that gives no usable channel must not replace
    // the stored limits.
    Select(1);
    EXPECT_EQ(Rec().RoiLow, 12);
    EXPECT_EQ(Rec().RoiHigh, 34);
    controls.SetText("TbxChan_0", " 17.4 ");
    Select(0);
    // Spectrum 1 was on display when the box was edited, so its record takes the limit: blanks are
    // ignored and 17.4 becomes 17.
    EXPECT_EQ(Rec(1).RoiLow, 17);
}

TEST_F(DisplayControls, ListEntryWithoutSpectrumSelectsNothing) {
    controls.SetListIndex("OrvGphCmBx", -1);
    controls.ListClear("OrvGphCmBx");
    controls.ListAdd("OrvGphCmBx", "No Spectra To Graph", -1);
    controls.SetListIndex("OrvGphCmBx", 0);
    EXPECT_EQ(dm.CurSpectrum, 0);
    // Giving up on an entry of -1 must still release the busy flag.
    EXPECT_EQ(dm.State.UiBusy, 0);
}

TEST_F(DisplayControls, RecomputeAfterResolutionChange) {
    dm.DataSelectionClick(3);
    Check("ChkOverlay", true);
    dm.DataSelectionClick(6);
    Rec().Length = 1024;
    // Exponent 10 fits the whole 1024 channels but not a quarter of them, so the recomputation has
    // to cut it to 8.
    dm.State.ZoomMaxExp = 10;
    dm.State.ZoomExp = 10;
    dm.RecomputeDisplay();
    EXPECT_EQ(dm.State.SelWidth, 256);
    // The fourth quarter now begins at 3 × 256; with the former length it was 6144.
    EXPECT_EQ(dm.State.OvlStart, 768);
    EXPECT_EQ(dm.State.ZoomExp, 8);
    EXPECT_EQ(graph.ScrollMax(GraphBar::O), 0);
}

}  // namespace
}  // namespace orv::test
