// Matrices filled by the decoder: cell by cell what the tests' own framing of the same bytes gives,
// whatever stray bytes the stream holds and however it is cut into reads, gated or not.
#include <gtest/gtest.h>

#include <random>

#include "AcqRig.h"
#include "ReferenceDecoder.h"

namespace orv {
namespace {

using acqtest::PutWord;
using acqtest::RingPut;

// An MP chain of `words` modules (IDs 1..words, chain 1), module 0 delivering the stream.
struct MpChain {
    test::TestProgram p;
    explicit MpChain(int words) {
        std::vector<acqtest::ModuleSpec> specs;
        std::vector<int> ids, spectra;
        for (int k = 0; k < words; ++k) {
            specs.push_back({"USB_ADC_" + std::to_string(k + 1), 1, k + 1, 1, 1});
            ids.push_back(k + 1);
            spectra.push_back(k);
        }
        acqtest::SetUpModules(*p, specs);
        acqtest::AddGroup(*p, 0, ids, spectra);
    }
    void Feed(const std::uint8_t* b, std::size_t n) {
        RingPut(*p, 0, {b, b + n});
        p->Acquire.AcquireMsbrProcessData();
    }
};

// A stream of 3-word events with every kind of trouble between them: stray bytes, a word of
// another module, an event cut short.
std::vector<std::uint8_t> Troubled(int words, int events, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    // Values bunched so that cells are hit more than once.
    const auto value = [&] { return static_cast<int>(rng() % 2 ? rng() % 8192 : 2000 + rng() % 64); };
    for (int e = 0; e < events; ++e) {
        switch (rng() % 12) {
            case 0: out.push_back(static_cast<std::uint8_t>(rng())); break;
            case 1: PutWord(out, static_cast<int>(rng() % 8) + 1, value()); break;
            case 2:
                for (int k = 0; k + 1 < words; ++k) PutWord(out, k + 1, value());
                break;
            case 3:
                for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
                break;
            default: break;
        }
        for (int k = 0; k < words; ++k) PutWord(out, k + 1, value());
    }
    return out;
}

using Cells = std::vector<std::uint32_t>;

// The reference matrix of (x, y) with nx x ny channels from the events `pass` accepts.
struct RefMatrix {
    int x, y, nx, ny;
    Cells cells;
    RefMatrix(int xp, int yp, int cx, int cy)
        : x(xp), y(yp), nx(cx), ny(cy), cells(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy), 0) {}
    void Add(const std::array<int, 8>& v) {
        const int cx = v[static_cast<std::size_t>(x - 1)] * nx / 8192;
        const int cy = v[static_cast<std::size_t>(y - 1)] * ny / 8192;
        ++cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(cx)];
    }
};

