// Free points and lines on the graph area, and the cursor marks in the band.

#include "KvlGraphPrivate.h"
#include "KvlNumeric.h"

using kvl::KvlPicture;
using kvl::roundToInt32;
using kvl::toCoordinate;

// Draws caller-supplied points, lines and cursor marks, taking positions as fractions of the plot
// area with Y pointing up. Every method calls ensureLayout first, because a layout clears the
// surfaces and sets the size that the fractions are scaled by. Points and lines go to dspGph,
// while DrwCrs paints dspCrs and keeps what it drew in crsDrawn and crsRevision so that an
// identical call can return early.
void KvlGraph::GphCls() {
    d->ensureLayout();
    d->dspGph->cls();
}

void KvlGraph::GphPSet(float X, float Y, KvlColor Color) {
    d->ensureLayout();
    KvlPicture& g = *d->dspGph;
    const double SW = g.scaleWidth(), SH = g.scaleHeight();
    // The margins are 120 twips left and right and 420 above and below, so X = 0 lands on 120 and
    // X = 1 on SW - 120, while Y = 0 lands on SH - 420 and Y = 1 on 420.
    g.pset(toCoordinate((SW - 240) * X + 120), toCoordinate((SH - 840) * (1.0 - Y) + 420), Color);
}

void KvlGraph::GphLine(float X, float Y, KvlColor Color) {
    d->ensureLayout();
    KvlPicture& g = *d->dspGph;
    const double SW = g.scaleWidth(), SH = g.scaleHeight();
    g.lineTo(toCoordinate((SW - 240) * X + 120), toCoordinate((SH - 840) * (1.0 - Y) + 420), Color);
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
    // Y = 1 maps to 780 and Y = 0 to CH - 780. With CH = 3960, f is 2400, so Y = 0.5 gives yc =
    // 1980, and Err = 0.1 gives a bar from 1740 to 2220.
    const double f = CH - 1560;
    const double yc = (1.0 - Y) * f + 780;
    const double half = f * Err;
    auto clampEnd = [e](double v) {
        if (v < 360) v = 360;
        if (v > e) v = e;
        return v;
    };
    const double lo = clampEnd(yc - half);
    const double hi = clampEnd(yc + half);
    // The ends also coincide when both were clamped to the same limit, so a bar wholly outside the
    // band is dropped, just as with Err = 0.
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
    // An unchanged revision shows that nothing else has altered the picture since; while
    // recording, the marks are drawn even if they are the same.
    if (!c.recording() && c.revision() == d->crsRevision && drawn == d->crsDrawn) return;

    KvlPicture::Batch batch(c);
    // The fill wipes the previous marks, so it must come first; the level line comes last to stay
    // visible on top of the bar.
    c.fill(240, 240, static_cast<float>(a), static_cast<float>(b), d->mBndColor);
    c.line(xc, 240, xc, static_cast<float>(b), fg);
    if (bar) c.fill(240, toCoordinate(lo), static_cast<float>(a), toCoordinate(hi), Color);
    if (level) c.line(240, toCoordinate(yc), static_cast<float>(a), toCoordinate(yc), fg);
    d->crsDrawn = drawn;
    d->crsRevision = c.revision();
}
