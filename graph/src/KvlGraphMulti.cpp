// Multi-parameter plotting: several data rows side by side on a logarithmic channel axis, each in
// its own colour, over optional bands with a labelled scale. The two public members are one
// algorithm over 2-D and 3-D data.

#include "KvlGraphPrivate.h"
#include "KvlNumeric.h"

#include <cmath>

using kvl::checked16;
using kvl::checkedDiv;
using kvl::checkedLog;
using kvl::KvlPicture;
using kvl::raise;
using kvl::roundToInt32;
using kvl::toCoordinate;

namespace {

// Plots several rows of channel data against the logarithm of the channel on dspGph, shifting
// successive rows sideways so that neighbours overlap, after painting an optional background. Both
// public members only pass on their number of subscripts to drawMulti. That method fixes the
// horizontal layout once (F, G and E), then takes the rows in turn, reading limits from corrP and
// channels from corr through rowElement. The surface's foreground colour is shared state: rowColor
// chooses it, and the drawing calls read it back.
constexpr KvlColor kFloorColor = KvlRGB(120, 90, 60);
constexpr KvlColor kBandColorA = KvlRGB(60, 90, 90);
constexpr KvlColor kBandColorB = KvlRGB(60, 90, 120);
constexpr KvlColor kLabelColor = KvlRGB(255, 0, 0);  // colour 12 of the 16-colour palette

// (e, r) of 2-D data or (e, r, slct) of 3-D data, every subscript checked.
const double& rowElement(const KvlDoubleArray& a, int subscripts, std::int64_t e, std::int64_t r, std::int64_t slct) {
    if (a.subscripts() != subscripts || !a.inBounds(0, e) || !a.inBounds(1, r) ||
        (subscripts > 2 && !a.inBounds(2, slct)))
        raise(KvlGraphError::SubscriptOutOfRange);
    return *a.addressOf(e, r, slct);
}

// The row's colour: the bytes of the base colour rotated by the row number modulo 3 (remainder
// with the sign of the row). A negative remainder leaves the colour as it is.
bool rowColor(int r, int cr, int cg, int cb, KvlColor& out) {
    // With the base bytes (10, 20, 30), row 4 has remainder 1 and gets (30, 10, 20). Row -1 has
    // remainder -1, so out is not written and the caller must keep its current colour.
    switch (r % 3) {
        case 0: out = KvlRGB(cr, cg, cb); return true;
        case 1: out = KvlRGB(cb, cr, cg); return true;
        case 2: out = KvlRGB(cg, cb, cr); return true;
        default: return false;
    }
}

// Restores the solid drawing style however the call ends.
struct SolidStyleOnExit {
    KvlPicture& p;
    ~SolidStyleOnExit() { p.setInvisible(false); }
};

}  // namespace

