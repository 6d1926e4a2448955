// The peak search: a smoothed second difference (Mariscotti's method, with a Gaussian's second
// derivative as the smoothing) over the selection, its significance for Poisson counts, and the
// measurement of the peaks' width when none is given.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/PeakFitM.h"
#include "core/PeakFigures.h"

namespace orv {

namespace {

constexpr double kMinFwhm = 1.0;
constexpr double kMaxFwhm = 200.0;
// The widths the search starts from when it measures the peaks' width, how often it measures
// again with the width it measured, and how many of the most significant peaks it measures.
constexpr double kGuessFwhm[] = {3.0, 12.0, 40.0};
constexpr int kMeasureRounds = 4;
constexpr std::size_t kPeaksMeasured = 7;

// The kernel for peaks of this FWHM: -(second derivative of a Gaussian) over +-4 sigma, less its
// mean so that it sums to zero; being symmetric, it then ignores a straight background too.
std::vector<double> KernelFor(double fwhm) {
    const double s = fwhm / kFwhmPerSigma;
    const int half = std::max(2, static_cast<int>(std::ceil(4.0 * s)));
    std::vector<double> w(std::size_t(2 * half + 1));
    double sum = 0;
    for (int j = -half; j <= half; ++j) {
        const double u = j / s;
        const double v = (1.0 - u * u) * std::exp(-0.5 * u * u);
        w[std::size_t(j + half)] = v;
        sum += v;
    }
    for (double& v : w) v -= sum / double(w.size());
    return w;
}

struct Response {
    std::vector<double> S;  // filter response
    std::vector<double> Z;  // response over its standard deviation
    int Half = 0;
};

Response Filter(std::span<const double> counts, const std::vector<double>& w) {
    Response r;
    const int n = static_cast<int>(counts.size());
    r.Half = static_cast<int>(w.size() / 2);
    r.S.assign(counts.size(), 0.0);
    r.Z.assign(counts.size(), 0.0);
    for (int i = r.Half; i + r.Half < n; ++i) {
        double s = 0, v = 0;
        const double* y = counts.data() + (i - r.Half);
        for (std::size_t j = 0; j < w.size(); ++j) {
            s += w[j] * y[j];
            v += w[j] * w[j] * std::fabs(y[j]);
        }
        r.S[std::size_t(i)] = s;
        r.Z[std::size_t(i)] = v > 0 ? s / std::sqrt(v) : 0.0;
    }
    return r;
}

std::vector<FoundPeak> Maxima(std::span<const double> counts, const std::vector<double>& w, double fwhm,
                              double threshold, int first, int last) {
    const Response r = Filter(counts, w);
    const int n = static_cast<int>(counts.size());
    // The filter's response to a unit-height Gaussian of its own width, to turn a response into a
    // height.
    const double s = fwhm / kFwhmPerSigma;
    double unit = 0;
    for (std::size_t j = 0; j < w.size(); ++j) {
        const double u = (double(j) - r.Half) / s;
        unit += w[j] * std::exp(-0.5 * u * u);
    }
    std::vector<FoundPeak> found;
    const int from = std::max(r.Half, first - 1), to = std::min(n - 1 - r.Half, last - 1);
    for (int i = std::max(from, 1); i <= to && i + 1 < n; ++i) {
        const double z = r.Z[std::size_t(i)];
        if (z < threshold || !(z > r.Z[std::size_t(i - 1)]) || z < r.Z[std::size_t(i + 1)]) continue;
        // The maximum between channels, from a parabola through the response.
        const double a = r.S[std::size_t(i - 1)], b = r.S[std::size_t(i)], c = r.S[std::size_t(i + 1)];
        const double curve = a - 2 * b + c;
        double shift = curve < 0 ? 0.5 * (a - c) / curve : 0.0;
        shift = std::clamp(shift, -0.5, 0.5);
        FoundPeak p;
        p.Channel = i + 1 + shift;
        p.Significance = z;
        p.Fwhm = fwhm;
        p.Height = unit > 0 ? b / unit : 0.0;
        found.push_back(p);
    }
    return found;
}

// The lower median of the counted FWHM of the most significant peaks; 0 when none could be
// measured. Each is measured over a stretch of 1.5 searched widths on either side, doubled (up to
// twice) while its half-maximum crossings lie beyond it: short enough that neighbours and the side
// bands' reach into the peak spoil few measurements.
double MeasuredFwhm(std::span<const double> counts, std::vector<FoundPeak> found, double searched) {
    std::sort(found.begin(), found.end(),
              [](const FoundPeak& a, const FoundPeak& b) { return a.Significance > b.Significance; });
    std::vector<double> widths;
    const int n = static_cast<int>(counts.size());
    for (const FoundPeak& p : found) {
        if (widths.size() >= kPeaksMeasured) break;
        const int c = static_cast<int>(std::lround(p.Channel));
        int reach = std::max(4, static_cast<int>(std::ceil(1.5 * searched)));
        for (int attempt = 0; attempt < 3; ++attempt, reach *= 2) {
            if (c - reach < 1 || c + reach > n) break;
            const PeakFigures f = PeakFiguresOf(counts, c - reach, c + reach);
            if (f.HasFwhm && f.Fwhm() > 0) {
                widths.push_back(f.Fwhm());
                break;
            }
        }
    }
    if (widths.empty()) return 0;
    // The lower median: a doublet the filter saw as one peak measures wide, never narrow.
    const std::size_t at = (widths.size() - 1) / 2;
    std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(at), widths.end());
    return widths[at];
}

}  // namespace

