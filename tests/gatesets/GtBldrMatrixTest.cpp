// Matrix lines of the GateSet language: what the parser reads of them, what the build makes of
// them (the window's matrices, their memory limit, counts kept across builds) and the link.
#include <gtest/gtest.h>

#include "GsFixture.h"

namespace orv::test {
namespace {

// Runs a table of single matrix lines through the parser and compares the parsed fields. Accepted
// rows are checked for both axes and the gate flag, refused rows for the exact wording of the
// reason, so changing a message in the parser means changing it here too.
TEST(GtBldrMatrixParse, MatrixLinesAndTheirFaults) {
    struct Case {
        const char* what;
        const char* line;
        // -1 stands for an accepted line and 0 for a refused one, the same values the build
        // returns.
        std::int16_t verdict;
        // Parameter number and channel count of X, then of Y. Refused rows carry zeros here that
        // are not compared.
        int xp = 0, xn = 0, yp = 0, yn = 0;
        // True only if B can reject something: B (3, 1, 8192) spans the whole range and so counts
        // as no gate, while a named region counts as one.
        bool bounded = false;
        const char* reason = "";
    } cases[] = {
        {"plain", "M 'GeGe', X (1, 1024), Y (2, 1024)", -1, 1, 1024, 2, 1024},
        {"any delimiter, blanks, words", "Matrix /Ge Ge/ , Xaxis ( 2 , 256 ) , Yaxis (1,4096)", -1, 2, 256, 1, 4096},
        {"gated by channels", "M 'g', X (1, 512), Y (2, 512), B (3, 100, 200)", -1, 1, 512, 2, 512, true},
        {"gated by a region", "M 'g', X (1, 512), Y (2, 512), B (3, 'Peak')", -1, 1, 512, 2, 512, true},
        {"bounds that pass everything", "M 'g', X (1, 512), Y (2, 512), B (3, 1, 8192)", -1, 1, 512, 2, 512},
        {"same parameter on both axes", "M 'd', X (1, 2048), Y (1, 2048)", -1, 1, 2048, 1, 2048},
        {"no Y", "M 'a', X (1, 1024)", 0, 0, 0, 0, 0, false,
         "a matrix needs X(parameter, channels) and Y(parameter, channels)"},
        {"no M", "X (1, 1024), Y (2, 1024)", 0, 0, 0, 0, 0, false, "a matrix needs M(name), the matrix it fills"},
        {"parameter beyond P", "M 'a', X (4, 1024), Y (2, 1024)", 0, 0, 0, 0, 0, false,
         "X needs a parameter number from 1 to P (P is 3 here)"},
        {"parameter 0", "M 'a', X (1, 1024), Y (0, 1024)", 0, 0, 0, 0, 0, false,
         "Y needs a parameter number from 1 to P (P is 3 here)"},
        {"channels not a power of two", "M 'a', X (1, 1000), Y (2, 1024)", 0, 0, 0, 0, 0, false,
         "a matrix axis has 256, 512, 1024, 2048 or 4096 channels"},
        {"too many channels", "M 'a', X (1, 8192), Y (2, 1024)", 0, 0, 0, 0, 0, false,
         "a matrix axis has 256, 512, 1024, 2048 or 4096 channels"},
        {"fractional channels", "M 'a', X (1, 1024.5), Y (2, 1024)", 0, 0, 0, 0, 0, false,
         "a matrix axis has 256, 512, 1024, 2048 or 4096 channels"},
        {"with F and S", "M 'a', X (1, 1024), Y (2, 1024), F 1, S 'b'", 0, 0, 0, 0, 0, false,
         "a matrix line holds M, X, Y and B, never F, S or N"},
        {"with N", "M 'a', X (1, 1024), Y (2, 1024), N", 0, 0, 0, 0, 0, false,
         "a matrix line holds M, X, Y and B, never F, S or N"},
        {"two X", "M 'a', X (1, 1024), X (2, 1024), Y (2, 1024)", 0, 0, 0, 0, 0, false, "a matrix line has one X"},
        {"two M", "M 'a', M 'b', X (1, 1024), Y (2, 1024)", 0, 0, 0, 0, 0, false, "a matrix line has one M"},
        {"empty name", "M '', X (1, 1024), Y (2, 1024)", 0, 0, 0, 0, 0, false, "M names no matrix"},
        {"unclosed name", "M 'a, X (1, 1024), Y (2, 1024)", 0, 0, 0, 0, 0, false,
         "M needs its matrix name between two quotes"},
        // An X without its parentheses is no item, as before matrices were part of the language.
        {"no parenthesis", "M 'a', X 1 1024, Y (2, 1024)", 0, 0, 0, 0, 0, false,
         "\"X\" is no item (items are C, P, E, D, F, S, N and B)"},
        {"unclosed parenthesis", "M 'a', X (1, 1024, Y (2, 1024", 0, 0, 0, 0, 0, false,
         "X needs its parameter and channels in parentheses: X(parameter, channels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three parameters with lines enabled, so X (4, ...) is the first parameter number out of
        // range. Each row gets its own state and cannot depend on the row before it.
        GsParserState st{1, 3, 1};
        const GsParsedLine out = GtBldrMfntParseItems(c.line, st);
        EXPECT_EQ(out.Verdict, c.verdict);
        EXPECT_EQ(out.Reason, c.reason);
        // A refused line must also not ask for a matrix; its axis fields are left unchecked.
        if (c.verdict != -1) {
            EXPECT_FALSE(out.Create);
            continue;
        }
        EXPECT_TRUE(out.Create);
        EXPECT_TRUE(out.Matrix);
        EXPECT_EQ(out.XParam, c.xp);
        EXPECT_EQ(out.XChannels, c.xn);
        EXPECT_EQ(out.YParam, c.yp);
        EXPECT_EQ(out.YChannels, c.yn);
        EXPECT_EQ(out.Bounded, c.bounded);
    }
    // A disabled matrix line is checked and creates nothing; one before C and P is refused.
    GsParserState off{1, 2, 0};
    // Verdict and Create are separate answers: a disabled line passes its syntax check with -1 and
    // still creates nothing.
    EXPECT_EQ(GtBldrMfntParseItems("M 'a', X (1, 1024), Y (2, 1024)", off).Verdict, -1);
    EXPECT_FALSE(GtBldrMfntParseItems("M 'a', X (1, 1024), Y (2, 1024)", off).Create);
    GsParserState none{};
    // Enable is set so that the refusal comes from the absent C and P and not from a disabled
    // line.
    none.Enable = 1;
    const GsParsedLine early = GtBldrMfntParseItems("M 'a', X (1, 1024), Y (1, 1024)", none);
    EXPECT_EQ(early.Verdict, 0);
    EXPECT_FALSE(early.Reason.empty());
}

TEST(GtBldrMatrixParse, ALineOfRepeatedItemsIsReadInOnePass) {
    // Each of M, X and Y is read once per line; the rest is refused without a further scan.
    std::string line = "M 'a', X (1, 1024), Y (2, 1024)";
    // Each repeat opens a parenthesis that is not closed. Looking for the closing one from every X
    // would walk the rest of a line of about 1,000,000 characters 200,000 times. No time limit is
    // asserted, so a quadratic parser shows up as a test that hardly ends.
    for (int i = 0; i < 200000; ++i) line += ", X (";
    GsParserState st{1, 2, 1};
    EXPECT_EQ(GtBldrMfntParseItems(line, st).Verdict, 0);
}

// Gives each test a program with three spectra and two groups: index 0 is chain 1 with one
// parameter, index 1 is chain 2 with three. Texts that open with C 2 and P 3 therefore link to
// group index 1.
class GtBldrMatrixBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_NEEDS_SPECTRUM_LOOKUP();
        MakeSpectra(*p, 3, {"USB_ADC_0001", "USB_ADC_0002", "USB_ADC_0003"});
        SetGroups(*p, {Group(1, 1, 0), Group(2, 3, 0)});
    }
    // Goes through the text box as the editor does. Builds within one test share the program, so
    // matrices, counts and the E, C and P values of one build are there for the next.
    std::int16_t Build(const std::string& text) {
        p.controls.SetText("GtStTxtBox", text);
        return p->GtBldr.GtBldrMfntBuild();
    }
    TestProgram p;
};

TEST_F(GtBldrMatrixBuild, AMatrixIsLaidOutInTheWindowsTableAndLinkedToItsGroup) {
    // Lines end in CR LF here and in a bare LF in the other tests; both must build.
    ASSERT_EQ(Build("E\r\nC 2\r\nP 3\r\nM 'GeGe', X (1, 1024), Y (3, 512)\r\n"
                    "M 'Gated', X (2, 256), Y (1, 256), B (3, 'USB_ADC_0003')\r\n"),
              -1);
    EXPECT_TRUE(p.dialogs.boxes.empty());
    const std::vector<MatrixCounts>& m = p->Display.Matrices;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].Def.Name, "GeGe");
    EXPECT_EQ(m[0].Def.Chain, 2);
    EXPECT_EQ(m[0].Def.Params, 3);
    EXPECT_EQ(m[0].Cells.size(), 1024u * 512u);
    // One mark per Y channel: a row is a Y channel and holds one cell for each X channel.
    EXPECT_EQ(m[0].DirtyRows.size(), 512u);
    EXPECT_FALSE(m[0].Def.Gated);
    EXPECT_TRUE(m[1].Def.Gated);
    ASSERT_EQ(p->GtBldr.MatrixSets.size(), 2u);
    EXPECT_EQ(p->GtBldr.MatrixSets[0].Group, 1);
    EXPECT_EQ(p->GtBldr.MatrixSets[1].Group, 1);
    // Indexed by parameter less one: B (3, ...) fills entry 2, and its value 2 is the index of
    // USB_ADC_0003 among the spectra.
    EXPECT_EQ(p->GtBldr.MatrixSets[1].RoiSpectrum[2], 2);
    // The argument is a group index, not a chain number. Group 0 has no matrix linked to it.
    EXPECT_FALSE(p->GtBldr.GtBldrMfntFillsMatrices(0));
    EXPECT_TRUE(p->GtBldr.GtBldrMfntFillsMatrices(1));
    // No spectrum is made for a matrix, and no GateSet.
    EXPECT_EQ(p->Display.LastSpectrum, 2);
    EXPECT_EQ(p->GtBldr.LastGateSet, -1);
}

