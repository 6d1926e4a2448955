// Single-parameter plotting: one spectrum as points or a connected line, on a linear or
// logarithmic channel axis. The five public members are one algorithm over different layouts.

#include "KvlGraphPrivate.h"
#include "KvlNumeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kvl::checked16;
using kvl::checkedLog;
using kvl::KvlPicture;
using kvl::raise;
using kvl::roundToInt32;
using kvl::toCoordinate;

namespace {

// The element (e, j, k) of a view with the given number of subscripts, every subscript checked.
template <typename T>
const T& element(const KvlArrayView<T>& a, int subscripts, std::int64_t e, std::int64_t j, std::int64_t k) {
    if (a.subscripts() != subscripts || !a.inBounds(0, e) || (subscripts > 1 && !a.inBounds(1, j)) ||
        (subscripts > 2 && !a.inBounds(2, k)))
        raise(KvlGraphError::SubscriptOutOfRange);
    return *a.addressOf(e, j, k);
}

}  // namespace

template <typename T>
void KvlGraphPrivate::drawSingle(const KvlSParams& p, const KvlDoubleArray& corrP, const KvlArrayView<T>& corr,
                                 int subscripts) {
    ensureLayout();
    KvlPicture& g = *dspGph;
    KvlPicture::Batch batch(g);
    g.setForeColor(p.Color);

    // The subscripts after the channel: (Slct) for 2-D data, (Index, Slct) for 3-D data.
    const std::int64_t j = subscripts == 2 ? p.Slct : (subscripts == 3 ? p.Index : 0);
    const std::int64_t k = subscripts == 3 ? p.Slct : 0;

    const double mn = element(corrP, subscripts, 5, j, k);
    const double mx = element(corrP, subscripts, 6, j, k);
    if (mx == mn) return;

    const double A = g.scaleWidth() - 240;
    const double V = plotHeight();
    const double top = plotTop;
    // With the text band nothing above full scale may reach the text lines: it is drawn at the top.
    const double ceiling = mTextBand ? plotTop : -std::numeric_limits<double>::infinity();
    const std::int32_t start = roundToInt32(p.Offset);
    if (start == std::numeric_limits<std::int32_t>::max()) raise(KvlGraphError::Overflow);
    const double n = p.RLFactor - 1;
    const double lnB = checkedLog(start + 1.0);
    const double lnE = checkedLog(start + 1.0 + n);

    const double sf = p.ScaleFactor;
    const double span = mx - mn;
    auto yByMax = [&](double v) { return std::max(ceiling, (1.0 - sf * kvl::checkedDiv(v, mx)) * V + top); };
    auto yBySpan = [&](double v) { return std::max(ceiling, (1.0 - sf * ((v - mn) / span)) * V + top); };

    const double first = static_cast<double>(element(corr, subscripts, start, j, k));
    g.pset(120, toCoordinate(p.MinMaxMode == 1 ? yBySpan(first) : yByMax(first)), p.Color);

    const int m = checked16(checked16(p.LogMode + checked16(2 * p.LineMode)) + checked16(4 * p.MinMaxMode));
    if (m < 0 || m > 7) return;
    const bool logAxis = (m & 1) != 0;
    const bool lineMarks = (m & 2) != 0;
    const bool bySpan = (m & 4) != 0;
    if (!(1 <= n)) return;
    if (!bySpan && mx == 0) raise(KvlGraphError::DivisionByZero);

    // The first access succeeded, so every subscript but the channel is valid and channels from
    // start upwards need only the upper bound checked.
    const T* base = corr.addressOf(start, j, k);
    const std::ptrdiff_t stride = corr.stride(0);
    const std::int64_t upper = corr.upper(0);
    const double lnSpan = lnE - lnB;
    const KvlColor color = p.Color;
    const bool steps = lineMarks && mHistogramSteps;
    for (double D = 1; D <= n; D += 1) {
        const std::int64_t c = start + static_cast<std::int64_t>(D);
        if (c > upper) raise(KvlGraphError::SubscriptOutOfRange);
        const double v = static_cast<double>(base[static_cast<std::ptrdiff_t>(c - start) * stride]);
        const double x = logAxis ? 120 + A * (std::log(start + 1.0 + D) - lnB) / lnSpan : 120 + A * D / n;
        const double y =
            std::max(ceiling, bySpan ? (1.0 - sf * ((v - mn) / span)) * V + top : (1.0 - sf * (v / mx)) * V + top);
        if (steps) {
            g.lineTo(toCoordinate(x), static_cast<float>(g.currentY()), color);
            g.lineTo(toCoordinate(x), toCoordinate(y), color);
        } else if (lineMarks) g.lineTo(toCoordinate(x), toCoordinate(y), color);
        else g.pset(toCoordinate(x), toCoordinate(y), color);
    }
}

void KvlGraph::DrwGphSPD1L1(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlLongArray& Corr) {
    d->drawSingle(Params, Corr_P, Corr, 1);
}
void KvlGraph::DrwGphSPD1D1(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr) {
    d->drawSingle(Params, Corr_P, Corr, 1);
}
void KvlGraph::DrwGphSPD2L2(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlLongArray& Corr) {
    d->drawSingle(Params, Corr_P, Corr, 2);
}
void KvlGraph::DrwGphSPD2D2(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr) {
    d->drawSingle(Params, Corr_P, Corr, 2);
}
void KvlGraph::DrwGphSPD3D3(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr) {
    d->drawSingle(Params, Corr_P, Corr, 3);
}
