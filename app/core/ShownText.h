#pragma once
// Text from outside (file contents, definition lines, advisory strings) on its way into a message
// box: a box grows with its longest line, so one line of a megabyte would make a box taller than
// any screen that takes many seconds to lay out.
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// The most characters of one line a message box shows.
inline constexpr std::size_t kShownLineChars = 200;

// Each line of `text` (lines end at LF; a CR before it stays) cut to its first `maxChars`
// characters, a cut line ending in "…". Counts characters, not bytes, and never splits one.
std::string ClipLines(std::string_view text, std::size_t maxChars = kShownLineChars);

}  // namespace orv
