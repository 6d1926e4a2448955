// Projections of matrices: each channel the sum of its cells (rectangles, polygons), the gated
// projection's background subtraction and sigma, the refusals, and the projection as a spectrum of
// the program that follows the matrix it is made from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "acquisition/AcqRig.h"

namespace orv {
namespace {

// About a quarter of the cells get a draw of 0..999 and the rest stay zero. The channel numbers
// come before Allocate, which sizes Cells from them. The same seed gives the same matrix.
MatrixCounts RandomMatrix(int nx, int ny, std::uint32_t seed) {
    MatrixCounts m;
    m.Def.Name = "m";
    m.Def.XChannels = nx;
    m.Def.YChannels = ny;
    m.Allocate();
    std::mt19937 rng(seed);
    for (std::uint32_t& c : m.Cells) c = rng() % 4 == 0 ? rng() % 1000 : 0;
    // Index 5 is x 5, y 0, as cells are stored row by row. It holds the largest 32-bit value, so a
    // single further count in its sum would wrap.
    m.Cells[5] = 0xFFFFFFFFu;  // sums must not wrap at 32 bits
    return m;
}

// Ray casting from the cell's centre to the right, written out per cell.
bool CentreInside(const std::vector<std::pair<double, double>>& v, int x, int y) {
    // Cell x spans x to x + 1, so its centre lies half a channel further on.
    const double px = x + 0.5, py = y + 0.5;
    bool in = false;
    // j follows one vertex behind i and starts at the last one, so the edge that closes the
    // polygon is tested too.
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const double xi = v[i].first, yi = v[i].second, xj = v[j].first, yj = v[j].second;
        // An edge counts only if its ends lie on different sides of the centre's height. That
        // skips level edges, so the division is never by zero, and a corner at exactly that height
        // is not counted twice. Each crossing to the right flips inside and outside.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Projects each region onto both axes and compares it with a sum over all cells that decides cell
// by cell what is inside. The regions include a single cell, a polygon reaching outside the
// matrix, and one with its corners on cell edges.
TEST(Projection, EachChannelIsTheSumOfItsCellsInTheRegion) {
    const MatrixCounts m = RandomMatrix(256, 512, 7);
    // As doubles the counts add up exactly, since whole numbers are exact up to 2^53. The sums can
    // therefore be compared with == and without a tolerance.
    const auto cell = [&](int x, int y) { return static_cast<double>(m.Cell(x, y)); };
    struct Case {
        const char* what;
        MatrixRegion region;
    } cases[] = {
        {"whole matrix", {MatrixRegion::Shape::Rectangle, 0, 255, 0, 511, {}}},
        {"one cell", {MatrixRegion::Shape::Rectangle, 5, 5, 0, 0, {}}},
        {"band", {MatrixRegion::Shape::Rectangle, 10, 200, 300, 340, {}}},
        {"triangle", {MatrixRegion::Shape::Polygon, 0, 0, 0, 0, {{10.2, 10.7}, {200.0, 40.0}, {60.5, 400.3}}}},
        {"concave, partly outside",
         {MatrixRegion::Shape::Polygon, 0, 0, 0, 0, {{-20, -20}, {300, 100}, {100, 120}, {250, 600}, {30, 500}}}},
        {"on cell edges", {MatrixRegion::Shape::Polygon, 0, 0, 0, 0, {{3, 3}, {9, 3}, {9, 8}, {3, 8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto how : {MatrixProjection::Kind::OntoX, MatrixProjection::Kind::OntoY}) {
            MatrixProjection p;
            p.How = how;
            p.Region = c.region;
            std::vector<double> counts, sigma;
            // An empty string means success; otherwise the text is the reason for the refusal.
            ASSERT_EQ(MatrixProject(m, p, counts, sigma), "");
            const bool ontoX = how == MatrixProjection::Kind::OntoX;
            ASSERT_EQ(counts.size(), ontoX ? 256u : 512u);
            std::vector<double> want(counts.size(), 0.0);
            double total = 0;
            for (int y = 0; y < 512; ++y) {
                for (int x = 0; x < 256; ++x) {
                    const MatrixRegion& r = c.region;
                    // Both ends of a rectangle belong to it: 5..5 by 0..0 is one cell.
                    const bool in = r.Kind == MatrixRegion::Shape::Rectangle
                                        ? x >= r.X0 && x <= r.X1 && y >= r.Y0 && y <= r.Y1
                                        : CentreInside(r.Vertices, x, y);
                    if (!in) continue;
                    want[static_cast<std::size_t>(ontoX ? x : y)] += cell(x, y);
                    total += cell(x, y);
                }
            }
            EXPECT_EQ(counts, want);
            // Makes sure the region holds counts, since two empty projections would agree whatever
            // the code did.
            EXPECT_GT(total, 0);
            // A plain sum of counts has the root of the sum as its sigma. ASSERT stops at the
            // first wrong channel instead of reporting hundreds.
            for (std::size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(sigma[i], std::sqrt(want[i])) << i;
        }
    }
}

// The windows lie on the axis that is summed away: on y when projecting onto x, on x when
// projecting onto y. The background is scaled by peak channels over background channels, here 10 /
// 25.
TEST(Projection, TheGatedProjectionSubtractsTheScaledBackgroundAndCarriesSigma) {
    const MatrixCounts m = RandomMatrix(512, 256, 11);
    for (auto how : {MatrixProjection::Kind::GatedOntoX, MatrixProjection::Kind::GatedOntoY}) {
        const bool ontoX = how == MatrixProjection::Kind::GatedOntoX;
        MatrixProjection p;
        p.How = how;
        p.Peak = {100, 109};                    // 10 channels
        p.Background = {{80, 89}, {120, 134}};  // 25 channels: f = 0.4
        std::vector<double> counts, sigma;
        ASSERT_EQ(MatrixProject(m, p, counts, sigma), "");
        const int along = ontoX ? 512 : 256;
        ASSERT_EQ(counts.size(), static_cast<std::size_t>(along));
        bool negative = false;
        for (int i = 0; i < along; ++i) {
            double peak = 0, bg = 0;
            // Going to 255 is enough for both directions. The x axis has 512 channels, but the
            // last window ends at 134.
            for (int w = 0; w < 256; ++w) {
                const double c = ontoX ? m.Cell(i, w) : m.Cell(w, i);
                if (w >= 100 && w <= 109) peak += c;
                // Both background windows go into one sum, which is scaled once; they are not
                // averaged separately.
                if ((w >= 80 && w <= 89) || (w >= 120 && w <= 134)) bg += c;
            }
            // With a peak sum of 50 and a background sum of 100, the channel is 50 - 40 = 10. Four
            // units in the last place are allowed, because 0.4 has no exact binary form.
            EXPECT_DOUBLE_EQ(counts[static_cast<std::size_t>(i)], peak - 0.4 * bg) << i;
            // The variances of the two sums add, the background's with the factor squared: 0.4 *
            // 0.4 = 0.16. For sums of 50 and 100 sigma is the root of 66.
            EXPECT_DOUBLE_EQ(sigma[static_cast<std::size_t>(i)], std::sqrt(peak + 0.16 * bg)) << i;
            negative = negative || counts[static_cast<std::size_t>(i)] < 0;
        }
        EXPECT_TRUE(negative) << "random cells must give some negative channels: they are kept";
    }
}

// Each case breaks one rule and must give exactly that reason. An end of 256 is one past x 255, an
// upside-down range 5..4 is reported as outside, and the windows 10..20 and 20..25 overlap because
// the ends are inclusive and both hold channel 20.
TEST(Projection, RegionsAndWindowsOutsideTheMatrixAreRefusedWithTheReason) {
    const MatrixCounts m = RandomMatrix(256, 512, 3);
    using K = MatrixProjection::Kind;
    struct Case {
        K how;
        MatrixRegion region;
        ChannelWindow peak;
        std::vector<ChannelWindow> bg;
        const char* why;
    } cases[] = {
        {K::OntoX,
         {MatrixRegion::Shape::Rectangle, 0, 256, 0, 10, {}},
         {},
         {},
         "the rectangle lies outside matrix m (x 0..255, y 0..511)"},
        {K::OntoY,
         {MatrixRegion::Shape::Rectangle, 5, 4, 0, 10, {}},
         {},
         {},
         "the rectangle lies outside matrix m (x 0..255, y 0..511)"},
        {K::OntoX,
         {MatrixRegion::Shape::Polygon, 0, 0, 0, 0, {{1, 1}, {5, 5}}},
         {},
         {},
         "a polygon needs at least 3 vertices"},
        {K::OntoX,
         {MatrixRegion::Shape::Polygon, 0, 0, 0, 0, {{1, 1}, {5, NAN}, {9, 1}}},
         {},
         {},
         "a polygon vertex is not a number"},
        {K::GatedOntoX, {}, {500, 520}, {{10, 20}}, "the peak window lies outside y 0..511"},
        {K::GatedOntoY, {}, {10, 20}, {{250, 260}}, "a background window lies outside x 0..255"},
        {K::GatedOntoX, {}, {10, 20}, {}, "a gated projection has one or two background windows"},
        {K::GatedOntoX,
         {},
         {10, 20},
         {{0, 5}, {30, 40}, {50, 60}},
         "a gated projection has one or two background windows"},
        {K::GatedOntoX, {}, {10, 20}, {{20, 25}}, "a background window overlaps the peak window"},
        {K::GatedOntoX, {}, {10, 20}, {{30, 40}, {35, 45}}, "the background windows overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MatrixProjection p;
        p.How = c.how;
        p.Region = c.region;
        p.Peak = c.peak;
        p.Background = c.bg;
        std::vector<double> counts, sigma;
        EXPECT_EQ(MatrixProject(m, p, counts, sigma), c.why);
        // A refused projection leaves no partial counts behind.
        EXPECT_TRUE(counts.empty());
    }
}

// An MP pair of chain 1 decoded inline, with a matrix of its two words.
struct Program {
    test::TestProgram p;
    // Refers into p, so p must stay declared before it.
    OrvCore& core = *p;
    // The matrix has 1024 channels of 8 values in x and 512 channels of 16 values in y. The tests'
    // channel numbers depend on these sizes.
    Program() {
        acqtest::SetUpModules(core, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}});
        acqtest::AddGroup(core, 0, {1, 2}, {0, 1});
        core.Display.SpcDefs[0].Active = core.Display.SpcDefs[1].Active = 1;
        EXPECT_TRUE(acqtest::BuildGateSets(core, "E\nC 1\nP 2\nM 'GeGe', X (1, 1024), Y (2, 512)\n"));
    }
    // Adds events to what is there already. The first word covers its whole range, while the
    // second stays in 2000..2399, which is y channels 125..149, so that the windows the tests set
    // on y hold counts.
    void Feed(int events, std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> b;
        for (int i = 0; i < events; ++i) {
            acqtest::PutWord(b, 1, static_cast<int>(rng() % 8192));
            acqtest::PutWord(b, 2, static_cast<int>(2000 + rng() % 400));
        }
        acqtest::RingPut(core, 0, b);
        core.Acquire.AcquireMsbrSync();  // an inline tick's decode
    }
    // Copies the first n channels of a spectrum, so later events do not change what was returned.
    // A missing spectrum fails the test and gives an empty row; ASSERT cannot be used in a
    // function that returns a value.
    std::vector<double> Row(const std::string& name, int n) {
        const int s = core.Display.FindSpectrum(name);
        EXPECT_GE(s, 0) << name;
        if (s < 0) return {};
        return {core.Display.Data(s), core.Display.Data(s) + n};
    }
};

// The projections are added while the matrix is still empty, then compared after every feed with
// sums taken directly from the matrix. No refresh is called in between: the decode alone must
// bring them up to date.
TEST(Projection, AProjectionIsASpectrumThatFollowsItsMatrixAtEveryInstant) {
    Program g;
    MatrixProjection band;
    band.Spectrum = "GeGe band";
    // Written unlike the GateSet's 'GeGe' on purpose: matrix names are matched without regard to
    // case.
    band.Matrix = "gege";
    band.How = MatrixProjection::Kind::OntoX;
    band.Region = {MatrixRegion::Shape::Rectangle, 0, 1023, 130, 140, {}};
    ASSERT_EQ(g.core.Matrix.MatrixMfntAddProjection(band), "");
    MatrixProjection gated;
    gated.Spectrum = "Gated";
    gated.Matrix = "GeGe";
    gated.How = MatrixProjection::Kind::GatedOntoX;
    gated.Peak = {130, 134};
    // 10 channels against 5 in the peak, so the background counts half.
    gated.Background = {{140, 149}};
    ASSERT_EQ(g.core.Matrix.MatrixMfntAddProjection(gated), "");
    // Nothing is zeroed between rounds, so the matrix keeps growing. A projection that held only
    // the newest events would differ from the second round on.
    for (int round = 0; round < 3; ++round) {
        g.Feed(4000, static_cast<std::uint32_t>(round));
        const MatrixCounts& m = g.core.Display.Matrices[0];
        std::vector<double> want(1024, 0.0), wantGated(1024, 0.0);
        for (int x = 0; x < 1024; ++x) {
            double peak = 0, bg = 0;
            for (int y = 130; y <= 140; ++y) want[static_cast<std::size_t>(x)] += m.Cell(x, y);
            for (int y = 130; y <= 134; ++y) peak += m.Cell(x, y);
            for (int y = 140; y <= 149; ++y) bg += m.Cell(x, y);
            // Halves are exact in binary, which lets the whole row be compared with ==.
            wantGated[static_cast<std::size_t>(x)] = peak - 0.5 * bg;
        }
        EXPECT_EQ(g.Row("GeGe band", 1024), want) << round;
        EXPECT_EQ(g.Row("Gated", 1024), wantGated) << round;
    }
    const int s = g.core.Display.FindSpectrum("GeGe band");
    const SpectrumDef& def = g.core.Display.SpcDefs[static_cast<std::size_t>(s)];
    EXPECT_EQ(def.Length, 1024);
    EXPECT_EQ(def.Active, 1);
    // The projections must also be offered in the program's list of spectra, as any other spectrum
    // is.
    const std::vector<std::string> listed = g.p.controls.ListTexts("OrvGphCmBx");
    EXPECT_NE(std::find(listed.begin(), listed.end(), "GeGe band"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Gated"), listed.end());
    // Zero All Spectra zeroes the matrix, and with it the projection.
    g.core.Display.ZeroAllSpectra();
    // Read straight after zeroing, with no events in between, so the projection must have been
    // zeroed by then.
    EXPECT_EQ(g.Row("GeGe band", 1024), std::vector<double>(1024, 0.0));
    // A build without the matrix leaves the projection's spectrum empty and inactive.
    ASSERT_TRUE(acqtest::BuildGateSets(g.core, "F 1, S 'x'\n"));
    // The events make the program decode once more under the new GateSet, which no longer has the
    // matrix.
    g.Feed(10, 9);
    // The index was found before the build, and the projection's spectrum still has its place
    // there.
    EXPECT_EQ(g.core.Display.SpcDefs[static_cast<std::size_t>(s)].Active, 0);
}

// The x axis takes its energies from the first module's spectrum and the y axis from the second's.
// The two get different offsets and units, so a mix-up of the axes would show.
TEST(Projection, TheCursorsEnergiesComeFromTheCalibrationOfEachAxissDetector) {
    Program g;
    EXPECT_EQ(g.core.Matrix.MatrixMfntAxisEnergy("GeGe", true, 100), "") << "not calibrated";
    EnergyCalibration x;
    x.Present = true;
    // One unit of energy per channel and no offset, so the energy shown equals the full channel
    // number.
    x.B = 1;
    g.core.Display.SpcDefs[0].Calib = x;
    EnergyCalibration y = x;
    // The offset is added to the channel: 56.5 + 10 gives the 66.5 expected below.
    y.A = 10;
    y.Unit = "MeV";
    g.core.Display.SpcDefs[1].Calib = y;
    // Matrix channel 100 of 1024 holds the values 800..807: their middle is full channel 804.5.
    EXPECT_EQ(g.core.Matrix.MatrixMfntAxisEnergy("gege", true, 100), "804.5 keV");
    // y has 512 channels of 16 values: channel 3 holds 48..63, middle 56.5.
    EXPECT_EQ(g.core.Matrix.MatrixMfntAxisEnergy("GeGe", false, 3), "66.5 MeV");
    // An unknown matrix gives an empty text, just as an axis without calibration does.
    EXPECT_EQ(g.core.Matrix.MatrixMfntAxisEnergy("none", true, 3), "");
}

// Goes through the refusals one at a time, mending the previous fault before setting the next, and
// then adds the projection twice under one name.
TEST(Projection, AProjectionNeedsItsMatrixAndANameOfItsOwn) {
    Program g;
    MatrixProjection p;
    p.Matrix = "GeGe";
    p.Region = {MatrixRegion::Shape::Rectangle, 0, 10, 0, 10, {}};
    // A name of blanks only counts as no name.
    p.Spectrum = "  ";
    EXPECT_EQ(g.core.Matrix.MatrixMfntAddProjection(p), "a projection needs the name of its spectrum");
    // Differs from the module's USB_ADC_1 in case alone and is still taken, since names are
    // compared without regard to case.
    p.Spectrum = "usb_adc_1";
    EXPECT_EQ(g.core.Matrix.MatrixMfntAddProjection(p),
              "a spectrum named \"usb_adc_1\" exists already (a module's or a GateSet's)");
    p.Spectrum = "P";
    p.Matrix = "Nowhere";
    EXPECT_EQ(g.core.Matrix.MatrixMfntAddProjection(p), "no matrix is named \"Nowhere\"");
    p.Matrix = "GeGe";
    // One past the last x channel, 1023.
    p.Region.X1 = 1024;
    EXPECT_EQ(g.core.Matrix.MatrixMfntAddProjection(p), "the rectangle lies outside matrix GeGe (x 0..1023, y 0..511)");
    // None of the refused attempts may leave a projection or a spectrum behind.
    EXPECT_TRUE(g.core.Matrix.Projections.empty());
    EXPECT_LT(g.core.Display.FindSpectrum("P"), 0);
    // The same name again replaces the projection (a region drawn anew).
    p.Region.X1 = 10;
    ASSERT_EQ(g.core.Matrix.MatrixMfntAddProjection(p), "");
    p.How = MatrixProjection::Kind::OntoY;
    ASSERT_EQ(g.core.Matrix.MatrixMfntAddProjection(p), "");
    EXPECT_EQ(g.core.Matrix.Projections.size(), 1u);
    // The length is now that of the y axis, which shows that the second projection took the place
    // of the first and resized its spectrum.
    EXPECT_EQ(g.core.Display.SpcDefs[static_cast<std::size_t>(g.core.Display.FindSpectrum("P"))].Length, 512);
}

}  // namespace
}  // namespace orv
