/*
 * Builds a graph control from a group box, three drawn surfaces, scroll bars and text labels, all
 * placed in twips and converted to pixels. LayoutControl is the centre: it fixes the scale, sets
 * the geometry, blanks the surfaces and redraws border, rulers and axis numbers. The graph itself
 * belongs to the host, which learns through Resized that it has to draw again. Presses, drags and
 * wheel turns on the surfaces and moves of the bars end in signals, with positions first brought
 * to the coordinates of dspGph. The public setters mostly check their value, store it in the
 * private object, and then lay out again or redraw just the part that depends on it.
 */
#include "KvlGraphPrivate.h"
#include "KvlNumeric.h"

#include <KvlGraph/KvlAxis.h>

#include <QGuiApplication>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

using kvl::checked16;
using kvl::KvlPicture;
using kvl::roundToInt32;

namespace {

// Design size of the control in twips.
constexpr double kDesignWidth = 4575;
// At 96 dpi a pixel is 15 twips, so the design size comes to 305 by 209 pixels.
constexpr double kDesignHeight = 3135;

// The families are tried in order, and the style hint steers Qt to a similar face when none of
// them is installed.
QFont monoFont(double points) {
    QFont f;
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

QFont sansFont(double points) {
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// Changes one role in a copy of the palette, so the widget's other colours stay. The fill flag is
// needed because a child widget otherwise lets its parent show through. On the control itself,
// setPalette also triggers changeEvent, which is why callers of applyFrameColours guard it with
// applyingColours.
void setBackground(QWidget* w, KvlColor c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, kvl::toQColor(c));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void setTextColor(QLabel* l, KvlColor c) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, kvl::toQColor(c));
    l->setPalette(pal);
}

// The name serves both as object name and as first text, so a label shows its own name until the
// host sets a text.
QLabel* makeTextLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(QString::fromLatin1(name), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(monoFont(9));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Host texts are shown as they are, never interpreted as markup.
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(false);
    // A press on a label reaches the graph area beneath it at the same position, which is the
    // label's position plus the press inside it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(l, KvlRGB(255, 255, 255));
    return l;
}

// The value is set before the constructor connects valueChanged, so creating a bar sends no
// signal.
QScrollBar* makeBar(QWidget* parent, Qt::Orientation o, const char* name) {
    auto* b = new QScrollBar(o, parent);
    b->setObjectName(QString::fromLatin1(name));
    // The bars start from these defaults; the control itself never sets their ranges.
    b->setRange(0, 32767);
    b->setValue(0);
    b->setSingleStep(1);
    b->setPageStep(1);
    return b;
}

}  // namespace

// Among children of one parent, the widget created later lies on top, so the order of creation
// here is the stacking order. Moving a block can hide the bars behind dspCrs or the text behind
// lnCrs.
KvlGraphPrivate::KvlGraphPrivate(KvlGraph* owner) : q(owner) {
    // The control's own colours are set once d exists (applyFrameColours): setting them changes its
    // palette, whose event reaches it.

    GphFrame = new QGroupBox(QStringLiteral("GphFrame"), q);
    GphFrame->setObjectName(QStringLiteral("GphFrame"));
    GphFrame->setFont(sansFont(9.75));
    setBackground(GphFrame, KvlRGB(212, 208, 200));

    // Below dspCrs and the bars in the stacking order: it shows only in the strips they leave.
    dspAxs = new KvlPicture(GphFrame, QStringLiteral("dspAxs"), KvlRGB(212, 208, 200), KvlRGB(0, 0, 0));
    {
        QFont f = sansFont(8.25);
        f.setBold(false);
        dspAxs->setSurfaceFont(f);
    }
    // LayoutControl decides the visibility later, from mAxisNumbers.
    dspAxs->hide();
    dspCrs = new KvlPicture(GphFrame, QStringLiteral("dspCrs"), KvlRGB(212, 208, 200), KvlRGB(0, 0, 0));
    dspGph = new KvlPicture(dspCrs, QStringLiteral("dspGph"), KvlRGB(0, 0, 0), KvlRGB(255, 255, 255));
    dspGph->setSurfaceFont(monoFont(8.25));
    dspCrs->setSurfaceFont(sansFont(8.25));

    // Under the text lines in the stacking order.
    lnCrs = new QWidget(dspGph);
    lnCrs->setObjectName(QStringLiteral("lnCrs"));
    lnCrs->setAutoFillBackground(true);
    lnCrs->setAttribute(Qt::WA_TransparentForMouseEvents);
    lnCrs->hide();

    lblTop = makeTextLabel(dspGph, "lblTop");
    lblMid = makeTextLabel(dspGph, "lblMid");
    lblBot = makeTextLabel(dspGph, "lblBot");
    lblMid2 = makeTextLabel(dspGph, "lblMid2");
    // This line starts empty, unlike the other three, which keep their names as first text.
    lblMid2->setText(QString());
    lblBusy = new QLabel(dspGph);
    lblBusy->setObjectName(QStringLiteral("lblBusy"));
    lblBusy->setFrameShape(QFrame::Box);
    lblBusy->setLineWidth(1);
    lblBusy->setAttribute(Qt::WA_TransparentForMouseEvents);
    setBackground(lblBusy, KvlRGB(255, 0, 0));

    // The bars lie above the edge strips of dspCrs.
    scrHScroll = makeBar(GphFrame, Qt::Horizontal, "scrHScroll");
    scrVScroll = makeBar(GphFrame, Qt::Vertical, "scrVScroll");
    scrOScroll = makeBar(GphFrame, Qt::Horizontal, "scrOScroll");

    // valueChanged covers both notifications: a value set by program or a click in the bar, and
    // each new value while the thumb is dragged (tracking is on).
    QObject::connect(scrOScroll, &QScrollBar::valueChanged, q, [this](int v) { onOScroll(v); });
    QObject::connect(scrHScroll, &QScrollBar::valueChanged, q, [this](int v) { onHScroll(v); });
    QObject::connect(scrVScroll, &QScrollBar::valueChanged, q, [this](int v) { onVScroll(v); });

    // The press is remembered first as the possible start of a drag, then the bars move if
    // automatic scrolling is on. A drag therefore also moves the bars to its starting point.
    dspGph->onMouseDown = [this](double x, double y) {
        graphPressed(x);
        graphClicked(x, y);
    };
    // dspGph sits 360 twips right of and below the corner of dspCrs, so subtracting 360 gives its
    // coordinates. A press in the border at x = 300 becomes -60, which the later steps clamp to
    // the left end of the plot.
    dspCrs->onMouseDown = [this](double x, double y) {
        graphPressed(x - 360);
        graphClicked(x - 360, y - 360);
    };
    dspGph->onLeftUp = [this](double x, double) { graphReleased(x); };
    dspCrs->onLeftUp = [this](double x, double) { graphReleased(x - 360); };
    dspGph->onWheel = [this](int delta, double x, double) { graphWheel(delta, x); };
    dspCrs->onWheel = [this](int delta, double x, double) { graphWheel(delta, x - 360); };

    InitDefaults();
}

