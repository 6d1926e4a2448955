// A full redraw of the displayed spectrum (RedrawSpectrum + UpdateLabels) on the real graph
// control under the offscreen platform, in each presentation, with the region of interest set.
//   Full/...:    selection 1/1, all 8192 channels shown (an overlay needs another selection of
//                the same size, which 1/1 has not).
//   Overlay/...: selection 1/2 with overlay 2/2, 4096 channels each, 8192 plotted in all.
//   OverviewRefresh: the Spectrum Overview of 24 spectra, refreshed and repainted.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>

#include "DisplayHarness.h"
#include "display/OverviewF.h"

namespace {

orv::bench::DisplayHarness* harness = nullptr;

void Configure(bool overlay, bool log, bool rollover) {
    auto& h = *harness;
    h.Set("ChkOverlay", false);
    h.Click(overlay ? "CmdMS_1" : "CmdMS_0");
    if (overlay) {
        h.Set("ChkOverlay", true);
        h.Click("CmdMS_2");
        h.widget->setScrVScrollValue(1100);
    }
    for (int i = 0; i < 6; ++i) h.Click("CmdWidth_1");
    for (int i = 0; i < 4; ++i) h.Click("CmdHeight_1");  // full scale 10 000
    h.Set("ChkVLinLog", log);
    h.Set("ChkVTrnRol", rollover);
    h.Set("ChkStrip", true);
    h.controls.SetText("TbxChan_0", "600");
    h.controls.SetText("TbxChan_1", "800");
    h.widget->setScrHScrollValue(700);
}

void Redraw(benchmark::State& state, bool overlay, bool log, bool rollover) {
    Configure(overlay, log, rollover);
    orv::DisplayM& d = harness->Display();
    // One recorded redraw outside the timing shows that every channel is really drawn.
    KvlGraph& g = *harness->widget;
    g.clearDrawOps();
    g.setDrawRecording(true);
    d.RedrawSpectrum();
    g.setDrawRecording(false);
    double points = 0;
    for (const KvlDrawOp& op : g.drawOps(KvlSurfaceId::dspGph)) points += op.kind == KvlDrawOp::Kind::Point;
    g.clearDrawOps();
    for (auto _ : state) {
        d.RedrawSpectrum();
        d.UpdateLabels();
    }
    state.counters["points"] = points;
}

// Every trace style in each presentation over all 8192 channels (the harness's graph has its axis
// numbers on, as Orv's has); the full scale steps up and down between redraws, so that the numbers
// are drawn anew each time.
void RedrawStyle(benchmark::State& state, int style, bool log, bool rollover) {
    Configure(false, log, rollover);
    orv::DisplayM& d = harness->Display();
    d.SetTraceStyle(style);
    int i = 0;
    for (auto _ : state) {
        d.HeightClick(i++ & 1);
        d.RedrawSpectrum();
        d.UpdateLabels();
    }
    d.SetTraceStyle(orv::DisplayM::kTracePoints);
}

void RedrawAndPaint(benchmark::State& state) {
    Configure(true, false, false);
    orv::DisplayM& d = harness->Display();
    for (auto _ : state) {
        d.RedrawSpectrum();
        d.UpdateLabels();
        harness->widget->repaint();
    }
}

BENCHMARK_CAPTURE(Redraw, Full / Linear, false, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Full / Log, false, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Full / Rollover, false, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Full / LogRollover, false, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Overlay / Linear, true, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Overlay / Log, true, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Overlay / Rollover, true, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Redraw, Overlay / LogRollover, true, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Points / Linear, 0, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Points / Log, 0, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Points / Rollover, 0, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Lines / Linear, 1, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Lines / Log, 1, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Lines / LogRollover, 1, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Histogram / Linear, 2, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Histogram / Log, 2, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RedrawStyle, Histogram / Rollover, 2, false, true)->Unit(benchmark::kMillisecond);

// The Spectrum Overview with the spectra of a large run (eight modules, sixteen GateSet spectra):
// one refresh (the tiles' shapes, counts and rates from the 24 spectra) and the synchronous repaint
// of the whole window, as its timer does while a run goes on.
void OverviewRefresh(benchmark::State& state) {
    harness->FillRun();
    orv::OverviewF overview;
    harness->controls.AddWindow(&overview);
    overview.Wire(*harness->core);
    overview.show();
    overview.Refresh();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        overview.Refresh();
        overview.repaint();
    }
    state.counters["tiles"] = static_cast<double>(overview.Tiles().size());
}

BENCHMARK(OverviewRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    orv::bench::DisplayHarness h;
    harness = &h;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    harness = nullptr;
    return 0;
}
