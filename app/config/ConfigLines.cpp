#include "config/ConfigLines.h"

#include "config/ConfigM.h"
#include "core/DataSelections.h"
#include "core/ModuleKinds.h"
#include "core/StringM.h"

namespace orv {

namespace {

// The line of `text` that starts at `pos`, trimmed; `pos` moves past its end (CR LF, LF or CR).
std::string NextTrimmedLine(const std::string& text, std::size_t& pos) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return line;
}

bool StartsWithKey(const std::string& line, std::string_view key) {
    return line.size() >= key.size() && UpperCase(std::string_view(line).substr(0, key.size())) == key;
}

constexpr int kResolutions = static_cast<int>(kResolutionChannels.size());
constexpr int kTimerCodes = static_cast<int>(kTimerIntervalText.size());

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

}  // namespace

void ApplyModuleCfgLine(const ModuleCfgLine& line, ModuleSetup& row) {
    row.ResIndex = line.ResIndex;
    row.TmrCode = line.TmrCode;
    row.TmrModule = line.TmrModule;
    row.MP = line.MP;
    row.Enabled = line.Enabled;
}

void ForEachConfigLine(const std::string& text, const std::function<void(ConfigSection, const std::string&)>& each) {
    ConfigSection section = ConfigSection::None;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string line = NextTrimmedLine(text, pos);

        if (!line.empty() && line[0] == '[') {
            const std::string upper = UpperCase(line);
            section = ConfigSection::None;
            if (upper.find("[WINDOWS]") != std::string::npos) section = ConfigSection::Windows;
            if (upper.find("[ORV]") != std::string::npos) section = ConfigSection::Orv;
            if (upper.find("[ORVMODCFG]") != std::string::npos) section = ConfigSection::OrvModCfg;
            if (upper.find("[DISPLAY]") != std::string::npos) section = ConfigSection::Display;
            if (upper.find("[GTBLDR]") != std::string::npos) section = ConfigSection::GtBldr;
            if (upper.find("[CALIBRATION]") != std::string::npos) section = ConfigSection::Calibration;
            continue;
        }
        try {
            each(section, line);
        } catch (...) {
            // A value that cannot be used costs its own line only.
        }
    }
}

std::optional<ModuleCfgLine> ParseModuleCfgLine(const std::string& line) {
    if (!StartsWithKey(line, "ORVMODCFG")) return std::nullopt;
    const int comma = OrvModCfgMfntFirstOf(line, ",");
    if (comma == 0) return std::nullopt;
    const int eq = OrvModCfgMfntFirstOf(line, "=");
    ModuleCfgLine out;
    if (eq < comma)
        out.Serial =
            Trim(std::string_view(line).substr(static_cast<std::size_t>(eq), static_cast<std::size_t>(comma - 1 - eq)));
    double values[17];
    const int n = OrvModCfgMfntParseNumbers(line.substr(static_cast<std::size_t>(comma)), values, 16);
    if (n != 7) return std::nullopt;
    out.ResIndex = ConfigMfntInt16(values[3]);
    out.TmrCode = ConfigMfntInt16(values[4]);
    out.TmrModule = ConfigMfntInt16(values[5]);
    out.MP = ConfigMfntInt16(values[6]);
    out.Enabled = ConfigMfntInt16(values[7]);
    // The resolution indexes the resolution list and the timer code is shifted into the command
    // byte sent to the module: a line with either out of range would corrupt both, so it is
    // ignored like a malformed line.
    if (out.ResIndex < 0 || out.ResIndex >= kResolutions || out.TmrCode < 0 || out.TmrCode >= kTimerCodes)
        return std::nullopt;
    return out;
}

bool SplitNamedConfigLine(const std::string& line, std::size_t eq, std::string& name, std::string& values) {
    const std::size_t start = eq == std::string::npos ? 0 : eq + 1;
    const std::size_t comma = line.find(',', start);
    if (comma == std::string::npos) return false;
    name = Trim(std::string_view(line).substr(start, comma - start));
    if (name.empty()) return false;
    values = line.substr(comma + 1);
    return true;
}

std::optional<DisplayCfgLine> ParseDisplayCfgLine(const std::string& line) {
    if (UpperCase(line).rfind("DSPCFG", 0) != 0) return std::nullopt;
    DisplayCfgLine out;
    std::string values;
    if (!SplitNamedConfigLine(line, line.find('='), out.Name, values)) return std::nullopt;
    double v[17] = {};
    if (OrvModCfgMfntParseNumbers(values, v, 16) != 15) return std::nullopt;
    // Every value is converted before anything is stored, so a line with a value out of range
    // is not half applied.
    for (int k = 1; k <= 15; ++k) {
        if (k != 10) out.Values[static_cast<std::size_t>(k)] = ConfigMfntInt16(v[k]);
    }
    out.OvlFactor = v[10];
    if (!DisplayValuesInRange(out.Values.data(), v[10])) return std::nullopt;
    return out;
}

void ApplyDisplayCfgLine(const DisplayCfgLine& line, SpectrumDef& d) {
    const auto& i16 = line.Values;
    d.Length = i16[1];
    d.ZoomExp = i16[2];
    d.ScaleStep = i16[3];
    d.DataSel = i16[4];
    d.OvlSel = i16[5];
    d.Overlay = i16[6];
    d.ViewOffset = i16[7];
    d.CursorPos = i16[8];
    d.OvlScroll = i16[9];
    d.OvlFactor = line.OvlFactor;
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
    SelectionRange(d.DataSel, d.Length, d.SelStart, d.SelWidth, d.SelDivisor);
    SelectionRange(d.OvlSel, d.Length, d.OvlStart, ovlWidth, ovlDivisor);
}

}  // namespace orv
