// Figures of a region of interest, computed in double precision from the counts of a data
// selection: gross sum, net area above the drawn background line with its standard deviation,
// net-weighted centroid with its standard deviation, and the full width at half maximum.
//
// Channels are numbered as the display numbers them: 1 .. width within the selection (channel k is
// counts[k - 1]). The background line is the one the graph draws: it runs through (lo, L) and
// (hi, R), where L and R are the mean counts of the side bands lo-3 .. lo+3 and hi-3 .. hi+3, each
// clipped to the selection.
//
// Every figure is a linear combination of the channel counts, so its variance is exact for
// independent Poisson channels: net = sum_k w_k c_k with
//   w_k = [lo <= k <= hi] - n/2 * ([k in left band] / nL + [k in right band] / nR),  n = hi - lo + 1,
//   var(net) = sum_k w_k^2 |c_k|
// (the bands overlap the region, and the weights account for that). Counts may be negative (a
// subtracting GateSet); their magnitude stands for their variance. No figure is ever NaN: a figure
// that cannot be computed is marked absent instead.
#pragma once

#include <span>

namespace orv {

struct PeakFigures {
    bool Valid = false;  // false: region outside the selection or the selection empty
    int Lo = 0;
    int Hi = 0;
    double Gross = 0;       // sum of counts lo .. hi
    double Left = 0;        // L: mean of the left side band
    double Right = 0;       // R: mean of the right side band
    double Background = 0;  // area under the background line over lo .. hi
    double Net = 0;         // Gross - Background
    double NetSigma = 0;
    bool HasCentroid = false;  // needs a positive net sum
    double Centroid = 0;       // in channels (fractional), net-count weighted
    double CentroidSigma = 0;
    bool HasFwhm = false;  // needs a net maximum above zero and both half-maximum crossings in the region
    double FwhmLow = 0;    // the interpolated half-maximum crossings, in channels
    double FwhmHigh = 0;
    double Fwhm() const { return FwhmHigh - FwhmLow; }
    // Relative standard deviation of the net area (NetSigma / Net); absent (negative) when Net <= 0.
    double RelativeNetSigma() const { return Net > 0 ? NetSigma / Net : -1.0; }
};

// counts: the selection's channels, counts[0] being channel 1. lo and hi may come in either order;
// they are swapped. The region is invalid (Valid false) when lo < 1 or hi > counts.size().
PeakFigures PeakFiguresOf(std::span<const double> counts, int lo, int hi);

}  // namespace orv
