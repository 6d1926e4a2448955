/*
 * Builds the fixed-size module configuration window: a chain selector, column headings and one
 * hidden frame of controls for each module row. Positions come from a shared table in twips, so
 * headings and row controls use the same columns. The constructor creates and fills everything,
 * then enlarges the layout if the current font needs more room than the design gives. Wire is a
 * separate, later step that passes control changes with their row number to the core's ModCfg
 * object, which keeps the initial filling from reaching it.
 */
#include "modules/OrvModCfgF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "qt/QtControls.h"
#include "qt/QtPlatform.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {

// Takes design units relative to the parent widget, so the same left edge means a different place
// in a row frame than in the window, unless the frame starts at x 0.
QRect Twips(int left, int top, int width, int height) {
    return QRect(PixelsFromTwips(left), PixelsFromTwips(top), PixelsFromTwips(width), PixelsFromTwips(height));
}

// Joins base and row, so "OrvResCmBx" with 3 gives "OrvResCmBx_3". The scaling code finds the row
// frames by the prefix of such a name.
QString Name(const char* base, int r) { return QStringLiteral("%1_%2").arg(base).arg(r); }

// Columns: left edge and width in twips, shared by the headings and the rows.
struct Column {
    int left, width;
};
// Columns must not overlap: each left edge lies beyond the previous right edge. Serial ends at 540
// + 1800 = 2340, for example, and resolution starts 120 twips later at 2460.
constexpr Column kId{120, 360};
constexpr Column kSerial{540, 1800};
constexpr Column kRes{2460, 1080};
constexpr Column kTmr{3660, 1440};
constexpr Column kMp{5220, 540};
constexpr Column kEnable{5880, 720};
constexpr Column kCps{6720, 1320};
constexpr Column kErr{8160, 1320};

// Measured from the top of the row's frame, not of the window.
constexpr int kControlTop = 60;
constexpr int kControlHeight = 330;

// Row 0 keeps the window's colour; the others are told apart by pale tints.
constexpr std::uint32_t kRowColours[OrvModCfgF::kRows] = {0,        0xFFC0C0, 0xFFE0C0, 0xFFFFC0,
                                                          0xC0FFC0, 0xC0FFFF, 0xC0C0FF, 0xFFC0FF};

// Sets the three background roles because labels, lists and buttons paint with different ones. For
// 0xFFC0C0 the lightness is (255 + 192) / 2, about 223, so its texts become black.
void Tint(QWidget* w, std::uint32_t rgb) {
    const QColor c(QRgb(0xFF000000u | rgb));
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    // A tint is pale: its texts are dark whatever the desktop's theme (white on pink is unreadable).
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, c.lightness() >= 128 ? QColor(0, 0, 0) : QColor(255, 255, 255));
    w->setPalette(p);
    // Without this a plain label would not paint its own background and the tint would not show.
    w->setAutoFillBackground(true);
    w->setProperty("orvBackColor", rgb);
}

QLabel* Label(QWidget* parent, const QString& text, const QRect& r, Qt::Alignment align = Qt::AlignCenter) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    l->setAlignment(align);
    return l;
}

// Takes the right edge instead of a width, so a title can span several columns: "Module Control"
// runs from 2460 to 5880 + 720 = 6600, which is 4140 twips wide.
QLabel* GroupLabel(QWidget* parent, const QString& text, int left, int right) {
    auto* l = Label(parent, text, Twips(left, 840, right - left, 240));
    l->setFrameShape(QFrame::Box);
    return l;
}

}  // namespace