PeakSearchResult PeakFitMfntSearch(std::span<const double> counts, const PeakSearchOptions& options) {
    PeakSearchResult result;
    const int n = static_cast<int>(counts.size());
    if (!std::isfinite(options.Threshold) || options.Threshold <= 0) {
        result.Error = "The search threshold must be a number of standard deviations above 0.";
        return result;
    }
    if (!std::isfinite(options.Fwhm) || options.Fwhm < 0 || (options.Fwhm > 0 && options.Fwhm < kMinFwhm) ||
        options.Fwhm > kMaxFwhm) {
        result.Error = "The peak width (FWHM) must be 1 to 200 channels, or 0 to let the search measure it.";
        return result;
    }
    for (const double c : counts)
        if (!std::isfinite(c)) {
            result.Error = "The spectrum holds a count that is not a number; zero it before searching.";
            return result;
        }
    const int first = options.First > 0 ? options.First : 1;
    const int last = options.Last > 0 ? std::min(options.Last, n) : n;
    double fwhm = options.Fwhm;
    if (fwhm == 0) {
        // The peaks found with a first guess give a width, the peaks found with that width a
        // better one, until it settles (a filter narrower than the peaks still finds the strong
        // ones, but measures them over too short a stretch). A guess that finds nothing measurable
        // gives way to a coarser one: a narrow filter does not see peaks many times its width.
        fwhm = 0;
        for (const double guess : kGuessFwhm) {
            double w = guess;
            bool measured = false;
            for (int round = 0; round < kMeasureRounds; ++round) {
                const std::vector<FoundPeak> trial = Maxima(counts, KernelFor(w), w, options.Threshold, first, last);
                const double m = MeasuredFwhm(counts, trial, w);
                if (m <= 0) break;
                const double next = std::clamp(m, kMinFwhm, kMaxFwhm);
                const bool settled = std::fabs(next - w) < 0.1 * w;
                w = next;
                measured = true;
                if (settled) break;
            }
            if (measured) {
                fwhm = w;
                break;
            }
        }
        if (fwhm == 0) fwhm = kGuessFwhm[0];
    }
    result.Fwhm = fwhm;
    const std::vector<double> w = KernelFor(fwhm);
    if (int(w.size()) > n) return result;  // too few channels for the filter: nothing to find
    result.Peaks = Maxima(counts, w, fwhm, options.Threshold, first, last);
    return result;
}

}  // namespace orv
