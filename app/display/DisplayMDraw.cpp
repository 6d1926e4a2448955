// Drawing of the displayed spectrum on the main window's graph: the acquisition selection, the
// overlay, the region-of-interest sum, strip and background line, the cursor and the text lines.
// Only the timer tick calls these, through RedrawFlags.
//
// Logarithmic and rollover presentation are computed here into the work arrays; the graph always
// plots linearly. Nothing read from the channel boxes or the counts may reach a logarithm of a
// non-positive value or an index outside the channel arrays, whatever the operator types.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/StringM.h"
#include "display/DisplayM.h"
#include "display/DisplayMInternal.h"
#include "modules/OrvModCfgM.h"

namespace orv {

using namespace display;

namespace {

constexpr std::uint32_t kSpectrumColor = Rgb(255, 255, 255);
constexpr std::uint32_t kOverlayTraceColor = Rgb(255, 255, 128);
constexpr std::uint32_t kBackgroundLineColor = Rgb(255, 192, 255);
constexpr std::uint32_t kCursorColor = Rgb(160, 160, 160);
// The region of interest: a dark shade under the trace and its two limits.
constexpr std::uint32_t kRoiShadeColor = Rgb(56, 40, 72);
constexpr std::uint32_t kRoiLimitColor = Rgb(176, 120, 224);
constexpr int kLogSteps = 25;
// A background line steeper than this many full scales across the window is drawn only in its
// lowest bands: more pieces than there are channels would only fill the window solid, slowly.
constexpr long kMaxRolloverBands = kChannels;

// N(x) mod N(fs): both rounded to the nearest integer (halves to even), then the remainder with
// the sign of x. Counts beyond the 32-bit range fold like smaller ones instead of overflowing.
inline double Fold(double x, long long nfs) {
    if (std::fabs(x) < 9.0e18) return static_cast<double>(std::llrint(x) % nfs);
    return std::fmod(std::nearbyint(x), static_cast<double>(nfs));
}

// The full-scale text of the bottom line: plain up to 500, then K, M and G.
std::string FullScaleText(int step, double fullScale) {
    if (step <= 5) return FormatNumber(fullScale, "0");
    if (step <= 14) return FormatNumber(fullScale / 1000, "0") + " K";
    if (step <= 23) return GeneralNumber(fullScale / 1000000) + " M";
    return GeneralNumber(fullScale / 1000000000) + " G";
}

}  // namespace

int DisplayM::WindowOffset(int start) {
    const int width = static_cast<int>(State.DisplayWidth);
    const int o = core_.svc.graph.ScrollValue(GraphBar::O);
    return std::clamp(o, -start, std::max(kChannels - width - start, -start));
}

void DisplayM::ClearGraph() {
    core_.svc.graph.GphCls();
    core_.svc.controls.SetText("TbxCntRate", "0");
    core_.svc.controls.SetText("TbxTime", "0");
}

void DisplayM::RedrawSpectrum() {
    IControls& c = core_.svc.controls;
    if (!c.Visible(kMainWindow)) return;
    core_.svc.graph.GphCls();
    AutoFullScale();
    UpdateAxes();
    UpdateSelectionStats();
    DrawRoiShade();
    DrawSelection(0);
    if (Shown(&SpectrumDef::Overlay) && State.OvlSel != State.DataSel) DrawSelection(1);
    DrawRoi();
}

void DisplayM::AutoFullScale() {
    if (!SpectrumShown() || SpcDefs[std::size_t(CurSpectrum)].AutoScale == 0) return;
    FitScaleToView();
}

void DisplayM::FitScaleToView() {
    if (!SpectrumShown()) return;
    const int width = static_cast<int>(State.DisplayWidth);
    const int first = State.SelStart + WindowOffset(State.SelStart);
    const int end = std::min(first + width, kChannels);
    const double* d = Data(CurSpectrum);
    double high = 0;
    for (int ch = std::max(first, 0); ch < end; ++ch) high = std::max(high, d[ch]);
    // The overlay is scaled by its factor: what is in view of it counts too.
    if (Shown(&SpectrumDef::Overlay) && State.OvlSel != State.DataSel) {
        const int ofirst = State.OvlStart + WindowOffset(State.OvlStart);
        const int oend = std::min(ofirst + width, kChannels);
        const double f = SpcDefs[std::size_t(CurSpectrum)].OvlFactor;
        for (int ch = std::max(ofirst, 0); ch < oend; ++ch) high = std::max(high, d[ch] * f);
    }
    // The steps through the same routine as the buttons, so the record keeps the step. The headroom
    // keeps the highest peak clear of the top edge, where it would be read as cut off.
    State.ScaleStep = 0;
    StepScale(2);
    while (State.FullScale * kAutoScaleHeadroom < high && State.ScaleStep < 25) StepScale(1);
}

void DisplayM::UpdateAxes() {
    IGraph& g = core_.svc.graph;
    if (!SpectrumShown()) {
        g.SetAxisTitles("", "");
        g.SetAxisX(0, 0);
        g.SetAxisY(0, 0, false);
        return;
    }
    // Channels of the selection, 1-based as the cursor text names them: the plot's first and last.
    const double o = g.ScrollValue(GraphBar::O);
    const EnergyCalibration& cal = SpcDefs[std::size_t(CurSpectrum)].Calib;
    g.SetAxisTitles(cal.Present ? "Energy (" + cal.Unit + ")" : std::string("Channel"),
                    Shown(&SpectrumDef::LogScale) ? "Counts (log)" : "Counts");
    if (cal.Present) {
        g.SetAxisXEnergy(FullChannelOf(o + 1, State.SelDivisor),
                         FullChannelOf(o + State.DisplayWidth, State.SelDivisor), cal.A, cal.B, cal.C, cal.Unit);
    } else {
        g.SetAxisX(o + 1, o + State.DisplayWidth);
    }
    // In rollover every band shows the same range, so the numbers are those of one band.
    if (Shown(&SpectrumDef::LogScale)) g.SetAxisY(1, State.FullScale, true);
    else g.SetAxisY(0, State.FullScale, false);
}

void DisplayM::GraphResized() {
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
    if (!core_.svc.controls.Visible(kMainWindow)) return;
    RedrawSpectrum();
    UpdateLabels();
    State.RedrawFlags &= static_cast<std::uint8_t>(~(kRedrawData | kRedrawLabels));
}

void DisplayM::UpdateSelectionStats() {
    if (!SpectrumShown()) return;
    double* p = PlotParams(CurSpectrum);
    p[0] = p[1] = p[2] = p[3] = 0;
    const double* d = Data(CurSpectrum);
    const int first = std::clamp<int>(State.SelStart, 0, kChannels);
    const int end = std::clamp<int>(State.SelStart + State.SelWidth, first, kChannels);
    double low = 1e300;
    double high = 0;
    double total = 0;
    for (int ch = first; ch < end; ++ch) {
        low = std::min(low, d[ch]);
        high = std::max(high, d[ch]);
        total += d[ch];
    }
    p[5] = low;
    p[6] = high;
    SelectionTotal = total;
}

void DisplayM::DrawSelection(int which) {
    if (!SpectrumShown()) return;
    const bool overlay = which != 0;
    const int width = static_cast<int>(State.DisplayWidth);
    const int start = overlay ? State.OvlStart : State.SelStart;
    const int first = start + WindowOffset(start);
    const double* plot = PlotParams(CurSpectrum);

    SpectrumPlotParams params;
    params.Slct = CurSpectrum;
    params.Index = 0;
    params.Offset = first;
    params.RLFactor = width;
    params.ScaleFactor = plot[6] / State.FullScale;
    params.LogMode = 0;
    params.LineMode = TraceStyle == kTracePoints ? 0 : 1;
    params.MinMaxMode = 0;
    params.Color = overlay ? kOverlayTraceColor : kSpectrumColor;

    const bool log = Shown(&SpectrumDef::LogScale);
    const bool rollover = Shown(&SpectrumDef::Rollover);
    const double fs = State.FullScale;
    const double lnFs = std::log(fs);
    const long long nfs = std::llrint(fs);
    const double f = SpcDefs[std::size_t(CurSpectrum)].OvlFactor;
    const double* d = Data(CurSpectrum);
    double* roll = RollData(CurSpectrum);
    double* scaled = ScaledData(CurSpectrum);
    const int end = std::min(first + width, kChannels);

    const std::vector<double>* corr = &SpcData;
    if (!log && !rollover) {
        if (overlay) {
            for (int ch = first; ch < end; ++ch) scaled[ch] = d[ch] * f;
            corr = &SpcScaledData;
        }
    } else if (!log) {
        if (overlay) {
            for (int ch = first; ch < end; ++ch) {
                scaled[ch] = d[ch] * f;
                roll[ch] = Fold(scaled[ch], nfs);
            }
        } else {
            for (int ch = first; ch < end; ++ch) roll[ch] = Fold(d[ch], nfs);
        }
        corr = &SpcRollData;
    } else {
        const double k = fs / lnFs;
        if (overlay) {
            for (int ch = first; ch < end; ++ch) scaled[ch] = d[ch] > 0 ? std::log(f * d[ch] + 1) * k : 0;
        } else {
            for (int ch = first; ch < end; ++ch) scaled[ch] = d[ch] > 0 ? std::log(d[ch]) * k : 0;
        }
        corr = &SpcScaledData;
        if (rollover) {
            for (int ch = first; ch < end; ++ch) roll[ch] = Fold(scaled[ch], nfs);
            corr = &SpcRollData;
        }
    }

    // The graph normalises by the largest count; with none above zero but some below it, that is
    // a division by zero, and there is nothing above the baseline to show anyway.
    if (plot[6] == 0 && plot[5] != 0) return;
    core_.svc.graph.SetHistogramSteps(TraceStyle == kTraceHistogram);
    core_.svc.graph.DrwGphSPD2D2(params, SpcPlotParams.data(), corr->data(), LastSpectrum + 1, kChannels);
}

std::optional<std::pair<int, int>> DisplayM::ShownRoi() {
    IControls& c = core_.svc.controls;
    if (!Shown(&SpectrumDef::Strip)) return std::nullopt;
    const double* plot = PlotParams(CurSpectrum);
    if (plot[5] == plot[6]) return std::nullopt;
    const auto lo = ChannelBoxValue(c.Text(kChanBox[0]));
    const auto hi = ChannelBoxValue(c.Text(kChanBox[1]));
    if (!lo || !hi || *lo == *hi) return std::nullopt;
    const int a = std::min(*lo, *hi);
    const int b = std::max(*lo, *hi);
    if (!RegionFigures(a, b)) return std::nullopt;
    return std::make_pair(a, b);
}

void DisplayM::DrawRoiShade() {
    const auto roi = ShownRoi();
    if (!roi) return;
    IGraph& g = core_.svc.graph;
    // Channel k (1-based in the selection) lies at X = (k - 1 - O) / (width - 1), as the cursor.
    const double o = g.ScrollValue(GraphBar::O);
    const double span = std::max(State.DisplayWidth - 1, 1.0);
    const double x1 = (roi->first - 1 - o) / span;
    const double x2 = (roi->second - 1 - o) / span;
    if (x2 < 0 || x1 > 1) return;
    g.GphBox(std::max(x1, 0.0), 0, std::min(x2, 1.0), 1, kRoiShadeColor);
    for (const double x : {x1, x2}) {
        if (x < 0 || x > 1) continue;
        g.GphPSet(x, 0, kRoiLimitColor);
        g.GphLine(x, 1, kRoiLimitColor);
    }
}

void DisplayM::DrawRoi() {
    IControls& c = core_.svc.controls;
    IGraph& g = core_.svc.graph;
    RoiGross = -1;
    auto blank = [&g] {
        g.SetTxtMid("");
        g.SetTxtMid2("");
    };
    if (!Shown(&SpectrumDef::Strip)) {
        blank();
        return;
    }
    const double* plot = PlotParams(CurSpectrum);
    if (plot[5] == plot[6]) {
        blank();
        return;
    }
    const auto lowBox = ChannelBoxValue(c.Text(kChanBox[0]));
    const auto highBox = ChannelBoxValue(c.Text(kChanBox[1]));
    if (!lowBox || !highBox || *lowBox == *highBox) {
        blank();
        return;
    }
    int lo = *lowBox;
    int hi = *highBox;
    SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
    if (lo > hi) {
        std::swap(lo, hi);
        r.RoiLow = static_cast<std::int16_t>(lo);
        r.RoiHigh = static_cast<std::int16_t>(hi);
        c.SetText(kChanBox[0], FormatNumber(lo, "0"));
        c.SetText(kChanBox[1], FormatNumber(hi, "0"));
    }
    const std::optional<PeakFigures> figures = RegionFigures(lo, hi);
    if (!figures) {
        blank();
        return;
    }
    const PeakFigures& f = *figures;
    RoiGross = f.Gross;

    // The Strip is the net area above the background line drawn below.
    g.SetTxtMid("ROI = " + FormatNumber(lo, "0") + " / " + FormatNumber(hi, "0") +
                " : Sum = " + FormatNumber(f.Gross, "###,###,###,###,##0") +
                " : Strip = " + FormatNumber(f.Net, "###,###,###,###,##0"));
    g.SetTxtMid2(RoiFiguresText(f));
    const double left = f.Left;
    const double right = f.Right;
    const double slope = (left - right) / (lo - hi);
    const double intercept = (left + right - (lo + hi) * slope) / 2;

    // The background line, y(k) = slope × k + intercept, over channels k with X = (k − O) / width.
    const double o = g.ScrollValue(GraphBar::O);
    const double dw = State.DisplayWidth;
    const double fs = State.FullScale;
    const double lnFs = std::log(fs);
    const double L = left;
    const double R = right;
    const double m = slope;
    const double b0 = intercept;
    auto y = [&](double k) { return m * k + b0; };
    auto X = [&](double k) { return (k - o) / dw; };
    auto kAt = [&](double v) { return (v - b0) / m; };
    const bool log = Shown(&SpectrumDef::LogScale);
    const bool rollover = Shown(&SpectrumDef::Rollover);
    const bool overlapsWindow = o + dw > lo && o < hi;
    const double kA = std::max<double>(lo, o);
    const double kB = std::min<double>(hi, o + dw);

    if (!log && !rollover) {
        g.GphPSet(X(lo), L / fs, kBackgroundLineColor);
        g.GphLine(X(hi), R / fs, kBackgroundLineColor);
        return;
    }
    if (!log) {
        if (!overlapsWindow) return;
        if (L == R) {
            const double band = std::floor(L / fs);
            const double v = (L - band * fs) / fs;
            g.GphPSet(X(kA), v, kBackgroundLineColor);
            g.GphLine(X(kB), v, kBackgroundLineColor);
            return;
        }
        const double yLow = std::min(y(kA), y(kB));
        const double yHigh = std::max(y(kA), y(kB));
        const double firstBand = std::max(std::floor(yLow / fs), std::floor(std::min(L, R) / fs));
        const double lastBand = std::min(std::floor(yHigh / fs), std::floor(std::max(L, R) / fs));
        long pieces = 0;
        for (double band = firstBand; band <= lastBand && pieces < kMaxRolloverBands; band += 1, ++pieces) {
            const double bottom = band * fs;
            const double v1 = std::max(yLow, bottom);
            const double v2 = std::min(yHigh, bottom + fs);
            if (v2 <= v1) continue;
            const double k1 = std::clamp(kAt(v1), kA, kB);
            const double k2 = std::clamp(kAt(v2), kA, kB);
            g.GphPSet(X(k1), (v1 - bottom) / fs, kBackgroundLineColor);
            g.GphLine(X(k2), (v2 - bottom) / fs, kBackgroundLineColor);
        }
        return;
    }

    // Logarithmic: a y not above 1 counts as the baseline.
    auto logY = [&](double v) { return v > 1 ? std::log(v) / lnFs : 0.0; };
    auto curve = [&](double from, double to, double band) {
        const double step = (to - from) / kLogSteps;
        g.GphPSet(X(from), logY(y(from)) - band, kBackgroundLineColor);
        for (int i = 1; i <= kLogSteps; ++i) {
            const double k = i == kLogSteps ? to : from + step * i;
            g.GphLine(X(k), logY(y(k)) - band, kBackgroundLineColor);
        }
    };
    if (!rollover) {
        curve(lo, hi, 0);
        return;
    }
    if (!overlapsWindow) return;
    const double lowEnd = std::max(std::min(L, R), 1.0);
    const double highEnd = std::max(std::max(L, R), 1.0);
    if (L == R) {
        curve(kA, kB, std::floor(std::log(lowEnd) / lnFs));
        return;
    }
    const double firstBand = std::floor(std::log(lowEnd) / lnFs);
    const double lastBand = std::floor(std::log(highEnd) / lnFs);
    const double yLow = std::min(y(kA), y(kB));
    const double yHigh = std::max(y(kA), y(kB));
    for (double band = firstBand; band <= lastBand; band += 1) {
        // The lowest band also takes the part of the line at or below 1 (drawn on its baseline),
        // the highest anything that rounding put above its top.
        const double bottom = band == firstBand ? yLow : std::pow(fs, band);
        const double top = band == lastBand ? yHigh : std::pow(fs, band + 1);
        const double v1 = std::max(yLow, bottom);
        const double v2 = std::min(yHigh, top);
        if (v2 <= v1) continue;
        double k1 = std::clamp(kAt(v1), kA, kB);
        double k2 = std::clamp(kAt(v2), kA, kB);
        if (k1 > k2) std::swap(k1, k2);
        curve(k1, k2, band);
    }
}

void DisplayM::UpdateLabels() {
    IControls& c = core_.svc.controls;
    IGraph& g = core_.svc.graph;
    if (!c.Visible(kMainWindow)) return;
    if (!SpectrumShown()) {
        g.SetGphFrameText("");
        g.SetTxtTop("");
        g.SetTxtMid("");
        g.SetTxtMid2("");
        g.SetTxtBot("");
        g.DrwCrs(0, 0, 0, kCursorColor);
        return;
    }
    const SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
    g.SetGphFrameText(r.Overlay != 0 ? "Overlay Vertical Scaling = " + FormatNumber(r.OvlFactor, "0.000")
                                     : std::string());

    const int h = g.ScrollValue(GraphBar::H);
    const int o = g.ScrollValue(GraphBar::O);
    int k = h + o < 0 || h + o > 32766 ? 1 : h + o + 1;
    if (k > State.SelWidth) k = State.SelWidth;
    const int channel = std::clamp(State.SelStart + k - 1, 0, kChannels - 1);
    const double v = Data(CurSpectrum)[channel];
    // The count with its counting error, sqrt(n): counts are whole numbers.
    std::string top = "@";
    top += FormatNumber(k, "0");
    top += " = ";
    top += FormatNumber(v, "###,###,###,###,##0");
    top += " \u00B1 ";
    top += FormatNumber(v > 0 ? std::sqrt(v) : 0.0, "0.0");
    top += CursorEnergyText(k);
    g.SetTxtTop(top);
    g.SetTxtBot("Display Width = " + FormatNumber(State.DisplayWidth, "0") + "  /  " +
                "Full Scale = " + FullScaleText(State.ScaleStep, State.FullScale));

    const double fs = State.FullScale;
    const double x = h / (State.DisplayWidth - 1);
    double cursorY = 0;
    double err = 0;
    const double* plot = PlotParams(CurSpectrum);
    if (plot[5] != plot[6]) {
        if (r.LogScale == 0) {
            cursorY = v / fs;
            err = v >= 1 ? std::sqrt(v) / fs : 0;
        } else if (v >= 1) {
            cursorY = std::log(v) / std::log(fs);
            err = std::log(1 + 1 / std::sqrt(v)) / std::log(fs);
        }
    }
    g.DrwCrs(x, cursorY, err, kCursorColor);
    UpdateRunFigures();
}

void DisplayM::UpdateRunFigures() {
    IControls& c = core_.svc.controls;
    if (!SpectrumShown()) {
        for (const char* name : {kRunTimeBox, kTotalCountsBox, kMeanRateBox, kRoiRateBox}) c.SetText(name, "");
        return;
    }
    const SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
    const double seconds = State.DataSel >= 0 && State.DataSel < static_cast<int>(r.SelTime.size())
                               ? r.SelTime[std::size_t(State.DataSel)]
                               : 0.0;
    c.SetText(kRunTimeBox, ClockText(seconds));
    c.SetText(kTotalCountsBox, FormatNumber(SelectionTotal, "###,###,###,###,##0"));
    // Rates over the selection's whole counting time: they stay when the run stops.
    auto rate = [seconds](double counts) {
        return seconds > 0 ? FormatNumber(counts / seconds, counts / seconds < 100 ? "0.00" : "###,###,##0") : "-";
    };
    c.SetText(kMeanRateBox, rate(SelectionTotal));
    c.SetText(kRoiRateBox, RoiGross >= 0 ? rate(RoiGross) : "-");
}

}  // namespace orv
