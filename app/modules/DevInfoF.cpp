#include "modules/DevInfoF.h"

#include <QFont>
#include <QPlainTextEdit>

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
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setBold(true);
    font.setPointSize(10);
    text->setFont(font);
    const int margin = 120;
    const int width = 6600;
    const int height = 6300;
    text->setGeometry(PixelsFromTwips(margin), PixelsFromTwips(margin), PixelsFromTwips(width - 2 * margin),
                      PixelsFromTwips(height - 2 * margin));
    setFixedSize(PixelsFromTwips(width), PixelsFromTwips(height));
}

void DevInfoF::Wire(OrvCore&) {}

}  // namespace orv
