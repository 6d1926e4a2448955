// The fit of a region: the model, its Poisson-likelihood residuals for GSL's nonlinear least
// squares, the start values (from the search, then one more peak at a time where the fit falls
// short), the checks that tell a fit from a failure, and the covariance from the Fisher
// information.
#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_sf_erf.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/PeakFitM.h"
#include "core/PeakFigures.h"
#include "core/StringM.h"

namespace orv {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
// The likelihood needs a positive expectation: below kLowMu a fitted count (a background that
// dips below zero at a sparse edge) is taken as kLowMu exp(mu / kLowMu - 1), which joins it
// smoothly and never reaches zero, so the solver's steps and the convergence test see no kink.
constexpr double kLowMu = 1e-3;
constexpr double kTinyMu = 1e-300;

// The expectation the likelihood uses for a fitted count mu, and its derivative by mu.
double Positive(double mu, double& slope) {
    if (mu >= kLowMu) {
        slope = 1;
        return mu;
    }
    const double e = std::exp(std::max(mu / kLowMu - 1.0, -600.0));
    slope = e;
    return std::max(kLowMu * e, kTinyMu);
}
constexpr std::size_t kMaxIterations = 400;
// How far beyond the search's window the filter looks, in channels on each side of the region.
constexpr int kSearchMargin = 64;

std::string Num(double v, const char* format = "0.0") { return FormatNumber(v, format); }

// Share of a normal(c, s) value in [a, b), each tail taken from its own side so that small shares
// far from the centre keep their precision.
double GaussShare(double a, double b, double c, double s) {
    const double ua = (a - c) / (s * kSqrt2), ub = (b - c) / (s * kSqrt2);
    if (ua >= 0) return 0.5 * (std::erfc(ua) - std::erfc(ub));
    if (ub <= 0) return 0.5 * (std::erfc(-ub) - std::erfc(-ua));
    return 1.0 - 0.5 * std::erfc(-ua) - 0.5 * std::erfc(ub);
}

double Phi(double u) { return 0.5 * std::erfc(-u / kSqrt2); }
double phi(double u) { return std::exp(-0.5 * u * u) / kSqrt2Pi; }

// The distribution function of c + s Z - T (Z standard normal, T exponential of mean `length`):
// a Gaussian with a tail towards lower channels.
double TailCdf(double x, double c, double s, double length) {
    const double v = (x - c) / s, ls = s / length;
    // exp(ls v + ls^2 / 2) Phi(-v - ls), taken through the logarithm of erfc so that neither
    // factor overflows on its own.
    const double b = (v + ls) / kSqrt2;
    return Phi(v) + 0.5 * std::exp(ls * v + 0.5 * ls * ls + gsl_sf_log_erfc(b));
}

struct Layout {
    int Background = 2;  // 2 or 3 coefficients
    int Peaks = 1;
    bool Tail = false;
    bool Step = false;
    int Size() const { return Background + 3 * Peaks + (Tail ? 2 : 0) + (Step ? 1 : 0); }
    int Peak(int j) const { return Background + 3 * j; }
    int TailAt() const { return Background + 3 * Peaks; }
    int StepAt() const { return TailAt() + (Tail ? 2 : 0); }
    bool Analytic() const { return !Tail && !Step; }
};

struct Region {
    const double* y = nullptr;
    int Lo = 1;
    int Channels = 0;
    double Middle = 0;
};

double TailShareOf(const double* x, const Layout& l) { return std::clamp(x[l.TailAt()], 0.0, 0.95); }
double TailLengthOf(const double* x, const Layout& l) { return std::max(std::fabs(x[l.TailAt() + 1]), 0.05); }

// Peak j's counts in channel k (without background) and, with Step, its step under it.
void PeakIn(const double* x, const Layout& l, int j, int k, double& peak, double& step) {
    const double area = x[l.Peak(j)], c = x[l.Peak(j) + 1], s = std::max(std::fabs(x[l.Peak(j) + 2]), 1e-3);
    double shape = GaussShare(k - 0.5, k + 0.5, c, s);
    if (l.Tail) {
        const double eta = TailShareOf(x, l), len = TailLengthOf(x, l);
        const double tail = TailCdf(k + 0.5, c, s, len) - TailCdf(k - 0.5, c, s, len);
        shape = (1 - eta) * shape + eta * tail;
    }
    peak = area * shape;
    step = 0;
    if (l.Step) step = x[l.StepAt()] * area / (s * kSqrt2Pi) * 0.5 * std::erfc((k - c) / (s * kSqrt2));
}

double BackgroundIn(const double* x, const Layout& l, const Region& r, int k) {
    const double u = k - r.Middle;
    return x[0] + x[1] * u + (l.Background == 3 ? x[2] * u * u : 0.0);
}

// The expected counts of every channel of the region: PeakIn for every peak and channel, with the
// tail's distribution function taken once at each channel edge, which two channels share.
void Expected(const double* x, const Layout& l, const Region& r, double* mu) {
    for (int i = 0; i < r.Channels; ++i) mu[i] = BackgroundIn(x, l, r, r.Lo + i);
    std::vector<double> edges(l.Tail ? std::size_t(r.Channels + 1) : 0);
    for (int j = 0; j < l.Peaks; ++j) {
        const double area = x[l.Peak(j)], c = x[l.Peak(j) + 1], s = std::max(std::fabs(x[l.Peak(j) + 2]), 1e-3);
        const double eta = l.Tail ? TailShareOf(x, l) : 0.0;
        if (l.Tail) {
            const double len = TailLengthOf(x, l);
            for (int e = 0; e <= r.Channels; ++e) edges[std::size_t(e)] = TailCdf(r.Lo - 0.5 + e, c, s, len);
        }
        const double stepHeight = l.Step ? x[l.StepAt()] * area / (s * kSqrt2Pi) : 0.0;
        for (int i = 0; i < r.Channels; ++i) {
            const int k = r.Lo + i;
            double shape = GaussShare(k - 0.5, k + 0.5, c, s);
            if (l.Tail) shape = (1 - eta) * shape + eta * (edges[std::size_t(i + 1)] - edges[std::size_t(i)]);
            mu[i] += area * shape;
            if (l.Step) mu[i] += stepHeight * 0.5 * std::erfc((k - c) / (s * kSqrt2));
        }
    }
}

// d mu_i / d x_p for every channel (row) and parameter (column), analytic for Gaussians on a
// polynomial, central differences otherwise.
void Gradient(const double* x, const Layout& l, const Region& r, gsl_matrix* g) {
    const int np = l.Size();
    if (l.Analytic()) {
        for (int i = 0; i < r.Channels; ++i) {
            const int k = r.Lo + i;
            const double u = k - r.Middle;
            gsl_matrix_set(g, std::size_t(i), 0, 1.0);
            gsl_matrix_set(g, std::size_t(i), 1, u);
            if (l.Background == 3) gsl_matrix_set(g, std::size_t(i), 2, u * u);
            for (int j = 0; j < l.Peaks; ++j) {
                const double area = x[l.Peak(j)], c = x[l.Peak(j) + 1], raw = x[l.Peak(j) + 2];
                const double s = std::max(std::fabs(raw), 1e-3), sign = raw < 0 ? -1.0 : 1.0;
                const double um = (k - 0.5 - c) / s, up = (k + 0.5 - c) / s;
                const double pm = phi(um), pp = phi(up);
                const int at = l.Peak(j);
                gsl_matrix_set(g, std::size_t(i), std::size_t(at), GaussShare(k - 0.5, k + 0.5, c, s));
                gsl_matrix_set(g, std::size_t(i), std::size_t(at + 1), area * (pm - pp) / s);
                gsl_matrix_set(g, std::size_t(i), std::size_t(at + 2), sign * area * (pm * um - pp * up) / s);
            }
        }
        return;
    }
    std::vector<double> xp(x, x + np), plus(std::size_t(r.Channels)), minus(std::size_t(r.Channels));
    for (int p = 0; p < np; ++p) {
        const double h = 1e-5 * std::max(1.0, std::fabs(x[p]));
        xp[std::size_t(p)] = x[p] + h;
        Expected(xp.data(), l, r, plus.data());
        xp[std::size_t(p)] = x[p] - h;
        Expected(xp.data(), l, r, minus.data());
        xp[std::size_t(p)] = x[p];
        for (int i = 0; i < r.Channels; ++i)
            gsl_matrix_set(g, std::size_t(i), std::size_t(p), (plus[std::size_t(i)] - minus[std::size_t(i)]) / (2 * h));
    }
}

// The likelihood chi-square of one channel, 2 (mu - y + y ln(y / mu)).
double Deviance(double y, double mu) { return 2.0 * (mu - y + (y > 0 ? y * std::log(y / mu) : 0.0)); }

struct Problem {
    Layout L;
    Region R;
    std::vector<double> Mu;
};

// Residual r_i = sign(mu - y) sqrt(deviance): the sum of their squares is the likelihood
// chi-square, which the least-squares solver minimises.
int Residuals(const gsl_vector* x, void* params, gsl_vector* f) {
    Problem& p = *static_cast<Problem*>(params);
    Expected(x->data, p.L, p.R, p.Mu.data());
    for (int i = 0; i < p.R.Channels; ++i) {
        double slope;
        const double y = p.R.y[i], mu = Positive(p.Mu[std::size_t(i)], slope);
        const double d = std::sqrt(std::max(Deviance(y, mu), 0.0));
        gsl_vector_set(f, std::size_t(i), mu >= y ? d : -d);
    }
    return GSL_SUCCESS;
}

// dr_i / dx = |mu - y| / (mu sqrt(deviance)) dmu_i / dx, which tends to dmu_i / dx / sqrt(mu) as
// mu approaches y.
int Jacobian(const gsl_vector* x, void* params, gsl_matrix* jac) {
    Problem& p = *static_cast<Problem*>(params);
    Expected(x->data, p.L, p.R, p.Mu.data());
    Gradient(x->data, p.L, p.R, jac);
    for (int i = 0; i < p.R.Channels; ++i) {
        double slope;
        const double y = p.R.y[i], mu = Positive(p.Mu[std::size_t(i)], slope);
        const double d = Deviance(y, mu);
        const double scale = slope * (d > 1e-12 ? std::fabs(mu - y) / (mu * std::sqrt(d)) : 1.0 / std::sqrt(mu));
        gsl_vector_view row = gsl_matrix_row(jac, std::size_t(i));
        gsl_vector_scale(&row.vector, scale);
    }
    return GSL_SUCCESS;
}

// The covariance of the parameters, the inverse of the Fisher information sum g g^T / mu; false
// when that matrix is singular (parameters the counts cannot tell apart). With `gradient`, also
// the gradient of the negative log-likelihood, sum g (1 - y / mu).
bool Covariance(const std::vector<double>& x, const Layout& l, const Region& r, std::vector<double>& cov,
                std::vector<double>* gradient = nullptr) {
    const std::size_t n = std::size_t(r.Channels), p = std::size_t(l.Size());
    std::vector<double> mu(n);
    Expected(x.data(), l, r, mu.data());
    gsl_matrix* g = gsl_matrix_alloc(n, p);
    Gradient(x.data(), l, r, g);
    gsl_matrix* fisher = gsl_matrix_calloc(p, p);
    if (gradient) gradient->assign(p, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double slope;
        const double m = Positive(mu[i], slope);
        for (std::size_t a = 0; a < p; ++a) {
            const double ga = slope * gsl_matrix_get(g, i, a);
            if (gradient) (*gradient)[a] += ga * (1.0 - r.y[i] / m);
            for (std::size_t b = 0; b <= a; ++b)
                *gsl_matrix_ptr(fisher, a, b) += ga * slope * gsl_matrix_get(g, i, b) / m;
        }
    }
    for (std::size_t a = 0; a < p; ++a)
        for (std::size_t b = 0; b < a; ++b) gsl_matrix_set(fisher, b, a, gsl_matrix_get(fisher, a, b));
    gsl_matrix_free(g);
    // Through the singular values, which say plainly when the matrix cannot be inverted.
    gsl_matrix* v = gsl_matrix_alloc(p, p);
    gsl_vector* s = gsl_vector_alloc(p);
    const int status = gsl_linalg_SV_decomp_jacobi(fisher, v, s);
    bool ok = status == GSL_SUCCESS && gsl_vector_get(s, 0) > 0;
    if (ok) {
        const double largest = gsl_vector_get(s, 0);
        for (std::size_t k = 0; k < p; ++k)
            if (!(gsl_vector_get(s, k) > largest * 1e-13)) ok = false;
    }
    if (ok) {
        cov.assign(p * p, 0.0);
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = 0; b < p; ++b) {
                double sum = 0;
                for (std::size_t k = 0; k < p; ++k)
                    sum += gsl_matrix_get(v, a, k) * gsl_matrix_get(fisher, b, k) / gsl_vector_get(s, k);
                cov[a * p + b] = sum;
            }
    }
    gsl_matrix_free(fisher);
    gsl_matrix_free(v);
    gsl_vector_free(s);
    return ok;
}

