// The definition language on its own: lines against the parser state, verdicts and the records
// they ask for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gatesets/GtBldrM.h"

namespace orv {
namespace {

using namespace std::string_literals;

// Checks the line parser and the line splitter directly, with no editor or program around them.
// GtBldrMfntParseItems takes one line and a GsParserState that it updates in place, and returns a
// verdict (-1 accepted, 0 rejected), a Create flag and the GateSet record. A table of single lines
// pins down the exact results, very long or odd lines check that parsing ends with a verdict, and
// random lines check that the ranges of state and record hold. The last test covers the splitting
// of a text into lines.
struct Bound {
    int param;
    int low;
    int high;
};
struct Roi {
    int param;
    const char* name;
};

// One line with the state before it and the verdict, Create flag and state expected after it. The
// members from fill onwards describe the record and are compared only when name is set.
struct Case {
    const char* what;
    GsParserState before;
    std::string line;
    int verdict;
    bool create;
    GsParserState after;
    int fill = 0;
    int negative = 0;
    std::string name;
    std::vector<Bound> bounds;  // parameters not listed keep 1..8192
    // Regions expected by name; a parameter not listed must have an empty region name.
    std::vector<Roi> rois;
};

// The values are chain, parameter count and enable flag, in that order. A chain or count of 0
// means that none is set, and a GateSet line is then rejected.
constexpr GsParserState S0{0, 0, 0};
constexpr GsParserState S12{1, 2, 1};     // chain 1, two parameters, enabled
constexpr GsParserState S12off{1, 2, 0};  // the same, disabled
constexpr GsParserState Snochain{0, 2, 1};
// Together with Snoparams this leaves out one requirement at a time, so that a rejection can be
// traced to it.
constexpr GsParserState Snoparams{1, 0, 1};

// Items take effect from left to right, and a rejected line keeps the effects it had: "E,,C 1"
// gives verdict 0 but leaves chain 1 and enable 1. A bad C or P clears its own value, so "C 9"
// turns chain 1 into 0. F is judged both where it stands and against the final count: "F 2, P 2"
// fails because the count was still 0 at F, and "P 4, F 3, P 2" fails because the count ends at 2.
const std::vector<Case>& Cases() {
    // Numbers round half to even before their range is checked: C 2.5 gives 2, P 1.5 gives 2, and
    // C 0.5 gives 0 and is rejected. An item without its own argument takes the text after the
    // next blank, so in "C,P 2" both items read 2. An unknown item stops the line, which is why
    // "X, C 5" leaves the chain at 1.
    static const std::vector<Case> cases = {
        // Lines that only change the state, and comments.
        {"empty line", S12, "", -1, false, S12},
        {"blank line", S12, " \t ", -1, false, S12},
        {"comment line", S12, "'Gates for run 12", -1, false, S12},
        {"indented comment", S12, "   ' E", -1, false, S12},
        {"E", S0, "E", -1, false, {0, 0, 1}},
        {"D", S12, "D", -1, false, S12off},
        {"C", S0, "C 1", -1, false, {1, 0, 0}},
        {"P", S0, "P 2", -1, false, {0, 2, 0}},
        {"state items in one line", S0, "e, c 3, p 4", -1, false, {3, 4, 1}},
        {"C outside 1..8", S12, "C 9", 0, false, {0, 2, 1}},
        {"C without argument", S12, "C", 0, false, {0, 2, 1}},
        {"C 0", S12, "C 0", 0, false, {0, 2, 1}},
        {"C without number", S12, "C one", 0, false, {0, 2, 1}},
        {"P outside 1..8", S12, "P 9", 0, false, {1, 0, 1}},
        {"P negative", S12, "P -1", 0, false, {1, 0, 1}},
        {"number rounds half to even", S0, "C 2.5, P 1.5", -1, false, {2, 2, 0}},
        {"0.5 rounds to 0", S12, "C 0.5", 0, false, {0, 2, 1}},
        {"huge number", S12, "C 99999999999999999999999", 0, false, {0, 2, 1}},
        {"infinite number", S12, "P 1e999", 0, false, {1, 0, 1}},
        {"what follows the number is ignored", S0, "C 3xyz", -1, false, {3, 0, 0}},
        // An item's argument runs from its first blank, so C takes the number of the P item.
        {"argument after the next item", S0, "C,P 2", -1, false, {2, 2, 0}},
        {"state line with empty item keeps its effects", S0, "E,,C 1", 0, false, {1, 0, 1}},
        {"state line with comment after it", S0, "E, 'enable", 0, false, {0, 0, 1}},

        // GateSet lines.
        {"histogram 1 gated on 2",
         S12,
         "F 1, S 'Gated', B (2, 100, 200)",
         -1,
         true,
         S12,
         1,
         0,
         "Gated",
         {{2, 100, 200}}},
        {"region of interest and N",
         S12,
         "F 2, S 'Gated2', N, B (1, 'Peak')",
         -1,
         true,
         S12,
         2,
         1,
         "Gated2",
         {},
         {{1, "Peak"}}},
        {"default bounds", S12, "F 1, S 'x'", -1, true, S12, 1, 0, "x"},
        {"lower-case items", S12, "f 2, s 'g', n, b (2, 1, 10)", -1, true, S12, 2, 1, "g", {{2, 1, 10}}},
        {"blanks everywhere", S12, "F 1 , S 'x' , B ( 2 , 100 , 200 )", -1, true, S12, 1, 0, "x", {{2, 100, 200}}},
        {"other delimiter, name trimmed",
         S12,
         "F 1, S /  Gated  /, B (2, 1, 10)",
         -1,
         true,
         S12,
         1,
         0,
         "Gated",
         {{2, 1, 10}}},
        {"comma inside the name", S12, "F 1, S 'a,b', B (2, 1, 10)", -1, true, S12, 1, 0, "a,b", {{2, 1, 10}}},
        {"two groups, text between skipped",
         S12,
         "F 1, S 'x', B (2, 100, 200) and (1, 5, 6)",
         -1,
         true,
         S12,
         1,
         0,
         "x",
         {{1, 5, 6}, {2, 100, 200}}},
        {"item right after the last group", S12, "B (2, 3, 4) F 1, S 'x'", -1, true, S12, 1, 0, "x", {{2, 3, 4}}},
        {"bounds round half to even", S12, "F 1, S 'x', B (2, 1.5, 2.5)", -1, true, S12, 1, 0, "x", {{2, 2, 2}}},
        {"bounds beyond the channels are kept",
         S12,
         "F 1, S 'x', B (2, 0, 32767)",
         -1,
         true,
         S12,
         1,
         0,
         "x",
         {{2, 0, 32767}}},
        {"comment after the items", S12, "F 1, S 'x', 'coincidences", -1, true, S12, 1, 0, "x"},
        {"trailing comma", S12, "F 1, S 'x',", -1, true, S12, 1, 0, "x"},
        {"P before F on the same line", Snoparams, "P 2, F 2, S 'x'", -1, true, S12, 2, 0, "x"},
        {"disabled: accepted, nothing created",
         S12off,
         "F 1, S 'Gated', B (2, 100, 200)",
         -1,
         false,
         S12off,
         1,
         0,
         "Gated",
         {{2, 100, 200}}},

        // Rejected GateSet lines.
        {"no chain", Snochain, "F 1, S 'Gated', B (2, 100, 200)", 0, false, Snochain},
        {"no parameter count", Snoparams, "F 1, S 'x'", 0, false, Snoparams},
        {"F before P", Snoparams, "F 2, P 2, S 'x'", 0, false, S12},
        {"P after F lowers the count below F", Snoparams, "P 4, F 3, P 2, S 'x'", 0, false, S12},
        {"F 3 after P 2", S12, "F 3, S 'x'", 0, false, S12},
        {"F without argument", S12, "F, S 'x'", 0, false, S12},
        {"B parameter 3 after P 2", S12, "F 1, S 'x', B (3, 1, 10)", 0, false, S12},
        {"upper below lower", S12, "F 1, S 'x', B (1, 200, 100)", 0, false, S12},
        {"F missing", S12, "S 'x', B (2, 1, 10)", 0, false, S12},
        {"S missing", S12, "F 1, B (2, 1, 10)", 0, false, S12},
        {"S without argument", S12, "F 1, S", 0, false, S12},
        {"S without closing delimiter", S12, "F 1, S 'Gated", 0, false, S12},
        {"two commas in a row", S12, "F 1,, S 'x'", 0, false, S12},
        {"line beginning with a comma", S12, ", F 1, S 'x'", 0, false, S12},
        {"lone comma", S12, ",", 0, false, S12},
        {"comma after the last group", S12, "F 1, S 'x', B (2, 1, 10), N", 0, false, S12},
        {"unknown item", S12, "F 1, S 'x', Q 5", 0, false, S12},
        {"unknown item ends the line", S12, "X, C 5", 0, false, S12},
        {"B without any group", S12, "F 1, S 'x', B", 0, false, S12},
        {"B with text but no group", S12, "F 1, S 'x', B 2, 1, 10", 0, false, S12},
        {"( without )", S12, "F 1, S 'x', B (2, 100, 200", 0, false, S12},
        {"second ( without )", S12, "F 1, S 'x', B (2, 1, 10) (1, 2", 0, false, S12},
        {") without ( after B", S12, "F 1, S 'x', B 2, 100, 200)", 0, false, S12},
        {") before (", S12, "F 1, S 'x', B )(2, 1, 10)", 0, false, S12},
        {"group without comma", S12, "F 1, S 'x', B (2)", 0, false, S12},
        {"empty group", S12, "F 1, S 'x', B ()", 0, false, S12},
        {"bound beyond 16 bits", S12, "F 1, S 'x', B (2, 1, 40000)", 0, false, S12},
        {"negative bound beyond 16 bits", S12, "F 1, S 'x', B (2, -40000, 1)", 0, false, S12},
        {"empty region name", S12, "F 1, S 'x', B (2, '')", 0, false, S12},
        {"region name without closing delimiter", S12, "F 1, S 'x', B (2, 'Peak)", 0, false, S12},
        {"region name missing", S12, "F 1, S 'x', B (2, )", 0, false, S12},
    };
    return cases;
}

TEST(GtBldrParser, LinesGiveTheirVerdictsStatesAndRecords) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.what) + ": [" + c.line + "]");
        // A copy, because the parser changes the state it is given and the table is shared and
        // constant.
        GsParserState st = c.before;
        const GsParsedLine r = GtBldrMfntParseItems(c.line, st);
        EXPECT_EQ(r.Verdict, c.verdict);
        // Separate from the verdict: with the state disabled, a correct GateSet line is accepted
        // with -1 but asks for no GateSet. Its record is still filled in and compared below.
        EXPECT_EQ(r.Create, c.create);
        EXPECT_EQ(st.Chain, c.after.Chain);
        EXPECT_EQ(st.Params, c.after.Params);
        EXPECT_EQ(st.Enable, c.after.Enable);
        // Without an expected name there is no record to compare, as for state lines, comments and
        // rejected lines.
        if (c.name.empty()) continue;
        EXPECT_EQ(r.Fill, c.fill);
        EXPECT_EQ(r.Negative, c.negative);
        EXPECT_EQ(r.SpectrumName, c.name);
        // All eight parameters are checked, also those above the current count, so a bound stored
        // under the wrong parameter is noticed.
        for (int p = 1; p <= 8; ++p) {
            // The full channel range, which a parameter keeps when no B group names it.
            int low = 1;
            int high = 8192;
            for (const Bound& b : c.bounds) {
                if (b.param == p) {
                    low = b.low;
                    high = b.high;
                }
            }
            std::string roi;
            for (const Roi& x : c.rois) {
                if (x.param == p) roi = x.name;
            }
            // Bounds are not cut to the channel range: 0 and 32767 come back as written, while
            // 40000 does not fit in 16 bits and rejects the line.
            EXPECT_EQ(r.Low[static_cast<std::size_t>(p - 1)], low) << "parameter " << p;
            EXPECT_EQ(r.High[static_cast<std::size_t>(p - 1)], high) << "parameter " << p;
            EXPECT_EQ(r.RoiNames[static_cast<std::size_t>(p - 1)], roi) << "parameter " << p;
        }
    }
}

