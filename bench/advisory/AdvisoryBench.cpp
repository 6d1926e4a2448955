// What a Save Data advisory costs inside the timer tick: formatting every acquired selection of a
// full set of spectra and appending it to the data log.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "advisory/AdvisoryParse.h"
#include "support/Fakes.h"

namespace {

using orv::test::TestProgram;

// `spectra` module spectra of 8192 channels, every selection acquired, counts up to ~1e6.
void Fill(TestProgram& t, int spectra) {
    orv::DisplayM& d = t->Display;
    d.SpcDefs.assign(std::size_t(spectra), orv::SpectrumDef{});
    d.SpcData.assign(std::size_t(spectra) * orv::kChannels, 0.0);
    d.LastSpectrum = static_cast<std::int16_t>(spectra - 1);
    t.controls.ListClear("OrvGphCmBx");
    for (int s = 0; s < spectra; ++s) {
        orv::SpectrumDef& def = d.SpcDefs[std::size_t(s)];
        def.Active = 1;
        def.Length = 8192;
        for (double& time : def.SelTime) time = 3600.5;
        for (int c = 0; c < orv::kChannels; ++c) d.Data(s)[c] = (c * 7919 + s * 104729) % 1000003;
        t.controls.ListAdd("OrvGphCmBx",
                           "USB_ADC_000" + std::to_string(s + 1) + " [Chain(1)/ID(" + std::to_string(s + 1) + ")]", s);
    }
}

void BM_WriteSelectionFull(benchmark::State& state) {
    TestProgram t;
    Fill(t, 1);
    std::string out;
    for (auto _ : state) {
        out.clear();
        t->DataFile.WriteSelection(out, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_WriteSelectionFull)->Unit(benchmark::kMillisecond);

void BM_SaveDataEightSpectra(benchmark::State& state) {
    TestProgram t;
    Fill(t, 8);
    std::string dir = (std::filesystem::temp_directory_path() / "orv-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    t->DataFile.DefaultDataLogPath = dir + "/datafile.000";
    for (auto _ : state) {
        // Keep the file from growing without bound between runs; the append itself is what counts.
        state.PauseTiming();
        if (!t->DataFile.DataLogPath.empty()) std::filesystem::remove(t->DataFile.DataLogPath);
        t->DataFile.DataLogPath.clear();
        t->DataFile.NextDataLogFile();
        state.ResumeTiming();
        if (t->DataFile.OrvMfntSave() != 0) state.SkipWithError("save failed");
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(t->DataFile.DataLogPath)) / 1e6;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveDataEightSpectra)->Unit(benchmark::kMillisecond);

void BM_ParseExecute(benchmark::State& state) {
    const std::string command = "  advisory=8, 1, 2  ";
    for (auto _ : state) benchmark::DoNotOptimize(orv::ParseAdvisoryExecute(command));
}
BENCHMARK(BM_ParseExecute);

}  // namespace

BENCHMARK_MAIN();