void KvlGraphPrivate::drawMulti(const KvlMParams& p, const KvlDoubleArray& corrP, const KvlDoubleArray& corr,
                                int subscripts) {
    ensureLayout();
    KvlPicture& g = *dspGph;
    KvlPicture::Batch batch(g);
    // Declared after batch, so it is destroyed first and the solid style is back before the batch
    // ends.
    SolidStyleOnExit solid{g};

    const int cr = p.Color & 0xFF, cg = (p.Color >> 8) & 0xFF, cb = (p.Color >> 16) & 0xFF;
    const double SW = g.scaleWidth(), SH = g.scaleHeight();
    const double A = SW - 240;
    const double Hh = SH - 840;
    const std::int64_t slct = p.Slct;

    if (p.DrawBars != 0) {
        if (p.ScanUp >= 0 && p.MinMaxMode == 0) {
            const double x0 = 0;  // the scale left of the surface
            const double x1 = SW - x0;
            g.fill(toCoordinate(x0), toCoordinate(SH - 420), toCoordinate(x1), toCoordinate(SH), kFloorColor);
            const double step = Hh / 10;
            if (p.AutoCross == 0) {
                // AutoCross 0 fills the upper half of each tenth and changes colour at mid-height,
                // which is where u = 0 lies in this mode.
                for (int k = 0; k <= 9; ++k)
                    g.fill(toCoordinate(x0), toCoordinate(420 + k * step), toCoordinate(x1),
                           toCoordinate(420 + k * step + step / 2), k <= 4 ? kBandColorA : kBandColorB);
            } else if (p.AutoCross == 1) {
                for (int k = 0; k <= 8; k += 2)
                    g.fill(toCoordinate(x0), toCoordinate(420 + k * step), toCoordinate(x1),
                           toCoordinate(420 + (k + 1) * step), kBandColorA);
            }
            if (p.AutoCross == 0 || p.AutoCross == 1) {
                const double th = 0.85 * g.textHeight(QStringLiteral("T"));
                const double labelStep = (SH - 840) / 10;
                for (int k = 0; k <= 10; ++k) {
                    const double y = (10 - k) * labelStep + 420;
                    g.setInvisible(true);
                    // This pset only moves the drawing position to where print starts; the
                    // invisible style keeps the dot from showing. The style must be solid again
                    // before the label is printed.
                    g.pset(0, toCoordinate(y - th), g.foreColor());
                    g.setForeColor(kLabelColor);
                    g.setInvisible(false);
                    // The labels fit a ScaleFactor of 1. In mode 0 they are the ratio itself: 2.0
                    // at the top, 1.0 in the middle, 0.0 at the bottom. In mode 1 they run from
                    // 0.0 to 1.0 and stand for the ratio minus 1.
                    const double label = p.AutoCross == 0 ? k / 5.0 : k / 10.0;
                    g.print(QString::number(label, 'f', 1));
                }
            }
        }
        KvlColor c = 0;
        // Replaces the label colour left by the scale. With Index = 0 this is the colour of row 2;
        // the centre line uses it, and so do rows for which rowColor returns false.
        if (rowColor(checked16(p.Index + 2), cr, cg, cb, c)) g.setForeColor(c);
        if (p.ScanUp == 1) {
            g.pset(toCoordinate(SW / 2), 0, g.foreColor());
            g.lineTo(toCoordinate(SW / 2), toCoordinate(SH), g.foreColor());
        }
    }

    // M is the share of the plot height that u from 0 to 1 covers. At 0.5 there is room below for
    // u down to -1; any other AutoCross gives 0, which flattens every row onto the top edge at
    // 420.
    const double M = p.AutoCross == 0 ? 0.5 : (p.AutoCross == 1 ? 1.0 : 0.0);
    const double L = checkedLog(p.RLFactor);
    const std::int16_t N = checked16(p.Count + 1);
    double F = 0, G = 0, E = 0;
    if (p.ScanUp == 0) {
        // F is the shift from row to row and G the width per unit of ln, chosen so that a row is 2
        // * F wide. With Count = 3, N is 4 and F is 0.25: the last row starts at 0.5 and ends at
        // 1.0, and neighbours overlap by half.
        F = checkedDiv(1.0, N);
        G = checkedDiv(2 * F, L);
        E = 0;
    } else {
        // Five passes approximate the start for which the first channel of the first row lies
        // ln 2 * G from the centre and the last channel of the last row reaches the edge.
        E = 0;
        for (int pass = 0; pass < 5; ++pass) {
            // Here the rows share only what is left of one half after E. Since E depends on G and
            // G on E, each pass reuses the previous E; with Count = 3 the first pass has F =
            // 0.125.
            F = checkedDiv(0.5 - E, N);
            G = checkedDiv(2 * F, L);
            E = std::log(2.0) * G;
        }
        // Turns the distance from the centre into a start position: scanning up runs right from
        // there, a negative ScanUp runs left as the mirror image.
        E = p.ScanUp > 0 ? 0.5 + E : 0.5 - E;
    }
    const bool neg = p.ScanUp < 0;
    const std::int16_t last = checked16(p.Index + p.Count - 1);
    double rlfScale = p.RLFScale;
    const double lastChannel = p.RLFactor - 1;

    for (int r = p.Index; r <= last; ++r) {
        // RLFScale applies to row number 0 only, not to whichever row is plotted first.
        if (r != 0) rlfScale = 1;
        const double mn = rowElement(corrP, subscripts, 5, r, slct);
        const double mx = rowElement(corrP, subscripts, 6, r, slct);
        // A row without a span would divide by zero in uBySpan. It is skipped but keeps its place,
        // since rowShift depends on the row number.
        if (mx == mn) continue;
        KvlColor rc = 0;
        if (rowColor(r, cr, cg, cb, rc)) g.setForeColor(rc);

        const double span = mx - mn;
        const double sf = p.ScaleFactor;
        auto uByRatio = [&](double v) { return (checkedDiv(v, rowElement(corrP, subscripts, 7, r, slct)) - 1) * sf; };
        auto uBySpan = [&](double v) { return ((v - mn) / span) * sf; };
        auto yOf = [&](double u) { return M * Hh * (1 - u) + 420; };
        const double rowShift = (r - p.Index) * F;
        auto xOf = [&](double c) {
            // Adding 1 puts channel 0 at ln 1 = 0, the row's own start. With rlfScale = 1, channel
            // RLFactor - 1 reaches ln(RLFactor) * G = 2 * F.
            const double s = rowShift + checkedLog(checkedDiv(c, rlfScale) + 1) * G;
            return neg ? (E - s) * A + 120 : (E + s) * A + 120;
        };
        auto value = [&](double c) { return rowElement(corr, subscripts, roundToInt32(c), r, slct); };

        const bool firstRow = r == p.Index;
        const bool centre = firstRow && p.ScanUp != 0 && p.AutoCross != 0;
        if (centre) {
            // Element 4 of the row's parameters is plotted as an extra point at the exact centre;
            // in line mode the curve then starts from it.
            const double v4 = rowElement(corrP, subscripts, 4, r, slct);
            const double u = p.MinMaxMode == 1 ? uBySpan(v4) : uByRatio(v4);
            g.pset(toCoordinate(0.5 * A + 120), toCoordinate(yOf(u)), g.foreColor());
        }
        // Rows after the first leave out channels 0 to 2.
        const double c0 = firstRow ? 0 : 3;
        {
            const float x = toCoordinate(xOf(c0));
            const double v = value(c0);
            const float y = toCoordinate(yOf(p.MinMaxMode == 1 ? uBySpan(v) : uByRatio(v)));
            if (centre && p.LineMode == 1) g.lineTo(x, y, g.foreColor());
            else g.pset(x, y, g.foreColor());
        }

        // Packs the modes into bits: 1 for the leftward direction, 2 for LineMode, 4 for
        // MinMaxMode. LineMode 1 with MinMaxMode 1 scanning left gives 7. A result outside 0 to 7,
        // such as 8 from LineMode 4, leaves the row with only the points already drawn. The
        // direction bit is not read below because xOf already handles it.
        const int m =
            checked16(checked16(static_cast<int>(neg) + checked16(2 * p.LineMode)) + checked16(4 * p.MinMaxMode));
        if (m < 0 || m > 7) continue;
        const bool lineMarks = (m & 2) != 0;
        const bool bySpan = (m & 4) != 0;
        for (double c = c0 + 1; c <= lastChannel; c += 1) {
            const float x = toCoordinate(xOf(c));
            const double v = value(c);
            const float y = toCoordinate(yOf(bySpan ? uBySpan(v) : uByRatio(v)));
            if (lineMarks) g.lineTo(x, y, g.foreColor());
            else g.pset(x, y, g.foreColor());
        }
    }
}

void KvlGraph::DrwGphMPD2D2(const KvlMParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr) {
    d->drawMulti(Params, Corr_P, Corr, 2);
}
void KvlGraph::DrwGphMPD3D3(const KvlMParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr) {
    d->drawMulti(Params, Corr_P, Corr, 3);
}