// Lines built to defeat a naive reader: each must come back with a verdict (a hang would time the
// test out, a crash or out-of-bounds read would end it under the sanitizers).
TEST(GtBldrParser, HostileLinesEndCleanly) {
    // 1048576 characters, enough for work that grows with the square of the length to show up as a
    // hang.
    const std::size_t big = 1 << 20;
    // Joins n copies of s; the reserve keeps the megabyte strings from being reallocated as they
    // grow.
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        out.reserve(s.size() * n);
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Hostile {
        const char* what;
        std::string line;
        int verdict;
        GsParserState after;
    };
    // In the second line about half a million C items all find their argument at the far end, so a
    // fresh search for each would cross the line again and again; each reads 3, hence chain 3
    // afterwards. The NUL line needs the s suffix, because a plain literal would end at the first
    // NUL. Many groups for the same parameter are accepted.
    const std::vector<Hostile> lines = {
        {"a megabyte of commas", std::string(big, ','), 0, S12},
        {"many C items sharing one far argument", repeat("C,", big / 2) + "C 3", -1, {3, 2, 1}},
        {"many S items without closing delimiter", repeat("S,", big / 2) + " '" + std::string(big, 'x'), 0, S12},
        {"many B items without group", "F 1, S 'x', " + repeat("B,", big / 2), 0, S12},
        {"a megabyte of opening parentheses", "F 1, S 'x', B " + std::string(big, '('), 0, S12},
        {"a megabyte of closing parentheses", "F 1, S 'x', B " + std::string(big, ')'), 0, S12},
        {"a hundred thousand groups", "F 1, S 'x', B " + repeat("(1, 1, 9) ", 100000), -1, S12},
        {"a number of a hundred thousand digits", "F 1, S 'x', B (2, " + std::string(100000, '9') + ", 1)", 0, S12},
        {"a name of a megabyte", "F 1, S '" + std::string(big, 'n') + "'", -1, S12},
        {"blanks between every item", repeat("E ,\t", big / 4) + "E", -1, S12},
        {"control and 8-bit bytes", std::string("F 1, S '\x01\xff\x7f', B (2, \x80, 1)"), -1, S12},
        {"embedded NUL bytes", "F 1, S 'a\0b', B (2, 1, 2)"s, -1, S12},
    };
    for (const Hostile& h : lines) {
        SCOPED_TRACE(h.what);
        // Starts enabled with chain 1 and two parameters, so a GateSet line is not rejected merely
        // for a missing state.
        GsParserState st = S12;
        const GsParsedLine r = GtBldrMfntParseItems(h.line, st);
        EXPECT_EQ(r.Verdict, h.verdict);
        EXPECT_EQ(st.Chain, h.after.Chain);
        EXPECT_EQ(st.Params, h.after.Params);
        EXPECT_EQ(st.Enable, h.after.Enable);
    }
}

