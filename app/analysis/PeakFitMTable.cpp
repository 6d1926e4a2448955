// The peak table of a selection (search, then a fit of each group of neighbouring peaks), its CSV
// text, and the calibration and resolution fitted from peaks of known energy.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/PeakFitM.h"
#include "core/StringM.h"

namespace orv {

namespace {

// Neighbours closer than this many widths are fitted together, over this many widths beyond the
// outer ones.
constexpr double kGroupWidths = 3.0;
// A fit whose chi-square exceeds its degrees of freedom by this many of its standard deviations
// is tried with one more peak, which is kept when it lowers the chi-square by this much.
constexpr double kExcessSigmas = 5.0;
constexpr double kBetterBy = 25.0;

// A value that is not finite becomes an empty string. PeakFitMfntTableCsv relies on this: it
// passes NAN for a value the row does not have and gets an empty field.
std::string Cell(double v) {
    if (!std::isfinite(v)) return {};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// Text without a comma, quote or line break is returned as it is. Otherwise it is wrapped in
// quotes and each inner quote is doubled: a"b,c becomes "a""b,c".
std::string Quoted(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Weighted linear least squares of y on the powers 0..order of x; false when the points cannot
// determine the coefficients.
bool PolynomialFit(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sigma,
                   int order, std::vector<double>& coefficients) {
    const std::size_t n = x.size(), p = std::size_t(order + 1);
    // Fewer points than coefficients cannot determine them. Returning here, before the
    // allocations, leaves nothing to free.
    if (n < p) return false;
    gsl_matrix* design = gsl_matrix_alloc(n, p);
    gsl_vector* w = gsl_vector_alloc(n);
    gsl_vector* yv = gsl_vector_alloc(n);
    gsl_vector* c = gsl_vector_alloc(p);
    gsl_matrix* cov = gsl_matrix_alloc(p, p);
    // Centred and scaled so that the columns are of one size; the coefficients are turned back
    // below.
    double mid = 0, scale = 0;
    for (const double v : x) mid += v / double(n);
    for (const double v : x) scale = std::max(scale, std::fabs(v - mid));
    // With all x equal the spread is 0 and the division below would fail. With 1 instead, the
    // higher columns carry no information of their own and the rank test rejects the fit.
    if (scale == 0) scale = 1;
    for (std::size_t i = 0; i < n; ++i) {
        // u lies within -1..1. For x = 100, 200, 600 the mean is 300 and the scale 300, so u is
        // -0.667, -0.333 and 1.
        const double u = (x[i] - mid) / scale;
        double power = 1;
        for (std::size_t k = 0; k < p; ++k) {
            gsl_matrix_set(design, i, k, power);
            power *= u;
        }
        gsl_vector_set(yv, i, y[i]);
        // The weight is 1 / sigma^2, so a sigma of 0.5 weighs 4. A sigma that is zero, negative or
        // NaN gives weight 1.
        gsl_vector_set(w, i, sigma[i] > 0 ? 1.0 / (sigma[i] * sigma[i]) : 1.0);
    }
    double chi2 = 0;
    std::size_t rank = 0;
    gsl_multifit_linear_workspace* work = gsl_multifit_linear_alloc(n, p);
    // Singular values below 1e-12 of the largest are dropped, and rank counts those that remain.
    const int status = gsl_multifit_wlinear_tsvd(design, w, yv, 1e-12, c, cov, &chi2, &rank, work);
    gsl_multifit_linear_free(work);
    // GSL can report success for dependent columns too, with one of many possible solutions. Only
    // full rank means that the points fix every coefficient.
    bool ok = status == GSL_SUCCESS && rank == p;
    if (ok) {
        // u = (x - mid) / scale: expand sum c_k u^k into powers of x.
        coefficients.assign(p, 0.0);
        for (std::size_t k = 0; k < p; ++k) {
            // Undoes the scaling of u for this power. With mid = 300, scale = 300 and c = {10, 6},
            // the second term becomes 0.02 (x - 300), which adds -6 to the constant: the result is
            // 4 + 0.02 x.
            const double ck = gsl_vector_get(c, k) / std::pow(scale, double(k));
            // (x - mid)^k = sum_j binom(k, j) x^j (-mid)^(k - j)
            double binom = 1;
            for (std::size_t j = 0; j <= k; ++j) {
                coefficients[j] += ck * binom * std::pow(-mid, double(k - j));
                // Steps from binom(k, j) to binom(k, j + 1); for k = 2 it runs 1, 2, 1.
                binom = binom * double(k - j) / double(j + 1);
            }
        }
        // The expansion can overflow even after a good fit. The coefficients are already written
        // by then, so a caller must not use them when the result is false.
        for (const double v : coefficients) ok = ok && std::isfinite(v);
    }
    // There is no return between the allocations and here, so failed fits release their memory
    // too.
    gsl_matrix_free(design);
    gsl_vector_free(w);
    gsl_vector_free(yv);
    gsl_vector_free(c);
    gsl_matrix_free(cov);
    return ok;
}

}  // namespace

// Runs the search once over all the counts, cuts the found peaks into groups of neighbours and
// fits each group in its own window. Only a failed search fails the table. A group whose fit fails
// still gets its rows, from the search's values and with the fit's message as their note.
PeakTable PeakFitMfntTable(const PeakInput& input, const PeakSearchOptions& options) {
    PeakTable t;
    t.Spectrum = input.Spectrum;
    t.Sel = input.Sel;
    t.Name = input.Name;
    t.Label = input.Label;
    t.Divisor = input.Divisor;
    t.Time = input.Time;
    t.Cal = input.Cal;
    t.Counts = input.Counts;
    const PeakSearchResult found = PeakFitMfntSearch(input.Counts, options);
    if (!found.Error.empty()) {
        t.Error = found.Error;
        return t;
    }
    t.Ok = true;
    t.Fwhm = found.Fwhm;
    // Counted before the cut below, so it can exceed the number of peaks that are passed on to the
    // fits.
    t.Found = static_cast<int>(found.Peaks.size());
    std::vector<FoundPeak> peaks = found.Peaks;
    if (peaks.size() > std::size_t(kMaxTablePeaks)) {
        // Keeps the most significant peaks. nth_element leaves them in no useful order, so they
        // are sorted by channel again: the grouping below compares each peak with the next one
        // only.
        std::nth_element(peaks.begin(), peaks.begin() + kMaxTablePeaks, peaks.end(),
                         [](const FoundPeak& a, const FoundPeak& b) { return a.Significance > b.Significance; });
        peaks.resize(std::size_t(kMaxTablePeaks));
        std::sort(peaks.begin(), peaks.end(),
                  [](const FoundPeak& a, const FoundPeak& b) { return a.Channel < b.Channel; });
    }
    const int n = static_cast<int>(input.Counts.size());
    const double reach = kGroupWidths * found.Fwhm;
    for (std::size_t first = 0; first < peaks.size();) {
        std::size_t last = first;
        // The distance is taken between consecutive peaks, so a group can grow much wider than
        // reach. With a FWHM of 4, reach is 12: peaks at 100, 110 and 121 form one group and 140
        // starts the next. A group also ends at kMaxFitPeaks, and then the next window can overlap
        // this one.
        while (last + 1 < peaks.size() && int(last + 1 - first) < kMaxFitPeaks &&
               peaks[last + 1].Channel - peaks[last].Channel < reach)
            ++last;
        // Channels count from 1 here, so the window is held within 1..n. The group 100 to 121 with
        // a reach of 12 is fitted over 88..133.
        const int lo = std::max(1, static_cast<int>(std::floor(peaks[first].Channel - reach)));
        const int hi = std::min(n, static_cast<int>(std::ceil(peaks[last].Channel + reach)));
        PeakFitOptions fo;
        fo.Peaks = static_cast<int>(last - first + 1);
        fo.Search = options;
        // Each group is fitted with the width the search reported, not with the one in the
        // caller's options.
        fo.Search.Fwhm = found.Fwhm;
        PeakFitResult fit = PeakFitMfntFit(input.Counts, lo, hi, fo);
        // Peaks closer than the search resolves (a doublet under one FWHM) leave the fit far worse
        // than its degrees of freedom allow: one more peak is tried while that is so and it helps
        // beyond doubt.
        while (fit.Ok && fo.Peaks < kMaxFitPeaks &&
               fit.ChiSquare > fit.Ndf + kExcessSigmas * std::sqrt(2.0 * std::max(fit.Ndf, 1))) {
            PeakFitOptions more = fo;
            more.Peaks = fo.Peaks + 1;
            PeakFitResult next = PeakFitMfntFit(input.Counts, lo, hi, more);
            // With 50 degrees of freedom the limit is 50 + 5 * sqrt(100) = 100. A chi-square of
            // 130 is therefore tried with another peak, which is kept only at 105 or less. The
            // loop then tests the new fit against its own degrees of freedom.
            if (!next.Ok || next.ChiSquare > fit.ChiSquare - kBetterBy) break;
            fo = more;
            fit = std::move(next);
        }
        // The number of peaks from the search; the fit may hold more after the loop above.
        const std::size_t listed = last - first + 1;
        if (fit.Ok) {
            t.Fits.push_back(fit);
            for (std::size_t j = 0; j < fit.Peaks.size(); ++j) {
                const FittedPeak& p = fit.Peaks[j];
                PeakRow r;
                r.Fitted = true;
                r.Channel = p.Centroid;
                r.ChannelSigma = p.CentroidSigma;
                // The search's significance of the found peak nearest to this one.
                double nearest = HUGE_VAL;
                for (std::size_t k = first; k <= last; ++k)
                    if (std::fabs(peaks[k].Channel - p.Centroid) < nearest) {
                        nearest = std::fabs(peaks[k].Channel - p.Centroid);
                        r.Significance = peaks[k].Significance;
                    }
                // Marks a peak only if the group gained one and this one lies over half its width
                // from every found peak. With a FWHM of 4 and a found peak at 100, a fitted one at
                // 103 is marked. A pair at 98.5 and 101.5 is not.
                if (fit.Peaks.size() > listed && nearest > 0.5 * p.Fwhm) r.Note = "resolved by the fit";
                r.Fwhm = p.Fwhm;
                r.FwhmSigma = p.FwhmSigma;
                r.Area = p.Area;
                r.AreaSigma = p.AreaSigma;
                if (input.Time > 0) {
                    r.Rate = p.Area / input.Time;
                    r.RateSigma = p.AreaSigma / input.Time;
                }
                if (input.Cal.Present)
                    r.Energy =
                        PeakFitMfntEnergy(input.Cal, input.Divisor, p.Centroid, p.CentroidSigma, p.Fwhm, p.FwhmSigma);
                r.Lo = lo;
                r.Hi = hi;
                r.ChiSquarePerNdf = fit.ChiSquarePerNdf();
                // Index into t.Fits of the fit pushed above, shared by all rows of the group.
                r.Region = static_cast<int>(t.Fits.size() - 1);
                t.Rows.push_back(r);
            }
        } else {
            // Fitted and Region are not set for these rows, and the CSV leaves their fit columns
            // empty.
            for (std::size_t j = first; j <= last; ++j) {
                PeakRow r;
                r.Channel = peaks[j].Channel;
                r.Significance = peaks[j].Significance;
                r.Note = fit.Error;
                // The search gives no uncertainties or width for the single peak, hence the zeros;
                // the CSV prints only the energy itself from this result.
                if (input.Cal.Present) r.Energy = PeakFitMfntEnergy(input.Cal, input.Divisor, r.Channel, 0, 0, 0);
                r.Lo = lo;
                r.Hi = hi;
                t.Rows.push_back(r);
            }
        }
        first = last + 1;
    }
    return t;
}

// Writes the header even for a table without rows. Each row has the same 20 fields in the header's
// order, so a column added to one must be added to the other.
std::string PeakFitMfntTableCsv(const PeakTable& t) {
    const std::string unit = t.Cal.Present ? t.Cal.Unit : std::string();
    std::string out =
        "spectrum,selection,peak,channel,channel_sigma,energy,energy_sigma,unit,fwhm_channels,fwhm_sigma,"
        "fwhm_energy,area,area_sigma,rate_per_s,rate_sigma,significance,region_lo,region_hi,chi2_ndf,note\r\n";
    for (std::size_t i = 0; i < t.Rows.size(); ++i) {
        const PeakRow& r = t.Rows[i];
        const double none = NAN;
        auto fitted = [&](double v) { return r.Fitted ? v : none; };
        out += Quoted(t.Name) + "," + t.Label + "," + IntText(static_cast<long long>(i + 1)) + ",";
        out += Cell(r.Channel) + "," + Cell(fitted(r.ChannelSigma)) + ",";
        out += Cell(t.Cal.Present ? r.Energy.Energy : none) + "," +
               Cell(t.Cal.Present && r.Fitted ? r.Energy.EnergySigma : none) + "," + Quoted(unit) + ",";
        out += Cell(fitted(r.Fwhm)) + "," + Cell(fitted(r.FwhmSigma)) + "," +
               Cell(t.Cal.Present && r.Fitted ? r.Energy.Fwhm : none) + ",";
        out += Cell(fitted(r.Area)) + "," + Cell(fitted(r.AreaSigma)) + ",";
        out += Cell(r.Fitted && t.Time > 0 ? r.Rate : none) + "," + Cell(r.Fitted && t.Time > 0 ? r.RateSigma : none) +
               ",";
        out += Cell(r.Significance) + "," + IntText(r.Lo) + "," + IntText(r.Hi) + "," +
               Cell(fitted(r.ChiSquarePerNdf)) + "," + Quoted(r.Note) + "\r\n";
    }
    return out;
}

// Fits energy against channel in two passes: an unweighted line for the slope, then the requested
// order with weights derived from that slope. On failure Error is set and the calibration is not
// filled in.
CalibrationFit PeakFitMfntCalibrate(const std::vector<CalibrationPointSigma>& points, int order,
                                    const std::string& unit) {
    CalibrationFit out;
    if (order != 1 && order != 2) {
        out.Error = "The calibration is a line (order 1) or a parabola (order 2).";
        return out;
    }
    if (points.size() < std::size_t(order + 1)) {
        out.Error = order == 1 ? "A line needs at least two peaks with their energies."
                               : "A parabola needs at least three peaks with their energies.";
        return out;
    }
    std::vector<double> x, y, s;
    for (const CalibrationPointSigma& p : points) {
        if (!std::isfinite(p.Channel) || !std::isfinite(p.Energy)) {
            out.Error = "A peak's channel or energy is not a number.";
            return out;
        }
        x.push_back(p.Channel);
        y.push_back(p.Energy);
        s.push_back(p.ChannelSigma);
    }
    // The channels carry the uncertainty; their weights are taken as the energies' through a first
    // unweighted line's slope.
    std::vector<double> c;
    std::vector<double> ones(x.size(), 1.0);
    // A flat line is refused as well, since the slope turns channel uncertainties into energy
    // uncertainties and zero would wipe them out.
    if (!PolynomialFit(x, y, ones, 1, c) || c[1] == 0) {
        out.Error =
            "The peaks do not determine a scale: two of them share a channel, or their energies do not change "
            "with the channel.";
        return out;
    }
    // With a slope of 0.5, a channel sigma of 0.2 becomes an energy sigma of 0.1, so a weight of
    // 100. A point without a positive sigma gets 1 in energy units.
    for (double& v : s) v = v > 0 ? v * std::fabs(c[1]) : 1.0;
    // Overwrites c, so the slope must have been used before this. Two different channels suffice
    // for the line above but not for a parabola, which can still fail here.
    if (!PolynomialFit(x, y, s, order, c)) {
        out.Error = "The peaks do not determine a parabola: give three at different channels.";
        return out;
    }
    EnergyCalibration cal;
    cal.Present = true;
    cal.A = c[0];
    cal.B = c[1];
    // For a line c has only two elements, so c[2] must not be read.
    cal.C = order == 2 ? c[2] : 0.0;
    cal.Unit = unit;
    out.Calibration = cal;
    return out;
}

double ResolutionFit::FwhmAt(double e) const {
    const double sq = R0 + R1 * e + R2 * e * e;
    // The fitted curve can fall to zero or below away from its points; 0 is returned there instead
    // of the NaN of a negative root. With R0 = 4, R1 = 0.01 and R2 = 0, an energy of 500 gives
    // sqrt(9) = 3.
    return sq > 0 ? std::sqrt(sq) : 0.0;
}

// Fits the square of the FWHM, because that is linear in the coefficients and PolynomialFit can
// solve it directly. FwhmAt takes the root again.
ResolutionFit PeakFitMfntResolution(const std::vector<ResolutionPoint>& points, int order) {
    ResolutionFit out;
    if (order != 1 && order != 2) {
        out.Error = "The resolution is FWHM^2 = r0 + r1 E (order 1) or + r2 E^2 (order 2).";
        return out;
    }
    if (points.size() < std::size_t(order + 1)) {
        out.Error = order == 1
                        ? "The resolution needs at least two fitted peaks in a calibrated spectrum."
                        : "The resolution of order 2 needs at least three fitted peaks in a calibrated spectrum.";
        return out;
    }
    std::vector<double> x, y, s;
    for (const ResolutionPoint& p : points) {
        x.push_back(p.Energy);
        y.push_back(p.Fwhm * p.Fwhm);
        // sigma of FWHM^2 = 2 FWHM sigma(FWHM)
        s.push_back(2 * p.Fwhm * p.FwhmSigma);
    }
    std::vector<double> c;
    if (!PolynomialFit(x, y, s, order, c)) {
        out.Error = "The peaks do not determine the resolution: they need different energies.";
        return out;
    }
    out.Ok = true;
    out.R0 = c[0];
    out.R1 = c[1];
    out.R2 = order == 2 ? c[2] : 0.0;
    return out;
}

}  // namespace orv
