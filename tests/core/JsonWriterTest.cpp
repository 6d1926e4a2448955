/*
 * Checks the text that the JSON writer produces for quoted strings, numbers and nested values.
 * Strings and numbers run through tables of input and expected output, while nesting is built by
 * chained calls on one writer. Take hands the finished text over and leaves the writer empty for a
 * new value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/JsonWriter.h"

namespace orv {
namespace {

TEST(JsonWriter, StringsAreEscapedAndAlwaysValidUtf8) {
    struct Case {
        const char* what;
        // A std::string with its own length, so that a NUL can be part of the input.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "USB_ADC_0001", "\"USB_ADC_0001\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"named control characters", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other control characters", std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001f\\u0000\""},
        {"DEL and slash stay", "\x7f/", "\"\x7f/\""},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\""},
        {"lone continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
        {"overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"cut short at the end", "x\xe2\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"Latin-1 file name", "Messung_M\xfcller", "\"Messung_M\xef\xbf\xbdller\""},
    };
    // A byte outside a valid sequence becomes its own U+FFFD, written ef bf bd: the overlong pair
    // gives two, the surrogate three.
    for (const Case& c : cases) EXPECT_EQ(JsonQuoted(c.in), c.out) << c.what;
}

TEST(JsonWriter, NumbersReadBackExactlyAndNonFiniteOnesAreNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers get no more digits than reading back needs: 0.1 stays 0.1, while 0.1 + 0.2 takes 17
    // digits.
    struct Case {
        double in;
        const char* out;
    } cases[] = {{0.0, "0"},     {12.0, "12"},      {0.1, "0.1"},
                 {-2.5, "-2.5"}, {1e300, "1e+300"}, {0.1 + 0.2, "0.30000000000000004"},
                 {nan, "null"},  {inf, "null"},     {-inf, "null"}};
    for (const Case& c : cases) {
        JsonWriter w;
        w.Number(c.in);
        EXPECT_EQ(w.Text(), c.out);
        // The null cases are left out, since std::stod throws on text that holds no number.
        if (std::isfinite(c.in)) {
            EXPECT_EQ(std::stod(w.Text()), c.in);
        }
    }
}

TEST(JsonWriter, NestedValuesAreSeparatedOnce) {
    JsonWriter w;
    w.BeginObject().Member("ok", true).Key("list").BeginArray();
    // Empty objects and arrays must count as elements too, or the comma after them would be
    // missing.
    w.Integer(1).RawNumber("-2").BeginObject().EndObject().BeginArray().EndArray().Null();
    w.EndArray().Member("name", "x").Key("empty").BeginObject().EndObject().Member("n", 3).EndObject();
    EXPECT_EQ(w.Take(), R"({"ok":true,"list":[1,-2,{},[],null],"name":"x","empty":{},"n":3})");
    // A writer starts anew after Take.
    w.BeginArray().String("a").EndArray();
    EXPECT_EQ(w.Text(), R"(["a"])");
}

}  // namespace
}  // namespace orv
