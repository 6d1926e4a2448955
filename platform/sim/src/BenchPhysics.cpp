// The simulated modules' physics (BenchPhysics.h).
#include "BenchPhysics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orv::sim::physics {

namespace {

// Inverse CDF tables: the top bits of a random word pick a cell, the low bits interpolate inside it.
constexpr int kInvCdfBits = 12;
constexpr std::size_t kInvCdfCells = std::size_t{1} << kInvCdfBits;
constexpr std::uint64_t kFracMask = (std::uint64_t{1} << 40) - 1;
constexpr double kFracScale = 1.0 / static_cast<double>(std::uint64_t{1} << 40);

// x[i] = -ln(1 - i / cells).
struct ExponentialTable {
    std::array<double, kInvCdfCells> x{};
    static const ExponentialTable& Get() {
        static const ExponentialTable t = [] {
            ExponentialTable e;
            for (std::size_t i = 0; i < kInvCdfCells; ++i) {
                e.x[i] = -std::log1p(-static_cast<double>(i) / static_cast<double>(kInvCdfCells));
            }
            return e;
        }();
        return t;
    }
};

// x[i]: the value a half-normal stays below with probability i / cells.
struct HalfNormalTable {
    std::array<double, kInvCdfCells> x{};
    static const HalfNormalTable& Get() {
        static const HalfNormalTable t = [] {
            HalfNormalTable h;
            // P(|g| >= x) = erfc(x / sqrt 2). Newton from the previous cell's value climbs to each root
            // from below without overshooting, as that tail is convex.
            double root = 0;
            for (std::size_t i = 1; i < kInvCdfCells; ++i) {
                const double tail = 1.0 - static_cast<double>(i) / static_cast<double>(kInvCdfCells);
                for (int it = 0; it < 100; ++it) {
                    const double f = std::erfc(root / std::sqrt(2.0)) - tail;
                    const double slope = std::sqrt(2.0 / 3.141592653589793) * std::exp(-0.5 * root * root);
                    const double step = f / slope;
                    root += step;
                    if (step < 1e-15 * (1.0 + root)) break;
                }
                h.x[i] = root;
            }
            return h;
        }();
        return t;
    }
};

}  // namespace

ChannelTable ChannelTable::Build(const std::vector<double>& mass) {
    ChannelTable t;
    t.keep_.assign(kChannels, 0);
    t.alias_.assign(kChannels, 0);
    double total = 0;
    for (double m : mass) total += m;
    std::vector<double> scaled(kChannels);
    std::vector<std::uint16_t> small;
    std::vector<std::uint16_t> large;
    for (std::size_t c = 0; c < kChannels; ++c) {
        scaled[c] = mass[c] * static_cast<double>(kChannels) / total;
        (scaled[c] < 1.0 ? small : large).push_back(static_cast<std::uint16_t>(c));
    }
    while (!small.empty() && !large.empty()) {
        const std::uint16_t s = small.back();
        small.pop_back();
        const std::uint16_t l = large.back();
        t.keep_[s] = static_cast<std::uint32_t>(std::ldexp(std::max(scaled[s], 0.0), 32));
        t.alias_[s] = l;
        scaled[l] -= 1.0 - scaled[s];
        if (scaled[l] < 1.0) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What is left is full up to rounding: such a column always keeps its own channel.
    for (const std::uint16_t c : small) t.Full(c);
    for (const std::uint16_t c : large) t.Full(c);
    return t;
}

double Uniform(Rng& rng) { return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0); }

// Standard normal, from the half-normal inverse CDF table and a random sign; the far tail (beyond the
// table) is drawn exactly with Marsaglia's tail method.
double Gaussian(Rng& rng) {
    const HalfNormalTable& t = HalfNormalTable::Get();
    const std::uint64_t r = rng();
    const double sign = (r & 1) ? -1.0 : 1.0;
    const auto cell = static_cast<std::size_t>(r >> (64 - kInvCdfBits));
    if (cell + 1 < kInvCdfCells) {
        const double f = static_cast<double>((r >> 1) & kFracMask) * kFracScale;
        return sign * (t.x[cell] + f * (t.x[cell + 1] - t.x[cell]));
    }
    const double a = t.x[kInvCdfCells - 1];
    for (;;) {
        const double u1 = 1.0 - Uniform(rng);
        const double u2 = Uniform(rng);
        const double x = std::sqrt(a * a - 2.0 * std::log(u1));
        if (u2 * x < a) return sign * x;
    }
}

