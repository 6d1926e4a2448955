#pragma once
// Peaks fitted, not only counted: a least-squares fit of one to six peaks on a background in a
// region of a data selection, and a search for the peaks of a whole selection.
//
// Channels are numbered as the display numbers them: 1 .. width within the selection, channel k
// being counts[k - 1] and covering the interval k - 0.5 .. k + 0.5, so a fitted centroid is in the
// same fractional channels as the region figures (core/PeakFigures.h) and FullChannelOf applies.
//
// The fit maximises the Poisson likelihood of the counts (it minimises the likelihood chi-square
// of Baker and Cousins, 2 sum(mu - y + y ln(y / mu))): unbiased for sparse counts, and the same as
// least squares with Poisson variances when the counts are large. The standard deviations come from
// the inverse of the Fisher information, sum over channels of grad(mu) grad(mu)^T / mu, at the
// fitted values. Each peak is a Gaussian integrated over each channel, optionally with a
// low-energy tail (an exponential of the same length for every peak of the region, folded with the
// peak's Gaussian) and a step in the background under it (a fraction of its height, falling off
// across the peak as an error function).
//
// The minimiser is GSL's nonlinear least squares (gsl_multifit_nlinear, trust region with
// Levenberg-Marquardt steps). Nothing here holds state between calls, so calls may run on any
// thread.
#include <span>
#include <string>
#include <vector>

#include "core/EnergyCalibration.h"

