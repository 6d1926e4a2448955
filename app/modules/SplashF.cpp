/*
 * Lays out the scan splash once, in the constructor: positions are written in twips and converted
 * to pixels. The eight sets of bar, count and slot number start hidden, and nothing here grows
 * them; they carry object names such as DevCntPBox_0, by which code that knows only the name can
 * find them. Wire decides, after construction, whether the simulation notice shows. The window
 * centres itself again on being shown.
 */
#include "modules/SplashF.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "qt/QtPlatform.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
QRect Twips(int left, int top, int width, int height) {
    return QRect(PixelsFromTwips(left), PixelsFromTwips(top), PixelsFromTwips(width), PixelsFromTwips(height));
}
// Twips down from the top of the window. Since y grows downwards, a bar of height h stands on the
// base line when its top is at kBarBase - h.
constexpr int kBarBase = 2800;
constexpr int kBarStep = 125;
}  // namespace

SplashF::SplashF(QWidget* parent) : SecondaryWindow("SplashF", "Scanning For I/O Modules", parent) {
    // CustomizeWindowHint drops the default title bar buttons, and WindowTitleHint brings back the
    // title alone, so there is no close button to dismiss the window with.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* heading = new QLabel("Scanning For I/O Modules", this);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    heading->setFont(big);
    heading->setAlignment(Qt::AlignCenter);
    heading->setGeometry(Twips(120, 120, kWidthTwips - 240, 420));

    simulated_ = new QLabel("Simulated modules (OrvSim bench)", this);
    simulated_->setObjectName("SplashSimlbl");
    simulated_->setAlignment(Qt::AlignCenter);
    simulated_->setStyleSheet("color: #B00000; font-weight: bold;");
    simulated_->setGeometry(Twips(120, 600, kWidthTwips - 240, 300));
    simulated_->hide();

    auto* chains = new QLabel("Chain", this);
    chains->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    chains->setGeometry(Twips(60, kBarBase + 60, 700, 255));

    auto* base = new QFrame(this);
    base->setFrameShape(QFrame::HLine);
    // Runs 120 twips past the outer bars: from 600 with a width of 5760 + 360 + 240 - 720 = 5640
    // it ends at 6240, and the last bar ends at 6120.
    base->setGeometry(Twips(SlotLeft(0) - 120, kBarBase, SlotLeft(7) + kSlotWidth + 240 - SlotLeft(0), 30));

    for (int k = 0; k < 8; ++k) {
        auto* bar = new QFrame(this);
        bar->setObjectName(QStringLiteral("DevCntPBox_%1").arg(k));
        bar->setFrameShape(QFrame::Box);
        bar->setAutoFillBackground(true);
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, QColor(0, 0, 192));
        bar->setPalette(p);
        bar->setGeometry(Twips(SlotLeft(k), kBarBase - kBarStep, kSlotWidth, kBarStep));
        bar->hide();

        auto* count = new QLabel("0", this);
        count->setObjectName(QStringLiteral("DVlbl_%1").arg(k));
        count->setAlignment(Qt::AlignCenter);
        // Starting 120 twips further left and being 240 wider keeps the number centred over its
        // bar and leaves room for more digits. Its bottom is at 2650, 25 above the top of a bar
        // one step high.
        count->setGeometry(Twips(SlotLeft(k) - 120, kBarBase - kBarStep - 280, kSlotWidth + 240, 255));
        count->hide();

        auto* chain = new QLabel(QString::number(k + 1), this);
        chain->setObjectName(QStringLiteral("CHlbl_%1").arg(k));
        chain->setAlignment(Qt::AlignCenter);
        chain->setGeometry(Twips(SlotLeft(k) - 120, kBarBase + 60, kSlotWidth + 240, 255));
        chain->hide();
    }
    setFixedSize(PixelsFromTwips(kWidthTwips), PixelsFromTwips(kHeightTwips));
    Centre();
}

void SplashF::Wire(OrvCore& core) { simulated_->setVisible(core.Orv.Simulated); }

void SplashF::Centre() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The available area leaves out task bars and need not start at 0,0, hence its left and top in
    // the sum.
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void SplashF::showEvent(QShowEvent* event) {
    Centre();
    SecondaryWindow::showEvent(event);
}

}  // namespace orv
