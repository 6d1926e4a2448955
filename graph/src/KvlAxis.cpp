#include <KvlGraph/KvlAxis.h>

#include <algorithm>
#include <cmath>

double KvlNiceStep(double span, int maxTicks) {
    if (!(span > 0) || !std::isfinite(span) || maxTicks < 2) return 0;
    // maxTicks ticks leave maxTicks - 1 intervals.
    const double raw = span / (maxTicks - 1);
    double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double step = m * decade;
            // A tolerance so that spans like 0.3 / 3 do not miss their step by rounding.
            if (step >= raw * (1 - 1e-9)) return step;
        }
        decade *= 10;
    }
}

namespace {
QString plainText(double v) { return QString::number(static_cast<long long>(std::llround(v))); }
}  // namespace

QString KvlCountText(double value) {
    const double a = std::fabs(value);
    struct Unit {
        double size;
        const char* suffix;
    };
    static constexpr Unit kUnits[] = {{1e9, " G"}, {1e6, " M"}, {1e3, " K"}};
    for (const Unit& u : kUnits) {
        if (a >= u.size) {
            // Three significant digits at most, trailing zeros dropped.
            return QString::number(value / u.size, 'g', 3) + QString::fromLatin1(u.suffix);
        }
    }
    if (a >= 1 || a == 0) return QString::number(value, 'g', 3);
    return QString::number(value, 'g', 2);
}

std::vector<KvlAxisTick> KvlLinearTicks(double lo, double hi, int maxTicks, KvlAxisStyle style) {
    std::vector<KvlAxisTick> out;
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return out;
    const double step = KvlNiceStep(hi - lo, maxTicks);
    if (!(step > 0)) return out;
    const double span = hi - lo;
    const double eps = step * 1e-9;
    for (double k = std::ceil((lo - eps) / step);; k += 1) {
        const double v = k * step;
        if (v > hi + eps) break;
        KvlAxisTick t;
        t.value = v;
        t.fraction = (v - lo) / span;
        // A zero that rounding made -0 or 1e-17 reads as 0.
        const double shown = std::fabs(v) < eps ? 0.0 : v;
        t.text = style == KvlAxisStyle::Counts ? KvlCountText(shown) : plainText(shown);
        out.push_back(std::move(t));
        if (out.size() > static_cast<size_t>(maxTicks)) break;  // never more than asked, whatever rounding did
    }
    return out;
}

std::vector<KvlAxisTick> KvlDecadeTicks(double lo, double hi, int maxTicks) {
    std::vector<KvlAxisTick> out;
    if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi) || maxTicks < 1) return out;
    const double lnSpan = std::log(hi / lo);
    const int first = static_cast<int>(std::ceil(std::log10(lo) - 1e-9));
    const int last = static_cast<int>(std::floor(std::log10(hi) + 1e-9));
    const int decades = last - first + 1;
    if (decades < 1) return out;
    int every = 1;
    for (int e : {1, 2, 5, 10}) {
        every = e;
        if ((decades + e - 1) / e <= maxTicks) break;
    }
    for (int p = first; p <= last; ++p) {
        if ((p - first) % every != 0) continue;
        KvlAxisTick t;
        t.value = std::pow(10.0, p);
        t.fraction = std::log(t.value / lo) / lnSpan;
        t.text = KvlCountText(t.value);
        out.push_back(std::move(t));
    }
    return out;
}

int KvlTicksThatFit(double extent, double labelSize, double gap) {
    if (!(labelSize > 0) || !(extent > 0)) return 0;
    const int n = static_cast<int>(std::floor((extent + gap) / (labelSize + gap)));
    return n >= 2 ? n : 0;
}

int KvlEnergyDecimals(double step) {
    if (!(step > 0) || !std::isfinite(step)) return 0;
    return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
}

QString KvlEnergyText(double value, int decimals) { return QString::number(value, 'f', decimals); }

std::vector<KvlAxisTick> KvlEnergyTicks(double chLo, double chHi, double a, double b, double c, int maxTicks) {
    std::vector<KvlAxisTick> out;
    if (!(chHi > chLo) || !std::isfinite(chLo) || !std::isfinite(chHi)) return out;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return out;
    // The slope is linear in ch: one sign at both ends means one sign over the whole range.
    const double s0 = b + 2 * c * chLo, s1 = b + 2 * c * chHi;
    if (!(s0 > 0 && s1 > 0) && !(s0 < 0 && s1 < 0)) return out;
    auto energy = [&](double ch) { return a + b * ch + c * ch * ch; };
    const double e0 = energy(chLo), e1 = energy(chHi);
    const double lo = std::min(e0, e1), hi = std::max(e0, e1);
    const double step = KvlNiceStep(hi - lo, maxTicks);
    if (!(step > 0)) return out;
    const int decimals = KvlEnergyDecimals(step);
    const double eps = step * 1e-9;
    // The channel of energy v inside the range: the line's inverse, or the root of the parabola
    // that lies in it (the other one is outside, as E is monotonic here).
    auto channelOf = [&](double v) {
        if (c == 0) return (v - a) / b;
        const double disc = std::max(0.0, b * b - 4 * c * (a - v));
        const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
        const double r1 = q / c;
        const double r2 = q != 0 ? (a - v) / q : r1;
        const double mid = (chLo + chHi) / 2;
        return std::fabs(r1 - mid) <= std::fabs(r2 - mid) ? r1 : r2;
    };
    for (double k = std::ceil((lo - eps) / step);; k += 1) {
        const double v = k * step;
        if (v > hi + eps) break;
        KvlAxisTick t;
        t.value = std::fabs(v) < eps ? 0.0 : v;
        t.fraction = std::clamp((channelOf(v) - chLo) / (chHi - chLo), 0.0, 1.0);
        t.text = KvlEnergyText(t.value, decimals);
        out.push_back(std::move(t));
        if (out.size() > static_cast<size_t>(maxTicks)) break;
    }
    // Fractions rise along the axis whichever way the energies run.
    if (e1 < e0) std::reverse(out.begin(), out.end());
    return out;
}