// Uses the surrounding window's colours in a dark theme and fixed ones in a light theme. The
// caller must set applyingColours around the call, since setting the control's own palette sends a
// PaletteChange back to changeEvent. Nothing is redrawn here; the new surface colours take effect
// in the next layout.
void KvlGraphPrivate::applyFrameColours() {
    // The control sets its own window colour: the palette that counts is the one around it.
    const QPalette pal = q->parentWidget() ? q->parentWidget()->palette() : QGuiApplication::palette();
    // Lightness runs from 0 to 255, so a window grey of 45 counts as dark and one of 240 as light.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    const auto kvl = [](const QColor& c) { return KvlRGB(c.red(), c.green(), c.blue()); };
    frameBack = dark ? kvl(pal.color(QPalette::Window)) : KvlRGB(212, 208, 200);
    frameFore = dark ? kvl(pal.color(QPalette::WindowText)) : KvlRGB(0, 0, 0);
    setBackground(q, dark ? frameBack : KvlRGB(255, 255, 192));
    setBackground(GphFrame, frameBack);
    {
        QPalette p = GphFrame->palette();
        p.setColor(QPalette::WindowText, kvl::toQColor(frameFore));
        GphFrame->setPalette(p);
    }
    for (KvlPicture* s : {dspCrs, dspAxs}) {
        s->setBackColor(frameBack);
        s->setForeColor(frameFore);
    }
}

// Sets flags and the border colour only, without touching widgets. The visibility flags matter to
// the rulers, which leave a strip blank where a bar lies over it.
void KvlGraphPrivate::InitDefaults() {
    mOVisible = true;
    mHVisible = true;
    mVVisible = true;
    mAutoXScroll = false;
    mAutoYScroll = false;
    mBndColor = KvlRGB(255, 240, 192);
}

// Converts a rectangle in twips with the current scale; at 96 dpi, 360 twips become 24 pixels.
// Position and size are rounded separately, so at other scales a right edge may differ by a pixel
// from the rounded sum. Sizes that go negative in a very small window become 0.
QRect KvlGraphPrivate::toPixels(double left, double top, double width, double height) const {
    const int l = static_cast<int>(std::lround(left / tx));
    const int t = static_cast<int>(std::lround(top / ty));
    const int w = std::max(0, static_cast<int>(std::lround(width / tx)));
    const int h = std::max(0, static_cast<int>(std::lround(height / ty)));
    return QRect(l, t, w, h);
}

// Lays out again if the size or the resolution differs from the last layout, and returns whether
// it did. True means that the surfaces were blanked and the axis numbers drawn already, so callers
// can skip their own redraw. Comparing doubles exactly works because both sides come from the same
// division.
bool KvlGraphPrivate::ensureLayout() {
    const double dpiX = q->logicalDpiX() > 0 ? q->logicalDpiX() : 96;
    const double dpiY = q->logicalDpiY() > 0 ? q->logicalDpiY() : 96;
    if (q->size() == laidOut && 1440.0 / dpiX == tx && 1440.0 / dpiY == ty) return false;
    LayoutControl();
    return true;
}

