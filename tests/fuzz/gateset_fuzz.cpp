// libFuzzer target: arbitrary bytes as GateSet editor text. Each line goes through the parser on
// its own, then the whole text through a build on a program with modules and event groups, and
// an accepted build evaluates a few events. Nothing may crash, hang or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/Fakes.h"

namespace {

void Prepare(orv::OrvCore& core) {
    using namespace orv;
    DisplayM& d = core.Display;
    // Two module spectra, as the spectrum table holds them after start-up.
    d.SetSpectrumCount(1);
    if (d.LastSpectrum != 1) {
        d.SpcDefs.assign(2, SpectrumDef{});
        d.SpcNames.assign(2, std::string());
        d.SpcData.assign(2 * kChannels, 0.0);
        d.SpcRollData.assign(2 * kChannels, 0.0);
        d.SpcScaledData.assign(2 * kChannels, 0.0);
        d.SpcPlotParams.assign(2 * kPlotParams, 0.0);
        d.SpcEventTotal.assign(2, 0.0);
        d.SpcEventPrev.assign(2, 0.0);
        d.LastSpectrum = 1;
    }
    d.SpcNames[0] = "USB_ADC_0001";
    d.SpcNames[1] = "USB_ADC_0002";
    d.SpcDefs[0].Active = d.SpcDefs[1].Active = 1;
    d.SpcDefs[1].SelDivisor = 2;
    d.SpcDefs[1].RoiLow = 100;
    d.SpcDefs[1].RoiHigh = 3000;
    core.ModCfg.LastModule = 1;
    // Chain 1: an MP group of both modules; chain 2: module 2 on its own.
    core.Acquire.EventGroups.assign(2, EventGroup{});
    core.Acquire.EventGroups[0].GroupChain = 1;
    core.Acquire.EventGroups[0].WordCount = 2;
    core.Acquire.EventGroups[1].GroupChain = 2;
    core.Acquire.EventGroups[1].WordCount = 1;
    core.Acquire.EventGroups[1].GroupModule = 1;
    core.Acquire.LastEventGroup = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    orv::GsParserState state;
    for (std::string_view line : orv::GtBldrMfntSplitLines(text)) {
        const orv::GsParsedLine r = orv::GtBldrMfntParseItems(line, state);
        if (state.Chain < 0 || state.Chain > 8 || state.Params < 0 || state.Params > 8) __builtin_trap();
        if (r.Create && (r.Fill < 1 || r.Fill > state.Params)) __builtin_trap();
    }

    orv::test::TestProgram p;
    Prepare(*p);
    p.controls.SetText("GtStTxtBox", text);
    if (p->GtBldr.GtBldrMfntBuild() == -1) {
        std::int16_t values[8] = {};
        for (int i = 0; i < 64; ++i) {
            values[0] = static_cast<std::int16_t>((i * 131) % 8192);
            values[1] = static_cast<std::int16_t>((i * 977) % 8192);
            for (const orv::EventGroup& g : p->Acquire.EventGroups)
                p->GtBldr.GtBldrMsbrEvaluate(g.GateListHead, values);
        }
    }
    return 0;
}
