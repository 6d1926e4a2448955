#pragma once
// The 8-bit text of GateSet and configuration files (Windows-1252) against the UTF-8 the program
// and its windows work in. Every byte decodes to a character and encodes back to the same byte
// (the five bytes the code page leaves unassigned stand for the control characters of the same
// number), so a file read and written again without edits comes back byte for byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// What DecodeUtf8 returns for a broken sequence: a character above 0x10FFFF.
inline constexpr char32_t kBrokenUtf8 = 0x110000;
// Decodes one UTF-8 sequence at text[pos] (pos < text.size()); its length in `length` (for a
// broken one, the bytes up to where it breaks, at least 1) and kBrokenUtf8 when it is broken
// (overlong, surrogate, cut short).
char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t& length);

// The bytes of an 8-bit file as UTF-8 text.
std::string Windows1252ToUtf8(std::string_view bytes);

struct Windows1252Result {
    std::string bytes;  // the text in Windows-1252; complete only when ok
    bool ok = true;
    std::size_t badOffset = 0;  // when not ok: where in the UTF-8 text the first refused character starts
    std::string badCharacter;   // and that character (as UTF-8; a broken sequence as its bytes)
};

// UTF-8 text as Windows-1252 bytes. A character the code page cannot hold (or a broken UTF-8
// sequence) stops the conversion and is reported: nothing is ever written in its place.
Windows1252Result Utf8ToWindows1252(std::string_view text);

// UTF-8 text as Windows-1252 bytes, each character the code page cannot hold (and each byte of a
// broken sequence) as one "?". For text that must be written whatever it holds (a data file).
std::string Utf8ToWindows1252Replacing(std::string_view text);

// A text of lines (ended by LF) as Windows-1252 bytes, leaving out whole every line that holds a
// character the code page cannot hold; those lines go to `dropped` (as UTF-8, without their
// line ends). For a file of independent settings, where one such value must not cost the others.
std::string Utf8LinesToWindows1252(std::string_view text, std::vector<std::string>& dropped);

}  // namespace orv
