// The spectrum table: the parallel arrays of spectra, their growth, the name lookup, the data
// selections, zeroing, and the [Display] lines of the configuration file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

namespace {

// The ranges of the stored display fields, as the program itself produces them: a length of the
// resolution list, selections 0..6, the check boxes 0 or 1, scroll values within the channel
// range and the overlay factor within 0.01..100. The region limits are typed by the operator and
// only need to fit their 16 bits. `f` holds the values in the written order from f[1].
bool DisplayValuesInRange(const std::int16_t* f, double ovlFactor) {
    const auto in = [](int v, int low, int high) { return v >= low && v <= high; };
    const int length = f[1];
    const bool powerOfTwo = length > 0 && (length & (length - 1)) == 0;
    return powerOfTwo && in(length, 32, kChannels) && in(f[2], 0, 13) && in(f[3], 0, 25) && in(f[4], 0, 6) &&
           in(f[5], 0, 6) && in(f[6], 0, 1) && in(f[7], 0, kChannels - 1) && in(f[8], 0, kChannels) &&
           in(f[9], 0, 2000) && ovlFactor >= 0.01 - 1e-9 && ovlFactor <= 100.0 + 1e-9 && in(f[11], 0, 1) &&
           in(f[12], 0, 1) && in(f[13], 0, 1);
}

// A "<key>=<spectrum name>,<values>" line cut at its first comma: the name, trimmed, and the values'
// text after the comma. False when there is no comma or the name is empty.
bool SplitNamedLine(const std::string& line, std::size_t eq, std::string& name, std::string& values) {
    const std::size_t start = eq == std::string::npos ? 0 : eq + 1;
    const std::size_t comma = line.find(',', start);
    if (comma == std::string::npos) return false;
    name = Trim(std::string_view(line).substr(start, comma - start));
    if (name.empty()) return false;
    values = line.substr(comma + 1);
    return true;
}

}  // namespace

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
        if (!SplitNamedLine(line, eq, name, values)) return;
        double v[17] = {};
        if (OrvModCfgMfntParseNumbers(values, v, 16) != 15) return;
        // Every value is converted before anything is stored, so a line with a value out of range
        // is not half applied.
        std::int16_t i16[16] = {};
        for (int k = 1; k <= 15; ++k) {
            if (k != 10) i16[k] = ConfigMfntInt16(v[k]);
        }
        if (!DisplayValuesInRange(i16, v[10])) return;
        if (FindSpectrum(name) < 0) {
            if (FileSpectrumRoom <= 0) return;
            --FileSpectrumRoom;
        }
        SpectrumDef& d = SpcDefs[std::size_t(FindOrAddSpectrum(name))];
        d.Length = i16[1];
        d.ZoomExp = i16[2];
        d.ScaleStep = i16[3];
        d.DataSel = i16[4];
        d.OvlSel = i16[5];
        d.Overlay = i16[6];
        d.ViewOffset = i16[7];
        d.CursorPos = i16[8];
        d.OvlScroll = i16[9];
        d.OvlFactor = v[10];
        d.LogScale = i16[11];
        d.Rollover = i16[12];
        d.Strip = i16[13];
        d.RoiLow = i16[14];
        d.RoiHigh = i16[15];
        // The line stores the selections but not their channel ranges. Acquisition fills every
        // spectrum by its own record, also one that is never displayed, so the ranges must follow
        // the stored selections at once, or events would land by the "1/1" arithmetic while time and
        // data-file blocks go to the stored selection.
        std::int16_t ovlWidth = 0, ovlDivisor = 0;
        SelectionFor(d.DataSel, d.Length, d.SelStart, d.SelWidth, d.SelDivisor);
        SelectionFor(d.OvlSel, d.Length, d.OvlStart, ovlWidth, ovlDivisor);
    } else if (key.rfind("DSPAUTO", 0) == 0) {
        if (!SplitNamedLine(line, eq, name, values)) return;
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
    const int a = length >= 256 && length <= kChannels ? length : kChannels;
    const DataSelection& r = DataSelectionOf(sel);
    start = static_cast<std::int16_t>(a * r.StartQuarters / 4);
    width = static_cast<std::int16_t>(a * r.WidthQuarters / 4);
    divisor = static_cast<std::int16_t>(r.Divisor);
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