int Differing(const Cells& a, const Cells& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

std::uint64_t Sum(const Cells& c) {
    std::uint64_t s = 0;
    for (std::uint32_t v : c) s += v;
    return s;
}

TEST(Matrices, FromTroubledStreamsInRandomPiecesTheyEqualTheReferenceCellByCell) {
    std::mt19937 rng(3030);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        MpChain c(3);
        // The region of parameter 3's own spectrum gates the last matrix; it is moved between reads.
        const int roi = 2;
        for (int s = 0; s < 3; ++s) c.p->Display.SpcDefs[static_cast<std::size_t>(s)].Active = 1;
        ASSERT_TRUE(acqtest::BuildGateSets(*c.p,
                                           "E\nC 1\nP 3\n"
                                           "M 'All', X (1, 1024), Y (2, 1024)\n"
                                           "M 'Coarse', X (3, 256), Y (1, 4096)\n"
                                           "M 'Gated', X (1, 512), Y (3, 2048), B (2, 2001, 2040)\n"
                                           "M 'Region', X (2, 512), Y (1, 512), B (3, 'USB_ADC_3')\n"));
        ASSERT_EQ(c.p->Display.Matrices.size(), 4u);
        ASSERT_TRUE(c.p->GtBldr.GtBldrMfntFillsMatrices(0));

        RefMatrix all(1, 2, 1024, 1024), coarse(3, 1, 256, 4096), gated(1, 3, 512, 2048), region(2, 1, 512, 512);
        test::ReferenceDecoder frames({1, 2, 3});
        const std::vector<std::uint8_t> stream = Troubled(3, 6000, static_cast<std::uint32_t>(trial));
        // Start near the end of the ring, so that the pieces cross its wrap-around.
        c.p->ModCfg.RingRead[0] = c.p->ModCfg.RingWrite[0] = kRingSize - 1 - static_cast<std::uint32_t>(rng() % 900);
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t n = std::min<std::size_t>(stream.size() - at, rng() % 1500);
            SpectrumDef& def = c.p->Display.SpcDefs[static_cast<std::size_t>(roi)];
            def.RoiLow = static_cast<std::int16_t>(1 + rng() % 4000);
            def.RoiHigh = static_cast<std::int16_t>(def.RoiLow + static_cast<int>(rng() % 3000));
            const int lo = def.RoiLow - 1, hi = def.RoiHigh - 1;
            frames.Feed(stream.data() + at, n, [&](const std::array<int, 8>& v) {
                all.Add(v);
                coarse.Add(v);
                if (v[1] >= 2000 && v[1] <= 2039) gated.Add(v);
                if (v[2] >= lo && v[2] <= hi) region.Add(v);
            });
            c.Feed(stream.data() + at, n);
            at += n;
        }
        ASSERT_GT(frames.Episodes(), 20u) << "the stream must make the decoder resynchronise";
        const std::vector<MatrixCounts>& m = c.p->Display.Matrices;
        EXPECT_EQ(Differing(m[0].Cells, all.cells), 0);
        EXPECT_EQ(Differing(m[1].Cells, coarse.cells), 0);
        EXPECT_EQ(Differing(m[2].Cells, gated.cells), 0);
        EXPECT_EQ(Differing(m[3].Cells, region.cells), 0);
        EXPECT_EQ(m[0].Events, frames.Good());
        EXPECT_EQ(Sum(m[0].Cells), frames.Good());
        EXPECT_GT(Sum(m[2].Cells), 0u);
        EXPECT_LT(Sum(m[2].Cells), frames.Good() / 2);
        EXPECT_EQ(m[2].Events, Sum(gated.cells));
        EXPECT_GT(Sum(m[3].Cells), 0u);
        // The module spectra are counted as ever beside the matrices.
        EXPECT_EQ(acqtest::SpectrumSum(*c.p, 0), static_cast<double>(frames.Good()));
    }
}

TEST(Matrices, ACellStopsAtTheLargest32BitCount) {
    MpChain c(2);
    ASSERT_TRUE(acqtest::BuildGateSets(*c.p, "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 256)\n"));
    MatrixCounts& m = c.p->Display.Matrices[0];
    m.Cells[0] = 0xFFFFFFFEu;
    std::vector<std::uint8_t> b;
    for (int i = 0; i < 3; ++i) {
        PutWord(b, 1, 5);
        PutWord(b, 2, 31);
    }
    c.Feed(b.data(), b.size());
    EXPECT_EQ(m.Cells[0], 0xFFFFFFFFu);
    EXPECT_EQ(m.Events, 3u);
    EXPECT_EQ(m.DirtyRows[0], 1);
}

TEST(Matrices, ZeroAllSpectraZeroesTheMatricesToo) {
    MpChain c(2);
    ASSERT_TRUE(acqtest::BuildGateSets(*c.p, "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 256)\n"));
    std::vector<std::uint8_t> b;
    PutWord(b, 1, 500);
    PutWord(b, 2, 600);
    c.Feed(b.data(), b.size());
    ASSERT_EQ(c.p->Display.Matrices[0].Cell(500 / 32, 600 / 32), 1u);
    c.p->Display.ZeroAllSpectra();
    EXPECT_EQ(Sum(c.p->Display.Matrices[0].Cells), 0u);
    EXPECT_EQ(c.p->Display.Matrices[0].Events, 0u);
}

}  // namespace
}  // namespace orv
