// Region-of-interest figures and energy calibration fits.
#include "core/EnergyCalibration.h"
#include "core/PeakFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orv {
namespace {

TEST(PeakFigures, HandComputedRegions) {
    // A flat plateau of 250: the drawn background is 250 everywhere, so nothing is net.
    {
        std::vector<double> flat(100, 250.0);
        const PeakFigures f = PeakFiguresOf(flat, 40, 60);
        ASSERT_TRUE(f.Valid);
        EXPECT_DOUBLE_EQ(f.Gross, 21 * 250.0);
        EXPECT_DOUBLE_EQ(f.Background, 21 * 250.0);
        EXPECT_DOUBLE_EQ(f.Net, 0.0);
        EXPECT_FALSE(f.HasCentroid);
        EXPECT_FALSE(f.HasFwhm);
        EXPECT_GT(f.NetSigma, 0.0);
    }
    // A triangle of height 100 on a background of 10, region 11..31, peak at 21 (1-based): net
    // counts 0,10,...,100,...,10,0 (sum 1000), half maximum 50 crossed at 16 and 26: FWHM 10.
    {
        std::vector<double> c(40, 10.0);
        for (int k = 11; k <= 31; ++k) c[std::size_t(k - 1)] += 100.0 - 10.0 * std::abs(k - 21);
        // The side bands lo-3..lo+3 and hi-3..hi+3 reach into the peak: L = R = 10 + 60/7.
        const PeakFigures f = PeakFiguresOf(c, 31, 11);  // reversed on purpose
        ASSERT_TRUE(f.Valid);
        EXPECT_EQ(f.Lo, 11);
        EXPECT_EQ(f.Hi, 31);
        EXPECT_DOUBLE_EQ(f.Gross, 21 * 10.0 + 1000.0);
        EXPECT_NEAR(f.Left, 10.0 + 60.0 / 7.0, 1e-12);
        EXPECT_NEAR(f.Right, f.Left, 1e-12);
        EXPECT_NEAR(f.Net, f.Gross - 21 * f.Left, 1e-9);
        ASSERT_TRUE(f.HasCentroid);
        EXPECT_NEAR(f.Centroid, 21.0, 1e-12);  // symmetric
        ASSERT_TRUE(f.HasFwhm);
        // net at k is 100 - 10|k-21| - 60/7; half of the top (100 - 60/7) is crossed where
        // 10|k-21| = (100 - 60/7)/2.
        EXPECT_NEAR(f.Fwhm(), 2 * (100.0 - 60.0 / 7.0) / 2.0 / 10.0, 1e-9);
    }
    // A one-channel region, a region at both edges, an empty selection, negative counts.
    {
        std::vector<double> c = {5, 7, 9, 11, 13};
        const PeakFigures one = PeakFiguresOf(c, 3, 3);
        ASSERT_TRUE(one.Valid);
        EXPECT_DOUBLE_EQ(one.Gross, 9.0);
        EXPECT_DOUBLE_EQ(one.Left, 9.0);  // mean of channels 1..5
        EXPECT_DOUBLE_EQ(one.Net, 0.0);
        const PeakFigures edges = PeakFiguresOf(c, 1, 5);
        ASSERT_TRUE(edges.Valid);
        EXPECT_DOUBLE_EQ(edges.Left, (5 + 7 + 9 + 11) / 4.0);
        EXPECT_DOUBLE_EQ(edges.Right, (7 + 9 + 11 + 13) / 4.0);
        EXPECT_FALSE(PeakFiguresOf(c, 0, 3).Valid);
        EXPECT_FALSE(PeakFiguresOf(c, 2, 6).Valid);
        std::vector<double> zero(10, 0.0);
        const PeakFigures empty = PeakFiguresOf(zero, 2, 8);
        EXPECT_TRUE(empty.Valid);
        EXPECT_EQ(empty.Net, 0.0);
        EXPECT_EQ(empty.NetSigma, 0.0);
        EXPECT_FALSE(empty.HasCentroid);
        EXPECT_LT(empty.RelativeNetSigma(), 0.0);
        std::vector<double> negative(20, -4.0);
        negative[9] = -40.0;
        const PeakFigures neg = PeakFiguresOf(negative, 5, 15);
        EXPECT_TRUE(std::isfinite(neg.Net) && std::isfinite(neg.NetSigma));
        EXPECT_LT(neg.Net, 0.0);
        EXPECT_FALSE(neg.HasCentroid);
        EXPECT_FALSE(neg.HasFwhm);
    }
}

// A Gaussian of known area on a flat background, drawn with Poisson counts: over many seeds the
// net area is unbiased, the reported sigma matches the observed spread, and the centroid and FWHM
// come out near the truth.
TEST(PeakFigures, GaussianOnBackgroundIsUnbiasedWithTrueSigma) {
    const double area = 5000, mean = 100.3, sigma = 3.0, bg = 40;
    std::vector<double> nets, sigmas, centroids, centroidSigmas, fwhms;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        std::vector<double> c(200);
        for (int k = 1; k <= 200; ++k) {
            const double x = k - mean;
            const double mu = bg + area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-x * x / (2 * sigma * sigma));
            c[std::size_t(k - 1)] = std::poisson_distribution<int>(mu)(rng);
        }
        const PeakFigures f = PeakFiguresOf(c, 80, 121);
        ASSERT_TRUE(f.HasCentroid && f.HasFwhm);
        nets.push_back(f.Net);
        sigmas.push_back(f.NetSigma);
        centroids.push_back(f.Centroid);
        centroidSigmas.push_back(f.CentroidSigma);
        fwhms.push_back(f.Fwhm());
    }
    auto meanOf = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s / double(v.size());
    };
    auto spreadOf = [&](const std::vector<double>& v) {
        const double m = meanOf(v);
        double s = 0;
        for (double x : v) s += (x - m) * (x - m);
        return std::sqrt(s / double(v.size() - 1));
    };
    const double spread = spreadOf(nets);
    // The mean of 400 draws lies within a few standard errors of the true area.
    EXPECT_NEAR(meanOf(nets), area, 4 * spread / std::sqrt(400.0));
    EXPECT_NEAR(meanOf(sigmas), spread, 0.10 * spread);
    EXPECT_NEAR(meanOf(centroids), mean, 0.05);
    EXPECT_NEAR(meanOf(centroidSigmas), spreadOf(centroids), 0.25 * spreadOf(centroids));
    EXPECT_NEAR(meanOf(fwhms), 2 * std::sqrt(2 * std::log(2.0)) * sigma, 0.3);
}