// How far the likelihood still is from its maximum by a Newton step, g^T F^-1 g / 2, in units of
// the log-likelihood; a step that gains 1e-8 moves the parameters by about 1e-4 of their standard
// deviations. Infinite when the Fisher matrix is singular.
double Decrement(const std::vector<double>& x, const Layout& l, const Region& r) {
    std::vector<double> cov, g;
    if (!Covariance(x, l, r, cov, &g)) return HUGE_VAL;
    const std::size_t p = g.size();
    double d = 0;
    for (std::size_t a = 0; a < p; ++a)
        for (std::size_t b = 0; b < p; ++b) d += g[a] * cov[a * p + b] * g[b];
    return 0.5 * d;
}

struct Solved {
    std::vector<double> X;
    int Status = GSL_SUCCESS;
    int Iterations = 0;
    double ChiSquare = 0;
};

// The solver's steps, stopped by its own tests or when the likelihood is within a negligible
// Newton step of its maximum: with residuals of order one (sparse counts) Gauss-Newton steps creep
// towards the maximum, and the solver's own tests would run out of iterations on the way.
Solved Solve(const Layout& l, const Region& r, std::vector<double> x0) {
    Problem p{l, r, std::vector<double>(std::size_t(r.Channels))};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = Residuals;
    fdf.df = Jacobian;
    fdf.fvv = nullptr;
    fdf.n = std::size_t(r.Channels);
    fdf.p = std::size_t(l.Size());
    fdf.params = &p;
    gsl_multifit_nlinear_parameters par = gsl_multifit_nlinear_default_parameters();
    par.scale = gsl_multifit_nlinear_scale_more;
    std::unique_ptr<gsl_multifit_nlinear_workspace, void (*)(gsl_multifit_nlinear_workspace*)> w(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &par, fdf.n, fdf.p), gsl_multifit_nlinear_free);
    Solved out;
    if (!w) {
        out.Status = GSL_ENOMEM;
        return out;
    }
    gsl_vector_view start = gsl_vector_view_array(x0.data(), x0.size());
    out.Status = gsl_multifit_nlinear_init(&start.vector, &fdf, w.get());
    std::vector<double> x(fdf.p);
    auto take = [&] {
        const gsl_vector* now = gsl_multifit_nlinear_position(w.get());
        x.assign(now->data, now->data + now->size);
    };
    if (out.Status == GSL_SUCCESS) {
        out.Status = GSL_EMAXITER;
        for (std::size_t i = 0; i < kMaxIterations; ++i) {
            const int step = gsl_multifit_nlinear_iterate(w.get());
            take();
            const bool close = Decrement(x, l, r) < 1e-8;
            if (step == GSL_ENOPROG) {
                out.Status = close ? GSL_SUCCESS : GSL_ENOPROG;
                break;
            }
            if (step != GSL_SUCCESS) {
                out.Status = step;
                break;
            }
            int info = 0;
            if (close || gsl_multifit_nlinear_test(1e-10, 1e-10, 0.0, &info, w.get()) == GSL_SUCCESS) {
                out.Status = GSL_SUCCESS;
                break;
            }
        }
    }
    take();
    out.X = x;
    out.Iterations = static_cast<int>(gsl_multifit_nlinear_niter(w.get()));
    const gsl_vector* f = gsl_multifit_nlinear_residual(w.get());
    for (std::size_t i = 0; i < f->size; ++i) out.ChiSquare += gsl_vector_get(f, i) * gsl_vector_get(f, i);
    return out;
}

