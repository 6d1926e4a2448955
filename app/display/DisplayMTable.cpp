// The spectrum table: the parallel arrays of spectra, their growth, the name lookup, the data
// selections, zeroing, and the [Display] lines of the configuration file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/ConfigLines.h"
#include "config/ConfigM.h"
#include "core/DataSelections.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kSpectrumList = "OrvGphCmBx";

// Integer text with at least `digits` digits, zero-filled; a negative value gets a leading "-".
std::string ZeroPadded(long value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*ld", digits, value < 0 ? -value : value);
    return value < 0 ? std::string("-") + buffer : std::string(buffer);
}

// "000.000": at least three integer digits, three decimals.
std::string FactorText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%07.3f", std::fabs(value));
    return std::signbit(value) && value != 0 ? std::string("-") + buffer : std::string(buffer);
}

}  // namespace

void DisplayM::InitSpectrumTable() {
    CurSpectrum = -1;
    LastSpectrum = -1;
    allocated_ = 0;
    created_ = 0;
    SpcDefs.clear();
    SpcNames.clear();
    SpcData.clear();
    SpcRollData.clear();
    SpcScaledData.clear();
    SpcPlotParams.clear();
    const OrvModCfgM& mods = core_.ModCfg;
    if (mods.LastModule >= 0) {
        SetSpectrumCount(mods.LastModule);
        for (int m = 0; m <= mods.LastModule; ++m) SpcNames[std::size_t(m)] = mods.Modules[std::size_t(m)].SerialNumber;
    }
    InitDisplay();
    ClearGraph();
}

void DisplayM::SetSpectrumCount(int n) {
    if (n < 0) {
        LastSpectrum = -1;
        allocated_ = 0;
        created_ = 0;
        return;
    }
    if (allocated_ == 0 && created_ == 0) {
        for (int i = 0; i <= n; ++i) AddSpectrum(1);
        allocated_ = created_ = static_cast<std::int16_t>(n + 1);
        return;
    }
    if (n >= allocated_) {
        for (int i = allocated_; i <= n; ++i) AddSpectrum(0);
        allocated_ = static_cast<std::int16_t>(n + 1);
        return;
    }
    const int lastModule = core_.ModCfg.LastModule;
    int last = n;
    if (n <= lastModule) last = lastModule;
    if (last >= 0) {
        // Rows added here (a table holding fewer rows than there are modules) get the values of a
        // new spectrum rather than all-zero fields: a Length of 0 would break the display arithmetic.
        const auto rows = std::size_t(last) + 1;
        SpcDefs.resize(rows, SpectrumDef{});
        SpcNames.resize(rows, std::string());
        SpcData.resize(rows * kChannels, 0.0);
        SpcRollData.resize(rows * kChannels, 0.0);
        SpcScaledData.resize(rows * kChannels, 0.0);
        SpcPlotParams.resize(rows * kPlotParams, 0.0);
        SpcEventTotal.resize(rows, 0.0);
        SpcEventPrev.resize(rows, 0.0);
    }
    LastSpectrum = static_cast<std::int16_t>(last);
    allocated_ = static_cast<std::int16_t>(last + 1);
}

void DisplayM::AddSpectrum(int defined) {
    if (LastSpectrum >= 32767) throw OrvError(kErrOverflow, ErrorDescription(kErrOverflow));
    // Rows beyond LastSpectrum (left by an emptied table) are dropped, so the new row starts fresh.
    const auto rows = std::size_t(LastSpectrum + 1);
    SpectrumDef def;
    def.Defined = static_cast<std::int16_t>(defined);
    SpcDefs.resize(rows);
    SpcDefs.push_back(def);
    SpcNames.resize(rows);
    SpcNames.emplace_back();
    SpcData.resize(rows * kChannels);
    SpcData.resize((rows + 1) * kChannels, 0.0);
    SpcRollData.resize(rows * kChannels);
    SpcRollData.resize((rows + 1) * kChannels, 0.0);
    SpcScaledData.resize(rows * kChannels);
    SpcScaledData.resize((rows + 1) * kChannels, 0.0);
    SpcPlotParams.resize(rows * kPlotParams);
    SpcPlotParams.resize((rows + 1) * kPlotParams, 0.0);
    SpcEventTotal.resize(rows);
    SpcEventTotal.push_back(0.0);
    SpcEventPrev.resize(rows);
    SpcEventPrev.push_back(0.0);
    ++LastSpectrum;
}

