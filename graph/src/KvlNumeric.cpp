/*
 * Turns doubles and text into range-checked integers and floats, reporting failure by throwing a
 * KvlGraphError that carries a number and its fixed message. Text must match a digit pattern
 * before its value is used, and decimal text then takes the same rounding path as a double. The
 * only state kept between calls is the regular expressions, built on first use.
 */
#include "KvlNumeric.h"

#include <QRegularExpression>

#include <cfloat>
#include <limits>

// An unlisted number gets the default text, while number_ keeps the value as given.
KvlGraphError::KvlGraphError(int number) : std::runtime_error(description(number)), number_(number) {}

KvlGraphError::~KvlGraphError() = default;

const char* KvlGraphError::description(int number) noexcept {
    switch (number) {
        case InvalidArgument: return "Invalid procedure call or argument";
        case Overflow: return "Overflow";
        case SubscriptOutOfRange: return "Subscript out of range";
        case DivisionByZero: return "Division by zero";
        case TypeMismatch: return "Type mismatch";
        default: return "Application-defined or object-defined error";
    }
}

extern "C" const char* KvlGraphVersion() { return KVLGRAPH_VERSION_STR; }

namespace kvl {

void raise(int number) { throw KvlGraphError(number); }

std::int16_t roundToInt16(double v) {
    // nearbyint follows the thread's current rounding mode, so halves go to even only while that
    // mode is the default.
    const double r = std::nearbyint(v);
    // Negated so that NaN, which fails both comparisons, also raises. Testing after rounding lets
    // 32767.4 pass as 32767, while 32767.5 becomes 32768 and overflows.
    if (!(r >= -32768.0 && r <= 32767.0)) raise(KvlGraphError::Overflow);
    return static_cast<std::int16_t>(r);
}

std::int32_t roundToInt32(double v) {
    const double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(KvlGraphError::Overflow);
    return static_cast<std::int32_t>(r);
}

float toCoordinate(double v) {
    // Must precede the cast: converting a double beyond the float range is undefined.
    if (!(v >= -static_cast<double>(FLT_MAX) && v <= static_cast<double>(FLT_MAX))) raise(KvlGraphError::Overflow);
    return static_cast<float>(v);
}

std::int32_t textToLong(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() > 2 && t[0] == QLatin1Char('&')) {
        const QChar kind = t[1].toUpper();
        int base = 0;
        if (kind == QLatin1Char('H')) base = 16;
        else if (kind == QLatin1Char('O')) base = 8;
        if (base != 0) {
            bool ok = false;
            const qulonglong u = t.mid(2).toULongLong(&ok, base);
            // toULongLong accepts a leading sign or blanks; the digits alone are a number here.
            static const QRegularExpression digits16(QStringLiteral("^[0-9A-Fa-f]+$"));
            static const QRegularExpression digits8(QStringLiteral("^[0-7]+$"));
            if (!ok || !(base == 16 ? digits16 : digits8).match(t.mid(2)).hasMatch())
                raise(KvlGraphError::TypeMismatch);
            if (u > 0xFFFFFFFFull) raise(KvlGraphError::Overflow);
            // Keeps the bit pattern, so &HFFFFFFFF gives -1.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
        }
    }
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(t).hasMatch()) raise(KvlGraphError::TypeMismatch);
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A decimal text too large for a double is still a number, just not one that fits.
    if (!ok || !std::isfinite(v)) raise(KvlGraphError::Overflow);
    return roundToInt32(v);
}

}  // namespace kvl
