/*
 * Converts text between Windows-1252 and UTF-8, with three ways to treat what the code page lacks:
 * stop and report, write "?", or drop the whole line. Decoding looks bytes up in kHigh and writes
 * them with AppendUtf8; encoding reads one character at a time with DecodeUtf8 and searches the
 * same table backwards through ByteFor. Sharing that table is what makes the two directions
 * inverse, so a changed entry affects both.
 */
#include "core/Windows1252.h"

#include <array>
#include <cstdint>

namespace orv {

namespace {

// Bytes 0x80..0x9F; the other bytes are the characters of the same number. The unassigned bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D keep their own numbers, so that they survive a round trip.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Writes at most three bytes, which covers the table and the single-byte values passed here:
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The byte for a character, or -1 when the code page has none.
int ByteFor(char32_t c) {
    // Characters 0x80..0x9F are left to the table, which holds just the five unassigned ones; 0x80
    // itself therefore has no byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    }
    return -1;
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need;
    char32_t c;
    // The smallest character that needs this sequence length; anything below it is an overlong
    // form.
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        need = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 3, c = lead & 0x07, least = 0x10000;
    } else {
        // A stray continuation byte or a lead of 0xF8 and above: one byte is consumed.
        return kBrokenUtf8;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) {
            // The byte that breaks the sequence is not consumed, so decoding resumes on it: E2 82
            // 41 gives length 2 and then "A".
            length = i;
            return kBrokenUtf8;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    length = need + 1;
    // Checked after the length is set, so a complete but forbidden sequence is passed over whole:
    // C0 80 decodes to 0, below 0x80, with length 2.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kBrokenUtf8;
    return c;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            AppendUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b));
        }
    }
    return out;
}

Windows1252Result Utf8ToWindows1252(std::string_view text) {
    Windows1252Result r;
    r.bytes.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        const char32_t c = DecodeUtf8(text, pos, length);
        // kBrokenUtf8 lies above 0x10FFFF, so a broken sequence takes the same refusal path as an
        // unmappable character.
        const int b = c <= 0x10FFFF ? ByteFor(c) : -1;
        if (b < 0) {
            r.ok = false;
            // r.bytes keeps what was converted before this offset.
            r.badOffset = pos;
            r.badCharacter = std::string(text.substr(pos, length));
            return r;
        }
        r.bytes += static_cast<char>(b);
        pos += length;
    }
    return r;
}

std::string Utf8ToWindows1252Replacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        const char32_t c = DecodeUtf8(text, pos, length);
        const int b = c == kBrokenUtf8 ? -1 : ByteFor(c);
        // One "?" per decoding step: E2 82 41 becomes "?A".
        out += b < 0 ? '?' : static_cast<char>(b);
        pos += length;
    }
    return out;
}

std::string Utf8LinesToWindows1252(std::string_view text, std::vector<std::string>& dropped) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The LF stays with its line, so kept lines are written with their own endings; a last
        // line without LF runs to the end of the text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        // Converting line by line confines a refusal to its own line. Splitting at LF cannot cut a
        // character, since UTF-8 multi-byte sequences hold no byte below 0x80.
        const Windows1252Result r = Utf8ToWindows1252(line);
        if (r.ok) {
            out += r.bytes;
        } else {
            std::string_view shown = line;
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
            dropped.emplace_back(shown);
        }
        pos = end;
    }
    return out;
}

}  // namespace orv
