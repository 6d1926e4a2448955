#include "gatesets/GtBldrF.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "gatesets/GtBldrM.h"
#include "shell/FixedPitchFont.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
// The smallest size the editor may take, and the margin around the text box, in twips.
constexpr int kMinWidthTwips = 3200;
constexpr int kMinHeightTwips = 3500;
constexpr int kMarginTwips = 120;

int Pixels(int twips) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return static_cast<int>(twips * dpi / 1440.0 + 0.5);
}
}  // namespace

GtBldrF::GtBldrF(QWidget* parent) : SecondaryWindow("GtBldrF", "Orv -GateSet Definition Editor", parent) {
    // Sizable, with a close button but neither minimise nor maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(Pixels(kMinWidthTwips), Pixels(kMinHeightTwips));

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName("GtBldrMenuBar");
    QMenu* file = menuBar_->addMenu("&File");
    file->setObjectName("Menu_GtBldr_File");
    open_ = file->addAction("&Open GateSet File");
    open_->setObjectName(kMenuGtBldrOpen);
    save_ = file->addAction("&Save GateSet File");
    save_->setObjectName(kMenuGtBldrSave);
    test_ = menuBar_->addAction("&Test GateSet(s)");
    test_->setObjectName(kMenuGtBldrTest);
    help_ = menuBar_->addAction("&Help");
    help_->setObjectName(kMenuGtBldrHelp);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(kGtStTxtBox);
    text_->setFont(FixedPitchFont(QStringLiteral("Courier New"), 10, true));
    // Lines are never wrapped, so long definitions scroll sideways.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setTabChangesFocus(false);

    auto* layout = new QVBoxLayout(this);
    const int margin = Pixels(kMarginTwips);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setMenuBar(menuBar_);
    layout->addWidget(text_);
    resize(Pixels(9000), Pixels(6000));
}

void GtBldrF::Wire(OrvCore& core) {
    GtBldrM& g = core.GtBldr;
    connect(open_, &QAction::triggered, this, [&g] { g.MenuOpenGateSetFile(); });
    connect(save_, &QAction::triggered, this, [&g] { g.GtBldrMfntSaveGtStAs(); });
    connect(test_, &QAction::triggered, this, [&g] { g.GtBldrMfntBuild(); });
    connect(help_, &QAction::triggered, this, [&g] { g.ShowHelp(); });
}

}  // namespace orv
