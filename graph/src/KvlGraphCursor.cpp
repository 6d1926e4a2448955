// Free points and lines on the graph area, and the cursor marks in the band.

#include "KvlGraphPrivate.h"
#include "KvlNumeric.h"

#include <algorithm>

using kvl::KvlPicture;
using kvl::roundToInt32;
using kvl::toCoordinate;

// Turns fractions of the plot area into twips, X = 0 at the left and Y = 1 at the top, to draw on
// dspGph, and places the cursor marks on dspCrs. The drawing calls run the layout first, because a
// late one would clear both surfaces. GphPSet sets the current point from which GphLine continues.
// DrwCrs redraws only when its pixels would change, and hands X to placeCursorLine, which moves a
// child widget instead of drawing into the picture.
void KvlGraph::GphCls() {
    d->ensureLayout();
    d->dspGph->cls();
}

void KvlGraph::GphPSet(float X, float Y, KvlColor Color) {
    d->ensureLayout();
    KvlPicture& g = *d->dspGph;
    const double SW = g.scaleWidth();
    g.pset(toCoordinate((SW - 240) * X + 120), toCoordinate(d->plotHeight() * (1.0 - Y) + d->plotTop), Color);
}

void KvlGraph::GphLine(float X, float Y, KvlColor Color) {
    d->ensureLayout();
    KvlPicture& g = *d->dspGph;
    const double SW = g.scaleWidth();
    g.lineTo(toCoordinate((SW - 240) * X + 120), toCoordinate(d->plotHeight() * (1.0 - Y) + d->plotTop), Color);
}

// Both corners are clamped to the plot area, unlike in GphPSet. The fill leaves the current point
// at the lower right corner, where a following GphLine starts.
void KvlGraph::GphBox(float X1, float Y1, float X2, float Y2, KvlColor Color) {
    d->ensureLayout();
    KvlPicture& g = *d->dspGph;
    const double SW = g.scaleWidth();
    auto x = [&](float v) { return toCoordinate((SW - 240) * std::clamp(v, 0.0f, 1.0f) + 120); };
    auto y = [&](float v) { return toCoordinate(d->plotHeight() * (1.0 - std::clamp(v, 0.0f, 1.0f)) + d->plotTop); };
    g.fill(std::min(x(X1), x(X2)), std::min(y(Y1), y(Y2)), std::max(x(X1), x(X2)), std::max(y(Y1), y(Y2)), Color);
}

void KvlGraph::DrwCrs(float X, float Y, float Err, KvlColor Color) {
    d->ensureLayout();
    KvlPicture& c = *d->dspCrs;
    const double CW = c.scaleWidth(), CH = c.scaleHeight();
    // 32-bit: a 16-bit result would fail on any window wider or taller than about 2,200 pixels.
    const std::int32_t a = roundToInt32(CW - 240);
    const std::int32_t b = roundToInt32(CH - 240);
    const KvlColor fg = c.foreColor();
    const float xc = toCoordinate((CW - 960) * X + 480);

    const std::int32_t e = roundToInt32(CH - 360);
    const double f = CH - 1140 - d->plotTop;
    // With CH = 6000 and plotTop = 420, f is 4440: Y = 0.5 gives 3000, and Err = 0.1 puts the ends
    // at 2556 and 3444.
    const double yc = (1.0 - Y) * f + 360 + d->plotTop;
    const double half = f * Err;
    auto clampEnd = [e](double v) {
        if (v < 360) v = 360;
        if (v > e) v = e;
        return v;
    };
    const double lo = clampEnd(yc - half);
    const double hi = clampEnd(yc + half);
    // A bar wholly beyond one limit has both ends clamped to the same edge and is left out, as
    // with Err = 0.
    const bool bar = lo != hi;
    const bool level = 360 < yc && yc < e;
    // What the marks come to in pixels: the cursor of a growing spectrum mostly stays where it was.
    const std::array<std::int64_t, 12> drawn{c.pixelX(static_cast<float>(a)),
                                             c.pixelY(static_cast<float>(b)),
                                             c.pixelX(xc),
                                             bar ? c.pixelY(toCoordinate(lo)) : -1,
                                             bar ? c.pixelY(toCoordinate(hi)) : -1,
                                             level ? c.pixelY(toCoordinate(yc)) : -1,
                                             Color & 0xFFFFFF,
                                             fg & 0xFFFFFF,
                                             d->mBndColor & 0xFFFFFF,
                                             c.pixelX(240),
                                             c.pixelY(240),
                                             0};
    // While recording, unchanged marks are drawn again so that their operations are logged.
    if (!c.recording() && c.revision() == d->crsRevision && drawn == d->crsDrawn) return;

    d->placeCursorLine(X, Color);
    KvlPicture::Batch batch(c);
    // Wipes the previous marks, so it comes first; the level line comes last to stay visible over
    // the bar.
    c.fill(240, 240, static_cast<float>(a), static_cast<float>(b), d->mBndColor);
    c.line(xc, 240, xc, static_cast<float>(b), fg);
    if (bar) c.fill(240, toCoordinate(lo), static_cast<float>(a), toCoordinate(hi), Color);
    if (level) c.line(240, toCoordinate(yc), static_cast<float>(a), toCoordinate(yc), fg);
    d->crsDrawn = drawn;
    // Read after the last mark, since each one raises the revision and an earlier value would not
    // match next time.
    d->crsRevision = c.revision();
}

void KvlGraphPrivate::placeCursorLine(double X, KvlColor color) {
    if (!mCursorLine) {
        lnCrs->hide();
        return;
    }
    const double SW = dspGph->scaleWidth();
    // An X outside 0 to 1 holds the line at the nearer edge.
    const double x = (SW - 240) * std::clamp(X, 0.0, 1.0) + 120;
    const QRect r = toPixels(x, plotTop, tx, plotHeight());
    QPalette pal = lnCrs->palette();
    if (pal.color(QPalette::Window) != kvl::toQColor(color)) {
        pal.setColor(QPalette::Window, kvl::toQColor(color));
        lnCrs->setPalette(pal);
    }
    if (lnCrs->geometry() != r) lnCrs->setGeometry(r);
    lnCrs->show();
}
