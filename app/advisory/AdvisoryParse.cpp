/*
 * Splits an execute string into keyword and code, reporting problems through the result's fields
 * for the caller to judge.
 */
#include "advisory/AdvisoryParse.h"

#include <cmath>

#include "core/StringM.h"

namespace orv {

ParsedExecute ParseAdvisoryExecute(std::string_view command) {
    ParsedExecute r;
    r.text = Trim(command);
    const std::string& s = r.text;
    if (UpperCase(std::string_view(s).substr(0, 8)) != "ADVISORY") {
        r.kind = ParsedExecute::BadKeyword;
        return r;
    }
    const std::size_t eq = s.find('=');
    const std::string t = eq == std::string::npos ? s : s.substr(eq + 1);
    if (t.empty()) {
        r.kind = ParsedExecute::Empty;
        return r;
    }
    const std::string trimmed = Trim(t);
    // The code ends at the first comma, blank or tab: "ADVISORY=4, x" leaves "4".
    const std::size_t end = trimmed.find_first_of(", \t");
    const std::string numberText = end == std::string::npos ? trimmed : trimmed.substr(0, end);
    bool ok = false;
    const double value = numberText.empty() ? 0.0 : LeadingNumber(numberText, &ok);
    r.kind = ParsedExecute::Number;
    // Not-a-number becomes 0; an infinite value stays and fails the 16-bit test below.
    r.number = ok && !std::isnan(value) ? RoundHalfEven(value) : 0.0;
    r.fits16 = r.number >= -32768.0 && r.number <= 32767.0;
    return r;
}

}  // namespace orv
