// Projections kept across a restart: their lines of the configuration file's [Orv] section, read
// back as they were written, and a projection read back made again once its matrix is there.
#include <gtest/gtest.h>

#include "acquisition/AcqRig.h"
#include "matrix/MatrixM.h"

namespace orv {
namespace {

using K = MatrixProjection::Kind;

// Fills in what every kind of projection has. The region or the windows stay at their defaults for
// the caller to set.
MatrixProjection Made(const char* spectrum, const char* matrix, K how) {
    MatrixProjection p;
    p.Spectrum = spectrum;
    p.Matrix = matrix;
    p.How = how;
    return p;
}

// Compares what counts for the projection's kind: the region for a plain one, the windows for a
// gated one. Values the kind does not use are passed over, since they need not come back from the
// line.
void ExpectSame(const MatrixProjection& a, const MatrixProjection& b) {
    EXPECT_EQ(a.Spectrum, b.Spectrum);
    EXPECT_EQ(a.Matrix, b.Matrix);
    EXPECT_EQ(a.How, b.How);
    EXPECT_EQ(a.Region.Kind, b.Region.Kind);
    if (a.How == K::OntoX || a.How == K::OntoY) {
        EXPECT_EQ(a.Region.Vertices, b.Region.Vertices);
        // The four edges mean something for a rectangle only; a polygon is described by its
        // vertices.
        if (a.Region.Kind == MatrixRegion::Shape::Rectangle) {
            EXPECT_EQ(std::tie(a.Region.X0, a.Region.X1, a.Region.Y0, a.Region.Y1),
                      std::tie(b.Region.X0, b.Region.X1, b.Region.Y0, b.Region.Y1));
        }
    } else {
        EXPECT_EQ(std::tie(a.Peak.Lo, a.Peak.Hi), std::tie(b.Peak.Lo, b.Peak.Hi));
        // A failed ASSERT leaves this helper at once, so the loop below never indexes past the
        // shorter list.
        ASSERT_EQ(a.Background.size(), b.Background.size());
        for (std::size_t i = 0; i < a.Background.size(); ++i)
            EXPECT_EQ(std::tie(a.Background[i].Lo, a.Background[i].Hi),
                      std::tie(b.Background[i].Lo, b.Background[i].Hi));
    }
}

TEST(ProjectionSettings, EveryKindOfProjectionReadsBackAsItWasWritten) {
    std::vector<MatrixProjection> all;
    all.push_back(Made("Ge proj", "Ge1-Ge2", K::OntoX));
    all.back().Region = {MatrixRegion::Shape::Rectangle, 10, 200, 0, 1023, {}};
    // Quotes and a comma inside the names, the very characters that also delimit the fields, must
    // come back unchanged.
    all.push_back(Made("a \"quoted\", name", "m, with comma", K::OntoY));
    all.back().Region.Kind = MatrixRegion::Shape::Polygon;
    // Vertices may be fractions and may lie outside the matrix, so both the decimals and the minus
    // sign must survive.
    all.back().Region.Vertices = {{10.5, 3}, {400.25, 7}, {250, 900.75}, {-2, 1}};
    all.push_back(Made("1173 in coincidence", "Ge1-Ge2", K::GatedOntoX));
    all.back().Peak = {331, 334};
    all.back().Background = {{318, 325}, {341, 348}};
    all.push_back(Made("gated y", "m", K::GatedOntoY));
    all.back().Peak = {5, 9};
    all.back().Background = {{20, 24}};
    for (const MatrixProjection& p : all) {
        const std::string line = MatrixProjectionLine(p);
        SCOPED_TRACE(line);
        const std::optional<MatrixProjection> back = MatrixProjectionOfLine(line);
        // Must be an ASSERT, because back is dereferenced on the next line.
        ASSERT_TRUE(back);
        ExpectSame(*back, p);
    }
    // Fixes the written form itself, which a round trip alone would not: quoted names, the kind,
    // the peak's two ends, then a pair for each background window.
    EXPECT_EQ(MatrixProjectionLine(all[2]),
              "Matrix_Projection = \"1173 in coincidence\", \"Ge1-Ge2\", gated_onto_x, 331, 334, 318, 325, 341, 348");
}

// Each line has one thing wrong: another key, missing fields, an empty name, an open quote, an
// unknown word, or numbers that do not fit. Two points are too few for a polygon, three background
// windows too many for a gate, and 1.5 is refused as a rectangle's edge although vertices may be
// fractions.
TEST(ProjectionSettings, ALineThatCannotBeReadIsLeftOut) {
    const char* lines[] = {
        "Preset_Counts = 5",
        "Matrix_Projection",
        "Matrix_Projection = ",
        "Matrix_Projection = \"s\"",
        "Matrix_Projection = \"s\", \"m\"",
        "Matrix_Projection = \"\", \"m\", onto_x, rectangle, 0, 1, 0, 1",
        "Matrix_Projection = \"s\", \"\", onto_x, rectangle, 0, 1, 0, 1",
        "Matrix_Projection = \"s, \"m\", onto_x, rectangle, 0, 1, 0, 1",
        "Matrix_Projection = \"s\", \"m\", sideways, rectangle, 0, 1, 0, 1",
        "Matrix_Projection = \"s\", \"m\", onto_x, circle, 0, 1, 0, 1",
        "Matrix_Projection = \"s\", \"m\", onto_x, rectangle, 0, 1, 0",
        "Matrix_Projection = \"s\", \"m\", onto_x, rectangle, 0, 1.5, 0, 1",
        "Matrix_Projection = \"s\", \"m\", onto_x, rectangle, 0, x, 0, 1",
        "Matrix_Projection = \"s\", \"m\", onto_x, polygon, 0, 0, 1, 1",
        "Matrix_Projection = \"s\", \"m\", onto_x, polygon, 0, 0, 1, 1, 2",
        "Matrix_Projection = \"s\", \"m\", gated_onto_x, 1, 2, 3",
        "Matrix_Projection = \"s\", \"m\", gated_onto_x, 1, 2, 3, 4, 5, 6, 7, 8",
        "Matrix_Projection = \"s\", \"m\", gated_onto_y, 1, 2, 3, 1e300",
    };
    for (const char* line : lines) EXPECT_FALSE(MatrixProjectionOfLine(line)) << line;
}

// Two detectors of one chain and a matrix of them, with counts.
struct Rig {
    test::TestProgram p;
    // Refers into p, which must therefore be declared first.
    OrvCore& core = *p;
    // Runs the whole chain once: modules, group, GateSet, then the events. It checks with EXPECT
    // because the fatal ASSERT macros cannot be used in a constructor.
    Rig() {
        acqtest::SetUpModules(core, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}});
        acqtest::AddGroup(core, 0, {1, 2}, {0, 1});
        EXPECT_TRUE(acqtest::BuildGateSets(core, "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 256)\n"));
        std::vector<std::uint8_t> b;
        // The second program further down is fed by the same formula, so its matrix must hold the
        // same counts and its projections can be compared channel by channel.
        for (int i = 0; i < 4000; ++i) {
            acqtest::PutWord(b, 1, (i * 37) % 8192);
            acqtest::PutWord(b, 2, (i * 101) % 8192);
        }
        acqtest::RingPut(core, 0, b);
        core.Acquire.AcquireMsbrProcessData();
    }
    // Points into the program's own spectrum data, or is null when no spectrum has that name. The
    // caller must not keep it longer than the Rig.
    const double* Counts(const std::string& name) {
        const int s = core.Display.FindSpectrum(name);
        return s < 0 ? nullptr : core.Display.Data(s);
    }
};

