// Drawing speed of the graph control on a graph area of 1600 x 900 pixels: one spectrum of 8192
// channels as points and as a line, a full host-like redraw, a multi-row plot, and the bare
// painter calls for comparison. Run under QT_QPA_PLATFORM=offscreen.

#include <KvlGraph/KvlGraph.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Measures the graph control's drawing calls one at a time and combined into the redraw a host
// would do. A single Fixture, built at the first use of fixture(), holds two synthetic spectra,
// their parameters and the visible control, and the benchmarks share it. A benchmark that switches
// an option of the control therefore has to switch it back before it ends. The bare QPainter
// benchmark draws the same data without the control, as a yardstick. main creates the QApplication
// first and destroys the control before it goes.
constexpr int kChannels = 8192;
// One spectrum for the main trace and one for the overlay.
constexpr int kSpectra = 2;
constexpr int kGraphW = 1600, kGraphH = 900;  // dspGph in pixels

struct Fixture {
    std::vector<double> corr = std::vector<double>(static_cast<size_t>(kChannels) * kSpectra);
    // Seven parameters per spectrum. Only the two at offsets 4 and 5 are set, to 0 and to the
    // spectrum's largest value; the others stay 0.
    std::vector<double> corrP = std::vector<double>(7 * kSpectra, 0.0);
    std::unique_ptr<KvlGraph> graph;

    Fixture() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> noise(0, 50);
        for (int s = 0; s < kSpectra; ++s) {
            double mx = 0;
            for (int c = 0; c < kChannels; ++c) {
                // A Gaussian peak of height 1000 and sigma 80 on noise from 0 to 50. It sits at
                // channel 3000 in spectrum 0 and at 3500 in spectrum 1, so the two traces do not
                // cover each other.
                const double v = 1000 * std::exp(-0.5 * std::pow((c - 3000.0 - 500 * s) / 80.0, 2)) + noise(rng);
                corr[static_cast<size_t>(s) * kChannels + c] = v;
                mx = std::max(mx, v);
            }
            corrP[static_cast<size_t>(s) * 7 + 4] = 0;
            corrP[static_cast<size_t>(s) * 7 + 5] = mx;
        }
        graph = std::make_unique<KvlGraph>();
        // The control is 64 x 80 pixels larger than its graph area.
        graph->resize(kGraphW + 64, kGraphH + 80);
        graph->show();
        // Lets Qt deliver the pending show and resize events now, so that they do not fall into
        // the first timed loop.
        QApplication::processEvents();
    }
    // The channel is the first index and varies fastest, matching the storage order s * kChannels
    // + c. Both bounds are inclusive, hence the - 1.
    KvlDoubleArray corrView() const { return KvlDoubleArray(corr.data(), {0, kChannels - 1}, {0, kSpectra - 1}); }
    // The first index runs from 1 to 7 here, so the values stored at offsets 4 and 5 are elements
    // 5 and 6.
    KvlDoubleArray paramView() const { return KvlDoubleArray(corrP.data(), {1, 7}, {0, kSpectra - 1}); }
    // slct picks the spectrum, line is 0 for points and 1 for a joined line, and log set to 1 asks
    // for the logarithmic presentation. Callers change the colour afterwards if they need another
    // one.
    static KvlSParams params(int slct, int line, int log = 0) {
        KvlSParams p;
        p.Slct = static_cast<std::int16_t>(slct);
        p.Offset = 0;
        p.RLFactor = kChannels;
        p.ScaleFactor = 1;
        p.LogMode = static_cast<std::int16_t>(log);
        p.LineMode = static_cast<std::int16_t>(line);
        p.Color = KvlRGB(255, 255, 255);
        return p;
    }
};

