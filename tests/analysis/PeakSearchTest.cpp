// The peak search on spectra drawn from the bench's peak source: every significant peak found, few
// false ones on the background, the width measured, bad options refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PeakTruth.h"
#include "analysis/PeakFitM.h"

namespace orv {
namespace {

// Ten peaks over the whole range, the weakest near 5 standard deviations: significance here is the
// peak's counts within +-1 FWHM of its centroid over the square root of all counts there, the
// figure a spectroscopist reads off the spectrum.
struct TenPeaks {
    test::Source src;
    std::vector<double> significance;
};

TenPeaks MakeTenPeaks() {
    const double sigma = 2.0;
    std::vector<sim::Peak> peaks;
    const double weights[10] = {1.0, 0.25, 0.12, 0.6, 0.1, 0.3, 0.09, 0.2, 0.07, 0.08};
    for (int i = 0; i < 10; ++i) peaks.push_back({400.0 + 780.0 * i, sigma * (1 + i * 0.1), weights[i]});
    TenPeaks t{test::BenchSource(peaks, 0.97, 2'000'000, 3000), {}};
    for (const test::TruePeak& p : t.src.Peaks) {
        double all = 0, bg = 0;
        for (int k = int(std::ceil(p.Channel - p.Fwhm)); k <= int(std::floor(p.Channel + p.Fwhm)); ++k) {
            all += t.src.Expected[std::size_t(k - 1)];
        }
        // The background under the window: the mean of the expected counts just outside it.
        const int w = int(std::floor(p.Channel + p.Fwhm)) - int(std::ceil(p.Channel - p.Fwhm)) + 1;
        const int side = int(3 * p.Fwhm);
        bg = 0.5 *
             (t.src.Expected[std::size_t(p.Channel - side - 1)] + t.src.Expected[std::size_t(p.Channel + side - 1)]) *
             w;
        t.significance.push_back((all - bg) / std::sqrt(all));
    }
    return t;
}

TEST(PeakSearch, FindsEveryPeakAboveFiveSigmaAndFewFalseOnes) {
    const TenPeaks t = MakeTenPeaks();
    for (double s : t.significance) ASSERT_GT(s, 5.0);
    int missed = 0, falsePeaks = 0;
    double backgroundChannels = 0;
    const int seeds = 50;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        const std::vector<double> c = test::Draw(t.src.Expected, seed);
        const PeakSearchResult r = PeakFitMfntSearch(c);
        ASSERT_TRUE(r.Error.empty()) << r.Error;
        for (const test::TruePeak& p : t.src.Peaks) {
            bool found = false;
            for (const FoundPeak& f : r.Peaks) found |= std::fabs(f.Channel - p.Channel) < 0.5 * p.Fwhm;
            if (!found) ++missed;
        }
        for (const FoundPeak& f : r.Peaks) {
            bool near = false;
            for (const test::TruePeak& p : t.src.Peaks) near |= std::fabs(f.Channel - p.Channel) < 2 * p.Fwhm;
            if (!near) ++falsePeaks;
        }
        backgroundChannels += 8192;
        for (const test::TruePeak& p : t.src.Peaks) backgroundChannels -= 4 * p.Fwhm;
    }
    EXPECT_EQ(missed, 0);
    EXPECT_LE(falsePeaks, backgroundChannels / 1000) << falsePeaks << " false peaks";
}

TEST(PeakSearch, BackgroundAloneGivesAtMostOneFalsePeakPerThousandChannels) {
    for (const double counts : {3.0, 100.0, 10000.0}) {
        SCOPED_TRACE(counts);
        std::vector<double> expected(8192, counts);
        int falsePeaks = 0;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            PeakSearchOptions o;
            o.Fwhm = 4;
            falsePeaks += int(PeakFitMfntSearch(test::Draw(expected, seed), o).Peaks.size());
        }
        EXPECT_LE(falsePeaks, 20 * 8192 / 1000);
    }
}

