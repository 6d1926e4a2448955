#pragma once
// Spectra with a known truth: the simulated bench's peak source (its expected share per channel)
// times a number of events, each channel drawn as a Poisson count.
#include <OrvSim/Bench.h>

#include <cmath>
#include <random>
#include <vector>

namespace orv::test {

struct TruePeak {
    double Channel;  // display channel of the centroid (bench value + 1)
    double Fwhm;
    double Area;
};

// Channel k of the returned counts (1-based, counts[k - 1]) holds the bench's value k - 1, as the
// "1/1" selection does.
inline std::vector<double> Draw(const std::vector<double>& expected, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> c(expected.size());
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = expected[i] > 0 ? double(std::poisson_distribution<long>(expected[i])(rng)) : 0.0;
    return c;
}

struct Source {
    std::vector<double> Expected;
    std::vector<TruePeak> Peaks;
};

inline Source BenchSource(const std::vector<sim::Peak>& peaks, double background, double events, double decay = 1200) {
    sim::DeviceSpec spec;
    spec.source = sim::Source::Peaks;
    spec.peaks = peaks;
    spec.background = background;
    spec.decay = decay;
    Source s;
    s.Expected = sim::ExpectedShares(spec);
    for (double& v : s.Expected) v *= events;
    double total = 0;
    for (const sim::Peak& p : peaks) total += p.weight;
    for (const sim::Peak& p : peaks)
        s.Peaks.push_back({p.position + 1, 2.3548200450309493 * p.sigma, events * (1 - background) * p.weight / total});
    return s;
}

struct Pulls {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    double Mean() const {
        double s = 0;
        for (double x : v) s += x;
        return s / double(v.size());
    }
    double Spread() const {
        const double m = Mean();
        double s = 0;
        for (double x : v) s += (x - m) * (x - m);
        return std::sqrt(s / double(v.size() - 1));
    }
};

}  // namespace orv::test
