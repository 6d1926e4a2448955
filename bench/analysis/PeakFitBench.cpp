// The peak fit of a 100-channel region with two peaks, and the peak search over a whole
// 8192-channel spectrum, on spectra drawn from the bench's peak source.
#include <benchmark/benchmark.h>

#include <vector>

#include "PeakTruth.h"
#include "analysis/PeakFitM.h"

namespace orv {
namespace {

std::vector<double> TwoPeaks() {
    // Sigma 3 (FWHM 7) peaks 15 channels apart in the middle of channels 950..1049.
    const test::Source s = test::BenchSource({{992, 3, 1}, {1007, 3, 0.6}}, 0.9, 200000);
    return test::Draw(s.Expected, 1);
}

std::vector<double> TenPeaks() {
    std::vector<sim::Peak> peaks;
    for (int i = 0; i < 10; ++i) peaks.push_back({400.0 + 780.0 * i, 2.0 + 0.2 * i, 0.1 + 0.05 * i});
    return test::Draw(test::BenchSource(peaks, 0.9, 2'000'000, 3000).Expected, 1);
}

void FitTwoPeaks(benchmark::State& state, int peaks) {
    const std::vector<double> c = TwoPeaks();
    PeakFitOptions o;
    o.Peaks = peaks;
    for (auto _ : state) {
        PeakFitResult f = PeakFitMfntFit(c, 950, 1049, o);
        if (!f.Ok || f.Peaks.size() != 2) state.SkipWithError(f.Error.c_str());
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK_CAPTURE(FitTwoPeaks, from_the_search, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitTwoPeaks, two_asked_for, 2)->Unit(benchmark::kMillisecond);

void FitTwoPeaksWithTailAndStep(benchmark::State& state) {
    const std::vector<double> c = TwoPeaks();
    PeakFitOptions o;
    o.Peaks = 2;
    o.Tail = true;
    o.Step = true;
    for (auto _ : state) {
        PeakFitResult f = PeakFitMfntFit(c, 950, 1049, o);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(FitTwoPeaksWithTailAndStep)->Unit(benchmark::kMillisecond);

void Search8192(benchmark::State& state, double fwhm) {
    const std::vector<double> c = TenPeaks();
    PeakSearchOptions o;
    o.Fwhm = fwhm;
    for (auto _ : state) {
        PeakSearchResult r = PeakFitMfntSearch(c, o);
        if (r.Peaks.size() < 10) state.SkipWithError("peaks missed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK_CAPTURE(Search8192, width_measured, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Search8192, width_given, 6.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