TEST(EnergyCalibration, FitsTwoAndThreePointsAndRefusesBadOnes) {
    const CalibrationFit line = FitCalibration({{100, 50}, {300, 150}});
    ASSERT_TRUE(line.Calibration) << line.Error;
    EXPECT_DOUBLE_EQ(line.Calibration->B, 0.5);
    EXPECT_DOUBLE_EQ(line.Calibration->A, 0.0);
    EXPECT_DOUBLE_EQ(line.Calibration->C, 0.0);

    // E = 2 + 0.3 ch + 1e-5 ch^2 through three channels.
    auto e = [](double ch) { return 2 + 0.3 * ch + 1e-5 * ch * ch; };
    const CalibrationFit quad = FitCalibration({{500, e(500)}, {2000, e(2000)}, {7000, e(7000)}});
    ASSERT_TRUE(quad.Calibration) << quad.Error;
    EXPECT_NEAR(quad.Calibration->A, 2, 1e-9);
    EXPECT_NEAR(quad.Calibration->B, 0.3, 1e-12);
    EXPECT_NEAR(quad.Calibration->C, 1e-5, 1e-15);
    EXPECT_NEAR(quad.Calibration->EnergyOf(4000), e(4000), 1e-9);

    struct Bad {
        std::vector<CalibrationPoint> points;
        const char* says;
    };
    for (const Bad& bad :
         {Bad{{{100, 50}, {100, 60}}, "same channel"}, Bad{{{100, 50}, {200, 50}}, "energies are all equal"},
          Bad{{{100, 50}}, "two or three"}, Bad{{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, "two or three"},
          Bad{{{1, NAN}, {2, 2}}, "not a number"}}) {
        const CalibrationFit fit = FitCalibration(bad.points);
        EXPECT_FALSE(fit.Calibration);
        EXPECT_NE(fit.Error.find(bad.says), std::string::npos) << fit.Error;
    }
    EXPECT_DOUBLE_EQ(FullChannelOf(7, 1), 7.0);
    EXPECT_DOUBLE_EQ(FullChannelOf(1, 2), 1.5);  // values 0 and 1 are channels 1 and 2
    EXPECT_DOUBLE_EQ(FullChannelOf(2, 4), 6.5);  // values 4..7 are channels 5..8
}

}  // namespace
}  // namespace orv