// The static is created on the first call, which must come after the QApplication exists because
// it makes a widget. It would be destroyed only after main has returned, too late for a widget, so
// main resets the graph itself.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Draws spectrum 0 again and again without clearing in between, so the time is that of the trace
// alone. Items are channels, which makes the rate comparable with the multi-row and bare painter
// benchmarks.
void spectrum(benchmark::State& state, int line, int log) {
    Fixture& f = fixture();
    const auto corr = f.corrView();
    const auto par = f.paramView();
    const KvlSParams p = Fixture::params(0, line, log);
    for (auto _ : state) {
        f.graph->DrwGphSPD2D2(p, par, corr);
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}

void BM_SpectrumPoints(benchmark::State& state) { spectrum(state, 0, 0); }
void BM_SpectrumLine(benchmark::State& state) { spectrum(state, 1, 0); }
void BM_SpectrumLineLogAxis(benchmark::State& state) { spectrum(state, 1, 1); }

// What the host does each time it redraws: clear, the spectrum, an overlay, the region-of-interest
// lines, the cursor and three texts.
void fullRedraw(benchmark::State& state, bool recording) {
    Fixture& f = fixture();
    // Set on every run, so the result does not depend on which benchmark ran before.
    f.graph->setDrawRecording(recording);
    const auto corr = f.corrView();
    const auto par = f.paramView();
    const KvlSParams main = Fixture::params(0, 1);
    KvlSParams overlay = Fixture::params(1, 1);
    overlay.Color = KvlRGB(0, 255, 0);
    int i = 0;
    for (auto _ : state) {
        f.graph->GphCls();
        f.graph->DrwGphSPD2D2(main, par, corr);
        f.graph->DrwGphSPD2D2(overlay, par, corr);
        f.graph->GphPSet(0.3f, 0.1f, KvlRGB(0, 200, 255));
        f.graph->GphLine(0.4f, 0.1f, KvlRGB(0, 200, 255));
        f.graph->DrwCrs(0.37f, 0.5f, 0.03f, KvlRGB(255, 0, 0));
        // The number changes with each redraw and repeats after 1024, so the control gets a
        // different top text each time; the other two stay the same.
        f.graph->setTxtTop(QStringLiteral("Channel %1  Counts 1234 +/- 35.1").arg(i & 1023));
        f.graph->setTxtMid(QStringLiteral("ROI 2900..3300  Sum 123456"));
        f.graph->setTxtBot(QStringLiteral("Rate 1234.5 /s"));
        // Without this the recorded operations would pile up over thousands of iterations.
        // Clearing them is part of the measured time.
        if (recording) f.graph->clearDrawOps();
        ++i;
    }
    // The graph is shared, so a recording left on would slow the benchmarks that follow.
    f.graph->setDrawRecording(false);
}

// The host's redraw with axis numbers on, in one trace style: one spectrum of 8192 channels, or
// (withOverlay) a second one on top as in BM_FullRedraw. Moving: both axes change every time (the
// window moves by a channel and the full scale changes: the worst case, numbers drawn anew);
// steady: the ranges stay, as in a live run at a fixed view.
void fullRedrawNumbers(benchmark::State& state, int line, bool steps, bool logAxis, bool withOverlay,
                       bool moving = true) {
    Fixture& f = fixture();
    f.graph->setAxisNumbers(KvlTrue);
    f.graph->setHistogramSteps(steps ? KvlTrue : KvlFalse);
    // Settles whatever the changed options have posted to the event queue before timing starts.
    QApplication::processEvents();
    const auto corr = f.corrView();
    const auto par = f.paramView();
    const KvlSParams main = Fixture::params(0, line);
    KvlSParams overlay = Fixture::params(1, line);
    overlay.Color = KvlRGB(255, 255, 128);
    int i = 0;
    for (auto _ : state) {
        f.graph->GphCls();
        // Zero in the steady case, which keeps both axis ranges fixed while the texts still
        // change.
        const int shift = moving ? i : 0;
        // The window keeps its width of 8192 and slides by up to 255 channels: i = 300 gives a
        // shift of 44 and the range 45 to 8236.
        f.graph->setAxisX(1 + (shift & 255), kChannels + (shift & 255));
        // A logarithmic axis cannot start at 0, so it starts at 1. The full scale switches between
        // 10000 and 10001, enough to change the range on every redraw.
        if (logAxis) f.graph->setAxisY(1, 10000 + (shift & 1), true);
        else f.graph->setAxisY(0, 10000 + (shift & 1), false);
        f.graph->DrwGphSPD2D2(main, par, corr);
        if (withOverlay) f.graph->DrwGphSPD2D2(overlay, par, corr);
        f.graph->GphPSet(0.3f, 0.1f, KvlRGB(255, 192, 255));
        f.graph->GphLine(0.4f, 0.1f, KvlRGB(255, 192, 255));
        f.graph->DrwCrs(0.37f, 0.5f, 0.03f, KvlRGB(160, 160, 160));
        f.graph->setTxtTop(QStringLiteral("@%1 = 1.2340E+03 \u00B1 35.1").arg(i & 1023));
        f.graph->setTxtMid(QStringLiteral("ROI = 2900 / 3300 : Sum = 123,456 : Strip = 3,456"));
        f.graph->setTxtBot(QStringLiteral("Display Width = 8192  /  Full Scale = 10 K"));
        ++i;
    }
    // Puts the shared graph back to plain lines without axis numbers; benchmarks run later would
    // otherwise measure another layout.
    f.graph->setHistogramSteps(KvlFalse);
    f.graph->setAxisNumbers(KvlFalse);
    QApplication::processEvents();
}

void BM_FullRedraw(benchmark::State& state) { fullRedraw(state, false); }
void BM_FullRedrawRecording(benchmark::State& state) { fullRedraw(state, true); }

// The parts of the redraw besides the spectra.
void BM_GphCls(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.graph->GphCls();
}
// Repeats the cursor at one fixed position, without a clear or a spectrum, to single out its share
// of the full redraw.
void BM_DrwCrs(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.graph->DrwCrs(0.37f, 0.5f, 0.03f, KvlRGB(255, 0, 0));
}
void BM_ThreeTexts(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        f.graph->setTxtTop(QStringLiteral("Channel %1  Counts 1234 +/- 35.1").arg(i++ & 1023));
        f.graph->setTxtMid(QStringLiteral("ROI 2900..3300  Sum 123456"));
        f.graph->setTxtBot(QStringLiteral("Rate 1234.5 /s"));
    }
}

