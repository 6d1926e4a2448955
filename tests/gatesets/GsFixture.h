#pragma once
// A program on fakes with spectra, event groups and GateSet records set up by hand, for the
// GateSet tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fakes.h"

namespace orv::test {

// Module spectra (and any further named ones) as the spectrum table would hold them.
inline void MakeSpectra(OrvCore& core, int modules, const std::vector<std::string>& names) {
    DisplayM& d = core.Display;
    core.ModCfg.LastModule = static_cast<std::int16_t>(modules - 1);
    const int n = static_cast<int>(names.size());
    d.SetSpectrumCount(n - 1);
    if (d.LastSpectrum != n - 1) {
        // The table's own operations are not there yet: lay the rows out directly.
        d.SpcDefs.assign(static_cast<std::size_t>(n), SpectrumDef{});
        d.SpcNames.assign(static_cast<std::size_t>(n), std::string());
        d.SpcData.assign(static_cast<std::size_t>(n) * kChannels, 0.0);
        d.SpcRollData.assign(static_cast<std::size_t>(n) * kChannels, 0.0);
        d.SpcScaledData.assign(static_cast<std::size_t>(n) * kChannels, 0.0);
        d.SpcPlotParams.assign(static_cast<std::size_t>(n) * kPlotParams, 0.0);
        d.SpcEventTotal.assign(static_cast<std::size_t>(n), 0.0);
        d.SpcEventPrev.assign(static_cast<std::size_t>(n), 0.0);
        d.LastSpectrum = static_cast<std::int16_t>(n - 1);
    }
    for (int i = 0; i < n; ++i) {
        d.SpcNames[static_cast<std::size_t>(i)] = names[static_cast<std::size_t>(i)];
        d.SpcDefs[static_cast<std::size_t>(i)].Active = i < modules ? 1 : 0;
    }
}

inline EventGroup Group(int chain, int words, int module) {
    EventGroup g;
    g.GroupModule = static_cast<std::int16_t>(module);
    g.GroupChain = static_cast<std::int16_t>(chain);
    g.WordCount = static_cast<std::int16_t>(words);
    for (int k = 0; k < words; ++k) {
        g.WordIDs[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k + 1);
        g.WordSpectra[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(module + k);
    }
    return g;
}

inline void SetGroups(OrvCore& core, const std::vector<EventGroup>& groups) {
    core.Acquire.EventGroups = groups;
    if (core.Acquire.EventGroups.empty()) core.Acquire.EventGroups.assign(1, EventGroup{});
    core.Acquire.LastEventGroup = static_cast<std::int16_t>(static_cast<int>(groups.size()) - 1);
}

// A GateSet record as the parser leaves it (not yet linked).
inline GateSet Gate(int chain, int params, int fill, int target) {
    GateSet g;
    g.GsActive = 1;
    g.GsChain = static_cast<std::int16_t>(chain);
    g.GsParams = static_cast<std::int16_t>(params);
    g.GsFill = static_cast<std::int16_t>(fill);
    g.GsSpectrum = static_cast<std::int16_t>(target);
    g.GsLow.fill(1);
    g.GsHigh.fill(8192);
    g.GsRoiSpectrum.fill(-1);
    return g;
}

inline void SetGates(OrvCore& core, const std::vector<GateSet>& gates,
                     const std::vector<std::array<std::string, 8>>& roiNames = {}) {
    GtBldrM& b = core.GtBldr;
    b.GateSets = gates;
    b.GsRoiNames = roiNames;
    b.GsRoiNames.resize(gates.size());
    b.LastGateSet = static_cast<std::int16_t>(static_cast<int>(gates.size()) - 1);
}

// True when the spectrum table's name lookup is available (it appends spectra for new names).
inline bool HaveSpectrumLookup() {
    TestProgram p;
    MakeSpectra(*p, 1, {"M0"});
    return p->Display.FindOrAddSpectrum("probe") == 1;
}

#define ORV_NEEDS_SPECTRUM_LOOKUP()                                                            \
    do {                                                                                       \
        if (!::orv::test::HaveSpectrumLookup())                                                \
            GTEST_SKIP() << "the spectrum table's name lookup (FindOrAddSpectrum) is missing"; \
    } while (0)

}  // namespace orv::test