OrvModCfgF::OrvModCfgF(QWidget* parent)
    : SecondaryWindow("OrvModCfgF", "ORV - Acquisition Module Configuration", parent) {
    // CustomizeWindowHint switches off the default title bar buttons; only the title and the close
    // button are then asked for.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* heading = Label(this, "Acquisition Module Configuration", Twips(120, 90, kWidthTwips - 240, 360));
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    heading->setFont(big);

    Label(this, "I/O Module Chain #", Twips(2460, 510, 2000, 300), Qt::AlignRight | Qt::AlignVCenter);
    chain_ = new QComboBox(this);
    chain_->setObjectName("OrvChainCmBx");
    chain_->setGeometry(Twips(4560, 480, 900, kControlHeight));

    GroupLabel(this, "         Installed Module(s)         ", kId.left, kSerial.left + kSerial.width);
    GroupLabel(this, "      Module Control      ", kRes.left, kEnable.left + kEnable.width);
    GroupLabel(this, "          Module Status          ", kCps.left, kErr.left + kErr.width);
    const std::pair<Column, const char*> headings[] = {
        {kId, "ID"}, {kSerial, "Serial #"}, {kRes, "Resolution"},  {kTmr, "Timer Interval"},
        {kMp, "MP"}, {kEnable, "Enable"},   {kCps, "Events/Sec."}, {kErr, "Event Errors"},
    };
    for (const auto& [col, text] : headings) Label(this, text, Twips(col.left, 1080, col.width, 240));

    for (int r = 0; r < kRows; ++r) {
        auto* frame = new QFrame(this);
        frame->setObjectName(Name("OrvCtrlFrm", r));
        frame->setFrameShape(QFrame::NoFrame);
        // The frame starts at x 0 and has the window's full width, so column positions inside it
        // line up with the headings outside it.
        frame->setGeometry(Twips(0, kRowTopTwips + kRowPitchTwips * r, kWidthTwips, kRowPitchTwips));
        const std::uint32_t colour = kRowColours[r];

        auto rowRect = [](const Column& c) { return Twips(c.left, kControlTop, c.width, kControlHeight); };
        auto* id = Label(frame, QString::number(r + 1), rowRect(kId));
        id->setObjectName(Name("OrvDevIDlbl", r));
        auto* serial = Label(frame, QString(), rowRect(kSerial), Qt::AlignLeft | Qt::AlignVCenter);
        serial->setObjectName(Name("OrvDevSNlbl", r));

        res_[r] = new QComboBox(frame);
        res_[r]->setObjectName(Name("OrvResCmBx", r));
        for (const int channels : kResolutionChannels) res_[r]->addItem(QString::number(channels), channels);
        // Preselects the last resolution in the table. No handler is connected yet, so this counts
        // as no user choice.
        res_[r]->setCurrentIndex(static_cast<int>(kResolutionChannels.size()) - 1);
        res_[r]->setGeometry(rowRect(kRes));

        tmr_[r] = new QComboBox(frame);
        tmr_[r]->setObjectName(Name("OrvTmrCmBx", r));
        // Each item carries its table index as data, and the text is passed with its explicit
        // length.
        for (std::size_t k = 0; k < kTimerIntervalText.size(); ++k)
            tmr_[r]->addItem(
                QString::fromLatin1(kTimerIntervalText[k].data(), static_cast<qsizetype>(kTimerIntervalText[k].size())),
                static_cast<int>(k));
        tmr_[r]->setGeometry(rowRect(kTmr));

        mp_[r] = new QCheckBox(frame);
        mp_[r]->setObjectName(Name("OrvMPChBx", r));
        // The box is moved in by 150 twips to sit nearer the middle under its heading; the width
        // shrinks by the same amount, so the right edge stays at 5760.
        mp_[r]->setGeometry(Twips(kMp.left + 150, kControlTop, kMp.width - 150, kControlHeight));
        enabled_[r] = new QCheckBox(frame);
        enabled_[r]->setObjectName(Name("OrvEnabledChBx", r));
        enabled_[r]->setGeometry(Twips(kEnable.left + 240, kControlTop, kEnable.width - 240, kControlHeight));

        auto* cps = Label(frame, "0 ", rowRect(kCps), Qt::AlignRight | Qt::AlignVCenter);
        cps->setObjectName(Name("OrvCPSlbl", r));
        auto* err = Label(frame, "0 ", rowRect(kErr), Qt::AlignRight | Qt::AlignVCenter);
        err->setObjectName(Name("OrvErrlbl", r));

        if (colour != 0) {
            for (QWidget* w : std::initializer_list<QWidget*>{id, serial, res_[r], tmr_[r], cps, err}) Tint(w, colour);
        }
        // An explicitly hidden child stays hidden when the window is shown, so each row must be
        // shown on its own.
        frame->hide();
    }
    // Fixed size; the program sets the height to the rows a chain needs.
    setFixedSize(PixelsFromTwips(kWidthTwips), PixelsFromTwips(kRowTopTwips + kRowPitchTwips * (kRows - 1) + 960));
    // Must come last: it measures the finished controls and multiplies the window size set just
    // above.
    GrowWithTheFont();
}

