// The display controls of the main window: zoom, full scale, data selections, overlay, the cursor
// and window scroll bars, the region limits, and the handlers that change them. Handlers change
// the display state and the displayed spectrum's record and set RedrawFlags; they never draw.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/BusyScope.h"
#include "core/StringM.h"
#include "display/DisplayM.h"

#include "display/DisplayMInternal.h"
#include "modules/OrvModCfgM.h"

namespace orv {

using namespace display;

namespace {

constexpr std::uint32_t kFormBackColor = Rgb(216, 212, 200);
constexpr std::uint32_t kOverlayColor = Rgb(255, 255, 192);
constexpr std::uint32_t kAcquisitionColor = Rgb(192, 192, 255);
// FullScaleOf gives 2 × 10^9 for step 25, so StepScale stops there.
constexpr int kMaxScaleStep = 25;

// m × 10^(step / 3 + 1) with m = 1, 2, 5: 10, 20, 50, 100 ... 2 000 000 000.
double FullScaleOf(int step) {
    // The step must not be negative, because it indexes this table; StepScale clamps it before the
    // call.
    static constexpr double kMantissa[3] = {1, 2, 5};
    double scale = kMantissa[step % 3];
    // The loop multiplies step / 3 + 1 times. Step 5 takes m = 5 and two multiplications, which
    // gives 500, the pair InitDisplay sets.
    for (int i = 0; i <= step / 3; ++i) scale *= 10;
    return scale;
}

// log2 of the width, rounded down for widths that are no power of two.
std::int16_t Log2Floor(int width) {
    // e rises while the next power of two, 2 << e, still fits the width: 8192 gives 13, 5000 gives
    // 12 (4096), and 0 or 1 gives 0.
    std::int16_t e = 0;
    while (e < 15 && (2 << e) <= width) ++e;
    return e;
}

// An overlay must come from the same group as the data selection, and SetDataSelection tests for
// that with these two. Selection 0 is in neither group, so the whole spectrum can be overlaid by
// nothing but itself.
bool IsHalf(int sel) { return sel == 1 || sel == 2; }
bool IsQuarter(int sel) { return sel >= 3 && sel <= 6; }

// Runs a handler with UiBusy set, so that the change events its own writes raise do nothing.
// Returns false (and runs nothing) when another guarded handler is already running.
template <typename F>
bool Guarded(DisplayState& state, F&& body) {
    if (state.UiBusy == -1) return false;
    const BusyScope busy(state.UiBusy);
    body();
    return true;
}

}  // namespace

// Besides the index range this checks that the data and plot arrays reach the end of this
// spectrum's block: spectrum 2 needs 3 × kChannels values in SpcData. The other methods rely on it
// before they index SpcDefs with CurSpectrum.
bool DisplayM::SpectrumShown() const {
    return CurSpectrum >= 0 && CurSpectrum <= LastSpectrum && std::size_t(CurSpectrum) < SpcDefs.size() &&
           SpcData.size() >= std::size_t(CurSpectrum + 1) * kChannels &&
           SpcPlotParams.size() >= std::size_t(CurSpectrum + 1) * kPlotParams;
}

void DisplayM::InitDisplay() {
    IGraph& g = core_.svc.graph;
    const BusyScope busy(State.UiBusy);
    g.SetGphBndColor(Rgb(255, 255, 192));
    g.SetGphFrameText("ADC Data Spectrum");
    g.SetTxtTop("");
    g.SetTxtMid("");
    g.SetTxtBot("");
    g.SetGphBusy(false);
    State.ZoomMaxExp = 13;
    State.ZoomExp = 13;
    State.ZoomMinExp = 8;
    State.DisplayWidth = 8192;
    State.ScaleStep = 5;
    State.FullScale = 500;
    SetDataSelection(0, 0);
    // The offset, cursor and overlay bars as a fresh display starts them, in that order.
    struct BarStart {
        GraphBar bar;
        int min, max, value;
    };
    const BarStart bars[] = {
        {GraphBar::O, 0, 0, 0},
        {GraphBar::H, 0, static_cast<int>(State.DisplayWidth) - 1, 0},
        {GraphBar::V, 1000, 1000, 1000},
    };
    for (const BarStart& b : bars) {
        g.SetScrollMin(b.bar, b.min);
        g.SetScrollMax(b.bar, b.max);
        g.SetScrollValue(b.bar, b.value);
        g.SetScrollLargeChange(b.bar, 1);
        g.SetScrollSmallChange(b.bar, 1);
    }
    g.SetAutoXScroll(true);
    // Lines read best for a first spectrum; a Trace_Style of the configuration file, read later,
    // takes its place.
    SetTraceStyle(kTraceLines);
    // The bar events were suppressed, so TrackScroll has not seen the offset being reset.
    State.PreviousO = 0;
}

void DisplayM::SetTraceStyle(int style) {
    // A style other than lines or histogram falls back to points, so exactly one of the three menu
    // entries below is marked.
    TraceStyle = static_cast<std::int16_t>(style == kTraceLines || style == kTraceHistogram ? style : kTracePoints);
    IControls& c = core_.svc.controls;
    c.SetValue(kTraceMenu[0], TraceStyle == kTracePoints);
    c.SetValue(kTraceMenu[1], TraceStyle == kTraceLines);
    c.SetValue(kTraceMenu[2], TraceStyle == kTraceHistogram);
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

// With overlay 0 this sets the data selection and, where needed, pulls the overlay selection
// along; otherwise it sets the overlay selection alone. Both ways end by colouring the buttons and
// copying the result into the displayed record. The zoom is not adjusted here, so callers follow
// with StepZoom(2).
void DisplayM::SetDataSelection(int sel, int overlay) {
    IControls& c = core_.svc.controls;
    const bool shown = SpectrumShown();
    const int length = shown ? SpcDefs[std::size_t(CurSpectrum)].Length : kChannels;
    // A length below 256 or above kChannels is treated as kChannels, which keeps the selections
    // computed from it within one spectrum's block.
    const int a = length >= 256 && length <= kChannels ? length : kChannels;
    for (const char* button : kSelectionButton) c.SetBackColor(button, kFormBackColor);

    std::int16_t start = 0, width = 0, divisor = 0;
    if (overlay == 0) {
        // A selection from a hand-edited configuration that names no button is the whole spectrum.
        State.DataSel = static_cast<std::int16_t>(sel >= 0 && sel <= 6 ? sel : 0);
        SelectionFor(State.DataSel, a, State.SelStart, State.SelWidth, State.SelDivisor);
        const int d = State.DataSel;
        const int o = State.OvlSel;
        // The overlay survives a change within its group and otherwise falls back to the data
        // selection: data 1 with overlay 2 keeps 2, while data 3 with overlay 2 changes the
        // overlay to 3.
        if ((IsHalf(d) && !IsHalf(o)) || (IsQuarter(d) && !IsQuarter(o)) || d == 0) {
            State.OvlSel = State.DataSel;
            // OvlStart follows OvlSel here too: otherwise a later acquisition change that keeps this
            // overlay selection would draw the overlay from the start of a selection no longer chosen.
            SelectionFor(State.OvlSel, a, start, width, divisor);
            State.OvlStart = start;
        }
        // The widest zoom follows the selection: a width of 4096 allows exponents up to 12.
        State.ZoomMaxExp = Log2Floor(State.SelWidth);
    } else {
        const int d = State.DataSel;
        // With data selection 4, choosing 6 overlays 6, but choosing 1 is a different group and
        // gives 4, the data selection itself.
        if ((IsHalf(d) && IsHalf(sel) && sel != d) || (IsQuarter(d) && IsQuarter(sel) && sel != d))
            State.OvlSel = static_cast<std::int16_t>(sel);
        else State.OvlSel = State.DataSel;
        SelectionFor(State.OvlSel, a, start, width, divisor);
        State.OvlStart = start;
    }

    // The overlay colour goes on first, so when both selections share a button the acquisition
    // colour painted next is the one that stays.
    if (c.Value(kOverlayBox) != 0) c.SetBackColor(kSelectionButton[State.OvlSel], kOverlayColor);
    c.SetBackColor(kSelectionButton[State.DataSel], kAcquisitionColor);

    if (shown) StoreSelections(SpcDefs[std::size_t(CurSpectrum)]);
}

void DisplayM::StoreSelections(SpectrumDef& r) const {
    r.DataSel = State.DataSel;
    r.SelStart = State.SelStart;
    r.SelWidth = State.SelWidth;
    r.SelDivisor = State.SelDivisor;
    r.OvlSel = State.OvlSel;
    r.OvlStart = State.OvlStart;
}

// Direction 0 halves the visible channels, 1 doubles them, and another value just brings the
// exponent back within its limits. A step past a limit leaves the exponent as it is.
void DisplayM::StepZoom(int dir) {
    if (!SpectrumShown()) return;
    std::int16_t e = State.ZoomExp;
    if (dir == 0) {
        if (e - 1 >= State.ZoomMinExp) --e;
    } else if (dir == 1) {
        if (e + 1 <= State.ZoomMaxExp) ++e;
    } else {
        // The lower limit is applied last and so wins when the two cross: with a maximum of 6 and
        // a minimum of 8 the result is 8. The view is then wider than the selection, and the
        // scroll code holds the offset at 0.
        if (e > State.ZoomMaxExp) e = State.ZoomMaxExp;
        if (e < State.ZoomMinExp) e = State.ZoomMinExp;
    }
    State.ZoomExp = e;
    SpcDefs[std::size_t(CurSpectrum)].ZoomExp = e;
    State.DisplayWidth = static_cast<double>(1 << e);
}

// Works like StepZoom on the full scale: 0 lowers it, 1 raises it, other values just clamp. The
// step is always clamped before FullScaleOf uses it.
void DisplayM::StepScale(int dir) {
    if (!SpectrumShown()) return;
    int s = State.ScaleStep;
    if (dir == 0) s = std::max(s - 1, 0);
    else if (dir == 1) s = std::min(s + 1, kMaxScaleStep);
    else s = std::clamp(s, 0, kMaxScaleStep);
    State.ScaleStep = static_cast<std::int16_t>(s);
    SpcDefs[std::size_t(CurSpectrum)].ScaleStep = State.ScaleStep;
    State.FullScale = FullScaleOf(s);
}

void DisplayM::UpdateScrollRanges() {
    if (!SpectrumShown()) return;
    IGraph& g = core_.svc.graph;
    SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
    const int width = static_cast<int>(State.DisplayWidth);
    // Writing a bar raises its event, whose TrackScroll may update the record; the record is
    // therefore read again after each write.
    r.CursorPos = static_cast<std::int16_t>(std::min(g.ScrollValue(GraphBar::H), width));
    g.SetScrollMax(GraphBar::H, width);
    g.SetScrollValue(GraphBar::H, r.CursorPos);
    // m is the largest offset that still fills the view: 8192 selected channels with 1024 shown
    // give 7168. A selection no wider than the view cannot scroll.
    int m = State.SelWidth - width;
    if (m > 0) {
        r.ViewOffset = static_cast<std::int16_t>(std::min(g.ScrollValue(GraphBar::O), m));
    } else {
        m = 0;
        r.ViewOffset = 0;
    }
    g.SetScrollMax(GraphBar::O, m);
    g.SetScrollValue(GraphBar::O, r.ViewOffset);
}

// The order matters. The data selection sets the zoom limit and may replace State.OvlSel, which
// the second call then reads; StepZoom needs that limit, and the scroll ranges need the width
// StepZoom leaves.
void DisplayM::RecomputeDisplay() {
    SetDataSelection(State.DataSel, 0);
    SetDataSelection(State.OvlSel, 1);
    StepZoom(2);
    StepScale(2);
    UpdateScrollRanges();
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

// Saves the bars, boxes and state into the record being left, then loads those of the new one.
// Writing the controls raises their events, so SpectrumListClick runs this under Guarded;
// otherwise the handlers would write half-loaded values into the new record.
void DisplayM::SelectSpectrum(int index) {
    if (index < 0 || index > LastSpectrum || std::size_t(index) >= SpcDefs.size()) return;
    IControls& c = core_.svc.controls;
    IGraph& g = core_.svc.graph;

    if (SpectrumShown()) {
        SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
        r.ZoomExp = State.ZoomExp;
        r.ScaleStep = State.ScaleStep;
        StoreSelections(r);
        r.Overlay = static_cast<std::int16_t>(c.Value(kOverlayBox) != 0);
        r.ViewOffset = static_cast<std::int16_t>(g.ScrollValue(GraphBar::O));
        r.CursorPos = static_cast<std::int16_t>(g.ScrollValue(GraphBar::H));
        // While the overlay is off the bar is pinned at 1000 and the record already holds the value
        // saved when the box was unchecked.
        if (r.Overlay) r.OvlScroll = static_cast<std::int16_t>(g.ScrollValue(GraphBar::V));
        r.LogScale = static_cast<std::int16_t>(c.Value(kLogBox) != 0);
        r.Rollover = static_cast<std::int16_t>(c.Value(kRolloverBox) != 0);
        r.Strip = static_cast<std::int16_t>(c.Value(kStripBox) != 0);
        r.AutoScale = static_cast<std::int16_t>(c.Value(kAutoScaleBox) != 0);
        // Text that yields no channel value leaves the stored limit unchanged.
        if (auto lo = ChannelBoxValue(c.Text(kChanBox[0]))) r.RoiLow = static_cast<std::int16_t>(*lo);
        if (auto hi = ChannelBoxValue(c.Text(kChanBox[1]))) r.RoiHigh = static_cast<std::int16_t>(*hi);
    }

    // The index changes after the save and before the load, because the Step and selection methods
    // below write into the record CurSpectrum points to.
    CurSpectrum = static_cast<std::int16_t>(index);
    g.SetScrollValue(GraphBar::O, 0);
    g.SetScrollValue(GraphBar::H, 0);
    g.SetScrollValue(GraphBar::V, 0);

    SpectrumDef& r = SpcDefs[std::size_t(index)];
    State.ZoomExp = r.ZoomExp;
    State.ScaleStep = r.ScaleStep;
    // Both selections must reach State before SetDataSelection runs: it stores State into the new
    // record and would otherwise put the previous spectrum's overlay selection there.
    State.DataSel = r.DataSel;
    State.OvlSel = r.OvlSel;
    // The box is set before SetDataSelection, which reads it to decide whether the overlay's
    // button is coloured.
    c.SetValue(kOverlayBox, r.Overlay != 0);
    c.SetValue(kLogBox, r.LogScale != 0);
    c.SetValue(kRolloverBox, r.Rollover != 0);
    c.SetValue(kStripBox, r.Strip != 0);
    c.SetValue(kAutoScaleBox, r.AutoScale != 0);
    c.SetText(kChanBox[0], FormatNumber(r.RoiLow, "0"));
    c.SetText(kChanBox[1], FormatNumber(r.RoiHigh, "0"));

    SetDataSelection(State.DataSel, 0);
    SetDataSelection(State.OvlSel, 1);
    StepZoom(2);
    StepScale(2);

    const int width = static_cast<int>(State.DisplayWidth);
    r.CursorPos = static_cast<std::int16_t>(std::min<int>(r.CursorPos, width));
    g.SetScrollMax(GraphBar::H, width);
    int m = State.SelWidth - width;
    if (m > 0) {
        r.ViewOffset = static_cast<std::int16_t>(std::min<int>(r.ViewOffset, m));
    } else {
        m = 0;
        r.ViewOffset = 0;
    }
    g.SetScrollMax(GraphBar::O, m);
    // The Overlay box's handler does not run here, so the V bar gets the range that goes with the
    // box: otherwise a spectrum saved with its overlay on would come back with the bar pinned and
    // its overlay scaling lost.
    if (r.Overlay) {
        g.SetScrollMin(GraphBar::V, 0);
        g.SetScrollMax(GraphBar::V, 2000);
    } else {
        g.SetScrollMin(GraphBar::V, 1000);
        g.SetScrollMax(GraphBar::V, 1000);
    }
    g.SetScrollValue(GraphBar::O, r.ViewOffset);
    g.SetScrollValue(GraphBar::H, r.CursorPos);
    g.SetScrollValue(GraphBar::V, r.OvlScroll);
    // Without this the next TrackScroll would take the change of spectrum for a scroll and shift
    // the cursor by the difference in offsets.
    State.PreviousO = static_cast<std::int16_t>(g.ScrollValue(GraphBar::O));
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

// The H bar counts from the left edge of the view, so when the offset changes the cursor moves the
// other way to stay on its channel: offset 1000 to 1100 turns cursor 300 into 200, and both mean
// 1300. A cursor whose channel leaves the view stops at the edge.
void DisplayM::TrackScroll() {
    IGraph& g = core_.svc.graph;
    int h = g.ScrollValue(GraphBar::H);
    const int o = g.ScrollValue(GraphBar::O);
    if (o != State.PreviousO) {
        h = h + State.PreviousO - o;
        State.PreviousO = static_cast<std::int16_t>(o);
    }
    h = std::clamp(h, 0, static_cast<int>(State.DisplayWidth) - 1);
    g.SetScrollValue(GraphBar::H, h);
    if (SpectrumShown()) {
        SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
        r.CursorPos = static_cast<std::int16_t>(h);
        r.ViewOffset = static_cast<std::int16_t>(o);
    }
}

void DisplayM::SpectrumListClick() {
    Guarded(State, [this] {
        IControls& c = core_.svc.controls;
        const int index = c.ListIndex(kSpectrumList);
        if (index < 0) return;
        const int spectrum = c.ListData(kSpectrumList, index);
        if (spectrum == -1) return;
        SelectSpectrum(spectrum);
        // This takes the position in the list, whereas SelectSpectrum takes the spectrum number
        // stored with the entry.
        core_.ModCfg.OrvModCfgMsbrSelectChainOf(index);
    });
}

void DisplayM::DataSelectionClick(int i) {
    if (i < 0 || i > 6) return;
    const bool overlay = core_.svc.controls.Value(kOverlayBox) != 0;
    // The time so far goes to the selection counted so far, the time from now on to the new one.
    core_.Acquire.AcquireMsbrEditCounts([&] {
        AddRunTimeSoFar();
        SetDataSelection(i, overlay);
    });
    StepZoom(2);
    StepScale(2);
    UpdateScrollRanges();
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::WidthClick(int i) {
    if (i != 0 && i != 1) return;
    IGraph& g = core_.svc.graph;
    // The cursor's channel stays in view: zooming in must not push the peak under it away.
    const int cursor = g.ScrollValue(GraphBar::O) + g.ScrollValue(GraphBar::H);
    StepZoom(i);
    // A place of -1 lies outside 0..1, so the view moves just when the cursor would fall out of
    // it.
    KeepInView(cursor, -1, cursor);
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::KeepInView(int keep, double place, int cursor) {
    if (!SpectrumShown()) {
        UpdateScrollRanges();
        return;
    }
    IGraph& g = core_.svc.graph;
    SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
    const int width = static_cast<int>(State.DisplayWidth);
    const int m = std::max(0, State.SelWidth - width);
    int o = g.ScrollValue(GraphBar::O);
    if (place >= 0 && place <= 1) o = keep - static_cast<int>(std::lround(place * (width - 1)));
    else if (keep < o || keep > o + width - 1) o = keep - width / 2;
    o = std::clamp(o, 0, m);
    const int h = std::clamp(cursor - o, 0, width - 1);
    // The bars' own events would move the cursor with the offset; the positions here are final.
    {
        const BusyScope busy(State.UiBusy);
        g.SetScrollMax(GraphBar::H, width);
        g.SetScrollMax(GraphBar::O, m);
        g.SetScrollValue(GraphBar::O, o);
        g.SetScrollValue(GraphBar::H, h);
    }
    State.PreviousO = static_cast<std::int16_t>(g.ScrollValue(GraphBar::O));
    r.ViewOffset = State.PreviousO;
    r.CursorPos = static_cast<std::int16_t>(g.ScrollValue(GraphBar::H));
}

void DisplayM::WheelZoom(int steps, double x) {
    if (steps == 0 || !SpectrumShown()) return;
    IGraph& g = core_.svc.graph;
    const int o = g.ScrollValue(GraphBar::O);
    const int cursor = o + g.ScrollValue(GraphBar::H);
    const double place = std::clamp(x, 0.0, 1.0);
    // The channel under the pointer is taken before zooming: offset 2000, 2048 channels and x =
    // 0.25 give 2512. After one step in, KeepInView picks offset 2256, and 2256 + 256 is 2512
    // again.
    const int keep = o + static_cast<int>(std::lround(place * (State.DisplayWidth - 1)));
    // Positive steps zoom in. A single call makes at most 8 steps, and StepZoom ignores those
    // beyond its limits.
    for (int i = 0; i < std::min(std::abs(steps), 8); ++i) StepZoom(steps > 0 ? 0 : 1);
    KeepInView(keep, place, cursor);
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::DragRoi(double fromX, double toX) {
    if (!SpectrumShown()) return;
    IGraph& g = core_.svc.graph;
    const int width = static_cast<int>(State.DisplayWidth);
    auto at = [&](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * (width - 1))); };
    // Sorting the ends makes a drag to the left set the same limits as one to the right.
    const int a = std::min(at(fromX), at(toX));
    const int b = std::max(at(fromX), at(toX));
    // As the operator would: cursor to each end, then "Set CHAN"; the cursor ends where the drag did.
    g.SetScrollValue(GraphBar::H, a);
    // SetChanClick takes the channel from the cursor bar, so each bar write must come before its
    // call.
    SetChanClick(0);
    g.SetScrollValue(GraphBar::H, b);
    SetChanClick(1);
    g.SetScrollValue(GraphBar::H, at(toX));
}

void DisplayM::MoveCursor(int channels) {
    if (!SpectrumShown() || channels == 0) return;
    IGraph& g = core_.svc.graph;
    const int o = g.ScrollValue(GraphBar::O);
    const int at = o + g.ScrollValue(GraphBar::H);
    const int to = std::clamp(at + channels, 0, std::max(State.SelWidth - 1, 0));
    // Past an edge of the window the window follows, centred on the cursor.
    KeepInView(to, -1, to);
    State.RedrawFlags |= g.ScrollValue(GraphBar::O) != o ? kRedrawData | kRedrawLabels : kRedrawLabels;
}

void DisplayM::FitFullScale() {
    if (!SpectrumShown()) return;
    FitScaleToView();
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::ToggleLogScale() {
    IControls& c = core_.svc.controls;
    c.SetValue(kLogBox, c.Value(kLogBox) != 0 ? 0 : 1);
}

void DisplayM::WholeSelection() {
    if (!SpectrumShown()) return;
    // Widening through WidthClick keeps the cursor's channel in view and the scroll ranges right
    // at each step. The loop also ends when a step changes nothing, so it cannot spin.
    while (State.ZoomExp < State.ZoomMaxExp) {
        const std::int16_t before = State.ZoomExp;
        WidthClick(1);
        if (State.ZoomExp == before) break;
    }
}

void DisplayM::HeightClick(int i) {
    if (i != 0 && i != 1) return;
    // Direction 0 lowers the full scale, for instance from 500 to 200, which makes the trace
    // taller.
    StepScale(i);
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::SetChanClick(int i) {
    if (i != 0 && i != 1) return;
    IGraph& g = core_.svc.graph;
    // Bars count from 0 and channels from 1: offset 100 with cursor 23 is channel 124.
    const int k = g.ScrollValue(GraphBar::O) + g.ScrollValue(GraphBar::H) + 1;
    core_.svc.controls.SetText(kChanBox[i], FormatNumber(k, "0"));
    if (SpectrumShown()) {
        // The limits are not put in order here; RegionFigures swaps them when the low one is
        // larger.
        SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
        (i == 0 ? r.RoiLow : r.RoiHigh) = static_cast<std::int16_t>(std::clamp(k, -32768, 32767));
    }
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::CheckBoxClick(const char* name) {
    const std::string box = name ? name : "";
    Guarded(State, [this, &box] {
        if (!SpectrumShown()) return;
        SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
        const auto value = static_cast<std::int16_t>(core_.svc.controls.Value(box) != 0);
        // The Overlay box is not among these, since it also changes the V bar's range;
        // OverlayClick handles it.
        if (box == kLogBox) r.LogScale = value;
        else if (box == kRolloverBox) r.Rollover = value;
        else if (box == kStripBox) r.Strip = value;
        else if (box == kAutoScaleBox) r.AutoScale = value;
        else return;
        State.RedrawFlags |= kRedrawData | kRedrawLabels;
    });
}

void DisplayM::OverlayClick() {
    const bool ran = Guarded(State, [this] {
        IControls& c = core_.svc.controls;
        IGraph& g = core_.svc.graph;
        const bool shown = SpectrumShown();
        const bool checked = c.Value(kOverlayBox) != 0;
        if (checked) {
            g.SetScrollMin(GraphBar::V, 0);
            g.SetScrollMax(GraphBar::V, 2000);
            g.SetScrollValue(GraphBar::V, shown ? SpcDefs[std::size_t(CurSpectrum)].OvlScroll : 1000);
            // A button shared with the data selection keeps the acquisition colour.
            if (State.OvlSel != State.DataSel) c.SetBackColor(kSelectionButton[State.OvlSel], kOverlayColor);
        } else {
            // The position is saved before the bar is pinned, or 1000 would replace the operator's
            // setting.
            if (shown)
                SpcDefs[std::size_t(CurSpectrum)].OvlScroll = static_cast<std::int16_t>(g.ScrollValue(GraphBar::V));
            g.SetScrollMin(GraphBar::V, 1000);
            g.SetScrollMax(GraphBar::V, 1000);
            g.SetScrollValue(GraphBar::V, 1000);
            if (State.OvlSel != State.DataSel) c.SetBackColor(kSelectionButton[State.OvlSel], kFormBackColor);
        }
        if (shown) SpcDefs[std::size_t(CurSpectrum)].Overlay = static_cast<std::int16_t>(checked);
    });
    // This has to wait until the guard is released, because VScrollChanged is guarded too and
    // would do nothing inside it. It brings OvlFactor in line with the bar's new position.
    if (ran) VScrollChanged();
}

void DisplayM::OScrollChanged() {
    Guarded(State, [this] {
        TrackScroll();
        State.RedrawFlags |= kRedrawData | kRedrawLabels;
    });
}

void DisplayM::HScrollChanged() {
    Guarded(State, [this] {
        TrackScroll();
        // Moving the cursor leaves the visible channels as they are, so the data need no redraw,
        // unlike after an offset change.
        State.RedrawFlags |= kRedrawLabels;
    });
}

void DisplayM::VScrollChanged() {
    Guarded(State, [this] {
        const int d = core_.svc.graph.ScrollValue(GraphBar::V);
        double factor = 1;
        // Below 1000 the factor falls linearly, 500 giving 0.5, with a floor of 0.01 so that it
        // never reaches 0. Above 1000 each 10 positions add 1: 1010 gives 2, and from 1990 on it
        // stays at 100.
        if (d < 1000) factor = std::max(1.0 - (1000.0 - d) / 1000.0, 0.01);
        else if (d > 1000) factor = std::min(1.0 + (d - 1000.0) / 10.0, 100.0);
        if (SpectrumShown()) SpcDefs[std::size_t(CurSpectrum)].OvlFactor = factor;
        State.RedrawFlags |= kRedrawData | kRedrawLabels;
    });
}

}  // namespace orv