struct Start {
    double Area = 1, Centroid = 0, Sigma = 1;
};

std::vector<double> StartVector(const Layout& l, const std::vector<double>& background,
                                const std::vector<Start>& peaks) {
    std::vector<double> x(std::size_t(l.Size()), 0.0);
    for (int i = 0; i < l.Background; ++i) x[std::size_t(i)] = background[std::size_t(i)];
    for (int j = 0; j < l.Peaks; ++j) {
        x[std::size_t(l.Peak(j))] = peaks[std::size_t(j)].Area;
        x[std::size_t(l.Peak(j) + 1)] = peaks[std::size_t(j)].Centroid;
        x[std::size_t(l.Peak(j) + 2)] = peaks[std::size_t(j)].Sigma;
    }
    if (l.Tail) {
        x[std::size_t(l.TailAt())] = 0.1;
        x[std::size_t(l.TailAt() + 1)] = 2.0 * peaks.front().Sigma;
    }
    if (l.Step) x[std::size_t(l.StepAt())] = 0.01;
    return x;
}

std::vector<Start> PeaksOf(const std::vector<double>& x, const Layout& l) {
    std::vector<Start> out;
    for (int j = 0; j < l.Peaks; ++j)
        out.push_back(
            {x[std::size_t(l.Peak(j))], x[std::size_t(l.Peak(j) + 1)], std::fabs(x[std::size_t(l.Peak(j) + 2)])});
    return out;
}