// The order matters: the scale comes first because text is measured in twips, the text sizes give
// the strips for the axis numbers, the strips give the geometry, and drawing needs the final
// sizes. dspGph is left blank and no signal is sent, so a caller whose host must draw again emits
// Resized itself.
void KvlGraphPrivate::LayoutControl() {
    const double dpiX = q->logicalDpiX() > 0 ? q->logicalDpiX() : 96;
    const double dpiY = q->logicalDpiY() > 0 ? q->logicalDpiY() : 96;
    tx = 1440.0 / dpiX;
    ty = 1440.0 / dpiY;
    dspCrs->setTwipsPerPixel(tx, ty);
    dspGph->setTwipsPerPixel(tx, ty);
    dspAxs->setTwipsPerPixel(tx, ty);
    laidOut = q->size();

    const double fullW = q->width() * tx;
    const double fullH = q->height() * ty;
    // With axis numbers the parts are laid out as for a control smaller by the numbers' strips and
    // moved right by the left one; without them both are 0 and this is the design layout.
    if (mAxisNumbers) {
        // Wide enough for a label such as "8.88 M", rounded up to whole pixels, plus room for the
        // tick and the gaps beside it.
        axisLeft = std::ceil(dspAxs->textWidth(QStringLiteral("8.88 M")) / tx) * tx + 180;
        const double th = std::ceil(dspAxs->textHeight(QStringLiteral("8")) / ty) * ty;
        // One text row, or two when there is a title below the numbers. With a text height of 195
        // twips the strip is 285 high without a title and 510 with one.
        axisBottom = axisXTitle.isEmpty() ? th + 90 : 2 * th + 120;
    } else {
        axisLeft = axisBottom = 0;
    }
    const double ox = axisLeft;
    const double W = fullW - axisLeft;
    const double H = fullH - axisBottom;

    GphFrame->setGeometry(toPixels(0, 0, fullW - 2 * 0, fullH - 0 - 0));
    // The 360 twips at the top leave room for the frame's title. At the design size without axis
    // numbers, dspCrs becomes 4335 by 2655 twips.
    dspCrs->setGeometry(toPixels(ox + 120, 360, W - 2 * 120, H - 360 - 120));
    scrOScroll->setGeometry(toPixels(ox + 240, 360, W - 2 * 240, 135));
    // The bars lie inside the 240 twip edge strips of dspCrs. This one starts 255 from the right
    // and is 135 wide, so it ends at 120, exactly at the right edge of dspCrs; scrHScroll does the
    // same at the bottom.
    scrVScroll->setGeometry(toPixels(ox + W - 255, 480, 135, H - 480 - 240));
    scrHScroll->setGeometry(toPixels(ox + 240, H - 255, W - 2 * 240, 135));
    dspAxs->setGeometry(toPixels(0, 360, fullW, fullH - 360 - 60));
    dspAxs->setVisible(mAxisNumbers);
    // The inner parts are computed from the size dspCrs really got after rounding to pixels, not
    // from the twips asked for.
    const double crsW = dspCrs->width() * tx;
    const double crsH = dspCrs->height() * ty;
    dspGph->setGeometry(toPixels(360, 360, crsW - 360 - 360, crsH - 2 * 360));
    const double gphW = dspGph->width() * tx;
    const double gphH = dspGph->height() * ty;
    // The band ends a little below the third text line.
    plotTop = mTextBand ? 765 : 420;
    lblTop->setGeometry(toPixels(60, 0, gphW - 2 * 60, 225));
    lblMid->setGeometry(toPixels(60, 240, gphW - 2 * 60, 225));
    lblMid2->setGeometry(toPixels(60, 480, gphW - 2 * 60, 225));
    lblBot->setGeometry(toPixels(60, gphH - 225 - 0, gphW - 2 * 60, 225));
    lblBusy->setGeometry(toPixels(gphW - 375, 0, 375, 375));

    KvlPicture::Batch crsBatch(*dspCrs);
    KvlPicture::Batch gphBatch(*dspGph);
    dspCrs->resetImage();
    const double SW = dspCrs->scaleWidth();
    const double SH = dspCrs->scaleHeight();
    // The fill starts 240 twips inside the edges while dspGph starts at 360, so the colour shows
    // as a rim 120 wide around the graph.
    dspCrs->fill(static_cast<float>(std::nearbyint(240.0)), static_cast<float>(std::nearbyint(240.0)),
                 static_cast<float>(std::nearbyint(SW - 240)), static_cast<float>(std::nearbyint(SH - 240)), mBndColor);
    dspGph->resetImage();
    // The rulers come after the reset and the fill, which would otherwise wipe them out.
    DrwVRuler(0);
    DrwHRuler(0);
    DrwHRuler(1);
    DrwVRuler(1);
    if (mAxisNumbers) dspAxs->resetImage();
    DrwAxisNumbers();
}