namespace orv {

// ---- the search ----

struct PeakSearchOptions {
    // The least significance (response of the filter in its own standard deviations) of a peak
    // that the search lists.
    double Threshold = 4.0;
    // The peaks' expected full width at half maximum in channels; 0 lets the search measure it
    // from the most significant peaks it finds.
    double Fwhm = 0;
    // Only peaks between these channels (1-based, inclusive; 0 for the selection's ends).
    int First = 0;
    int Last = 0;
};

struct FoundPeak {
    double Channel = 0;       // fractional channel of the filter's maximum
    double Significance = 0;  // filter response over its standard deviation
    double Fwhm = 0;          // the width the filter was matched to, in channels
    double Height = 0;        // counts above the local background at the peak, as the filter sees it
};

struct PeakSearchResult {
    std::vector<FoundPeak> Peaks;  // in channel order
    double Fwhm = 0;               // the width the search used (given or measured)
    std::string Error;             // why no search was made; empty otherwise
};

// The smoothed second difference of the counts (the counts correlated with a Gaussian's second
// derivative of the peaks' width, made to sum to zero so that a straight background gives no
// response), divided by its standard deviation for Poisson counts; each local maximum of that
// ratio at or above the threshold is a peak. Negative counts count by their magnitude.
PeakSearchResult PeakFitMfntSearch(std::span<const double> counts, const PeakSearchOptions& options = {});

// ---- the fit ----

enum class FitBackground { Linear, Quadratic };

struct PeakFitOptions {
    // Peaks to fit, 1 to 6; 0 fits as many as the search finds in the region (at least one).
    int Peaks = 0;
    FitBackground Background = FitBackground::Linear;
    bool Tail = false;
    bool Step = false;
    // Passed to the search that gives the start values.
    PeakSearchOptions Search;
};

struct FittedPeak {
    double Centroid = 0;  // fractional channel
    double CentroidSigma = 0;
    double Fwhm = 0;  // channels
    double FwhmSigma = 0;
    double Area = 0;  // counts in the peak (the whole Gaussian and its tail, not only in the region)
    double AreaSigma = 0;
};

struct PeakFitResult {
    bool Ok = false;
    // When Ok is false: what failed and what to do, in words for the operator; no figure is a result.
    std::string Error;
    int Lo = 0;
    int Hi = 0;
    std::vector<FittedPeak> Peaks;  // in channel order
    // Background a + b (k - m) + c (k - m)^2 with m the region's middle (Lo + Hi) / 2.
    double BackgroundA = 0;
    double BackgroundB = 0;
    double BackgroundC = 0;
    double Middle = 0;
    bool HasTail = false;     // the peaks were fitted with a tail
    double TailFraction = 0;  // share of each peak's area in its tail (with Tail)
    double TailLength = 0;    // channels
    double StepFraction = 0;  // step height over peak height (with Step)
    double ChiSquare = 0;     // the likelihood chi-square at the fit
    int Ndf = 0;              // channels minus parameters
    double ChiSquarePerNdf() const { return Ndf > 0 ? ChiSquare / Ndf : 0.0; }
    int Iterations = 0;
    // When Ok: what the operator should know of how the result came about (a tail asked for that
    // the counts could not fix, so the fit is one without it); empty otherwise.
    std::string Note;
    // Per channel Lo .. Hi: the fitted counts, the background alone (with the steps), each peak
    // alone (without background), and (counts - fit) / sqrt(fit).
    std::vector<double> Curve;
    std::vector<double> BackgroundCurve;
    std::vector<std::vector<double>> PeakCurves;
    std::vector<double> Residuals;
};

// Fits the region lo .. hi (1-based, either order) of the selection's counts. Refused, with the
// reason, when the region lies outside the counts, is too narrow for the parameters or wider than
// kMaxFitChannels, holds a negative count, holds no counts, is flat, or shows no peak when the
// number is left to the search; a fit that does not converge, or converges to no peak (a width or
// a centroid out of the region, a negative area, peaks that cannot be told apart), says so.
PeakFitResult PeakFitMfntFit(std::span<const double> counts, int lo, int hi, const PeakFitOptions& options = {});

// A peak's place and width in energy under the calibration of its spectrum, for a selection that
// divides the values by `divisor`: the energy of the centroid, the energy difference of the two
// half-maximum points, each with its standard deviation through the scale's slope there.
struct PeakEnergy {
    double Energy = 0;
    double EnergySigma = 0;
    double Fwhm = 0;
    double FwhmSigma = 0;
};
PeakEnergy PeakFitMfntEnergy(const EnergyCalibration& cal, int divisor, double centroid, double centroidSigma,
                             double fwhm, double fwhmSigma);

// ---- the peak table ----

// One data selection as the peak search and fits take it: a copy of its counts.
struct PeakInput {
    int Spectrum = -1;
    int Sel = 0;
    std::string Name;
    std::string Label;  // "1/1" ... "4/4"
    int Divisor = 1;
    double Time = 0;  // acquisition time in seconds
    EnergyCalibration Cal;
    std::vector<double> Counts;  // channel k is Counts[k - 1]
};

struct PeakRow {
    double Channel = 0;  // the fitted centroid, or the search's place when the fit failed
    double ChannelSigma = 0;
    double Significance = 0;  // the search's
    bool Fitted = false;      // false: only found; the figures below the channel are absent
    std::string Note;         // why the fit failed
    double Fwhm = 0;
    double FwhmSigma = 0;
    double Area = 0;
    double AreaSigma = 0;
    double Rate = 0;  // area per second of acquisition time
    double RateSigma = 0;
    PeakEnergy Energy;  // when the spectrum is calibrated
    int Lo = 0;         // the region fitted
    int Hi = 0;
    double ChiSquarePerNdf = 0;
    int Region = -1;  // index of its fit in PeakTable::Fits, -1 when not fitted
};

struct PeakTable {
    bool Ok = false;
    std::string Error;  // why there is no table
    int Spectrum = -1;
    int Sel = 0;
    std::string Name;
    std::string Label;
    int Divisor = 1;
    double Time = 0;
    EnergyCalibration Cal;
    double Fwhm = 0;  // the width the search used
    std::vector<PeakRow> Rows;
    std::vector<PeakFitResult> Fits;  // one per fitted group of neighbouring peaks
    std::vector<double> Counts;       // the counts the table was made from
    int Found = 0;                    // peaks the search found; only the kMaxTablePeaks most significant are listed
};

// The search over the whole selection, then a fit of each group of peaks closer than three widths
// to each other (at most six to a group) over the group and three widths on either side.
PeakTable PeakFitMfntTable(const PeakInput& input, const PeakSearchOptions& options);

// The table as CSV: a header line, then one line per peak (empty cells for figures it lacks).
std::string PeakFitMfntTableCsv(const PeakTable& table);

// A calibration E = a + b ch (+ c ch^2) fitted by least squares to peaks (full-resolution channels)
// with known energies, weighted by the channels' standard deviations: two or more points for a
// line, three or more for a parabola (order 2). The FWHM in energy against energy as
// FWHM^2 = r0 + r1 E (+ r2 E^2) over two or more (three or more) points.
struct CalibrationPointSigma {
    double Channel = 0;  // full-resolution channel
    double ChannelSigma = 0;
    double Energy = 0;
};
CalibrationFit PeakFitMfntCalibrate(const std::vector<CalibrationPointSigma>& points, int order,
                                    const std::string& unit);
struct ResolutionFit {
    bool Ok = false;
    std::string Error;
    double R0 = 0, R1 = 0, R2 = 0;
    double FwhmAt(double e) const;
};
struct ResolutionPoint {
    double Energy = 0;
    double Fwhm = 0;  // in energy
    double FwhmSigma = 0;
};
ResolutionFit PeakFitMfntResolution(const std::vector<ResolutionPoint>& points, int order);

inline constexpr int kMaxFitPeaks = 6;
// The most peaks a table lists (the most significant), so that a threshold set too low on a long
// spectrum cannot keep the table's worker fitting noise for minutes.
inline constexpr int kMaxTablePeaks = 300;
inline constexpr int kMaxFitChannels = 2048;
// FWHM = this times the Gaussian's standard deviation.
inline constexpr double kFwhmPerSigma = 2.3548200450309493;

}  // namespace orv
