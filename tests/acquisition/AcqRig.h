#pragma once
// Test rig of the acquisition engine: the shared scripted driver, and helpers that fill the module
// table, the rings and the spectrum table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/Fakes.h"
#include "support/ScriptedDriver.h"

namespace orv::acqtest {

using ScriptedDriver = test::ScriptedDriver;

struct ModuleSpec {
    std::string serial;
    int chain = 1;
    int id = 1;
    int mp = 0;
    int enabled = 1;
    int tmrModule = 0;
    int tmrCode = 0;
};

// Fills the module table, its rings and one spectrum per module, as the scan and the spectrum
// table would.
inline void SetUpModules(OrvCore& core, const std::vector<ModuleSpec>& specs) {
    OrvModCfgM& mc = core.ModCfg;
    const std::size_t n = specs.size();
    mc.Modules.assign(std::max<std::size_t>(n, 1), ModuleRecord{});
    mc.LastModule = static_cast<std::int16_t>(n) - 1;
    mc.ChainCount = 0;
    mc.MaxModuleID = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ModuleRecord& r = mc.Modules[i];
        r.SerialNumber = specs[i].serial;
        r.Description = "DLP-USB245M";
        r.ID = kModuleUsbId;
        r.Chain = static_cast<std::int16_t>(specs[i].chain);
        r.DevID = static_cast<std::int16_t>(specs[i].id);
        r.MP = static_cast<std::int16_t>(specs[i].mp);
        r.Enabled = static_cast<std::int16_t>(specs[i].enabled);
        r.TmrModule = static_cast<std::int16_t>(specs[i].tmrModule);
        r.TmrCode = static_cast<std::int16_t>(specs[i].tmrCode);
        r.ResIndex = 8;
        mc.ChainCount = std::max<std::int16_t>(mc.ChainCount, r.Chain);
        mc.MaxModuleID = std::max<std::int16_t>(mc.MaxModuleID, r.DevID);
    }
    mc.ModuleRing.assign(std::max<std::size_t>(n, 1) * kRingSize, 0);
    mc.RingWrite.assign(std::max<std::size_t>(n, 1), 0);
    mc.RingRead.assign(std::max<std::size_t>(n, 1), 0);

    // The spectrum table's own growth: one module spectrum per module, named after it.
    DisplayM& d = core.Display;
    d.SetSpectrumCount(static_cast<int>(n) - 1);
    for (std::size_t i = 0; i < n; ++i) d.SpcNames[i] = specs[i].serial;
    d.CurSpectrum = n > 0 ? 0 : -1;
}

// Appends one more (GateSet) spectrum row.
inline int AddSpectrumRow(OrvCore& core, const std::string& name) { return core.Display.FindOrAddSpectrum(name); }

// Builds the GateSets of `text` (the GateSet editor's text) as the Start advisory does; true when
// every line was accepted.
inline bool BuildGateSets(OrvCore& core, const std::string& text) {
    core.svc.controls.SetText(kGtStTxtBox, text);
    return core.GtBldr.GtBldrMfntBuild() == -1;
}

// Puts one event group into the table by hand, as the group builder would make it.
inline EventGroup& AddGroup(OrvCore& core, int module, const std::vector<int>& ids, const std::vector<int>& spectra) {
    AcquireM& a = core.Acquire;
    ++a.LastEventGroup;
    a.EventGroups.resize(static_cast<std::size_t>(a.LastEventGroup) + 1);
    EventGroup& g = a.EventGroups.back();
    g = EventGroup{};
    g.GroupModule = static_cast<std::int16_t>(module);
    g.GroupChain = core.ModCfg.Modules[static_cast<std::size_t>(module)].Chain;
    g.WordCount = static_cast<std::int16_t>(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        g.WordIDs[k] = static_cast<std::int16_t>(ids[k]);
        g.WordSpectra[k] = static_cast<std::int16_t>(spectra[k]);
    }
    return g;
}

// Appends bytes to module m's ring as the reader would (the ring must have room).
inline void RingPut(OrvCore& core, int m, const std::vector<std::uint8_t>& bytes) {
    OrvModCfgM& mc = core.ModCfg;
    std::uint32_t& w = mc.RingWrite[static_cast<std::size_t>(m)];
    for (std::uint8_t b : bytes) {
        mc.Ring(m)[w] = b;
        w = (w + 1) % kRingSize;
    }
}

// The two bytes of an event word, low byte first.
inline void PutWord(std::vector<std::uint8_t>& out, int id, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(((id - 1) << 5) | ((value >> 8) & 0x1F)));
}

// Opens every module of the table in the driver, as the start would, so that it can be read.
inline void OpenAll(OrvCore& core) {
    for (int m = 0; m <= core.ModCfg.LastModule; ++m) {
        ModuleRecord& r = core.ModCfg.Modules[static_cast<std::size_t>(m)];
        core.svc.driver.FT_OpenEx(r.SerialNumber.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &r.Handle);
    }
}

inline std::vector<std::uint8_t> Words(int id, int value, int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) PutWord(out, id, value);
    return out;
}

inline double Channel(OrvCore& core, int spectrum, int channel) { return core.Display.Data(spectrum)[channel]; }

inline double SpectrumSum(OrvCore& core, int spectrum) {
    double sum = 0;
    const double* d = core.Display.Data(spectrum);
    for (int c = 0; c < kChannels; ++c) sum += d[c];
    return sum;
}

}  // namespace orv::acqtest
