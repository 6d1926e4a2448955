#include "core/PeakFigures.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace orv {

PeakFigures PeakFiguresOf(std::span<const double> counts, int lo, int hi) {
    PeakFigures f;
    const int width = static_cast<int>(counts.size());
    if (lo > hi) std::swap(lo, hi);
    f.Lo = lo;
    f.Hi = hi;
    if (lo < 1 || hi > width) return f;
    f.Valid = true;
    auto c = [&](int k) { return counts[std::size_t(k - 1)]; };

    const int lFirst = std::max(lo - 3, 1), lLast = std::min(lo + 3, width);
    const int rFirst = std::max(hi - 3, 1), rLast = std::min(hi + 3, width);
    const double nL = lLast - lFirst + 1, nR = rLast - rFirst + 1;
    for (int k = lFirst; k <= lLast; ++k) f.Left += c(k);
    for (int k = rFirst; k <= rLast; ++k) f.Right += c(k);
    f.Left /= nL;
    f.Right /= nR;

    const double n = hi - lo + 1;
    const double slope = hi == lo ? 0.0 : (f.Right - f.Left) / (hi - lo);
    auto line = [&](int k) { return f.Left + slope * (k - lo); };
    for (int k = lo; k <= hi; ++k) f.Gross += c(k);
    f.Background = n * (f.Left + f.Right) / 2.0;
    f.Net = f.Gross - f.Background;

    // var(net) = sum w_k^2 |c_k| over every channel that enters (region and both bands).
    const int first = std::min(lo, lFirst), last = std::max(hi, rLast);
    double var = 0;
    for (int k = first; k <= last; ++k) {
        double w = (k >= lo && k <= hi) ? 1.0 : 0.0;
        if (k >= lFirst && k <= lLast) w -= n / 2.0 / nL;
        if (k >= rFirst && k <= rLast) w -= n / 2.0 / nR;
        var += w * w * std::fabs(c(k));
    }
    f.NetSigma = std::sqrt(var);

    // Centroid of the net counts. Its variance is that of the ratio sum(k n_k) / sum(n_k) with the
    // background taken as known: sum (k - C)^2 |c_k| / N^2.
    double sumN = 0, sumKN = 0;
    for (int k = lo; k <= hi; ++k) {
        const double netK = c(k) - line(k);
        sumN += netK;
        sumKN += k * netK;
    }
    if (sumN > 0) {
        f.HasCentroid = true;
        f.Centroid = sumKN / sumN;
        double cv = 0;
        for (int k = lo; k <= hi; ++k) cv += (k - f.Centroid) * (k - f.Centroid) * std::fabs(c(k));
        f.CentroidSigma = std::sqrt(cv) / sumN;
    }

    // Full width at half maximum of the net counts: from the highest net channel outwards to the
    // first channel below half of it on each side, the crossing interpolated linearly.
    int top = lo;
    for (int k = lo; k <= hi; ++k)
        if (c(k) - line(k) > c(top) - line(top)) top = k;
    const double peak = c(top) - line(top);
    if (peak > 0) {
        const double half = peak / 2.0;
        int kl = top;
        while (kl > lo && c(kl - 1) - line(kl - 1) >= half) --kl;
        int kr = top;
        while (kr < hi && c(kr + 1) - line(kr + 1) >= half) ++kr;
        if (kl > lo && kr < hi) {
            auto cross = [&](int inside, int outside) {
                const double a = c(inside) - line(inside), b = c(outside) - line(outside);
                return inside + (outside - inside) * (a - half) / (a - b);
            };
            f.HasFwhm = true;
            f.FwhmLow = cross(kl, kl - 1);
            f.FwhmHigh = cross(kr, kr + 1);
        }
    }
    return f;
}

}  // namespace orv