// Draws ticks, numbers and titles for the axes whose bits are set in axes. Does nothing while the
// numbers are off; the stored ranges and titles are then used by the next layout that has them on.
void KvlGraphPrivate::DrwAxisNumbers(int axes) {
    if (!mAxisNumbers) return;
    KvlPicture& s = *dspAxs;
    KvlPicture::Batch batch(s);
    // dspAxs starts at the top of dspCrs; dspCrs starts axisLeft + 120 to its right.
    const double crsLeft = axisLeft + 120;
    const double CW = dspCrs->scaleWidth();
    const double CH = dspCrs->scaleHeight();
    // Only the two strips beside dspCrs show, and only the axis that changed is drawn again: erasing
    // just its strip keeps a redraw of the numbers cheap.
    const double SWa = s.scaleWidth(), SHa = s.scaleHeight();
    const bool vertical = (axes & kVerticalAxis) != 0;
    const bool horizontal = (axes & kHorizontalAxis) != 0;
    // Stops one pixel above the strip of the horizontal axis, so that redrawing the vertical axis
    // alone leaves the other's numbers intact.
    if (vertical) s.fill(0, 0, static_cast<float>(crsLeft), static_cast<float>(CH - ty), s.backColor());
    if (horizontal) s.fill(0, static_cast<float>(CH), static_cast<float>(SWa), static_cast<float>(SHa), s.backColor());
    // The plot begins 480 twips inside dspCrs on the left and right: 360 to dspGph and 120 of
    // margin within it. plotFractionX relies on the same 120.
    const double plotW = CW - 960;
    // The plot ends 780 above the bottom of dspCrs, which is 420 above the bottom of dspGph. With
    // CH = 2655 and plotTop = 420 it is 1095 high and runs from 780 to 1875.
    const double plotH = CH - 1140 - plotTop;
    const double plotY0 = 360 + plotTop;
    const double th = s.textHeight(QStringLiteral("8"));
    const KvlColor fg = s.foreColor();
    const double tick = 60;

    // An empty or reversed range gets no ticks, but the title below is still drawn.
    if (vertical && plotH > 0 && axisY1 > axisY0) {
        // Labels at least one and a half text heights apart.
        const int fit = KvlTicksThatFit(plotH + th, th, 1.5 * th);
        const auto ticks =
            axisYLog ? KvlDecadeTicks(axisY0, axisY1, fit) : KvlLinearTicks(axisY0, axisY1, fit, KvlAxisStyle::Counts);
        for (const KvlAxisTick& t : ticks) {
            // Fraction 0 is the bottom and 1 the top, while y grows downwards. On a plot 1095 high
            // starting at 780, fraction 0.25 gives 780 + 0.75 * 1095 = 1601.25.
            const double y = plotY0 + (1 - t.fraction) * plotH;
            s.line(static_cast<float>(crsLeft - tick), static_cast<float>(y), static_cast<float>(crsLeft),
                   static_cast<float>(y), fg);
            const double w = s.textWidth(t.text);
            // Centres the label on its tick but keeps it on the surface. The inner max is needed
            // because std::clamp requires an upper bound that isn't below the lower one.
            const double top = std::clamp(y - th / 2, 0.0, std::max(0.0, s.scaleHeight() - th));
            // Right-aligned, ending 30 twips before the tick; a text wider than the strip starts
            // at the left edge instead.
            s.textAt(static_cast<float>(std::max(0.0, crsLeft - tick - 30 - w)), static_cast<float>(top), t.text);
        }
    }
    if (vertical && !axisYTitle.isEmpty()) {
        const double w = s.textWidth(axisYTitle);
        // The title ends 1.2 text heights above the plot, clear of a label on the topmost tick,
        // which reaches up only half a height.
        s.textAt(static_cast<float>(std::max(0.0, crsLeft - tick - 30 - w)),
                 static_cast<float>(std::max(0.0, plotY0 - 2.2 * th)), axisYTitle);
    }
    if (horizontal && !axisXTitle.isEmpty()) {
        const double w = s.textWidth(axisXTitle);
        const double left = std::clamp(crsLeft + 480 + (plotW - w) / 2, 0.0, std::max(0.0, SWa - w));
        // Below the row of numbers, which starts at CH + tick and is one text height high.
        s.textAt(static_cast<float>(left), static_cast<float>(CH + tick + th + 30), axisXTitle);
    }
    // A non-empty unit is what selects the energy scale; setAxisX clears it to return to plain
    // numbers.
    if (horizontal && plotW > 0 && axisX1 > axisX0 && !axisXUnit.isEmpty()) {
        DrwEnergyAxis(s, crsLeft + 480, CH, plotW, tick);
    } else if (horizontal && plotW > 0 && axisX1 > axisX0) {
        // Room for the widest number of the range and as much again (three digits at least) after it.
        const double big = std::max(std::fabs(axisX0), std::fabs(axisX1));
        const double labelW = s.textWidth(QString::number(static_cast<long long>(std::llround(big))));
        const double gap = std::max(s.textWidth(QStringLiteral("888")), labelW);
        const int fit = KvlTicksThatFit(plotW + labelW, labelW, gap);
        const double y0 = CH;
        for (const KvlAxisTick& t : KvlLinearTicks(axisX0, axisX1, fit, KvlAxisStyle::Plain)) {
            const double x = crsLeft + 480 + t.fraction * plotW;
            s.line(static_cast<float>(x), static_cast<float>(y0), static_cast<float>(x), static_cast<float>(y0 + tick),
                   fg);
            const double w = s.textWidth(t.text);
            const double left = std::clamp(x - w / 2, 0.0, std::max(0.0, s.scaleWidth() - w));
            s.textAt(static_cast<float>(left), static_cast<float>(y0 + tick), t.text);
        }
    }
}

// Labels the horizontal axis with a + b*x + c*x*x, where x runs from axisX0 to axisX1. With a = 0,
// b = 0.5 and c = 0, an axis ending at 1000 ends at energy 500. The caller has already made sure
// that the plot has a width and the range isn't empty.
void KvlGraphPrivate::DrwEnergyAxis(KvlPicture& s, double x0, double y0, double plotW, double tick) {
    const double a = axisXEnergy[0], b = axisXEnergy[1], c = axisXEnergy[2];
    const KvlColor fg = s.foreColor();
    // The widest label the range can have, with the unit after the last one.
    const double e0 = a + b * axisX0 + c * axisX0 * axisX0;
    const double e1 = a + b * axisX1 + c * axisX1 * axisX1;
    const QString unit = QStringLiteral(" ") + axisXUnit;
    const double widest = std::max(s.textWidth(KvlEnergyText(e0, 2)), s.textWidth(KvlEnergyText(e1, 2)));
    const double gap = std::max(s.textWidth(QStringLiteral("888")), widest);
    // The last label also carries the unit, so the unit's width is taken off the length available.
    const int fit = KvlTicksThatFit(plotW + widest - s.textWidth(unit), widest, gap);
    const auto ticks = KvlEnergyTicks(axisX0, axisX1, a, b, c, fit);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const KvlAxisTick& t = ticks[i];
        const double x = x0 + t.fraction * plotW;
        s.line(static_cast<float>(x), static_cast<float>(y0), static_cast<float>(x), static_cast<float>(y0 + tick), fg);
        const QString text = i + 1 == ticks.size() ? t.text + unit : t.text;
        // Measured without the unit, so that the number itself is centred on the tick and the unit
        // trails to its right. The limit in the next line uses the full text, to keep the unit on
        // the surface too.
        const double w = s.textWidth(t.text);
        const double left = std::clamp(x - w / 2, 0.0, std::max(0.0, s.scaleWidth() - s.textWidth(text)));
        s.textAt(static_cast<float>(left), static_cast<float>(y0 + tick), text);
    }
}

