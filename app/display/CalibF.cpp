/*
 * Lays out the energy calibration window and hands its clicks to the routines of core.Display;
 * nothing is calculated here. The constructor gives boxes, buttons and labels their object names,
 * and Wire finds the buttons by those names to connect them. Until Wire has run, the buttons do
 * nothing and showing the window does not call the display.
 */
#include "display/CalibF.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/OrvCore.h"

namespace orv {

namespace {
QLineEdit* Box(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    // In a QDialog, Enter in a text box would otherwise click an auto-default button.
    b->setAutoDefault(false);
    return b;
}
QLabel* Label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // Plain text keeps QLabel from taking a text with "<" in it for markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}
}  // namespace

CalibF::CalibF(QWidget* parent) : SecondaryWindow("CalibF", "Energy Calibration", parent) {
    // CustomizeWindowHint drops the default title bar buttons, so that only the title and the
    // close button are asked for.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Label(this, "LblCalSpectrum"));

    auto* scale = new QGroupBox(QStringLiteral("E = a + b \u00B7 ch + c \u00B7 ch\u00B2"), this);
    auto* form = new QFormLayout(scale);
    form->addRow(QStringLiteral("a"), Box(scale, "TbxCalA"));
    form->addRow(QStringLiteral("b"), Box(scale, "TbxCalB"));
    form->addRow(QStringLiteral("c"), Box(scale, "TbxCalC"));
    form->addRow(QStringLiteral("Unit"), Box(scale, "TbxCalUnit"));
    auto* scaleButtons = new QHBoxLayout();
    scaleButtons->addWidget(Button(scale, "CmdCalApply", "&Apply"));
    scaleButtons->addWidget(Button(scale, "CmdCalClear", "&Clear Calibration"));
    form->addRow(scaleButtons);
    outer->addWidget(scale);

    auto* peaks = new QGroupBox(QStringLiteral("From peaks: the region's centroid and its energy"), this);
    auto* peakLayout = new QVBoxLayout(peaks);
    auto* energyRow = new QHBoxLayout();
    energyRow->addWidget(new QLabel(QStringLiteral("Energy"), peaks));
    energyRow->addWidget(Box(peaks, "TbxCalEnergy"), 1);
    energyRow->addWidget(Button(peaks, "CmdCalAddPeak", "Add &Peak"));
    peakLayout->addLayout(energyRow);
    auto* points = Label(peaks, "LblCalPoints");
    // Room for three lines is kept from the start, so the layout does not jump as points are
    // listed.
    points->setMinimumHeight(points->fontMetrics().height() * 3 + 4);
    points->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    peakLayout->addWidget(points);
    auto* peakButtons = new QHBoxLayout();
    peakButtons->addWidget(Button(peaks, "CmdCalFit", "&Fit"));
    peakButtons->addWidget(Button(peaks, "CmdCalClearPeaks", "Clear Pea&ks"));
    peakLayout->addLayout(peakButtons);
    outer->addWidget(peaks);

    auto* message = Label(this, "LblCalMessage");
    message->setMinimumHeight(message->fontMetrics().height() * 2 + 4);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    outer->addWidget(message);
    // The height comes from the size hint, so this must follow the last widget added.
    resize(420, sizeHint().height());
}

// The core is kept by pointer and by reference in the click handlers, so it must outlive the
// window's use. A second call would connect every button again, and each click would then run its
// routine twice.
void CalibF::Wire(OrvCore& core) {
    core_ = &core;
    auto on = [this](const char* name, auto fn) {
        // findChild also searches inside the group boxes. A name that differs from the
        // constructor's gives null, and that button stays unconnected.
        connect(findChild<QPushButton*>(name), &QPushButton::clicked, this, fn);
    };
    on("CmdCalApply", [&core] { core.Display.CalibApplyClick(); });
    on("CmdCalClear", [&core] { core.Display.CalibClearClick(); });
    on("CmdCalAddPeak", [&core] { core.Display.CalibAddPeakClick(); });
    on("CmdCalFit", [&core] { core.Display.CalibFitClick(); });
    on("CmdCalClearPeaks", [&core] { core.Display.CalibClearPeaksClick(); });
}

void CalibF::showEvent(QShowEvent* event) {
    SecondaryWindow::showEvent(event);
    // core_ is null until Wire has run, and the window may be shown before that.
    if (core_) core_->Display.CalibFShow();
}

}  // namespace orv
