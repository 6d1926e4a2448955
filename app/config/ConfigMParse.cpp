// The value parser shared by the readers of the configuration lines.
#include <cmath>

#include "config/ConfigM.h"
#include "core/Platform.h"
#include "core/StringM.h"

namespace orv {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

int OrvModCfgMfntParseNumbers(const std::string& text, double* values, int limit) {
    std::string_view rest(text);
    const int eq = OrvModCfgMfntFirstOf(rest, "=");
    // The position counts from 1, with 0 for no match, so dropping that many characters removes
    // the "=" as well.
    if (eq > 0) rest.remove_prefix(static_cast<std::size_t>(eq));
    int count = 0;
    while (count < limit) {
        // Blanks and commas between tokens, in any mix.
        while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == ',')) rest.remove_prefix(1);
        if (rest.empty()) break;
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != ',' && !IsBlank(rest[end])) ++end;
        // Counting before storing leaves values[0] untouched: "OrvF = 1, 200,,300" with limit 3
        // stores 1, 200 and 300, as a doubled comma makes no empty value.
        ++count;
        values[count] = LeadingNumber(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return count;
}

std::int16_t ConfigMfntInt16(double value) {
    const double rounded = RoundHalfEven(value);
    // The negated test also catches NaN, which fails both comparisons. Rounding comes first, so
    // 32767.4 passes while 32767.5 becomes 32768 and throws.
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw OrvError(kErrOverflow, ErrorDescription(kErrOverflow));
    return static_cast<std::int16_t>(rounded);
}

}  // namespace orv