// Draws the left ruler for side 0 and the right one otherwise. Ticks go outwards from the middle
// of the plot in steps of a tenth of its height, and a line joins the outermost pair. Plots under
// 600 twips get no ruler.
void KvlGraphPrivate::DrwVRuler(int side) {
    KvlPicture& s = *dspCrs;
    KvlPicture::Batch batch(s);
    const double SW = s.scaleWidth();
    const double SH = s.scaleHeight();
    // 32-bit here: a 16-bit result would fail on any window taller than about 2,200 pixels.
    const std::int32_t b = roundToInt32(SH - 1140 - plotTop);
    if (b < 600) return;
    double x0 = 60;
    double shortLen = 60, longLen = 120, centreLen = 90;
    if (side != 0) {
        s.fill(static_cast<float>(SW - 1 - 240), 0, static_cast<float>(SW - 1), static_cast<float>(SH - 1),
               s.backColor());
        // The strip has just been erased and the bar covers it, so no ticks are drawn. setVisible
        // calls this method after changing the flag, which makes the ticks appear or vanish.
        if (mVVisible) return;
        // The right ruler is the mirror image: its ticks start 60 inside the right edge and run to
        // the left, hence the negative lengths.
        x0 = roundToInt32(SW - 60);
        shortLen = -60;
        longLen = -120;
        centreLen = -90;
    }
    const std::int32_t yc = roundToInt32(b / 2.0 + 360 + plotTop);
    const double step = b / 10.0;
    // Works out to 5 + 600 / b before the fraction is dropped. With b = 1000 that is 5.6, so 5
    // ticks each way, the last one exactly at the end of the plot.
    const int count = static_cast<int>(std::floor((b + 120) / step * 0.5));
    const KvlColor fg = s.foreColor();
    auto tick = [&](double y, double len) {
        s.line(static_cast<float>(x0), static_cast<float>(y), static_cast<float>(x0 + len), static_cast<float>(y), fg);
    };
    double d = 0;
    for (int i = 0; i <= count; ++i) {
        if (i == 0) {
            tick(yc, centreLen);
        } else {
            const double len = (i % 5 == 0) ? longLen : shortLen;
            tick(yc + d, len);
            tick(yc - d, len);
        }
        // d still belongs to the current tick here, since it grows only at the end of the pass.
        // Moving the addition up would make the line one step too long at both ends.
        if (i == count)
            s.line(static_cast<float>(x0), static_cast<float>(yc - d), static_cast<float>(x0),
                   static_cast<float>(yc + d), fg);
        d += step;
    }
}

// Draws the top ruler for side 0, in the strip of scrOScroll, and the bottom one otherwise, in the
// strip of scrHScroll. It works like DrwVRuler, but both of its strips can hold a bar, so both are
// erased first and stay blank while their bar is shown.
void KvlGraphPrivate::DrwHRuler(int side) {
    KvlPicture& s = *dspCrs;
    KvlPicture::Batch batch(s);
    const double SW = s.scaleWidth();
    const double SH = s.scaleHeight();
    // Plot width: 480 twips are left out on each side, as in DrwAxisNumbers, so ruler and numbers
    // cover the same stretch.
    const std::int32_t b = roundToInt32(SW - 960);
    if (b < 600) return;
    double y0 = 0;
    double shortLen = 60, longLen = 120, centreLen = 90;
    if (side == 0) {
        s.fill(0, 0, static_cast<float>(SW - 1), 239, s.backColor());
        if (mOVisible) return;
        y0 = 60;
    } else {
        s.fill(0, static_cast<float>(SH - 1 - 240), static_cast<float>(SW - 1), static_cast<float>(SH - 1),
               s.backColor());
        if (mHVisible) return;
        y0 = roundToInt32(SH - 60);
        shortLen = -60;
        longLen = -120;
        centreLen = -90;
    }
    const std::int32_t xc = roundToInt32(b / 2.0 + 480);
    const double step = b / 10.0;
    // Rounded here where the vertical ruler takes the integer part; the two differ for plot sizes
    // between 601 and 1200 twips.
    const int count = roundToInt32((b + 120) / step * 0.5);
    const KvlColor fg = s.foreColor();
    auto tick = [&](double x, double len) {
        s.line(static_cast<float>(x), static_cast<float>(y0), static_cast<float>(x), static_cast<float>(y0 + len), fg);
    };
    double d = 0;
    for (int i = 0; i <= count; ++i) {
        if (i == 0) {
            tick(xc, centreLen);
        } else {
            const double len = (i % 5 == 0) ? longLen : shortLen;
            tick(xc + d, len);
            tick(xc - d, len);
        }
        if (i == count)
            s.line(static_cast<float>(xc - d), static_cast<float>(y0), static_cast<float>(xc + d),
                   static_cast<float>(y0), fg);
        d += step;
    }
}

// The value is stored before the signal goes out, so a slot that moves the bar again is compared
// with the current value and not the old one. The other two handlers do the same.
void KvlGraphPrivate::onOScroll(int value) {
    if (value != mLastOValue) {
        mLastOValue = static_cast<std::int16_t>(value);
        Q_EMIT q->OScrollChanged(value);
    }
}

void KvlGraphPrivate::onHScroll(int value) {
    if (value != mLastHValue) {
        mLastHValue = static_cast<std::int16_t>(value);
        Q_EMIT q->HScrollChanged(value);
    }
}

// The bar counts downwards from its top, while the host sees a value that grows upwards. With a
// range of 0 to 100, raw 30 is reported as 70. The comparison uses the raw position, so a changed
// limit alone sends nothing.
void KvlGraphPrivate::onVScroll(int raw) {
    if (raw != mLastVRaw) {
        mLastVRaw = static_cast<std::int16_t>(raw);
        // Reported in 32 bits: Max + Min - raw may leave the 16-bit range for extreme ranges.
        Q_EMIT q->VScrollChanged(scrVScroll->maximum() + scrVScroll->minimum() - raw);
    }
}

// Turns an x in dspGph into a fraction of the plot width, leaving out the 120 twip margin on each
// side. With a width of 3615, x = 1807.5 gives 1687.5 / 3375 = 0.5. Positions in the margins or
// outside give 0 or 1, and a surface without a plot gives 0.
double KvlGraphPrivate::plotFractionX(double x) const {
    const double w = dspGph->scaleWidth() - 240;
    return w > 0 ? std::clamp((x - 120) / w, 0.0, 1.0) : 0.0;
}

void KvlGraphPrivate::graphPressed(double x) {
    pressX = x;
    pressed = true;
}

// A release without a remembered press is ignored. A move of less than three pixels, 45 twips at
// 96 dpi, counts as a plain click. The fractions are sent in the order of press and release, so a
// drag to the left gives the larger one first.
void KvlGraphPrivate::graphReleased(double x) {
    if (!pressed) return;
    pressed = false;
    if (std::fabs(x - pressX) < 3 * tx) return;
    Q_EMIT q->Dragged(plotFractionX(pressX), plotFractionX(x));
}

