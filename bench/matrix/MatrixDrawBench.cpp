// The matrix window's work per tick: the picture of a 1024 x 1024 matrix for the plot area of a
// 1366 x 768 window (and of a 4096 x 4096 one), and projections of a full 1024 x 1024 matrix (a
// rectangle of it all, a polygon, a gated projection).
#include <benchmark/benchmark.h>

#include <random>

#include "matrix/MatrixM.h"
#include "matrix/MatrixView.h"

namespace orv {
namespace {

MatrixCounts Full(int n) {
    MatrixCounts m;
    m.Def.Name.assign(1, 'm');
    m.Def.XChannels = m.Def.YChannels = n;
    m.Allocate();
    std::mt19937 rng(1);
    for (std::uint32_t& c : m.Cells) c = rng() % 100;
    return m;
}

// arg: channels per axis. The plot area of the window at 1366 x 768 is about 1180 x 520 pixels.
void BM_MatrixDraw(benchmark::State& state) {
    const MatrixCounts m = Full(static_cast<int>(state.range(0)));
    const bool log = state.range(1) != 0;
    MatrixPicture pic;
    for (auto _ : state) {
        MatrixDraw(m, MatrixWholeBox(m), 1180, 520, log ? MatrixScale::Log : MatrixScale::Linear,
                   MatrixPalette::Perceptual, 0xFFFFFF, pic);
        benchmark::DoNotOptimize(pic.Pixels.data());
    }
}
BENCHMARK(BM_MatrixDraw)
    ->ArgNames({"channels", "log"})
    ->Args({1024, 1})
    ->Args({1024, 0})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond);

void BM_MatrixProject(benchmark::State& state) {
    const MatrixCounts m = Full(1024);
    MatrixProjection p;
    switch (state.range(0)) {
        case 0:
            p.How = MatrixProjection::Kind::OntoX;
            p.Region = {MatrixRegion::Shape::Rectangle, 0, 1023, 0, 1023, {}};
            break;
        case 1:
            p.How = MatrixProjection::Kind::OntoY;
            p.Region.Kind = MatrixRegion::Shape::Polygon;
            p.Region.Vertices = {{0, 0}, {1024, 10}, {900, 1024}, {20, 800}, {300, 400}};
            break;
        default:
            p.How = MatrixProjection::Kind::GatedOntoX;
            p.Peak = {400, 420};
            p.Background = {{360, 380}, {440, 460}};
            break;
    }
    std::vector<double> counts, sigma;
    for (auto _ : state) {
        MatrixProject(m, p, counts, sigma);
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_MatrixProject)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
