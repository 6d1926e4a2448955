/*
 * Paints label and value rows of system information into a fixed-size window whose one button
 * hides it. Each paint asks the core for the rows again, so a repaint is enough to refresh the
 * figures. Wire has to supply the core first; until then only the background is drawn.
 */
#include "config/SysInfoF.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "shell/OrvCore.h"

namespace orv {

namespace {
constexpr int kWidth = 620;
constexpr int kHeight = 260;
constexpr int kMargin = 16;
constexpr int kValueColumn = 130;

QFont RowFont() {
    QFont f("Sans Serif", 9);
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    return f;
}
}  // namespace

SysInfoF::SysInfoF(QWidget* parent) : SecondaryWindow("SysInfoF", "Current System Information", parent) {
    // A fixed dialog with a title and no title-bar buttons, kept out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kWidth, kHeight);
    setFont(RowFont());
    ok_ = new QPushButton("&Ok", this);
    ok_->setObjectName("SysInfoOkCmd");
    ok_->setFont(RowFont());
    ok_->setGeometry((kWidth - 90) / 2, kHeight - 44, 90, 30);
    connect(ok_, &QPushButton::clicked, this, &QWidget::hide);
}

void SysInfoF::Wire(OrvCore& core) { core_ = &core; }

void SysInfoF::showEvent(QShowEvent* event) {
    // centred_ is not cleared again, so later shows leave the window's position alone.
    if (!centred_) {
        // Centred on the screen once, when it is first shown (its load).
        centred_ = true;
        if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect a = s->availableGeometry();
            move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
        }
    }
    SecondaryWindow::showEvent(event);
}

void SysInfoF::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!core_) return;
    p.setFont(RowFont());
    p.setPen(palette().windowText().color());
    const QFontMetrics m(p.font());
    int y = kMargin + 2 * m.lineSpacing();  // two empty lines first
    for (const auto& [label, value] : core_->Sysinfo.Rows()) {
        p.drawText(kMargin, y, QString::fromStdString(label));
        // Values start at x = 16 + 130 = 146 and may take 620 - 130 - 32 = 458 pixels, which ends
        // them at the right margin. A longer value loses its middle, so both ends of a path stay
        // readable.
        p.drawText(kMargin + kValueColumn, y,
                   m.elidedText(QString::fromStdString(value), Qt::ElideMiddle, width() - kValueColumn - 2 * kMargin));
        y += m.lineSpacing();
    }
}

}  // namespace orv