TEST_F(GtBldrMatrixBuild, ABuildKeepsTheCountsOfAnUnchangedMatrixAndDropsTheRest) {
    ASSERT_EQ(Build("E\nC 2\nP 3\nM 'A', X (1, 256), Y (2, 256)\nM 'B', X (1, 256), Y (2, 256)\n"), -1);
    // Counts are written straight into the cells, to be looked for after the next build.
    p->Display.Matrices[0].Cells[5] = 7;
    p->Display.Matrices[1].Cells[5] = 9;
    // This text has no E, C or P line and relies on those of the build before. 'a' matches the old
    // 'A' in all but case, while B's X axis grows from 256 to 512 channels and so makes a
    // different layout.
    ASSERT_EQ(Build("M 'a', X (1, 256), Y (2, 256)\nM 'B', X (1, 512), Y (2, 256)\n"), -1);
    ASSERT_EQ(p->Display.Matrices.size(), 2u);
    EXPECT_EQ(p->Display.Matrices[0].Cells[5], 7u) << "the same matrix (name case aside): its counts go on";
    EXPECT_EQ(p->Display.Matrices[1].Cells[5], 0u) << "a new layout starts empty";
    // A text without matrix lines removes the matrices, counts included.
    ASSERT_EQ(Build("F 1, S 'x'\n"), -1);
    EXPECT_TRUE(p->Display.Matrices.empty());
}

