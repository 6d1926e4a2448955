#pragma once
// The configuration text read line by line, and the module and display lines parsed into plain
// values: what the program's configuration reader applies to its tables and the offline sorter to
// its own. Nothing here touches the program.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ModuleSetup.h"
#include "core/SpcTable.h"

namespace orv {

enum class ConfigSection { None, Windows, Orv, OrvModCfg, Display, GtBldr, Calibration };

// Calls `line` for every line of `text` (trimmed; ended by CR LF, LF or CR) that is not a section
// header, with the section it is in. A line whose handler throws costs that line only.
void ForEachConfigLine(const std::string& text, const std::function<void(ConfigSection, const std::string&)>& line);

// An "OrvModCfg(n) = serial, chain, id, resolution, timer, timer module, MP, enabled" line: the
// settings it gives the module of that serial. Nothing for another line or one out of range
// (resolution, timer code); throws OrvError 6 for a value outside 16 bits.
struct ModuleCfgLine {
    std::string Serial;
    std::int16_t ResIndex = 0;
    std::int16_t TmrCode = 0;
    std::int16_t TmrModule = 0;
    std::int16_t MP = 0;
    std::int16_t Enabled = 0;
};
std::optional<ModuleCfgLine> ParseModuleCfgLine(const std::string& line);
// The settings of such a line into the row of its module (the serial numbers are compared by the
// caller).
void ApplyModuleCfgLine(const ModuleCfgLine& line, ModuleSetup& row);

// A "DspCfg = name, length, zoom, scale, selection, overlay selection, overlay, view offset,
// cursor, overlay scroll, overlay factor, log, rollover, strip, region low, region high" line of
// the [Display] section. Nothing for a line without a name, with another count of values, or with
// a value out of its range (the line is ignored as a whole); throws OrvError 6 for a value
// outside 16 bits.
struct DisplayCfgLine {
    std::string Name;
    std::array<std::int16_t, 16> Values{};  // the 16-bit values in the written order from [1]
    double OvlFactor = 1.0;
};
std::optional<DisplayCfgLine> ParseDisplayCfgLine(const std::string& line);
// Stores the line's values into a spectrum's definition, with the channel ranges of its
// selections following them.
void ApplyDisplayCfgLine(const DisplayCfgLine& line, SpectrumDef& def);

// A "<key>=<spectrum name>,<values>" line cut at its first comma after `eq` (the place of its "=",
// or npos): the name, trimmed, and the values' text after the comma. False when there is no comma
// or the name is empty.
bool SplitNamedConfigLine(const std::string& line, std::size_t eq, std::string& name, std::string& values);

}  // namespace orv
