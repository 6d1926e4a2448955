/*
 * Shortens each line of a text to a number of UTF-8 characters, marking cut lines with an ellipsis
 * and keeping their LF or CR LF endings.
 */
#include "core/ShownText.h"

namespace orv {

namespace {
bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string ClipLines(std::string_view text, std::size_t maxChars) {
    std::string out;
    out.reserve(text.size() < 4096 ? text.size() : 4096);
    std::size_t pos = 0;
    // The <= gives a text ending in a line feed its last, empty line.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        // Walk to the start of character number maxChars + 1.
        std::size_t chars = 0;
        std::size_t cut = 0;
        while (cut < line.size() && chars < maxChars) {
            // Taken whatever it is, so a stray continuation byte counts as a character. With
            // maxChars 2, "aéb" is cut after 3 bytes.
            ++cut;
            while (cut < line.size() && ContinuationByte(line[cut])) ++cut;
            ++chars;
        }
        out.append(line.substr(0, cut));
        if (cut < line.size()) out += "\xE2\x80\xA6";  // …
        if (cr) out += '\r';
        if (last) break;
        out += '\n';
        pos = end + 1;
    }
    return out;
}

}  // namespace orv
