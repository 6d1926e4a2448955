/*
 * Builds a fixed-size window around a read-only, fixed-pitch text box that wraps at its own width,
 * so it needs no horizontal scroll bar.
 */
#include "modules/DevInfoF.h"

#include <QPlainTextEdit>

#include "qt/FixedPitchFont.h"
#include "qt/QtPlatform.h"

namespace orv {

DevInfoF::DevInfoF(QWidget* parent) : SecondaryWindow("DevInfoF", "ORV - I/O Module Device Info", parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* text = new QPlainTextEdit(this);
    text->setObjectName("txtboxDInfo");
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(FixedPitchFont(QStringLiteral("Courier New"), 10, true));
    // In twips, 1440 to the inch. The box is 6600 - 2 * 120 = 6360 wide and 6060 high, leaving an
    // equal margin all round.
    const int margin = 120;
    const int width = 6600;
    const int height = 6300;
    text->setGeometry(PixelsFromTwips(margin), PixelsFromTwips(margin), PixelsFromTwips(width - 2 * margin),
                      PixelsFromTwips(height - 2 * margin));
    setFixedSize(PixelsFromTwips(width), PixelsFromTwips(height));
}

void DevInfoF::Wire(OrvCore&) {}

}  // namespace orv