std::string RegionText(int lo, int hi) { return "(channels " + IntText(lo) + " to " + IntText(hi) + ")"; }

void DisableGslAbort() {
    // GSL's default handler aborts the program on an error inside the library; every call here
    // checks the status it returns instead. The handler is the library's one process-wide setting.
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

}  // namespace

namespace {

PeakFitResult FitOnce(std::span<const double> counts, int lo, int hi, const PeakFitOptions& options) {
    PeakFitResult out;
    if (lo > hi) std::swap(lo, hi);
    out.Lo = lo;
    out.Hi = hi;
    const int n = static_cast<int>(counts.size());
    auto refuse = [&](std::string why) {
        out.Ok = false;
        out.Error = std::move(why);
        return out;
    };
    if (lo < 1 || hi > n || lo == hi)
        return refuse("The region " + RegionText(lo, hi) + " is not a region of the selection's channels 1 to " +
                      IntText(n) + ": set two different limits inside it.");
    const int m = hi - lo + 1;
    if (m > kMaxFitChannels)
        return refuse("The region is " + IntText(m) + " channels wide; a fit takes at most " +
                      IntText(kMaxFitChannels) + ": narrow it to the peaks.");
    if (options.Peaks < 0 || options.Peaks > kMaxFitPeaks)
        return refuse("A fit takes 1 to 6 peaks (or 0 to take those the search finds), not " + IntText(options.Peaks) +
                      ".");
    const std::span<const double> y = counts.subspan(std::size_t(lo - 1), std::size_t(m));
    double total = 0, least = y[0], most = y[0];
    for (const double c : y) {
        if (!std::isfinite(c)) return refuse("The region holds a count that is not a number: zero the spectrum.");
        if (c < 0)
            return refuse(
                "The region holds negative counts (a GateSet that subtracts): a fit needs counts of 0 "
                "or more.");
        total += c;
        least = std::min(least, c);
        most = std::max(most, c);
    }
    if (total == 0) return refuse("The region " + RegionText(lo, hi) + " holds no counts: there is nothing to fit.");
    if (least == most)
        return refuse("The region " + RegionText(lo, hi) +
                      " is flat (every channel holds the same count): it shows no peak to fit.");

    Layout l;
    l.Background = options.Background == FitBackground::Quadratic ? 3 : 2;
    l.Tail = options.Tail;
    l.Step = options.Step;
    Region r;
    r.y = y.data();
    r.Lo = lo;
    r.Channels = m;
    r.Middle = 0.5 * (lo + hi);
    out.Middle = r.Middle;

    // Start values: peaks the search finds in the region, most significant first.
    const int from = std::max(1, lo - kSearchMargin), to = std::min(n, hi + kSearchMargin);
    PeakSearchOptions so = options.Search;
    so.First = lo - from + 1;
    so.Last = hi - from + 1;
    const PeakSearchResult found =
        PeakFitMfntSearch(counts.subspan(std::size_t(from - 1), std::size_t(to - from + 1)), so);
    if (!found.Error.empty()) return refuse(found.Error);
    std::vector<FoundPeak> inRegion = found.Peaks;
    std::sort(inRegion.begin(), inRegion.end(),
              [](const FoundPeak& a, const FoundPeak& b) { return a.Significance > b.Significance; });
    int wanted = options.Peaks;
    if (wanted == 0) {
        if (inRegion.empty())
            return refuse("No peak stands out of the background in the region " + RegionText(lo, hi) + " at " +
                          Num(so.Threshold) +
                          " standard deviations: give the number of peaks to fit, or widen "
                          "the region.");
        wanted = std::min<int>(kMaxFitPeaks, static_cast<int>(inRegion.size()));
    }
    {
        Layout full = l;
        full.Peaks = wanted;
        if (m < full.Size() + 1)
            return refuse("The region has " + IntText(m) + " channels, too few for the " + IntText(full.Size()) +
                          " parameters of this fit: widen it to at least " + IntText(full.Size() + 1) + " channels.");
    }
    const double sigma0 = std::clamp((found.Fwhm > 0 ? found.Fwhm : m / 8.0) / kFwhmPerSigma, 0.3, m / 2.0);
    // Background: the line through the means of three channels at each end.
    const int e = std::min(3, m / 2);
    double left = 0, right = 0;
    for (int i = 0; i < e; ++i) {
        left += y[std::size_t(i)];
        right += y[std::size_t(m - 1 - i)];
    }
    left /= e;
    right /= e;
    const double b1 = (right - left) / std::max(1.0, m - 1.0 - (e - 1));
    const double b0 = 0.5 * (left + right);
    auto lineAt = [&](double k) { return b0 + b1 * (k - r.Middle); };
    std::vector<Start> starts;
    for (const FoundPeak& p : inRegion) {
        if (static_cast<int>(starts.size()) >= wanted) break;
        const double c = p.Channel + from - 1;
        const double net = y[std::size_t(std::clamp<int>(int(std::lround(c)) - lo, 0, m - 1))] - lineAt(c);
        starts.push_back({std::max(1.0, net * sigma0 * kSqrt2Pi), c, sigma0});
    }
    if (starts.empty()) {
        int top = 0;
        for (int i = 1; i < m; ++i)
            if (y[std::size_t(i)] - lineAt(lo + i) > y[std::size_t(top)] - lineAt(lo + top)) top = i;
        starts.push_back(
            {std::max(1.0, (y[std::size_t(top)] - lineAt(lo + top)) * sigma0 * kSqrt2Pi), double(lo + top), sigma0});
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.Centroid < b.Centroid; });