// Random lines made of the language's items, separators and stray characters: whatever they hold,
// the state stays within its ranges and an accepted GateSet is one that evaluation can use safely.
TEST(GtBldrParser, RandomLinesKeepStateAndRecordsSound) {
    // Correct items are mixed with ones that are out of range, unclosed or cut short, such as "c
    // 9", "S 'c" and "B (2, 1, 99999)", so that both verdicts occur.
    const std::vector<std::string> pieces = {"E",
                                             "D",
                                             "C 1",
                                             "C 2",
                                             "c 9",
                                             "P 1",
                                             "P 2",
                                             "p 8",
                                             "P",
                                             "F 1",
                                             "F 2",
                                             "f 3",
                                             "S 'a'",
                                             "s /b/",
                                             "S 'c",
                                             "N",
                                             "B (1, 2, 3)",
                                             "B (2, 'a')",
                                             "b (1,300,200)",
                                             "B (2, 1, 99999)",
                                             "B",
                                             "'x",
                                             ",",
                                             "(",
                                             ")",
                                             "'",
                                             " ",
                                             "1",
                                             "-",
                                             "e",
                                             "x",
                                             "\t",
                                             "9e9",
                                             ".5"};
    // The empty separator lets pieces run together into new ones: "P 1" followed by "1" reads as P
    // 11, which is out of range and sets the count to 0.
    const std::vector<std::string> separators = {",", ", ", " ", ",,", "", " , "};
    // A fixed seed, so that a failing line turns up again when the same build is run again.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> separator(0, separators.size() - 1);
    // A length of 0 gives an empty line, which is accepted and changes nothing.
    std::uniform_int_distribution<int> length(0, 7);
    // Kept across the iterations, so a line meets whatever state the earlier lines left, such as a
    // chain set long before.
    GsParserState st;
    int created = 0;
    int rejected = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string line;
        const int n = length(rng);
        // The first piece gets no separator in front, so a line begins with a separator only when
        // the piece itself is one.
        for (int k = 0; k < n; ++k) line += (k ? separators[separator(rng)] : std::string()) + pieces[piece(rng)];
        const GsParsedLine r = GtBldrMfntParseItems(line, st);
        // Checked after rejected lines too, since these can change the state as well.
        ASSERT_TRUE(st.Chain >= 0 && st.Chain <= 8) << line;
        ASSERT_TRUE(st.Params >= 0 && st.Params <= 8) << line;
        ASSERT_TRUE(st.Enable == 0 || st.Enable == 1) << line;
        ASSERT_TRUE(r.Verdict == 0 || r.Verdict == -1) << line;
        rejected += r.Verdict == 0;
        // The record is checked only when a GateSet is to be created; otherwise it may be partly
        // filled.
        if (!r.Create) continue;
        ++created;
        ASSERT_EQ(r.Verdict, -1);
        ASSERT_GE(st.Chain, 1) << line;
        // Fill selects one of the parameters, so it must lie within the count in force at the end
        // of the line.
        ASSERT_TRUE(r.Fill >= 1 && r.Fill <= st.Params) << line;
        // An unnamed parameter passes with its default 1..8192, so the check can run over all
        // eight.
        for (std::size_t p = 0; p < 8; ++p) ASSERT_LE(r.Low[p], r.High[p]) << line;
    }
    // Both outcomes must be common, or the lines prove little.
    EXPECT_GT(created, 100);
    EXPECT_GT(rejected, 1000);
}

TEST(GtBldrParser, TextSplitsIntoNumberedTrimmedLines) {
    struct Split {
        std::string text;
        std::vector<std::string> lines;
    };
    // CR LF and LF CR each count as one line end, but two equal characters count as two, so
    // "a\r\rb" has an empty line in the middle. Empty lines are kept, so that a position in the
    // list still matches the line number in the text. A final line end is followed by one more
    // empty line, and an empty text is one empty line.
    const std::vector<Split> cases = {
        {"", {""}},
        {"E", {"E"}},
        {"a\r\nb\n\rc\rd\ne", {"a", "b", "c", "d", "e"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"  a  \r\n   b\t", {"a", "b"}},
        {"a\r\n", {"a", ""}},
        {"a\n  \n b", {"a", "", "b"}},
    };
    for (const Split& c : cases) {
        // The result holds views into c.text, which must outlive them; the copy into strings below
        // is for the comparison.
        const std::vector<std::string_view> got = GtBldrMfntSplitLines(c.text);
        std::vector<std::string> lines(got.begin(), got.end());
        EXPECT_EQ(lines, c.lines) << "text [" << c.text << "]";
    }
}

}  // namespace
}  // namespace orv
