// The [OrvModCfg] section: per-module settings and the chain shown in the module configuration window.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "config/ConfigLines.h"
#include "config/ConfigM.h"
#include "core/ModuleKinds.h"
#include "core/StringM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {

// Decimal with at least `digits` digits, leading zeros, "-" in front of a negative value.
std::string Padded(long long value, int digits) {
    // The sign counts towards the zero-padded width, so a negative value gets one column more:
    // with digits 2, 5 gives "05" and -5 gives "-05". A longer number is not cut.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", value < 0 ? digits + 1 : digits, value);
    return buffer;
}

// Only the line is folded to upper case, so key must be passed in capitals.
bool StartsWithKey(const std::string& line, std::string_view key) {
    return line.size() >= key.size() && UpperCase(std::string_view(line).substr(0, key.size())) == key;
}

}  // namespace

void OrvModCfgMsbrReadCfgLine(const ConfigMDeps& core, const std::string& line) {
    OrvModCfgM& m = core.ModCfg;
    double values[17];
    if (StartsWithKey(line, "ORVMODCFG")) {
        const std::optional<ModuleCfgLine> parsed = ParseModuleCfgLine(line);
        if (!parsed) return;
        // The size is cast to a signed int before the subtraction, so an empty table gives at most
        // -1 and the loop does not run.
        const int last = std::min<int>(m.LastModule, static_cast<int>(m.Modules.size()) - 1);
        for (int i = 0; i <= last; ++i) {
            ModuleRecord& r = m.Modules[static_cast<std::size_t>(i)];
            // The serial number decides, not the index in brackets, so settings follow a module
            // whose place in the table has changed. The first record that matches takes the line;
            // an unknown serial changes nothing.
            if (r.SerialNumber != parsed->Serial) continue;
            ApplyModuleCfgLine(*parsed, r);
            return;
        }
        return;
    }
    if (StartsWithKey(line, "ORVCHAIN")) {
        if (OrvModCfgMfntParseNumbers(line, values, 16) != 1) return;
        // This throws for a value outside 16 bits before the selector is touched, so "OrvChain =
        // 40000" keeps the current selection.
        const std::int16_t v = ConfigMfntInt16(values[1]);
        IControls& c = core.svc.controls;
        // Index 0 is the fallback for a number that is no chain: with ChainCount 2, a 1 is
        // selected, while 2 or -1 leaves 0.
        c.SetListIndex("OrvChainCmBx", 0);
        if (v >= 0 && v < m.ChainCount) c.SetListIndex("OrvChainCmBx", v);
    }
}

void OrvModCfgMsbrWriteCfg(const ConfigMDeps& core, std::string& out) {
    OrvModCfgM& m = core.ModCfg;
    // The [Orv] writer ends with one empty line; the second one before this header is written here.
    out += "\r\n[OrvModCfg]\r\n\r\n";
    const int last = std::min<int>(m.LastModule, static_cast<int>(m.Modules.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const ModuleRecord& r = m.Modules[static_cast<std::size_t>(i)];
        out += "OrvModCfg(" + IntText(i) + ") = " + r.SerialNumber;
        out += ", " + IntText(r.Chain);
        out += ", " + IntText(r.DevID);
        out += ", " + IntText(r.ResIndex);
        out += ", " + Padded(r.TmrCode, 2);
        out += ", " + IntText(r.TmrModule);
        out += ", " + IntText(r.MP);
        out += ", " + IntText(r.Enabled);
        out += "\r\n";
    }
    out += "\r\n";
    out += "OrvChain = " + IntText(core.svc.controls.ListIndex("OrvChainCmBx")) + "\r\n";
    out += "\r\n\r\n";
}

}  // namespace orv
