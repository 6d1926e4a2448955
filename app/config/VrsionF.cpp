/*
 * Builds a frameless about box from centred labels and a button that hides it. The layout keeps
 * the window at the size its contents ask for, so a change of text resizes it, and each resize or
 * show centres it again. Wire connects the program core and switches the box to its simulation
 * wording when needed. The settings paths are fetched from the core at every show, so they are
 * current each time the box opens.
 */
#include "config/VrsionF.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/OrvCore.h"

namespace orv {

namespace {
// The label belongs to parent, which deletes it. The caller still has to add it to the layout.
QLabel* Centred(QWidget* parent, const QString& text, const char* name, int points, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    QFont f("Sans Serif", points);
    f.setStyleHint(QFont::SansSerif);
    f.setBold(bold);
    l->setFont(f);
    return l;
}
}  // namespace

VrsionF::VrsionF(QWidget* parent) : SecondaryWindow("VrsionF", "", parent) {
    // No caption and no title-bar buttons, only a fixed border; kept out of the task bar.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xC0));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // Without a title bar the window manager draws no frame; the box draws its own fixed border.
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the window, so the labels inside it do not take on the border as well.
    setStyleSheet("#VrsionF { background-color: #FFFFC0; border: 2px outset #C8C890; }");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 16);
    layout->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setObjectName("VrsionIcon");
    icon->setAlignment(Qt::AlignCenter);
    QIcon appIcon = QApplication::windowIcon();
    // Without an application icon the style's computer symbol stands in, so the top of the box is
    // not left blank.
    if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(appIcon.pixmap(32, 32));
    layout->addWidget(icon);
    name_ = Centred(this, "Orv", "VrsionName", 12, true);
    layout->addWidget(name_);
    layout->addWidget(Centred(this, kBuildDate, "VrsionDate", 12, true));
    simulated_ = Centred(this, "Simulated modules: no hardware is used", "VrsionSimulated", 9, true);
    simulated_->setStyleSheet("color: #a00000;");
    // Hidden explicitly, because a child widget otherwise appears together with its parent. Only
    // Wire shows it again.
    simulated_->hide();
    layout->addWidget(simulated_);
    layout->addSpacing(8);
    layout->addWidget(Centred(this, "By", "VrsionBy", 9, false));
    layout->addWidget(Centred(this, kAuthor, "VrsionAuthor", 9, false));
    layout->addWidget(Centred(this, kDepartment, "VrsionDepartment", 9, false));
    layout->addWidget(Centred(this, kInstitution, "VrsionInstitution", 9, false));
    layout->addWidget(Centred(this, kAddress, "VrsionAddress", 9, false));
    layout->addSpacing(8);
    // Where this user's settings live: beside the program, or in the user's own folder when the
    // program's folder is not writable.
    settings_ = Centred(this, "", "VrsionSettings", 8, false);
    // Plain text keeps Qt from reading a path that contains tags as rich text.
    settings_->setTextFormat(Qt::PlainText);
    settings_->setWordWrap(false);
    layout->addWidget(settings_);
    layout->addSpacing(10);
    auto* ok = new QPushButton(" &Ok", this);
    ok->setObjectName("VrsionOkCmd");
    ok->setFixedWidth(90);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
    // Fixes the window at the layout's size hint. A long settings path therefore widens the box
    // instead of being cut, and resizeEvent then centres it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void VrsionF::Wire(OrvCore& core) {
    core_ = &core;
    // Works one way only: wiring a core that is not simulated does not restore the first name or
    // hide the notice.
    if (core.Orv.Simulated) {
        name_->setText("OrvSim");
        simulated_->show();
    }
}

void VrsionF::Centre() {
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // The available area leaves out task bars, and its origin matters with several screens. In
        // an area 1920 wide starting at 0, a box 300 wide lands at x = 810.
        const QRect a = s->availableGeometry();
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
}

void VrsionF::resizeEvent(QResizeEvent* event) {
    SecondaryWindow::resizeEvent(event);
    Centre();
}

void VrsionF::showEvent(QShowEvent* event) {
    if (core_) {
        // Set before the base class handles the show, so that the box has its paths by then.
        // Without a core the label stays empty.
        const std::string cfg = core_->Config.ConfigMfntPath();
        const std::string gst = core_->GtBldr.GtBldrMfntDefaultPath();
        settings_->setText(QString::fromStdString("Settings: " + cfg + "\nGateSets: " + gst));
    }
    Centre();
    SecondaryWindow::showEvent(event);
}

}  // namespace orv