TEST_F(GtBldrMatrixBuild, MatricesBeyondTheMemoryLimitAreRefusedWithAMessage) {
    // Two 4096 x 4096 matrices are the limit (128 MiB); a third line passes it.
    const std::string two = "E\nC 2\nP 3\nM 'a', X (1, 4096), Y (2, 4096)\nM 'b', X (1, 4096), Y (3, 4096)\n";
    // A 4096 x 4096 matrix takes 16,777,216 cells of 4 bytes, 64 MiB, so two reach 128 MiB
    // exactly. The third adds 256 x 256 x 4 bytes, a quarter of a MiB, and the message rounds
    // 128.25 up to 129.
    ASSERT_EQ(Build(two + "M 'c', X (2, 256), Y (3, 256)\n"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text,
              "GateSet Error in Definition Line 6 :\r\nM 'c', X (2, 256), Y (3, 256)\r\n"
              "Matrix Too Large: the matrices up to this line need 129 MiB; all matrices together may take at most "
              "128 MiB (4 bytes a cell).");
    EXPECT_EQ(p->GtBldr.ErrorLine, 6);
    EXPECT_EQ(p->GtBldr.LastRejectReason,
              "Matrix Too Large: the matrices up to this line need 129 MiB; all matrices together may take at most "
              "128 MiB (4 bytes a cell).");
    EXPECT_TRUE(p->Display.Matrices.empty()) << "a refused build allocates nothing";
    EXPECT_FALSE(p->GtBldr.GtBldrMfntFillsMatrices(1));
    // Exactly at the limit is still allowed, and the refused build before does not stand in the
    // way.
    ASSERT_EQ(Build(two), -1);
    EXPECT_EQ(p->Display.Matrices.size(), 2u);
}

// The editor marks the refused line and gives its reason; the box names the line.
TEST_F(GtBldrMatrixBuild, NamesAndAxesAreCheckedWithTheirReason) {
    struct Case {
        const char* text;
        int line;
        const char* reason;
    } cases[] = {
        {"E\nC 2\nP 3\nM 'a', X (1, 256), Y (2, 256)\nM 'A', X (1, 256), Y (2, 256)\n", 5,
         "a matrix called 'A' is defined already"},
        {"E\nC 2\nP 3\nM 'a', X (1, 300), Y (2, 256)\n", 4, "a matrix axis has 256, 512, 1024, 2048 or 4096 channels"},
        {"E\nC 2\nP 3\nM 'a', X (1, 256), Y (2, 256), B (3, 'Nowhere')\n", 4,
         "a B region names a spectrum that no module has and no line of the text fills"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The program is shared by all rows, so old boxes must go for the count of one below to
        // mean this row.
        p.dialogs.boxes.clear();
        EXPECT_EQ(Build(c.text), 0);
        ASSERT_EQ(p.dialogs.boxes.size(), 1u);
        const std::vector<std::string_view> lines = GtBldrMfntSplitLines(c.text);
        EXPECT_EQ(p.dialogs.boxes[0].text, "GateSet Error in Definition Line " + std::to_string(c.line) + " :\r\n" +
                                               std::string(lines[static_cast<std::size_t>(c.line - 1)]));
        EXPECT_EQ(p->GtBldr.ErrorLine, c.line);
        EXPECT_EQ(p->GtBldr.LineProblem, c.reason);
        // Two ways to report a refusal: a faulty line leaves its reason in LineProblem and the box
        // only quotes the line, whereas the memory limit puts its reason into the box and
        // LastRejectReason.
        EXPECT_TRUE(p->GtBldr.LastRejectReason.empty());
    }
}

// A batch as the decoder hands it over, with values no decoder gives among those it does (below 0,
// 8192 and beyond): those events have no cell and are not counted; the others land in their cells,
// gated or not, whether the batch is whole or a few events.
TEST_F(GtBldrMatrixBuild, ABatchFillsTheCellsOfItsEventsAndLeavesOutValuesBeyondTheDecoders) {
    // B counts channels from 1, so B (2, 101, 200) passes decoder values 100 to 199 of parameter
    // 2.
    ASSERT_EQ(Build("E\nC 2\nP 3\nM 'a', X (1, 256), Y (2, 512)\nM 'g', X (3, 4096), Y (1, 256), B (2, 101, 200)\n"),
              -1);
    ASSERT_TRUE(p->GtBldr.GtBldrMfntFillsMatrices(1));
    for (const int count : {kGsBatch, 3, 100}) {
        for (const bool stray : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (stray ? " events with stray values" : " events"));
            // Has to reset Events and DirtyRows along with the cells, as all three are compared
            // with what a single batch gives.
            for (MatrixCounts& m : p->Display.Matrices) m.Zero();
            // Laid out parameter by parameter: the value of parameter k + 1 for event i is at k *
            // kGsBatch + i. The stride stays kGsBatch even when only 3 events are used.
            std::vector<std::int16_t> batch(3 * kGsBatch, 0);
            std::vector<std::uint32_t> a(256 * 512, 0), g(4096 * 256, 0);
            std::uint64_t inA = 0, inG = 0;
            for (int i = 0; i < count; ++i) {
                // Parameter 2 runs within 0..299 and so falls on both sides of the gate. Event 0
                // is (0, 120, 0) and passes it, which gives the gated matrix a count even in the
                // batch of 3.
                std::int16_t v[3] = {static_cast<std::int16_t>((i * 97) % 8192),
                                     static_cast<std::int16_t>((i * 31 + 120) % 300),
                                     static_cast<std::int16_t>((i * 4099) % 8192)};
                // Event 1 gets 8193 in parameter 2 and is lost to both matrices. Event 8 gets -9
                // in parameter 3, which 'a' does not use, so 'a' still counts it and 'g' does not.
                if (stray && i % 7 == 1) v[i % 3] = static_cast<std::int16_t>(i % 2 ? 8192 + i : -1 - i);
                for (int k = 0; k < 3; ++k) batch[static_cast<std::size_t>(k * kGsBatch + i)] = v[k];
                const bool valid = v[0] >= 0 && v[0] < 8192 && v[1] >= 0 && v[1] < 8192;
                if (valid) {
                    // The 8192 decoder values are divided down to the axis: by 32 for 256
                    // channels, by 16 for 512. Event 1 without strays is (97, 151, 4099), column 3
                    // of row 9, cell 9 * 256 + 3 = 2307.
                    ++a[static_cast<std::size_t>(v[1] / 16) * 256 + static_cast<std::size_t>(v[0] / 32)];
                    ++inA;
                }
                if (valid && v[2] >= 0 && v[2] < 8192 && v[1] >= 100 && v[1] <= 199) {
                    // X is parameter 3 here and Y parameter 1, so the same event lands in column
                    // 2049 of row 3, cell 3 * 4096 + 2049 = 14337.
                    ++g[static_cast<std::size_t>(v[0] / 32) * 4096 + static_cast<std::size_t>(v[2] / 2)];
                    ++inG;
                }
            }
            p->GtBldr.GtBldrMsbrFillMatrices(1, batch.data(), kGsBatch, count);
            const std::vector<MatrixCounts>& m = p->Display.Matrices;
            EXPECT_EQ(m[0].Cells, a);
            EXPECT_EQ(m[1].Cells, g);
            EXPECT_EQ(m[0].Events, inA);
            EXPECT_EQ(m[1].Events, inG);
            // Without this, a gate that rejects everything on both sides would pass the
            // comparison.
            EXPECT_GT(inG, 0u);
            // Checks the test data: a batch with strays must lose events in 'a', and one without
            // must lose none.
            EXPECT_EQ(inA < static_cast<std::uint64_t>(count), stray);
            // Every row counted into is marked for the hand-over, and only those.
            for (std::size_t y = 0; y < 512; ++y) {
                bool counted = false;
                for (std::size_t x = 0; x < 256; ++x) counted = counted || a[y * 256 + x] != 0;
                EXPECT_EQ(m[0].DirtyRows[y] != 0, counted) << "row " << y;
            }
        }
    }
}

TEST_F(GtBldrMatrixBuild, AMatrixOfAChainWithoutItsGroupIsKeptButNotFilled) {
    // Lines take the latest C and P above them. Chain 3 has no group, and the second matrix names
    // chain 2 with P 2, so the link needs both the chain and its parameter count to match; -1
    // marks a matrix without a group.
    ASSERT_EQ(Build("E\nC 3\nP 2\nM 'a', X (1, 256), Y (2, 256)\nC 2\nP 2\nM 'b', X (1, 256), Y (2, 256)\n"), -1);
    EXPECT_EQ(p->Display.Matrices.size(), 2u);
    EXPECT_EQ(p->GtBldr.MatrixSets[0].Group, -1);
    EXPECT_EQ(p->GtBldr.MatrixSets[1].Group, -1) << "chain 2's group has 3 parameters";
    EXPECT_FALSE(p->GtBldr.GtBldrMfntFillsMatrices(1));
}

}  // namespace
}  // namespace orv::test