void BM_MultiRow16x512(benchmark::State& state) {
    Fixture& f = fixture();
    // 16 * 512 = 8192 points, as many as one spectrum, so the cost of splitting them into rows
    // shows directly.
    constexpr int rows = 16, channels = 512;
    std::vector<double> data(static_cast<size_t>(rows) * channels), par(static_cast<size_t>(rows) * 8);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(r) * channels + c] = 100 + 30 * std::sin(c / 9.0 + r);
        // The row's sine swings between 70 and 130 around 100. Offsets 4 to 7 hold centre, lower
        // limit, upper limit and centre again; offsets 0 to 3 stay 0.
        par[static_cast<size_t>(r) * 8 + 4] = 100;
        par[static_cast<size_t>(r) * 8 + 5] = 70;
        par[static_cast<size_t>(r) * 8 + 6] = 130;
        par[static_cast<size_t>(r) * 8 + 7] = 100;
    }
    const KvlDoubleArray corr(data.data(), {0, channels - 1}, {0, rows - 1});
    // Eight parameters per row with the index starting at 0, unlike the seven counted from 1 in
    // paramView, so offset and index agree here.
    const KvlDoubleArray corrP(par.data(), {0, 7}, {0, rows - 1});
    KvlMParams p;
    p.Count = rows;
    p.RLFactor = channels;
    p.ScaleFactor = 1;
    p.LineMode = 1;
    p.Color = KvlRGB(255, 200, 60);
    p.DrawBars = -1;
    for (auto _ : state) {
        f.graph->GphCls();
        f.graph->DrwGphMPD2D2(p, corrP, corr);
    }
    // Counts points over all rows, not rows, to match the single-spectrum rates.
    state.SetItemsProcessed(state.iterations() * rows * channels);
}

// The floor: 8192 separate painter line calls on a raster image of the same size.
void BM_BareQPainterLines(benchmark::State& state) {
    // Used for its data only; the drawing goes to a separate image and never touches the control.
    Fixture& f = fixture();
    QImage img(kGraphW, kGraphH, QImage::Format_RGB32);
    img.fill(Qt::black);
    const double* y = f.corr.data();
    const double mx = f.corrP[5];
    for (auto _ : state) {
        // Created and ended once per iteration, so the cost of opening a painter is included,
        // spread over the whole trace.
        QPainter p(&img);
        // Width 0 makes a cosmetic pen, one pixel wide whatever the transformation.
        p.setPen(QPen(Qt::white, 0));
        // A count of 0 maps to y = 828 and the largest count to y = 28, since image rows grow
        // downwards.
        int px = 0, py = static_cast<int>((1 - y[0] / mx) * 800 + 28);
        for (int c = 1; c < kChannels; ++c) {
            // Channels spread from x = 8 to x = 1592, about 0.19 pixel apart, so some five
            // channels share a pixel column and many of the lines are nearly vertical.
            const int nx = static_cast<int>(8 + 1584.0 * c / (kChannels - 1));
            const int ny = static_cast<int>((1 - y[c] / mx) * 800 + 28);
            p.drawLine(px, py, nx, ny);
            px = nx;
            py = ny;
        }
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}

BENCHMARK(BM_SpectrumPoints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumLineLogAxis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);
// The second macro argument is turned into text for the benchmark's name and not evaluated; the
// slashes are no division. The values after it are line, steps, logAxis and withOverlay.
BENCHMARK_CAPTURE(fullRedrawNumbers, Spectrum / Points / Linear, 0, false, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, WithOverlay / Points / Linear, 0, false, false, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, Spectrum / Points / Log, 0, false, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, WithOverlay / Points / Log, 0, false, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, Spectrum / Lines / Linear, 1, false, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, WithOverlay / Lines / Linear, 1, false, false, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, Spectrum / Lines / Log, 1, false, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, WithOverlay / Lines / Log, 1, false, true, true)->Unit(benchmark::kMicrosecond);
// The histogram style is the line mode with steps switched on, hence 1 and true.
BENCHMARK_CAPTURE(fullRedrawNumbers, Spectrum / Histogram / Linear, 1, true, false, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, WithOverlay / Histogram / Linear, 1, true, false, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, Spectrum / Histogram / Log, 1, true, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, WithOverlay / Histogram / Log, 1, true, true, true)->Unit(benchmark::kMicrosecond);
// The last false turns off moving; where it is left out, the axes change with every redraw.
BENCHMARK_CAPTURE(fullRedrawNumbers, Steady / WithOverlay / Points / Linear, 0, false, false, true, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, Steady / WithOverlay / Lines / Linear, 1, false, false, true, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fullRedrawNumbers, Steady / WithOverlay / Histogram / Linear, 1, true, false, true, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedrawRecording)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GphCls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrwCrs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiRow16x512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareQPainterLines)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the widgets need a QApplication. It is created
// first and takes Qt's own options out of argv before the benchmark library reads the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Stops on an option neither library knows. The fixture has not been built at this point, so
    // there is no control to release.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The control goes before the application object.
    fixture().graph.reset();
    return 0;
}