// Exponential with mean 1. The last cell of the table holds every value above ln(cells); since the
// distribution forgets its past, what lies beyond is ln(cells) plus a fresh draw.
double Exponential(Rng& rng) {
    const ExponentialTable& t = ExponentialTable::Get();
    double base = 0;
    for (;;) {
        const std::uint64_t r = rng();
        const auto cell = static_cast<std::size_t>(r >> (64 - kInvCdfBits));
        if (cell + 1 < kInvCdfCells) {
            const double f = static_cast<double>(r & kFracMask) * kFracScale;
            return base + t.x[cell] + f * (t.x[cell + 1] - t.x[cell]);
        }
        base += t.x[kInvCdfCells - 1];
    }
}

int ClampChannel(double v) {
    const double r = std::floor(v + 0.5);
    if (r < 0) return 0;
    if (r > 8191) return 8191;
    return static_cast<int>(r);
}

// Share of a normal(position, sigma) value that rounds to each channel, the clamped tails counted in
// channels 0 and 8191 (as ClampChannel does), added to `mass` times `scale`.
void AddPeakMass(const Peak& p, double scale, std::vector<double>& mass) {
    // Upper tail above x and lower tail below x, each taken from its own side so that small shares
    // far from the centre keep their precision.
    const auto upper = [&](double x) { return 0.5 * std::erfc((x - p.position) / (p.sigma * std::sqrt(2.0))); };
    const auto lower = [&](double x) { return 0.5 * std::erfc((p.position - x) / (p.sigma * std::sqrt(2.0))); };
    const auto share = [&](double a, double b) {  // of [a, b)
        if (a >= p.position) return upper(a) - upper(b);
        if (b <= p.position) return lower(b) - lower(a);
        return 1.0 - lower(a) - upper(b);
    };
    // Beyond 40 sigma nothing is left that a double can hold.
    const double reach = 40.0 * p.sigma;
    const int lo = std::max(1, static_cast<int>(std::floor(p.position - reach)));
    const int hi = std::min(8190, static_cast<int>(std::ceil(p.position + reach)));
    mass[0] += scale * lower(0.5);
    mass[8191] += scale * upper(8190.5);
    for (int c = lo; c <= hi; ++c) mass[static_cast<std::size_t>(c)] += scale * share(c - 0.5, c + 0.5);
}

// The distribution of a peaks module's values when no coincidence forces a peak: the background with
// its share, else a peak drawn by weight.
std::vector<double> SpectrumMass(const DeviceSpec& spec) {
    std::vector<double> mass(kChannels, 0.0);
    const double background = spec.peaks.empty() ? 1.0 : spec.background;
    if (background > 0) {
        // A value falls exponentially from channel 0 and is truncated to its channel; the cut at the top of
        // the range is the normalisation, which Build does.
        for (std::size_t c = 0; c < kChannels; ++c)
            mass[c] = background * std::exp(-static_cast<double>(c) / spec.decay);
        double sum = 0;
        for (double m : mass) sum += m;
        for (double& m : mass) m *= background / sum;
    }
    if (background < 1) {
        double total = 0;
        for (const Peak& p : spec.peaks) total += p.weight;
        for (const Peak& p : spec.peaks) AddPeakMass(p, (1.0 - background) * p.weight / total, mass);
    }
    return mass;
}

ChannelTable SpectrumTable(const DeviceSpec& spec) { return ChannelTable::Build(SpectrumMass(spec)); }

std::size_t PickByWeight(const std::vector<double>& runningSums, double u) {
    const double x = u * runningSums.back();
    for (std::size_t i = 0; i < runningSums.size(); ++i) {
        if (x < runningSums[i]) return i;
    }
    return runningSums.size() - 1;
}

}  // namespace orv::sim::physics