void KvlGraphPrivate::graphWheel(int delta, double x) {
    // Fine-grained wheels and touchpads send fractions of a notch; they add up to whole steps.
    wheelRest += delta;
    // The division drops the fraction towards 0, so both directions behave alike. Three deltas of
    // 50 give one step and leave 30; three of -50 give -1 and leave -30.
    const int steps = wheelRest / 120;
    if (steps == 0) return;
    wheelRest -= steps * 120;
    Q_EMIT q->WheelTurned(steps, plotFractionX(x));
}

void KvlGraphPrivate::graphClicked(double x, double y) {
    SetHScrollFromX(x);
    SetVScrollFromY(y);
}

namespace {
// The bar position for a click at p along an extent w: p / w of the range, counted from 0.
// Returns false when the extent is too small for a fraction (the graph area is 240 twips or less).
bool clickToValue(double pos, double extent, const QScrollBar* bar, int& out) {
    const double w = extent - 240;
    if (!(w > 0)) return false;
    double p = pos - 120;
    if (p < 0) p = 0;
    else if (p > w) p = w;
    const int range = bar->maximum() - bar->minimum();
    // With a range of 0 to 1000, a click a quarter of the way along gives 250, and the far end
    // gives exactly 1000.
    double dv = std::floor(p / w * range);
    if (dv < bar->minimum()) dv = bar->minimum();
    if (dv > bar->maximum()) dv = bar->maximum();
    out = static_cast<int>(dv);
    return true;
}
}  // namespace

void KvlGraphPrivate::SetHScrollFromX(double x) {
    if (!mAutoXScroll) return;
    int v = 0;
    if (clickToValue(x, dspGph->scaleWidth(), scrHScroll, v)) scrHScroll->setValue(v);
}

// Sets the raw position, which onVScroll mirrors. With a minimum of 0, a click at the top of the
// plot gives raw 0, and the host is told the maximum.
void KvlGraphPrivate::SetVScrollFromY(double y) {
    if (!mAutoYScroll) return;
    int v = 0;
    if (clickToValue(y, dspGph->scaleHeight(), scrVScroll, v)) scrVScroll->setValue(v);
}

// The value is brought down before the limit, so its change is reported while the old maximum
// still holds. If the new maximum lies below the minimum, Qt lowers the minimum with it.
void KvlGraphPrivate::setMax(QScrollBar* bar, int value) {
    checked16(value);
    if (value < bar->value()) bar->setValue(value);
    bar->setMaximum(value);
}

void KvlGraphPrivate::setMin(QScrollBar* bar, int value) {
    checked16(value);
    if (bar->value() < value) bar->setValue(value);
    bar->setMinimum(value);
}

// flag must be the member that belongs to bar, because the ruler methods read it. The layout is
// brought up to date first, since the ruler is drawn on a surface of the current size, and the
// flag is set before the strip is redrawn.
void KvlGraphPrivate::setVisible(QScrollBar* bar, bool& flag, int value) {
    checked16(value);
    ensureLayout();
    flag = value != 0;
    bar->setVisible(flag);
    if (bar == scrOScroll) DrwHRuler(0);
    else if (bar == scrHScroll) DrwHRuler(1);
    else DrwVRuler(1);
}

// Keeps the number as well as colouring the label, so the matching getter can return it as decimal
// text.
void KvlGraphPrivate::setLabelColor(QLabel* label, KvlColor& store, const QString& text) {
    const KvlColor c = kvl::textToLong(text);
    store = c;
    setTextColor(label, c);
}

// ---------------------------------------------------------------------------------------------

KvlGraph::KvlGraph(QWidget* parent) : QWidget(parent), d(std::make_unique<KvlGraphPrivate>(this)) {
    const double dpiX = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    resize(static_cast<int>(std::lround(kDesignWidth * dpiX / 1440.0)),
           static_cast<int>(std::lround(kDesignHeight * dpiY / 1440.0)));
    // applyFrameColours changes the control's own palette; without the flag changeEvent would
    // start the same work again from inside it.
    d->applyingColours = true;
    d->applyFrameColours();
    d->applyingColours = false;
    // This first layout sets the twip scale that the drawing and mouse code divides or multiplies
    // by. No Resized is sent, as nobody can be connected yet.
    d->LayoutControl();
}

KvlGraph::~KvlGraph() {
    // The parts go while the private object that their notifications reach still exists.
    delete d->GphFrame;
}

QSize KvlGraph::sizeHint() const {
    const double dpiX = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double dpiY = logicalDpiY() > 0 ? logicalDpiY() : 96;
    return QSize(static_cast<int>(std::lround(kDesignWidth * dpiX / 1440.0)),
                 static_cast<int>(std::lround(kDesignHeight * dpiY / 1440.0)));
}

void KvlGraph::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A layout that a drawing call already made for this size was followed by the host's own
    // drawing; only a layout made here leaves the surfaces blank.
    if (d->ensureLayout()) Q_EMIT Resized();
}

void KvlGraph::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || d->applyingColours) return;
    // Only a changed frame colour leads to a new layout. Between two light themes it stays the
    // same fixed colour, so the host's drawing is kept.
    const KvlColor back = d->frameBack;
    d->applyingColours = true;
    d->applyFrameColours();
    d->applyingColours = false;
    // Drawn anew in the new colours; the host's graph comes back through Resized.
    if (d->frameBack != back) {
        d->LayoutControl();
        Q_EMIT Resized();
    }
}

void KvlGraph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also without a new size: a host that skipped drawing while hidden draws now.
    d->ensureLayout();
    Q_EMIT Resized();
}