// One program makes two projections and writes its section. A second one reads the lines, first
// without a matrix and then with the same events, and must end with the same spectra.
TEST(ProjectionSettings, AProjectionReadBackIsMadeAgainOnceItsMatrixIsThere) {
    Rig a;
    MatrixProjection rect = Made("rect", "m", K::OntoX);
    rect.Region = {MatrixRegion::Shape::Rectangle, 0, 255, 10, 90, {}};
    MatrixProjection gated = Made("gated", "m", K::GatedOntoY);
    gated.Peak = {100, 109};
    // Two windows, 15 channels together against 10 in the peak, so both pairs have to come through
    // the file for the counts to agree.
    gated.Background = {{120, 129}, {80, 84}};
    // One named as a module spectrum (as a hand-edited file could): that spectrum stays the module's.
    MatrixProjection named = Made("USB_ADC_1", "m", K::OntoY);
    named.Region = {MatrixRegion::Shape::Rectangle, 0, 9, 0, 9, {}};
    // Only its line is made. The projection is not added to the first program, since adding
    // refuses a name that a module's spectrum has.
    const std::string taken = MatrixProjectionLine(named);
    ASSERT_EQ(a.core.Matrix.MatrixMfntAddProjection(rect), "");
    ASSERT_EQ(a.core.Matrix.MatrixMfntAddProjection(gated), "");
    std::string out;
    a.core.Advisory.OrvMsbrWriteOrvSection(out);
    // The lines stand in the order the projections were added, directly after the preset, each
    // ended by a carriage return and a line feed.
    EXPECT_NE(out.find("Preset_Save_Data = 0\r\nMatrix_Projection = \"rect\", \"m\", onto_x, rectangle, 0, 255, 10, "
                       "90\r\nMatrix_Projection = \"gated\", \"m\", gated_onto_y, 100, 109, 120, 129, 80, 84\r\n"),
              std::string::npos)
        << out;

    // The restarted program reads its configuration before anything is counted.
    test::TestProgram p;
    OrvCore& b = *p;
    acqtest::SetUpModules(b, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}});
    acqtest::AddGroup(b, 0, {1, 2}, {0, 1});
    // Hands the section over line by line without the line ends; the + 2 steps over the two end
    // characters. This relies on the last line being ended as well.
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t end = out.find("\r\n", pos);
        b.Advisory.OrvMsbrReadOrvSection(out.substr(pos, end - pos));
        pos = end + 2;
    }
    b.Advisory.OrvMsbrReadOrvSection(taken);
    // All three are kept, even the one whose name is taken and those whose matrix does not exist
    // yet. Reading a line does not decide whether it can be made.
    ASSERT_EQ(b.Matrix.Projections.size(), 3u);
    b.Matrix.MatrixMsbrRefresh();
    EXPECT_LT(b.Display.FindSpectrum("rect"), 0) << "no matrix yet: no spectrum";
    ASSERT_TRUE(acqtest::BuildGateSets(b, "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 256)\n"));
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4000; ++i) {
        acqtest::PutWord(bytes, 1, (i * 37) % 8192);
        acqtest::PutWord(bytes, 2, (i * 101) % 8192);
    }
    acqtest::RingPut(b, 0, bytes);
    b.Acquire.AcquireMsbrProcessData();
    // A copy, not a pointer, taken before the refresh: the check at the end needs the module's
    // counts as they were then.
    std::vector<double> module(b.Display.Data(0), b.Display.Data(0) + kChannels);
    // With the matrix now there, this refresh makes the waiting projections.
    b.Matrix.MatrixMsbrRefresh();
    for (const char* name : {"rect", "gated"}) {
        SCOPED_TRACE(name);
        const int s = b.Display.FindSpectrum(name);
        ASSERT_GE(s, 0);
        EXPECT_EQ(b.Display.SpcDefs[static_cast<std::size_t>(s)].Active, 1);
        // Compares the full length of the spectrum, so anything left behind the matrix's 256
        // channels would show too.
        EXPECT_EQ(std::vector<double>(b.Display.Data(s), b.Display.Data(s) + kChannels),
                  std::vector<double>(a.Counts(name), a.Counts(name) + kChannels));
    }
    // The projection that bears the module's name must not have written over its counts.
    EXPECT_EQ(std::vector<double>(b.Display.Data(0), b.Display.Data(0) + kChannels), module);
}

}  // namespace
}  // namespace orv
