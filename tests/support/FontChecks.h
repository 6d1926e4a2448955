#pragma once
// Checks of what a reader sees in a text window, measured in the font as it is really drawn.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include <cmath>
#include <map>

namespace orv::test {

// Columns line up only when every character of the text (line ends aside) advances by the same
// width in the font that draws it, fallback faces for missing characters included. Names the
// face and the characters that differ.
inline ::testing::AssertionResult SameAdvanceForEveryCharacter(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    std::map<qreal, QString> byAdvance;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r') continue;
        QString& chars = byAdvance[std::round(metrics.horizontalAdvance(c) * 100) / 100];
        if (!chars.contains(c) && chars.size() < 24) chars.append(c);
    }
    if (byAdvance.empty()) return ::testing::AssertionFailure() << "no text to measure";
    if (byAdvance.size() == 1 && byAdvance.begin()->first > 0) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "the face \"" << QFontInfo(font).family().toStdString() << "\" (asked: \"" << font.family().toStdString()
            << "\") gives " << byAdvance.size() << " advances:";
    for (const auto& [advance, chars] : byAdvance)
        failure << " " << advance << " for \"" << chars.toStdString() << "\";";
    return failure;
}

}  // namespace orv::test