// Defines the limits and step sizes alike for the three bars. Value and visibility are written out
// below because the vertical value is mirrored. Its limits need no mirroring: max + min - v maps
// the range onto itself.
#define KVL_BAR_PROPERTIES(Bar, bar)                                                                    \
    int KvlGraph::scr##Bar##ScrollMax() const { return d->bar->maximum(); }                             \
    void KvlGraph::setScr##Bar##ScrollMax(int value) { d->setMax(d->bar, value); }                      \
    int KvlGraph::scr##Bar##ScrollMin() const { return d->bar->minimum(); }                             \
    void KvlGraph::setScr##Bar##ScrollMin(int value) { d->setMin(d->bar, value); }                      \
    int KvlGraph::scr##Bar##ScrollLargeChange() const { return d->bar->pageStep(); }                    \
    void KvlGraph::setScr##Bar##ScrollLargeChange(int value) { d->bar->setPageStep(checked16(value)); } \
    int KvlGraph::scr##Bar##ScrollSmallChange() const { return d->bar->singleStep(); }                  \
    void KvlGraph::setScr##Bar##ScrollSmallChange(int value) { d->bar->setSingleStep(checked16(value)); }

KVL_BAR_PROPERTIES(O, scrOScroll)
KVL_BAR_PROPERTIES(H, scrHScroll)
KVL_BAR_PROPERTIES(V, scrVScroll)
#undef KVL_BAR_PROPERTIES

int KvlGraph::scrOScrollValue() const { return d->scrOScroll->value(); }
// A value outside the bar's range moves to the nearest limit. A real change is reported through
// onOScroll, just like one made by the user.
void KvlGraph::setScrOScrollValue(int value) {
    checked16(value);
    d->scrOScroll->setValue(std::clamp(value, d->scrOScroll->minimum(), d->scrOScroll->maximum()));
}
int KvlGraph::scrHScrollValue() const { return d->scrHScroll->value(); }
void KvlGraph::setScrHScrollValue(int value) {
    checked16(value);
    d->scrHScroll->setValue(std::clamp(value, d->scrHScroll->minimum(), d->scrHScroll->maximum()));
}
int KvlGraph::scrVScrollValue() const {
    const QScrollBar* b = d->scrVScroll;
    return b->maximum() + b->minimum() - b->value();
}
// Clamped as the host counts and then mirrored, so the getter returns what was set. With a range
// of 10 to 110, setting 200 gives 110, which is raw position 10.
void KvlGraph::setScrVScrollValue(int value) {
    checked16(value);
    QScrollBar* b = d->scrVScroll;
    const int v = std::clamp(value, b->minimum(), b->maximum());
    b->setValue(b->maximum() + b->minimum() - v);
}

int KvlGraph::scrOScrollVisible() const { return d->mOVisible ? KvlTrue : KvlFalse; }
void KvlGraph::setScrOScrollVisible(int value) { d->setVisible(d->scrOScroll, d->mOVisible, value); }
int KvlGraph::scrHScrollVisible() const { return d->mHVisible ? KvlTrue : KvlFalse; }
void KvlGraph::setScrHScrollVisible(int value) { d->setVisible(d->scrHScroll, d->mHVisible, value); }
int KvlGraph::scrVScrollVisible() const { return d->mVVisible ? KvlTrue : KvlFalse; }
void KvlGraph::setScrVScrollVisible(int value) { d->setVisible(d->scrVScroll, d->mVVisible, value); }

QString KvlGraph::GphFrameText() const { return d->GphFrame->title(); }
void KvlGraph::setGphFrameText(const QString& text) { d->GphFrame->setTitle(text); }
QString KvlGraph::txtTop() const { return d->lblTop->text(); }
void KvlGraph::setTxtTop(const QString& text) { d->lblTop->setText(text); }
QString KvlGraph::txtMid() const { return d->lblMid->text(); }
void KvlGraph::setTxtMid(const QString& text) { d->lblMid->setText(text); }
QString KvlGraph::txtMid2() const { return d->lblMid2->text(); }
void KvlGraph::setTxtMid2(const QString& text) { d->lblMid2->setText(text); }
QString KvlGraph::txtBot() const { return d->lblBot->text(); }
void KvlGraph::setTxtBot(const QString& text) { d->lblBot->setText(text); }

QString KvlGraph::txtTopColor() const { return QString::number(d->topColor); }
void KvlGraph::setTxtTopColor(const QString& text) { d->setLabelColor(d->lblTop, d->topColor, text); }
QString KvlGraph::txtMidColor() const { return QString::number(d->midColor); }
// The two middle lines share one colour, so the second label follows the first.
void KvlGraph::setTxtMidColor(const QString& text) {
    d->setLabelColor(d->lblMid, d->midColor, text);
    setTextColor(d->lblMid2, d->midColor);
}
QString KvlGraph::txtBotColor() const { return QString::number(d->botColor); }
void KvlGraph::setTxtBotColor(const QString& text) { d->setLabelColor(d->lblBot, d->botColor, text); }