TEST(PeakSearch, MeasuresTheWidthAndPlacesThePeaks) {
    const TenPeaks t = MakeTenPeaks();
    const std::vector<double> c = test::Draw(t.src.Expected, 99);
    const PeakSearchResult r = PeakFitMfntSearch(c);
    // Widths run from 4.7 to 9.0 channels: the measured one lies among them.
    EXPECT_GT(r.Fwhm, 4.0);
    EXPECT_LT(r.Fwhm, 9.5);
    for (std::size_t i = 1; i < r.Peaks.size(); ++i) EXPECT_LT(r.Peaks[i - 1].Channel, r.Peaks[i].Channel);
    for (const test::TruePeak& p : t.src.Peaks) {
        double best = 1e9;
        for (const FoundPeak& f : r.Peaks) best = std::min(best, std::fabs(f.Channel - p.Channel));
        EXPECT_LT(best, 0.25 * p.Fwhm) << "peak at " << p.Channel;
    }
    // A higher threshold lists a subset; the most significant peak is the strongest one.
    PeakSearchOptions strict;
    strict.Threshold = 20;
    const PeakSearchResult few = PeakFitMfntSearch(c, strict);
    EXPECT_LT(few.Peaks.size(), r.Peaks.size());
    EXPECT_FALSE(few.Peaks.empty());
    for (const FoundPeak& f : few.Peaks) EXPECT_GE(f.Significance, 20);
}

TEST(PeakSearch, MeasuresWidthsFromNarrowToManyTimesItsFirstGuess) {
    // Six like peaks; a filter of the first guess (3 channels) hardly sees the widest ones at all.
    for (const double sigma : {0.8, 2.0, 8.5, 25.0}) {
        SCOPED_TRACE(sigma);
        std::vector<sim::Peak> peaks;
        for (int i = 0; i < 6; ++i) peaks.push_back({500.0 + 1200 * i, sigma, 1});
        const test::Source src = test::BenchSource(peaks, 0.7, 2'000'000, 2200);
        const PeakSearchResult r = PeakFitMfntSearch(test::Draw(src.Expected, 3));
        ASSERT_TRUE(r.Error.empty()) << r.Error;
        EXPECT_NEAR(r.Fwhm, src.Peaks[0].Fwhm, 0.1 * src.Peaks[0].Fwhm);
        ASSERT_EQ(r.Peaks.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(r.Peaks[i].Channel, src.Peaks[i].Channel, std::max(0.3, 0.05 * src.Peaks[i].Fwhm));
    }
}

TEST(PeakSearch, BadOptionsAndCountsAreRefusedWithTheReason) {
    std::vector<double> c(1000, 10.0);
    struct Case {
        double threshold, fwhm;
        const char* says;
    } cases[] = {{0, 0, "threshold"}, {-1, 0, "threshold"}, {NAN, 0, "threshold"},
                 {3, 0.5, "FWHM"},    {3, 500, "FWHM"},     {3, -2, "FWHM"}};
    for (const Case& k : cases) {
        PeakSearchOptions o;
        o.Threshold = k.threshold;
        o.Fwhm = k.fwhm;
        const PeakSearchResult r = PeakFitMfntSearch(c, o);
        EXPECT_NE(r.Error.find(k.says), std::string::npos) << r.Error;
        EXPECT_TRUE(r.Peaks.empty());
    }
    c[5] = NAN;
    EXPECT_FALSE(PeakFitMfntSearch(c).Error.empty());
    // Fewer channels than the filter spans: nothing found, nothing read past the end.
    const std::vector<double> tiny = {1, 50, 1};
    EXPECT_TRUE(PeakFitMfntSearch(tiny).Peaks.empty());
    EXPECT_TRUE(PeakFitMfntSearch(std::vector<double>{}).Peaks.empty());
}

}  // namespace
}  // namespace orv
