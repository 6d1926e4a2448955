#include "qt/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

namespace orv {

namespace {
// What the windows show: printable ASCII and the printable Latin-1 characters of 8-bit files
// ("µ", "°" in comments). The soft hyphen has no width of its own and is left out.
QString Sample() {
    QString s;
    for (char16_t c = 0x20; c < 0x7F; ++c) s.append(QChar(c));
    for (char16_t c = 0xA0; c <= 0xFF; ++c)
        if (c != 0xAD) s.append(QChar(c));
    return s;
}

QFont Sized(QFont font, int points, bool bold) {
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}
}  // namespace

bool IsMonospace(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    qreal advance = -1;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c.isSurrogate()) continue;
        const qreal a = metrics.horizontalAdvance(c);
        if (advance < 0) advance = a;
        else if (std::abs(a - advance) > 0.01) return false;
    }
    return advance > 0;
}

QFont FixedPitchFont(const QString& family, int points, bool bold) {
    QFont asked = Sized(QFont(family), points, bold);
    asked.setStyleHint(QFont::TypeWriter);
    asked.setFixedPitch(true);
    const QString sample = Sample();
    if (IsMonospace(asked, sample)) return asked;
    QFont fixed = Sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, bold);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    if (IsMonospace(fixed, sample)) return fixed;
    // The generic family as fontconfig resolves it, when the platform's fixed font is not one.
    QFont generic = Sized(QFont(QStringLiteral("monospace")), points, bold);
    generic.setStyleHint(QFont::TypeWriter);
    generic.setFixedPitch(true);
    return IsMonospace(generic, sample) ? generic : fixed;
}

}  // namespace orv
