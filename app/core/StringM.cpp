/*
 * Text helpers: searching for characters, trimming and comparing, reading decimal numbers and
 * writing values as text. Both number readers measure the number with NumberLength before strtod
 * sees it, so one grammar decides what counts as a number. On the writing side Fixed does the
 * fixed-point work: FormatNumber picks decimals and grouping by pattern, and GeneralNumber and
 * MeasuredText also end there for whole or non-finite values and for value pairs. The routines
 * keep no state between calls.
 */
#include "core/StringM.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Platform.h"

namespace orv {

std::int16_t OrvModCfgMfntFirstOf(std::string_view text, std::string_view set) {
    if (text.empty() || set.empty()) return 0;
    const auto pos = text.find_first_of(set);
    // The 1-based result must fit 16 bits: index 32766 still gives 32767, and a match further on
    // counts as not found.
    if (pos == std::string_view::npos || pos >= 32767) return 0;
    return static_cast<std::int16_t>(pos + 1);
}

// Searches forward again and again. `last` is both the 1-based answer so far and the 0-based start
// of the rest: for "a.b.c" and "." it becomes 2, then 2 + 2 = 4, and the rest "c" ends the loop. A
// match on the final character leaves an empty rest, which also ends it.
std::int16_t StringMfntLastOf(std::string_view text, std::string_view set) {
    if (text.empty() || set.empty()) return 0;
    std::int16_t last = 0;
    for (;;) {
        const std::int16_t next = OrvModCfgMfntFirstOf(text.substr(static_cast<std::size_t>(last)), set);
        if (next == 0) return last;
        // The sum is an int, so it can be tested before it is narrowed to 16 bits.
        if (last + next > 32767) return last;
        last = static_cast<std::int16_t>(last + next);
    }
}

namespace {
// `digits` is a minimum width: a larger value would print longer, so callers cut it to size first.
std::string HexDigits(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}
}  // namespace

std::string StringMfntHex8(std::int64_t value) { return HexDigits(static_cast<std::uint32_t>(value), 8); }

// The mask keeps the result at four digits: 0x12345 gives "2345" and -1 gives "FFFF".
std::string StringMfntHex4(std::int64_t value) { return HexDigits(static_cast<std::uint32_t>(value) & 0xFFFFu, 4); }

std::string SysinfoMfntExeName(ISystem& system) {
    // The whole path: the classic query's 255-character buffer would cut a long one, and every
    // settings path and the link's name are made from it.
    return system.ExecutablePath();
}

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    // toupper needs a value in the unsigned char range; a plain char above 0x7F may be negative.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

namespace {
// The length of the decimal number that text begins with (sign, digits, one decimal point, and an
// exponent when digits follow its "e"); 0 when text does not begin with one.
std::size_t NumberLength(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while "-" and
    // "." do not.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j and moves i only once an exponent digit is found, so "2e+" has length
        // 1 and "2e+5" length 4.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    return i;
}
}  // namespace

double LeadingNumber(std::string_view text, bool* ok) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const std::size_t length = NumberLength(text.substr(start));
    if (ok) *ok = length > 0;
    if (length == 0) return 0.0;
    // Copying just the measured part gives strtod a terminated string and keeps it from reading
    // forms such as hexadecimal: "0x10" yields 0 from its leading "0".
    const std::string number(text.substr(start, length));
    return std::strtod(number.c_str(), nullptr);
}

std::optional<double> WholeNumber(std::string_view text) {
    const std::string t = Trim(text);
    const std::size_t length = NumberLength(t);
    // The number must reach the end of the trimmed text: "3 4" measures 1 of 3 characters and is
    // refused.
    if (length == 0 || length != t.size()) return std::nullopt;
    return std::strtod(t.c_str(), nullptr);
}

// nearbyint follows the current rounding mode; halves go to even in the default one, so 2.5 gives
// 2 and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

std::string IntText(long long value) { return std::to_string(value); }

