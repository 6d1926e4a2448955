#pragma once
// Small text routines shared by start-up, the module scan, the file readers and the editors.
// Positions are 1-based, 0 meaning "not found", as the callers expect.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class ISystem;

// Smallest position in text of any character of set; 0 when text or set is empty or none occurs.
std::int16_t OrvModCfgMfntFirstOf(std::string_view text, std::string_view set);
// Position of the last occurrence in text of any character of set; 0 when none.
std::int16_t StringMfntLastOf(std::string_view text, std::string_view set);
// The value in upper-case hexadecimal, two's complement, padded with "0" to 8 (or 4) digits.
std::string StringMfntHex8(std::int64_t value);
std::string StringMfntHex4(std::int64_t value);
// Full path of the running executable (as the system reports it).
std::string SysinfoMfntExeName(ISystem& system);

// Helpers for the text conventions used throughout: blanks are spaces and tabs.
std::string Trim(std::string_view text);
std::string UpperCase(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// The leading decimal number of text (after blanks; sign, digits, one decimal point, exponent), or
// 0 when it starts with no number. `ok` tells whether a number was there.
double LeadingNumber(std::string_view text, bool* ok = nullptr);
// The value of a text that is one such number as a whole, blanks around it aside; nothing for any
// other text ("", "12abc", "1e", "inf").
std::optional<double> WholeNumber(std::string_view text);
// Rounds to the nearest integer, halves to even.
double RoundHalfEven(double value);
// Plain decimal integer text ("-12").
std::string IntText(long long value);
// Number formats of the user interface: "0", "0.0", "0.00", "###,###,##0", "#,###,##0.0", "0.000",
// "0.0000E+00" and the general number format.
std::string FormatNumber(double value, std::string_view pattern);
std::string GeneralNumber(double value);
// A measured value and its standard deviation, "1460.94 ± 0.06": both with the same decimals, at
// least minDecimals and as many more (up to 9) as give the deviation two significant digits, so
// that a small but non-zero deviation never reads 0.
std::string MeasuredText(double value, double sigma, int minDecimals);
// A time in seconds as h:mm:ss ("0:00:00", "27:46:40"), whole seconds rounded down.
std::string ClockText(double seconds);

}  // namespace orv