    // Fit what the search found, then add one peak at a time until there are as many as wanted.
    // A new peak starts either where the counts stand highest above the fit, or by splitting the
    // widest peak in two (a doublet fitted as one peak comes out wide, with the counts above the
    // fit on both sides of it); the better of the two fits goes on.
    auto usable = [&](const Solved& s, const Layout& at) {
        if (s.Status != GSL_SUCCESS) return false;
        for (const Start& p : PeaksOf(s.X, at))
            if (!(p.Area > 0) || p.Centroid < lo - 0.5 || p.Centroid > hi + 0.5) return false;
        return true;
    };
    Solved fit;
    std::vector<double> background = {b0, b1, 0.0};
    l.Peaks = static_cast<int>(starts.size());
    fit = Solve(l, r, StartVector(l, background, starts));
    while (l.Peaks < wanted) {
        for (int i = 0; i < l.Background; ++i) background[std::size_t(i)] = fit.X[std::size_t(i)];
        const std::vector<Start> now = PeaksOf(fit.X, l);
        std::vector<double> mu(static_cast<std::size_t>(m));
        Expected(fit.X.data(), l, r, mu.data());
        int top = 0;
        double best = -1e300;
        for (int i = 0; i < m; ++i) {
            // Over three channels, so that a single high channel does not draw the new peak.
            double excess = 0;
            for (int d = -1; d <= 1; ++d) {
                const int at = std::clamp(i + d, 0, m - 1);
                excess += y[std::size_t(at)] - mu[std::size_t(at)];
            }
            if (excess > best) {
                best = excess;
                top = i;
            }
        }
        double s = 0;
        std::size_t widest = 0;
        for (std::size_t j = 0; j < now.size(); ++j) {
            s += now[j].Sigma;
            if (now[j].Sigma > now[widest].Sigma) widest = j;
        }
        s = std::clamp(s / double(now.size()), 0.3, m / 2.0);
        std::vector<std::vector<Start>> tries;
        tries.push_back(now);
        tries.back().push_back({std::max(1.0, best / 3.0 * s * kSqrt2Pi), double(lo + top), s});
        {
            // A doublet of equal peaks d apart fitted as one gives sigma^2 = s0^2 + d^2 / 4.
            std::vector<Start> split = now;
            const Start w = now[widest];
            split[widest] = {std::max(1.0, w.Area / 2), w.Centroid - 0.75 * w.Sigma, 0.65 * w.Sigma};
            split.push_back({std::max(1.0, w.Area / 2), w.Centroid + 0.75 * w.Sigma, 0.65 * w.Sigma});
            tries.push_back(split);
        }
        Layout next = l;
        next.Peaks = l.Peaks + 1;
        Solved chosen;
        bool have = false;
        for (std::vector<Start>& t : tries) {
            for (Start& p : t) p.Area = std::max(1.0, p.Area);
            std::sort(t.begin(), t.end(), [](const Start& a, const Start& b) { return a.Centroid < b.Centroid; });
            Solved trial = Solve(next, r, StartVector(next, background, t));
            const bool good = usable(trial, next);
            if (!have || (good && (!usable(chosen, next) || trial.ChiSquare < chosen.ChiSquare))) {
                chosen = std::move(trial);
                have = true;
            }
        }
        l = next;
        fit = std::move(chosen);
    }
    out.Iterations = fit.Iterations;