int KvlGraph::GphBusy() const { return d->busy ? KvlTrue : KvlFalse; }
void KvlGraph::setGphBusy(int value) {
    checked16(value);
    d->busy = value != 0;
    d->lblBusy->setVisible(d->busy);
    // Painted now rather than at the next event loop pass: the host may keep the thread busy.
    if (d->dspGph->isVisible()) d->dspGph->repaint(d->lblBusy->geometry());
}
int KvlGraph::AutoXScroll() const { return d->mAutoXScroll ? KvlTrue : KvlFalse; }
void KvlGraph::setAutoXScroll(int value) {
    checked16(value);
    d->mAutoXScroll = value != 0;
}
int KvlGraph::AutoYScroll() const { return d->mAutoYScroll ? KvlTrue : KvlFalse; }
void KvlGraph::setAutoYScroll(int value) {
    checked16(value);
    d->mAutoYScroll = value != 0;
}
int KvlGraph::AxisNumbers() const { return d->mAxisNumbers ? KvlTrue : KvlFalse; }
void KvlGraph::setAxisNumbers(int value) {
    checked16(value);
    // An unchanged setting returns early, because a layout would blank the host's graph for
    // nothing.
    if ((value != 0) == d->mAxisNumbers) return;
    d->mAxisNumbers = value != 0;
    d->LayoutControl();
    Q_EMIT Resized();
}
void KvlGraph::setAxisX(double atLeft, double atRight) {
    // The unit is checked too: after an energy axis with the same ends, the numbers must still be
    // redrawn as plain ones.
    if (atLeft == d->axisX0 && atRight == d->axisX1 && d->axisXUnit.isEmpty()) return;
    d->axisX0 = atLeft;
    d->axisX1 = atRight;
    d->axisXUnit.clear();
    // The new range is stored before this call, so a layout made here has already drawn it;
    // otherwise just the horizontal strip is redrawn.
    if (!d->ensureLayout()) d->DrwAxisNumbers(KvlGraphPrivate::kHorizontalAxis);
}
// Takes the ends of the range in the axis's own counting and the three coefficients that turn it
// into energy. An empty unit means a plain axis, and the coefficients are then ignored.
void KvlGraph::setAxisXEnergy(double chLeft, double chRight, double a, double b, double c, const QString& unit) {
    if (unit.isEmpty()) {
        setAxisX(chLeft, chRight);
        return;
    }
    if (chLeft == d->axisX0 && chRight == d->axisX1 && a == d->axisXEnergy[0] && b == d->axisXEnergy[1] &&
        c == d->axisXEnergy[2] && unit == d->axisXUnit)
        return;
    d->axisX0 = chLeft;
    d->axisX1 = chRight;
    d->axisXEnergy[0] = a;
    d->axisXEnergy[1] = b;
    d->axisXEnergy[2] = c;
    d->axisXUnit = unit;
    if (!d->ensureLayout()) d->DrwAxisNumbers(KvlGraphPrivate::kHorizontalAxis);
}
void KvlGraph::setAxisY(double atBottom, double atTop, bool logarithmic) {
    if (atBottom == d->axisY0 && atTop == d->axisY1 && logarithmic == d->axisYLog) return;
    d->axisY0 = atBottom;
    d->axisY1 = atTop;
    d->axisYLog = logarithmic;
    if (!d->ensureLayout()) d->DrwAxisNumbers(KvlGraphPrivate::kVerticalAxis);
}
int KvlGraph::TextBand() const { return d->mTextBand ? KvlTrue : KvlFalse; }
// The band moves the top of the plot, which changes rulers and numbers as well as the host's
// graph, so everything is laid out and drawn again.
void KvlGraph::setTextBand(int value) {
    checked16(value);
    if ((value != 0) == d->mTextBand) return;
    d->mTextBand = value != 0;
    d->LayoutControl();
    Q_EMIT Resized();
}
int KvlGraph::CursorLine() const { return d->mCursorLine ? KvlTrue : KvlFalse; }
void KvlGraph::setCursorLine(int value) {
    checked16(value);
    d->mCursorLine = value != 0;
    // Switching off hides the line at once; switching on just sets the flag.
    if (!d->mCursorLine) d->lnCrs->hide();
}
void KvlGraph::setAxisTitles(const QString& x, const QString& y) {
    if (x == d->axisXTitle && y == d->axisYTitle) return;
    // Only a horizontal title that appears or vanishes changes the height of the bottom strip. New
    // wording, or a change of the vertical title, needs no more than a redraw and leaves the
    // host's graph alone.
    const bool relayout = x.isEmpty() != d->axisXTitle.isEmpty();
    d->axisXTitle = x;
    d->axisYTitle = y;
    if (relayout && d->mAxisNumbers) {
        d->LayoutControl();
        Q_EMIT Resized();
    } else if (!d->ensureLayout()) {
        d->DrwAxisNumbers();
    }
}
QString KvlGraph::axisXTitle() const { return d->axisXTitle; }
QString KvlGraph::axisYTitle() const { return d->axisYTitle; }
int KvlGraph::HistogramSteps() const { return d->mHistogramSteps ? KvlTrue : KvlFalse; }
void KvlGraph::setHistogramSteps(int value) {
    checked16(value);
    d->mHistogramSteps = value != 0;
}
KvlColor KvlGraph::GphBndColor() const { return d->mBndColor; }
// Takes effect the next time LayoutControl paints the rim around the graph.
void KvlGraph::setGphBndColor(KvlColor color) { d->mBndColor = color; }

void KvlGraph::setDrawRecording(bool on) {
    d->recording = on;
    d->dspCrs->setRecording(on);
    d->dspGph->setRecording(on);
    d->dspAxs->setRecording(on);
}
bool KvlGraph::drawRecording() const { return d->recording; }
const std::vector<KvlDrawOp>& KvlGraph::drawOps(KvlSurfaceId surface) const { return d->surface(surface)->ops(); }
void KvlGraph::clearDrawOps() {
    d->dspCrs->clearOps();
    d->dspGph->clearOps();
    d->dspAxs->clearOps();
}
// Lays out first if needed, so the image has the control's present size. The deep copy keeps later
// drawing from changing what the caller holds.
QImage KvlGraph::surfaceImage(KvlSurfaceId surface) const {
    d->ensureLayout();
    return d->surface(surface)->image().copy();
}
double KvlGraph::surfaceScaleWidth(KvlSurfaceId surface) const {
    d->ensureLayout();
    return d->surface(surface)->scaleWidth();
}
double KvlGraph::surfaceScaleHeight(KvlSurfaceId surface) const {
    d->ensureLayout();
    return d->surface(surface)->scaleHeight();
}
KvlColor KvlGraph::surfaceForeColor(KvlSurfaceId surface) const { return d->surface(surface)->foreColor(); }
// Scale of the last layout; unlike the surface sizes above, reading it doesn't start a new one.
double KvlGraph::twipsPerPixelX() const { return d->tx; }
double KvlGraph::twipsPerPixelY() const { return d->ty; }
