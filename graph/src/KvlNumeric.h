#pragma once

// The control's integer arithmetic: conversions that round halves to even and fail with an
// overflow instead of wrapping, checked 16-bit sums, and the number conversion of the colour
// texts. Pure functions, tested without a display.

#include <KvlGraph/KvlGraphTypes.h>

#include <QString>

#include <cmath>
#include <cstdint>

namespace kvl {

[[noreturn]] void raise(int number);

// Nearest integer, halves to even (the default rounding mode); Overflow when the result does not
// fit or the value is not a number.
std::int16_t roundToInt16(double v);
std::int32_t roundToInt32(double v);

// A result of 16-bit integer arithmetic: Overflow when it leaves -32768..32767.
inline std::int16_t checked16(long long v) {
    if (v < -32768 || v > 32767) raise(KvlGraphError::Overflow);
    return static_cast<std::int16_t>(v);
}

// Natural logarithm that refuses a non-positive argument (or NaN) with InvalidArgument.
inline double checkedLog(double x) {
    if (!(x > 0.0)) raise(KvlGraphError::InvalidArgument);
    return std::log(x);
}

// Floating division that fails on a zero divisor instead of giving an infinity.
inline double checkedDiv(double a, double b) {
    if (b == 0.0) raise(KvlGraphError::DivisionByZero);
    return a / b;
}

// A coordinate as the drawing operations take it (32-bit float); Overflow when it is not finite
// or beyond the float range.
float toCoordinate(double v);

// Converts a text to a 32-bit integer: surrounding blanks ignored; a decimal number with an
// optional sign, fraction and exponent (rounded halves to even), or &H hex / &O octal digits
// (up to 32 bits, read as a signed value). TypeMismatch for anything else, Overflow when the
// number does not fit.
std::int32_t textToLong(const QString& text);

}  // namespace kvl
