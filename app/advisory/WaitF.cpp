#include "advisory/WaitF.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/OrvCore.h"

namespace orv {

WaitF::WaitF(QWidget* parent) : SecondaryWindow("WaitF", "W a i t    A d v i s o r y", parent) {
    // A fixed dialog without a control box: the operator answers with OK.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Waiting Until [[OK]] Pressed", this);
    label->setObjectName("Label1");
    label->setAlignment(Qt::AlignCenter);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("Command1");
    ok->setDefault(true);
    layout->addWidget(label);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    adjustSize();
    setFixedSize(qMax(width(), 280), qMax(height(), 110));
}

void WaitF::Wire(OrvCore& core) {
    core_ = &core;
    connect(findChild<QPushButton*>("Command1"), &QPushButton::clicked, this, [&core] { core.Advisory.WaitOkClick(); });
}

void WaitF::resizeEvent(QResizeEvent* event) {
    SecondaryWindow::resizeEvent(event);
    if (core_) core_->Advisory.WaitFResize();
}

void WaitF::showEvent(QShowEvent* event) {
    SecondaryWindow::showEvent(event);
    if (core_) core_->Advisory.WaitFResize();
}

void WaitF::closeEvent(QCloseEvent* event) {
    // While the wait runs the window must stay: hidden, nothing would be left to press.
    if (core_ && core_->Advisory.WaitPending == -1 && !core_->Orv.Ended) {
        event->ignore();
        return;
    }
    SecondaryWindow::closeEvent(event);
}

}  // namespace orv
