#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

#include "config/ConfigM.h"
#include "core/Platform.h"

namespace orv {
namespace {

struct ParseCase {
    const char* text;
    int limit;
    std::vector<double> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << "limit " << c.limit << " [";
    for (const char* p = c.text; *p; ++p) *os << (*p == '\t' ? '~' : *p);
    *os << ']';
}

class ParseNumbers : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseNumbers, StoresTheLeadingNumberOfEachToken) {
    const ParseCase& c = GetParam();
    double values[20];
    for (double& v : values) v = -999.0;
    const int n = OrvModCfgMfntParseNumbers(c.text, values, c.limit);
    ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.text;
    EXPECT_EQ(values[0], -999.0) << "values[0] is not part of the result";
    for (int i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(values[i + 1], c.expected[static_cast<std::size_t>(i)]) << c.text << " #" << i + 1;
    if (n + 1 < 20) {
        EXPECT_EQ(values[n + 1], -999.0) << "nothing stored past the count";
    }
}

INSTANTIATE_TEST_SUITE_P(Tokens, ParseNumbers,
                         ::testing::Values(
                             // The written form: after the first "=", comma and blank.
                             ParseCase{"OrvF = 1, 1875, 1050", 16, {1, 1875, 1050}},
                             // Any mix of commas and blanks; leading commas dropped; tabs are blanks.
                             ParseCase{"x =,, 1 ,2,,3\t4  ,", 16, {1, 2, 3, 4}},
                             // No "=": the whole text.
                             ParseCase{" 8, 00, 0, 0, 1", 16, {8, 0, 0, 0, 1}},
                             // Only the first "=" starts the values; a later one is part of a token.
                             ParseCase{"a = 5, b=7, 9", 16, {5, 0, 9}},
                             // A token without a leading number counts, with the value 0; "12abc" is 12.
                             ParseCase{"k = abc, 12abc, -3.5, +2, 001.000", 16, {0, 12, -3.5, 2, 1}},
                             // Exponent and decimals are part of the leading number.
                             ParseCase{"k = 1e3, 2.5E-1", 16, {1000, 0.25}},
                             // The limit caps the count.
                             ParseCase{"k = 1 2 3 4 5", 3, {1, 2, 3}}, ParseCase{"k = 1 2 3", 0, {}},
                             // Nothing after the "=".
                             ParseCase{"k =", 16, {}}, ParseCase{"k = , ,  ", 16, {}}, ParseCase{"", 16, {}}));

TEST(ParseNumbers, SixteenValuesOfADisplayLineAndNoMore) {
    double values[17] = {};
    const int n = OrvModCfgMfntParseNumbers(
        "8192, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0001, 7, 8, 9", values, 16);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(values[1], 8192);
    EXPECT_EQ(values[10], 1.0);
    EXPECT_EQ(values[16], 7);
}

TEST(ConfigInt16, RoundsHalvesToEvenAndRejectsWhatDoesNotFit) {
    EXPECT_EQ(ConfigMfntInt16(2.5), 2);
    EXPECT_EQ(ConfigMfntInt16(3.5), 4);
    EXPECT_EQ(ConfigMfntInt16(-2.5), -2);
    EXPECT_EQ(ConfigMfntInt16(32767.4), 32767);
    EXPECT_EQ(ConfigMfntInt16(-32768.0), -32768);
    for (double bad : {32767.5, 32768.0, -32769.0, 1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        try {
            ConfigMfntInt16(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const OrvError& e) {
            EXPECT_EQ(e.Number(), kErrOverflow);
        }
    }
}

}  // namespace
}  // namespace orv