int DisplayM::FindOrAddSpectrum(const std::string& name) {
    for (int s = 0; s <= LastSpectrum; ++s) {
        if (EqualsIgnoreCase(SpcNames[std::size_t(s)], name)) return s;
    }
    SetSpectrumCount(LastSpectrum + 1);
    SpcNames[std::size_t(LastSpectrum)] = name;
    return LastSpectrum;
}

void DisplayM::AddRunTimeSoFar() {
    // During a run the time since the last addition belongs to the counts acquired so far: it is
    // added before they are zeroed or the selection they go to changes, not afterwards.
    if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
}

void DisplayM::ZeroSelection() {
    // The time acquired so far belongs to the counts being zeroed; the engine holds still
    // meanwhile, so no event falls between the two.
    core_.Acquire.AcquireMsbrEditCounts([this] {
        AddRunTimeSoFar();
        if (CurSpectrum >= 0 && CurSpectrum <= LastSpectrum) {
            const int first = std::clamp<int>(State.SelStart, 0, kChannels);
            const int end = std::clamp<int>(State.SelStart + State.SelWidth, first, kChannels);
            std::fill(Data(CurSpectrum) + first, Data(CurSpectrum) + end, 0.0);
            std::fill(RollData(CurSpectrum) + first, RollData(CurSpectrum) + end, 0.0);
            if (State.DataSel >= 0 && State.DataSel < 7)
                SpcDefs[std::size_t(CurSpectrum)].SelTime[std::size_t(State.DataSel)] = 0;
        }
    });
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::ZeroAllSpectra() {
    core_.Acquire.AcquireMsbrEditCounts([this] {
        AddRunTimeSoFar();
        const auto rows = std::size_t(LastSpectrum + 1);
        std::fill(SpcData.begin(), SpcData.begin() + long(rows * kChannels), 0.0);
        std::fill(SpcRollData.begin(), SpcRollData.begin() + long(rows * kChannels), 0.0);
        std::fill(SpcScaledData.begin(), SpcScaledData.begin() + long(rows * kChannels), 0.0);
        std::fill(SpcPlotParams.begin(), SpcPlotParams.begin() + long(rows * kPlotParams), 0.0);
        for (std::size_t s = 0; s < rows; ++s) SpcDefs[s].SelTime.fill(0.0);
        for (MatrixCounts& m : Matrices) m.Zero();
        ++SpectraZeroed;
    });
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

void DisplayM::WriteDisplaySection(std::string& out) {
    out += "[Display]";
    out += kCrLf;
    out += kCrLf;
    for (int s = 0; s <= LastSpectrum; ++s) {
        const SpectrumDef& d = SpcDefs[std::size_t(s)];
        const std::string& name = SpcNames[std::size_t(s)];
        if (name.empty() || d.Defined != 1) continue;
        out += "DspCfg = " + name;
        out += ", " + ZeroPadded(d.Length, 4);
        out += ", " + ZeroPadded(d.ZoomExp, 2);
        out += ", " + ZeroPadded(d.ScaleStep, 2);
        out += ", " + ZeroPadded(d.DataSel, 1);
        out += ", " + ZeroPadded(d.OvlSel, 1);
        out += ", " + ZeroPadded(d.Overlay, 1);
        out += ", " + ZeroPadded(d.ViewOffset, 4);
        out += ", " + ZeroPadded(d.CursorPos, 4);
        out += ", " + ZeroPadded(d.OvlScroll, 4);
        out += ", " + FactorText(d.OvlFactor);
        out += ", " + ZeroPadded(d.LogScale, 1);
        out += ", " + ZeroPadded(d.Rollover, 1);
        out += ", " + ZeroPadded(d.Strip, 1);
        out += ", " + ZeroPadded(d.RoiLow, 4);
        out += ", " + ZeroPadded(d.RoiHigh, 4);
        out += kCrLf;
    }
    // Auto full scale on lines of their own: a reader that knows only DspCfg lines with their
    // fifteen values ignores them.
    for (int s = 0; s <= LastSpectrum; ++s) {
        const SpectrumDef& d = SpcDefs[std::size_t(s)];
        const std::string& name = SpcNames[std::size_t(s)];
        if (name.empty() || d.Defined != 1 || d.AutoScale == 0) continue;
        out += "DspAuto = " + name + ", 1";
        out += kCrLf;
    }
    out += kCrLf;
    IControls& c = core_.svc.controls;
    const int index = c.ListIndex(kSpectrumList);
    if (index >= 0) {
        const int s = c.ListData(kSpectrumList, index);
        // An entry that names no row of the table (a stale list) is not written.
        if (s >= 0 && s <= LastSpectrum) {
            out += "DspGraph = " + SpcNames[std::size_t(s)];
            out += kCrLf;
            out += kCrLf;
        }
    }
}

namespace {}  // namespace

int DisplayM::FindSpectrum(const std::string& name) {
    for (int s = 0; s <= LastSpectrum; ++s) {
        if (EqualsIgnoreCase(SpcNames[std::size_t(s)], name)) return s;
    }
    return -1;
}

void DisplayM::ReadDisplayLine(const std::string& line) {
    const std::string key = UpperCase(line);
    const std::size_t eq = line.find('=');
    std::string name, values;
    if (key.rfind("DSPCFG", 0) == 0) {
        const std::optional<DisplayCfgLine> parsed = ParseDisplayCfgLine(line);
        if (!parsed) return;
        if (FindSpectrum(parsed->Name) < 0) {
            if (FileSpectrumRoom <= 0) return;
            --FileSpectrumRoom;
        }
        ApplyDisplayCfgLine(*parsed, SpcDefs[std::size_t(FindOrAddSpectrum(parsed->Name))]);
    } else if (key.rfind("DSPAUTO", 0) == 0) {
        if (!SplitNamedConfigLine(line, eq, name, values)) return;
        double v[2] = {};
        if (OrvModCfgMfntParseNumbers(values, v, 1) != 1) return;
        SpcDefs[std::size_t(FindOrAddSpectrum(name))].AutoScale = static_cast<std::int16_t>(v[1] != 0);
    } else if (key.rfind("DSPGRAPH", 0) == 0) {
        SavedGraphName = Trim(eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(eq + 1));
    }
}

void DisplayM::SelectSavedSpectrum() {
    IControls& c = core_.svc.controls;
    if (c.ListIndex(kSpectrumList) < 0) return;
    const int count = c.ListCount(kSpectrumList);
    for (int i = 0; i < count; ++i) {
        const int s = c.ListData(kSpectrumList, i);
        if (s < 0 || s > LastSpectrum) continue;
        if (SpcNames[std::size_t(s)] != SavedGraphName) continue;
        c.SetListIndex(kSpectrumList, -1);
        c.SetListIndex(kSpectrumList, i);
    }
}

void DisplayM::SelectionFor(int sel, int length, std::int16_t& start, std::int16_t& width, std::int16_t& divisor) {
    SelectionRange(sel, length, start, width, divisor);
}

void DisplayM::SelectionsFollowLength(int s) {
    if (s < 0 || s > LastSpectrum || std::size_t(s) >= SpcDefs.size()) return;
    // Acquisition fills every spectrum by its own record, displayed or not, so a new length must
    // move the channel ranges of its selections at once; otherwise the next run would fill the
    // ranges of the old length while time and data-file blocks go to those of the new one.
    SpectrumDef& d = SpcDefs[std::size_t(s)];
    std::int16_t ovlWidth = 0, ovlDivisor = 0;
    SelectionFor(d.DataSel, d.Length, d.SelStart, d.SelWidth, d.SelDivisor);
    SelectionFor(d.OvlSel, d.Length, d.OvlStart, ovlWidth, ovlDivisor);
}

const char* DisplayM::SelectionLabel(int sel) { return DataSelectionOf(sel).Label; }

}  // namespace orv
