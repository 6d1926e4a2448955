/*
 * Holds the text helpers of core/StringM.h to exact results: character search, hex, patterned
 * numbers, number parsing, rounding, measured values and elapsed time. Most tests walk a table of
 * rows and stream the row's input into the failure message, so one failing row can be told from
 * its neighbours. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "core/StringM.h"

namespace orv {
namespace {

// Positions count from 1, so 0 is free to mean "not found", also for an empty text or an empty
// set. The set is a choice of characters, not a substring: in "a, b" the comma gives first 2 and
// the space gives last 3.
TEST(StringM, FirstAndLastOf) {
    struct Case {
        const char* text;
        const char* set;
        int first;
        int last;
    } cases[] = {
        {"C:\\Lab\\Orv.exe", "\\", 3, 7},
        {"C:\\Lab\\Orv.exe", ".", 11, 11},
        {"C:\\Lab\\Orv.exe", "#", 0, 0},
        {"a, b", ", ", 2, 3},
        {"", ",", 0, 0},
        {"abc", "", 0, 0},
        {"/opt/lab/run.2", "/", 1, 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrvModCfgMfntFirstOf(c.text, c.set), c.first) << c.text << " / " << c.set;
        EXPECT_EQ(StringMfntLastOf(c.text, c.set), c.last) << c.text << " / " << c.set;
    }
}

TEST(StringM, HexIsUpperCaseTwosComplementAndPadded) {
    EXPECT_EQ(StringMfntHex8(255), "000000FF");
    EXPECT_EQ(StringMfntHex8(-1), "FFFFFFFF");
    EXPECT_EQ(StringMfntHex8(0x04036001), "04036001");
    EXPECT_EQ(StringMfntHex4(255), "00FF");
    EXPECT_EQ(StringMfntHex4(-1), "FFFF");
    // Four digits keep the low 16 bits, so the leading 1 of 0x12345 is dropped.
    EXPECT_EQ(StringMfntHex4(0x12345), "2345");
}

// Rounding comes before grouping, so 999.5 gains a separator as "1,000". Ties go to the even
// neighbour (2.5 to "2", 3.5 to "4"), and a negative that rounds to zero loses its sign.
TEST(StringM, NumberFormats) {
    struct Case {
        double value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {1234567.4, "###,###,##0", "1,234,567"},
        {999.5, "###,###,##0", "1,000"},
        {0, "###,###,##0", "0"},
        {-1234, "###,###,##0", "-1,234"},
        {1234.56, "#,###,##0.0", "1,234.6"},
        {0.04, "#,###,##0.0", "0.0"},
        {1.0, "0.000", "1.000"},
        {12, "0.0000E+00", "1.2000E+01"},
        {0, "0.0000E+00", "0.0000E+00"},
        {2.5, "0", "2"},
        {3.5, "0", "4"},
        {-0.2, "0", "0"},
        {2.5, "general", "2.5"},
        {2000, "general", "2000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value, c.pattern), c.text) << c.value << " " << c.pattern;
}

TEST(StringM, LeadingNumberAndRounding) {
    // The flag is what separates a failed parse from a real zero, as both return 0.
    bool ok = false;
    EXPECT_DOUBLE_EQ(LeadingNumber("  12.5, S 'x'", &ok), 12.5);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(LeadingNumber("-3e2x", &ok), -300);
    EXPECT_DOUBLE_EQ(LeadingNumber("abc", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(LeadingNumber("", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(RoundHalfEven(2.5), 2);
    EXPECT_DOUBLE_EQ(RoundHalfEven(3.5), 4);
    EXPECT_DOUBLE_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(Trim(" \t a b \t"), "a b");
    EXPECT_TRUE(EqualsIgnoreCase("Gated", "GATED"));
}

// A deviation keeps two significant digits however small it is, and the value as many decimals.
TEST(StringM, MeasuredTextNeverRoundsTheDeviationAway) {
    // 0.0034 needs four decimals for two digits, so 1332.5 gets four as well. minDecimals is the
    // lower bound, nine decimals the upper one seen with 1e-30, and a negative sigma prints as its
    // magnitude.
    struct Case {
        double value, sigma;
        int minDecimals;
        const char* text;
    } cases[] = {
        {1332.5, 0.0034, 2, "1332.5000 \u00B1 0.0034"},
        {1460.94, 0.06, 2, "1460.940 \u00B1 0.060"},
        {15, 0.23, 2, "15.00 \u00B1 0.23"},
        {730.0, 1.5, 2, "730.00 \u00B1 1.50"},
        {193436, 705, 0, "193436 \u00B1 705"},
        {12.5, 0, 2, "12.50 \u00B1 0.00"},
        {1.0, 1e-30, 2, "1.000000000 \u00B1 0.000000000"},
        {5.0, -0.05, 1, "5.000 \u00B1 0.050"},
    };
    for (const Case& c : cases) EXPECT_EQ(MeasuredText(c.value, c.sigma, c.minDecimals), c.text) << c.sigma;
}

TEST(StringM, ClockTextIsHoursMinutesSeconds) {
    // Fractions are cut, not rounded, hours run past 24 (100000 = 27*3600 + 46*60 + 40), and
    // negative time shows as zero.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"},    {59.99, "0:00:59"},   {61, "0:01:01"},
                 {3600, "1:00:00"}, {100000, "27:46:40"}, {-5, "0:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace orv