namespace {
std::string GroupThousands(const std::string& digits) {
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out.push_back(digits[static_cast<std::size_t>(i)]);
        // A comma follows when a multiple of three digits remains: "1234567" gets one with 6 left
        // and one with 3 left, giving "1,234,567".
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out.push_back(',');
    }
    return out;
}

// Fixed-point text with `decimals` places, optionally grouped, minus sign kept in front.
std::string Fixed(double value, int decimals, bool grouped) {
    // Non-finite values leave here as words, because the steps below expect digits. NaN is the
    // value unequal to itself.
    if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        // The sign comes off before grouping, which counts characters: "-123" would otherwise
        // become "-,123".
        text = std::string(buffer + 1);
    }
    std::string intPart = text;
    std::string fraction;
    const auto dot = text.find('.');
    if (dot != std::string::npos) {
        intPart = text.substr(0, dot);
        fraction = text.substr(dot);
    }
    if (grouped) intPart = GroupThousands(intPart);
    // "-0" and "-0.0" read as plain zero.
    bool allZero = true;
    for (char c : intPart + fraction)
        if (std::isdigit(static_cast<unsigned char>(c)) && c != '0') allZero = false;
    std::string out;
    // Rounding can leave nothing but zeros: -0.04 with one decimal prints as "-0.0" and returns
    // "0.0".
    if (negative && !allZero) out.push_back('-');
    out += intPart;
    out += fraction;
    return out;
}
}  // namespace

std::string GeneralNumber(double value) {
    if (!std::isfinite(value)) return Fixed(value, 0, false);
    // Whole values below 1e15 have at most 15 digits and print in full; going through Fixed also
    // turns negative zero into "0".
    if (value == std::floor(value) && std::fabs(value) < 1e15) return Fixed(value, 0, false);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    // Exponent written as E+nn.
    std::string mantissa = text.substr(0, e);
    int exponent = std::atoi(text.c_str() + e + 1);
    char expText[16];
    // Two exponent digits are a minimum: "1e-05" becomes "1E-05", and 1e+100 keeps all three.
    std::snprintf(expText, sizeof expText, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + expText;
}

std::string MeasuredText(double value, double sigma, int minDecimals) {
    int decimals = std::max(minDecimals, 0);
    const double s = std::fabs(sigma);
    // A zero or non-finite deviation has no usable logarithm, so minDecimals alone decides.
    if (std::isfinite(s) && s > 0) {
        // Two significant digits: the first one lies 10^floor(log10 s) high.
        const int needed = 1 - static_cast<int>(std::floor(std::log10(s)));
        // For a deviation of 0.0123 the floor of the logarithm is -2, so 1 + 2 = 3 decimals show
        // "0.012". For 25 the result is 0 and the lower bound applies.
        decimals = std::clamp(needed, decimals, 9);
    }
    return Fixed(value, decimals, false) + " \u00B1 " + Fixed(s, decimals, false);
}

std::string ClockText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // The cap keeps the conversion to long long in range. 3725.9 becomes 3725 and reads "1:02:05".
    const auto whole = static_cast<long long>(std::min(std::floor(seconds), 9.0e15));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return buffer;
}

// Patterns are compared literally, not interpreted; a pattern not listed here falls through to the
// general format.
std::string FormatNumber(double value, std::string_view pattern) {
    if (pattern == "0") return Fixed(value, 0, false);
    if (pattern == "0.0") return Fixed(value, 1, false);
    if (pattern == "0.00") return Fixed(value, 2, false);
    if (pattern == "0.000") return Fixed(value, 3, false);
    if (pattern == "###,###,##0" || pattern == "###,###,###,###,##0" || pattern == "#,##0")
        return Fixed(value, 0, true);
    if (pattern == "#,###,##0.0") return Fixed(value, 1, true);
    if (pattern == "0.0000E+00") {
        // Gives the same words for NaN and infinity as the other patterns.
        if (!std::isfinite(value)) return Fixed(value, 0, false);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.4E", value);
        std::string text = buffer;  // d.ddddE+XX or E+XXX
        return text;
    }
    return GeneralNumber(value);
}

}  // namespace orv