    if (fit.Status != GSL_SUCCESS)
        return refuse(std::string("The fit did not converge (") + gsl_strerror(fit.Status) + " after " +
                      IntText(fit.Iterations) +
                      " iterations): try fewer peaks, a narrower region, or start values from a clearer peak.");
    for (const double v : fit.X)
        if (!std::isfinite(v)) return refuse("The fit ran away to values that are not numbers: try fewer peaks.");
    const std::vector<Start> peaks = PeaksOf(fit.X, l);
    for (int j = 0; j < l.Peaks; ++j) {
        const Start& p = peaks[std::size_t(j)];
        const std::string which = l.Peaks > 1 ? "peak " + IntText(j + 1) + "'s" : "the peak's";
        if (p.Centroid < lo - 0.5 || p.Centroid > hi + 0.5)
            return refuse("The fit did not find a peak: " + which + " centroid left the region (" + Num(p.Centroid) +
                          "): try fewer peaks or a region around the peaks.");
        if (p.Sigma * kFwhmPerSigma < 0.3 || p.Sigma * kFwhmPerSigma > 2.0 * m)
            return refuse("The fit did not find a peak: " + which + " width ran away (FWHM " +
                          Num(p.Sigma * kFwhmPerSigma, "0.00") + " channels): try fewer peaks.");
        if (!(p.Area > 0))
            return refuse("The fit did not find a peak: " + which +
                          " area came out negative or zero: there is no peak there; try fewer peaks.");
    }
    std::vector<double> cov;
    if (!Covariance(fit.X, l, r, cov))
        return refuse(
            "The fit cannot tell its parameters apart (two peaks in one place, or a peak the background "
            "hides): try fewer peaks.");
    const std::size_t np = std::size_t(l.Size());
    auto sd = [&](int p) { return std::sqrt(std::max(cov[std::size_t(p) * np + std::size_t(p)], 0.0)); };

