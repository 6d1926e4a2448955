// The 8-bit text of GateSet and configuration files against the program's UTF-8, and the
// clipping of long lines for message boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ShownText.h"
#include "core/Windows1252.h"

namespace orv {
namespace {

// Takes all 256 byte values through UTF-8 and back in one string, so two bytes that decoded to the
// same character, or one that decoded to something the way back refuses, would show up here.
TEST(Windows1252, EveryByteComesBackUnchanged) {
    std::string all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    // The first byte added is a NUL, so both conversions must go by the string's length, not by a
    // terminator.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = Windows1252ToUtf8(all);
    const Windows1252Result back = Utf8ToWindows1252(text);
    ASSERT_TRUE(back.ok) << "refused " << back.badCharacter;
    EXPECT_EQ(back.bytes, all);
}

// Checks each pair in both directions against fixed values, which the round trip above cannot do:
// a table with two entries swapped would still come back unchanged.
TEST(Windows1252, CharactersMapToTheirBytes) {
    struct {
        const char* utf8;
        const char* byte;
    } cases[] = {
        {"\xC2\xB5", "\xB5"},      // µ
        {"\xC2\xB0", "\xB0"},      // °
        {"\xC3\xA9", "\xE9"},      // é
        {"\xC3\xBF", "\xFF"},      // ÿ
        {"\xC2\xA0", "\xA0"},      // no-break space
        {"\xE2\x82\xAC", "\x80"},  // €
        {"\xE2\x80\x9C", "\x93"},  // left double quotation mark
        {"\xC5\xB8", "\x9F"},      // Ÿ
        {"\xCB\x86", "\x88"},      // modifier circumflex
        {"\xC2\x81", "\x81"},      // unassigned byte: the control character of its number
        {"\xC2\x9D", "\x9D"},     {"A", "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Windows1252ToUtf8(c.byte), c.utf8) << c.utf8;
        const Windows1252Result r = Utf8ToWindows1252(c.utf8);
        EXPECT_TRUE(r.ok) << c.utf8;
        EXPECT_EQ(r.bytes, c.byte) << c.utf8;
    }
}

TEST(Windows1252, ACharacterTheCodePageCannotHoldIsRefusedAndNamed) {
    struct {
        std::string text;
        // Counted in bytes of the UTF-8 input. The first case's literal is split because "c" and
        // "d" are hex digits and would otherwise be read as part of the \xA9 escape.
        std::size_t offset;
        std::string character;
    } cases[] = {
        {"ab\xCE\xA9"
         "cd",
         2, "\xCE\xA9"},                              // Ω
        {"x\xC2\x80", 1, "\xC2\x80"},                 // U+0080: its byte stands for €
        {"\xF0\x9F\x98\x80", 0, "\xF0\x9F\x98\x80"},  // beyond the basic plane
        {"\xE2\x84\xA6", 0, "\xE2\x84\xA6"},          // Ohm sign
        {"a\xB5", 1, "\xB5"},                         // an 8-bit byte is not UTF-8
        {"a\xE2\x82", 1, "\xE2\x82"},                 // cut short
        {"\xC0\xAF", 0, "\xC0\xAF"},                  // overlong
        {"\xED\xA0\x80", 0, "\xED\xA0\x80"},          // a surrogate
    };
    for (const auto& c : cases) {
        const Windows1252Result r = Utf8ToWindows1252(c.text);
        EXPECT_FALSE(r.ok) << c.character;
        EXPECT_EQ(r.badOffset, c.offset) << c.character;
        EXPECT_EQ(r.badCharacter, c.character);
    }
}

TEST(Windows1252, LinesWithCharactersTheCodePageLacksAreLeftOutWhole) {
    std::vector<std::string> dropped;
    // A refused line goes together with its line break, while kept lines retain their own, "\r\n"
    // or "\n". The last line is checked too, although no break ends it.
    EXPECT_EQ(Utf8LinesToWindows1252("a = \xC2\xB5\r\nb = \xCE\xA9\r\nc = 1\nd = \xE2\x86\x92", dropped),
              "a = \xB5\r\nc = 1\n");
    // The dropped lines are listed in file order, without their line breaks.
    EXPECT_EQ(dropped, (std::vector<std::string>{"b = \xCE\xA9", "d = \xE2\x86\x92"}));
}

// The limit is 200 characters for each line, not bytes: 300 µ are 600 bytes and keep 200 µ, or 400
// bytes. The ellipsis comes on top, and line breaks stay.
TEST(ClipLines, LinesLongerThanTheLimitAreCutByCharacters) {
    const std::string mu = "\xC2\xB5";
    std::string manyMu;
    for (int i = 0; i < 300; ++i) manyMu += mu;
    std::string twoHundredMu;
    for (int i = 0; i < 200; ++i) twoHundredMu += mu;
    const std::string ellipsis = "\xE2\x80\xA6";
    struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"short\r\nlines\nstay", "short\r\nlines\nstay"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x') + ellipsis},
        {manyMu, twoHundredMu + ellipsis},
        {"Title :\r\n" + std::string(1 << 20, 'B') + "\r\nend",
         "Title :\r\n" + std::string(200, 'B') + ellipsis + "\r\nend"},
        {std::string(250, 'a') + "\n" + std::string(250, 'b') + "\n",
         std::string(200, 'a') + ellipsis + "\n" + std::string(200, 'b') + ellipsis + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipLines(c.text), c.shown) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace orv