// Returns the largest ratio found, and never less than 1.0, so the layout can grow but not shrink.
// A text needing 60 pixels in a 48 pixel box gives 1.25.
double OrvModCfgF::NeededScale() const {
    // How much larger than the design every text needs its box: the widest and tallest text of a
    // label, list or check box over the room the design gives it.
    double f = 1.0;
    // The search is recursive and also finds the inner widgets of the combo boxes; the parent test
    // keeps only direct children of the window and of the row frames.
    for (const QWidget* w : findChildren<QWidget*>()) {
        const QWidget* parent = w->parentWidget();
        if (w->isWindow() || !parent ||
            (parent != this && !parent->objectName().startsWith(QStringLiteral("OrvCtrlFrm"))))
            continue;
        const QFontMetrics fm = w->fontMetrics();
        int textW = 0;
        // Trimming keeps the padding spaces of the group titles from counting as needed width.
        if (const auto* l = qobject_cast<const QLabel*>(w)) textW = fm.horizontalAdvance(l->text().trimmed()) + 4;
        else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            // Its widest item and the arrow beside it.
            for (int i = 0; i < c->count(); ++i) textW = std::max(textW, fm.horizontalAdvance(c->itemText(i)));
            textW += 24;
        } else if (const auto* b = qobject_cast<const QCheckBox*>(w)) textW = b->sizeHint().width();
        else continue;
        if (w->width() > 0) f = std::max(f, static_cast<double>(textW) / w->width());
        // A line may lose a pixel above and below (the design's boxes are that tight at its own
        // font); a taller font is what must not be cut.
        if (w->height() > 0) f = std::max(f, static_cast<double>(fm.height() - 2) / w->height());
    }
    return f;
}

void OrvModCfgF::GrowWithTheFont() {
    const double f = NeededScale();
    if (f <= 1.0) return;
    // Every part in proportion, so the columns keep their order and their headings.
    auto scale = [f](QWidget* w) {
        const QRect g = w->geometry();
        // Positions are rounded down and sizes up, so a box does not end up smaller than its text
        // needs: at 1.25, x 41 becomes 51 and width 30 becomes 38.
        w->setGeometry(QRect(static_cast<int>(g.x() * f), static_cast<int>(g.y() * f),
                             static_cast<int>(std::ceil(g.width() * f)), static_cast<int>(std::ceil(g.height() * f))));
    };
    // Goes level by level so that each widget is scaled once; a row's controls have coordinates
    // relative to their frame and need scaling as well as the frame itself.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow()) continue;
        scale(w);
        if (w->objectName().startsWith(QStringLiteral("OrvCtrlFrm")))
            for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!child->isWindow()) scale(child);
    }
    // The program gives the window's size in the design's twips; they are this much larger here.
    setProperty(kDesignScaleProperty, f);
    setFixedSize(static_cast<int>(std::ceil(width() * f)), static_cast<int>(std::ceil(height() * f)));
}

// Call once, after construction: a second call would connect every handler again. The core is held
// by reference and must outlive these connections.
void OrvModCfgF::Wire(OrvCore& core) {
    OrvModCfgM& m = core.ModCfg;
    // This signal also fires when code changes the selection, not only when the user does; the
    // same holds for the row signals below.
    connect(chain_, &QComboBox::currentIndexChanged, this, [&m] { m.ChainSelectorClick(); });
    // The row number is captured by value, so each handler keeps its own row after the loop ends.
    for (int r = 0; r < kRows; ++r) {
        connect(res_[r], &QComboBox::currentIndexChanged, this, [&m, r] { m.ResolutionClick(r); });
        connect(tmr_[r], &QComboBox::currentIndexChanged, this, [&m, r] { m.TimerClick(r); });
        connect(mp_[r], &QCheckBox::stateChanged, this, [&m, r] { m.MpClick(r); });
        connect(enabled_[r], &QCheckBox::stateChanged, this, [&m, r] { m.EnableClick(r); });
    }
}

}  // namespace orv
