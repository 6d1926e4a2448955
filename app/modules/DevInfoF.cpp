/*
 * Builds the window for the device report: a single read-only text box filling it inside a margin.
 * The constructor leaves the box empty, and its object name is what lets other code find it.
 */
#include "modules/DevInfoF.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "qt/FixedPitchFont.h"
#include "qt/QtPlatform.h"

namespace orv {

DevInfoF::DevInfoF(QWidget* parent) : SecondaryWindow("DevInfoF", "ORV - I/O Module Device Info", parent) {
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close
    // button are asked for.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* text = new QPlainTextEdit(this);
    text->setObjectName("txtboxDInfo");
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(FixedPitchFont(QStringLiteral("Courier New"), 10, true));
    // The report grows with the window: a long one (many modules) is read better wider and taller.
    const int margin = PixelsFromTwips(120);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(text);
    setMinimumSize(PixelsFromTwips(4000), PixelsFromTwips(3000));
    resize(PixelsFromTwips(6600), PixelsFromTwips(6300));
}

// Takes nothing from the core.
void DevInfoF::Wire(OrvCore&) {}

}  // namespace orv
