// Cost of writing and reading the configuration of a full system: 64 modules (eight chains of
// eight) and their spectra plus 64 GateSet spectra, as shutdown composes it and start-up applies it.
#include <benchmark/benchmark.h>

#include "config/ConfigM.h"
#include "support/Fakes.h"

namespace {

// Fills an empty program. Serial numbers stay distinct because the ID never reaches 100: chain 3,
// ID 5 gives USB_ADC_305.
void Populate(orv::test::TestProgram& t) {
    orv::OrvModCfgM& m = t->ModCfg;
    for (int chain = 1; chain <= 8; ++chain) {
        for (int id = 1; id <= 8; ++id) {
            orv::ModuleRecord r;
            r.SerialNumber = "USB_ADC_" + std::to_string(chain * 100 + id);
            r.Chain = static_cast<std::int16_t>(chain);
            r.DevID = static_cast<std::int16_t>(id);
            r.ResIndex = 8;
            m.Modules.push_back(r);
        }
    }
    // An index, not a count: 64 records give 63. It is set before InitSpectrumTable, so that the
    // table is built with the modules in place.
    m.LastModule = static_cast<std::int16_t>(m.Modules.size() - 1);
    m.ChainCount = 8;
    m.MaxModuleID = 8;
    for (int chain = 1; chain <= 8; ++chain) t.controls.ListAdd("OrvChainCmBx", std::to_string(chain), chain);
    t->Display.InitSpectrumTable();
    for (int g = 0; g < 64; ++g) {
        // Each name is new, so every call adds a spectrum instead of finding an earlier one.
        const int s = t->Display.FindOrAddSpectrum("Gated " + std::to_string(g));
        t->Display.SpcDefs[std::size_t(s)].Defined = 1;
    }
}

void BM_ComposeConfiguration(benchmark::State& state) {
    orv::test::TestProgram t;
    Populate(t);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = t->Config.ComposeText();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ComposeConfiguration);

// The text comes from a second program filled the same way, so its modules and spectra match those
// of the target. Composing it stays outside the timed loop, and each iteration applies it over the
// result of the one before.
void BM_ApplyConfiguration(benchmark::State& state) {
    orv::test::TestProgram source;
    Populate(source);
    const std::string text = source->Config.ComposeText();
    orv::test::TestProgram t;
    Populate(t);
    for (auto _ : state) t->Config.ApplyText(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ApplyConfiguration);

}  // namespace

BENCHMARK_MAIN();