    out.Ok = true;
    out.BackgroundA = fit.X[0];
    out.BackgroundB = fit.X[1];
    out.BackgroundC = l.Background == 3 ? fit.X[2] : 0.0;
    if (l.Tail) {
        out.HasTail = true;
        out.TailFraction = TailShareOf(fit.X.data(), l);
        out.TailLength = TailLengthOf(fit.X.data(), l);
    }
    if (l.Step) out.StepFraction = fit.X[std::size_t(l.StepAt())];
    out.ChiSquare = fit.ChiSquare;
    out.Ndf = m - l.Size();
    std::vector<int> order(std::size_t(l.Peaks));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return peaks[std::size_t(a)].Centroid < peaks[std::size_t(b)].Centroid; });
    for (const int j : order) {
        FittedPeak f;
        f.Area = fit.X[std::size_t(l.Peak(j))];
        f.AreaSigma = sd(l.Peak(j));
        f.Centroid = fit.X[std::size_t(l.Peak(j) + 1)];
        f.CentroidSigma = sd(l.Peak(j) + 1);
        f.Fwhm = std::fabs(fit.X[std::size_t(l.Peak(j) + 2)]) * kFwhmPerSigma;
        f.FwhmSigma = sd(l.Peak(j) + 2) * kFwhmPerSigma;
        out.Peaks.push_back(f);
    }
    out.Curve.assign(std::size_t(m), 0.0);
    Expected(fit.X.data(), l, r, out.Curve.data());
    out.BackgroundCurve.assign(std::size_t(m), 0.0);
    out.PeakCurves.assign(std::size_t(l.Peaks), std::vector<double>(std::size_t(m), 0.0));
    out.Residuals.assign(std::size_t(m), 0.0);
    for (int i = 0; i < m; ++i) {
        const int k = lo + i;
        double bg = BackgroundIn(fit.X.data(), l, r, k);
        for (std::size_t o = 0; o < order.size(); ++o) {
            double p, st;
            PeakIn(fit.X.data(), l, order[o], k, p, st);
            out.PeakCurves[o][std::size_t(i)] = p;
            bg += st;
        }
        out.BackgroundCurve[std::size_t(i)] = bg;
        double slope;
        const double mu = Positive(out.Curve[std::size_t(i)], slope);
        out.Residuals[std::size_t(i)] = (y[std::size_t(i)] - mu) / std::sqrt(mu);
    }
    return out;
}

}  // namespace

