// The [OrvModCfg] section: per-module settings and the chain shown in the module configuration window.
#include <algorithm>
#include <cstdio>

#include "config/ConfigM.h"
#include "core/ModuleKinds.h"
#include "core/StringM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {

// Decimal with at least `digits` digits, leading zeros, "-" in front of a negative value.
std::string Padded(long long value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", value < 0 ? digits + 1 : digits, value);
    return buffer;
}

bool StartsWithKey(const std::string& line, std::string_view key) {
    return line.size() >= key.size() && UpperCase(std::string_view(line).substr(0, key.size())) == key;
}

constexpr int kResolutions = static_cast<int>(kResolutionChannels.size());
constexpr int kTimerCodes = static_cast<int>(kTimerIntervalText.size());

}  // namespace

void OrvModCfgMsbrReadCfgLine(const ConfigMDeps& core, const std::string& line) {
    OrvModCfgM& m = core.ModCfg;
    double values[17];
    if (StartsWithKey(line, "ORVMODCFG")) {
        const int comma = OrvModCfgMfntFirstOf(line, ",");
        if (comma == 0) return;
        const int eq = OrvModCfgMfntFirstOf(line, "=");
        const std::string serial = eq < comma
                                       ? Trim(std::string_view(line).substr(static_cast<std::size_t>(eq),
                                                                            static_cast<std::size_t>(comma - 1 - eq)))
                                       : std::string();
        const int n = OrvModCfgMfntParseNumbers(line.substr(static_cast<std::size_t>(comma)), values, 16);
        if (n != 7) return;
        const std::int16_t res = ConfigMfntInt16(values[3]);
        const std::int16_t tmr = ConfigMfntInt16(values[4]);
        const std::int16_t tmrModule = ConfigMfntInt16(values[5]);
        const std::int16_t mp = ConfigMfntInt16(values[6]);
        const std::int16_t enabled = ConfigMfntInt16(values[7]);
        // The resolution indexes the resolution list and the timer code is shifted into the command
        // byte sent to the module: a line with either out of range would corrupt both, so it is
        // ignored like a malformed line.
        if (res < 0 || res >= kResolutions || tmr < 0 || tmr >= kTimerCodes) return;
        const int last = std::min<int>(m.LastModule, static_cast<int>(m.Modules.size()) - 1);
        for (int i = 0; i <= last; ++i) {
            ModuleRecord& r = m.Modules[static_cast<std::size_t>(i)];
            if (r.SerialNumber != serial) continue;
            r.ResIndex = res;
            r.TmrCode = tmr;
            r.TmrModule = tmrModule;
            r.MP = mp;
            r.Enabled = enabled;
            return;
        }
        return;
    }
    if (StartsWithKey(line, "ORVCHAIN")) {
        if (OrvModCfgMfntParseNumbers(line, values, 16) != 1) return;
        const std::int16_t v = ConfigMfntInt16(values[1]);
        IControls& c = core.svc.controls;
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