PeakFitResult PeakFitMfntFit(std::span<const double> counts, int lo, int hi, const PeakFitOptions& options) {
    DisableGslAbort();
    PeakFitResult out = FitOnce(counts, lo, hi, options);
    if (out.Ok || !options.Tail) return out;
    // A tail's share cannot go below nothing: for peaks without a tail the fit sits at that edge,
    // where the tail's length is undetermined and the solver stalls. Without the tail the same
    // peaks are a result, said to be one without a tail.
    PeakFitOptions plain = options;
    plain.Tail = false;
    PeakFitResult without = FitOnce(counts, lo, hi, plain);
    if (!without.Ok) return out;
    without.Note = "The fit with a low-energy tail came to no result (" + out.Error +
                   "); the peaks show no tail the counts can fix, and are fitted without one.";
    return without;
}

PeakEnergy PeakFitMfntEnergy(const EnergyCalibration& cal, int divisor, double centroid, double centroidSigma,
                             double fwhm, double fwhmSigma) {
    PeakEnergy e;
    const double ch = FullChannelOf(centroid, divisor);
    // dE/dk at the centroid: (b + 2 c ch) per full channel, divisor full channels per channel.
    const double slope = std::fabs(cal.B + 2 * cal.C * ch) * divisor;
    e.Energy = cal.EnergyOf(ch);
    e.EnergySigma = slope * centroidSigma;
    e.Fwhm = std::fabs(cal.EnergyOf(FullChannelOf(centroid + fwhm / 2, divisor)) -
                       cal.EnergyOf(FullChannelOf(centroid - fwhm / 2, divisor)));
    e.FwhmSigma = slope * fwhmSigma;
    return e;
}

}  // namespace orv
