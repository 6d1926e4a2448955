// The fit of a region, on spectra drawn from the bench's peak source: pulls over many Poisson
// seeds, a doublet, agreement with the counted net area, tails, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PeakTruth.h"
#include "analysis/PeakFitM.h"
#include "core/PeakFigures.h"

namespace orv {
namespace {

using test::Pulls;

// An isolated peak of 5000 counts (sigma 2.5 channels) on the bench's falling background, about 16
// counts a channel under the peak.
test::Source Isolated() { return test::BenchSource({{1000, 2.5, 1}}, 0.9, 50000); }

TEST(PeakFit, PullsOfAnIsolatedPeakOverPoissonSeedsAreStandardNormal) {
    const test::Source src = Isolated();
    const test::TruePeak& truth = src.Peaks[0];
    for (const int peaks : {0, 1}) {
        SCOPED_TRACE(peaks == 0 ? "peaks from the search" : "one peak asked for");
        Pulls area, centroid, fwhm;
        for (unsigned seed = 1; seed <= 300; ++seed) {
            const std::vector<double> c = test::Draw(src.Expected, seed);
            PeakFitOptions o;
            o.Peaks = peaks;
            const PeakFitResult f = PeakFitMfntFit(c, 988, 1014, o);
            ASSERT_TRUE(f.Ok) << "seed " << seed << ": " << f.Error;
            ASSERT_EQ(f.Peaks.size(), 1u) << "seed " << seed;
            const FittedPeak& p = f.Peaks[0];
            area.Add((p.Area - truth.Area) / p.AreaSigma);
            centroid.Add((p.Centroid - truth.Channel) / p.CentroidSigma);
            fwhm.Add((p.Fwhm - truth.Fwhm) / p.FwhmSigma);
            EXPECT_GT(f.Ndf, 0);
            EXPECT_LT(f.ChiSquarePerNdf(), 3.0) << "seed " << seed;
        }
        for (const auto& [name, pulls] :
             {std::pair<const char*, Pulls*>{"area", &area}, {"centroid", &centroid}, {"fwhm", &fwhm}}) {
            SCOPED_TRACE(name);
            EXPECT_NEAR(pulls->Mean(), 0.0, 0.15);
            EXPECT_NEAR(pulls->Spread(), 1.0, 0.10);
        }
    }
}

TEST(PeakFit, ChiSquareFollowsItsDegreesOfFreedom) {
    // Over many seeds the likelihood chi-square of a right model averages its degrees of freedom.
    const test::Source src = Isolated();
    double sum = 0, ndf = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const PeakFitResult f = PeakFitMfntFit(test::Draw(src.Expected, 1000 + seed), 980, 1022);
        ASSERT_TRUE(f.Ok) << f.Error;
        sum += f.ChiSquare;
        ndf += f.Ndf;
    }
    EXPECT_NEAR(sum / ndf, 1.0, 0.05);
}

TEST(PeakFit, DoubletOneFwhmApartIsResolvedWithBothAreasWithinTheirSigma) {
    // Two peaks of sigma 2 (FWHM 4.71) one FWHM apart, 3:2 in area.
    const double s = 2.0, fwhm = 2.3548200450309493 * s;
    const test::Source src = test::BenchSource({{2000, s, 3}, {2000 + fwhm, s, 2}}, 0.8, 100000);
    Pulls a1, a2;
    int within = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const std::vector<double> c = test::Draw(src.Expected, 7000 + seed);
        PeakFitOptions o;
        o.Peaks = 2;
        const PeakFitResult f = PeakFitMfntFit(c, 1988, 2018, o);
        ASSERT_TRUE(f.Ok) << "seed " << seed << ": " << f.Error;
        ASSERT_EQ(f.Peaks.size(), 2u);
        EXPECT_NEAR(f.Peaks[0].Centroid, src.Peaks[0].Channel, 4 * f.Peaks[0].CentroidSigma);
        EXPECT_NEAR(f.Peaks[1].Centroid, src.Peaks[1].Channel, 4 * f.Peaks[1].CentroidSigma);
        const double p1 = (f.Peaks[0].Area - src.Peaks[0].Area) / f.Peaks[0].AreaSigma;
        const double p2 = (f.Peaks[1].Area - src.Peaks[1].Area) / f.Peaks[1].AreaSigma;
        a1.Add(p1);
        a2.Add(p2);
        within += std::fabs(p1) < 1 && std::fabs(p2) < 1;
    }
    for (const Pulls* p : {&a1, &a2}) {
        EXPECT_NEAR(p->Mean(), 0.0, 0.15);
        EXPECT_NEAR(p->Spread(), 1.0, 0.10);
    }
    // Both within one sigma as often as two correlated standard normals are.
    EXPECT_GT(within, 300 * 0.40);
}

TEST(PeakFit, IsolatedPeakAgreesWithTheCountedNetArea) {
    // Both see nearly the same counts (the counted side bands reach three channels beyond the
    // region), so they differ by far less than either scatters: within the counted area's sigma
    // (the larger: counting uses the counts less well) in all but a few per cent of draws, and
    // without a bias between them.
    const test::Source src = Isolated();
    Pulls diff;
    int within = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const std::vector<double> c = test::Draw(src.Expected, 3000 + seed);
        const PeakFitResult f = PeakFitMfntFit(c, 985, 1017);
        ASSERT_TRUE(f.Ok) << f.Error;
        const PeakFigures counted = PeakFiguresOf(c, 985, 1017);
        ASSERT_TRUE(counted.Valid);
        const double d = f.Peaks[0].Area - counted.Net;
        ASSERT_LT(f.Peaks[0].AreaSigma, counted.NetSigma);
        within += std::fabs(d) < counted.NetSigma;
        diff.Add(d / counted.NetSigma);
    }
    EXPECT_GE(within, 0.95 * 300);
    EXPECT_NEAR(diff.Mean(), 0.0, 0.1);
    EXPECT_LT(diff.Spread(), 0.6);
}

TEST(PeakFit, SparseCountsAreFittedWithoutBias) {
    // 300 counts in the peak on 0.5 a channel: most channels hold 0 or 1, where weighting by the
    // counts would pull the area far down.
    const test::Source src = test::BenchSource({{500, 2.0, 1}}, 0.95, 6000, 100000);
    Pulls area;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        PeakFitOptions o;
        o.Peaks = 1;
        const PeakFitResult f = PeakFitMfntFit(test::Draw(src.Expected, 9000 + seed), 485, 517, o);
        ASSERT_TRUE(f.Ok) << "seed " << seed << ": " << f.Error;
        area.Add((f.Peaks[0].Area - src.Peaks[0].Area) / f.Peaks[0].AreaSigma);
    }
    EXPECT_NEAR(area.Mean(), 0.0, 0.15);
    EXPECT_NEAR(area.Spread(), 1.0, 0.10);
}

TEST(PeakFit, TailedPeakIsFittedWithItsTail) {
    // Values c + sigma Z - T with T exponential of mean 4 for a quarter of the events, drawn one by
    // one (not from the fit's own formula).
    std::mt19937_64 rng(5);
    std::normal_distribution<double> z;
    std::exponential_distribution<double> t(1 / 4.0);
    std::uniform_real_distribution<double> u;
    std::vector<double> c(400, 0.0);
    const int events = 40000;
    for (int i = 0; i < events; ++i) {
        double v = 200 + 2.0 * z(rng);
        if (u(rng) < 0.25) v -= t(rng);
        c[std::size_t(std::lround(v)) - 1] += 1;  // channel k covers k - 0.5 .. k + 0.5
    }
    for (std::size_t i = 0; i < c.size(); ++i) c[i] += std::poisson_distribution<int>(20)(rng);
    PeakFitOptions o;
    o.Peaks = 1;
    o.Tail = true;
    const PeakFitResult f = PeakFitMfntFit(c, 160, 225, o);
    ASSERT_TRUE(f.Ok) << f.Error;
    EXPECT_NEAR(f.Peaks[0].Area, events, 3 * f.Peaks[0].AreaSigma);
    EXPECT_NEAR(f.Peaks[0].Centroid, 200, 0.1);
    EXPECT_NEAR(f.Peaks[0].Fwhm, 2.3548 * 2.0, 0.3);
    EXPECT_NEAR(f.TailFraction, 0.25, 0.05);
    EXPECT_NEAR(f.TailLength, 4.0, 0.8);
    EXPECT_LT(f.ChiSquarePerNdf(), 1.5);
    // Without the tail the same peak fits worse and loses area.
    o.Tail = false;
    const PeakFitResult plain = PeakFitMfntFit(c, 160, 225, o);
    ASSERT_TRUE(plain.Ok) << plain.Error;
    EXPECT_GT(plain.ChiSquarePerNdf(), 2 * f.ChiSquarePerNdf());
}

TEST(PeakFit, ATailAskedOfPeaksWithoutOneGivesTheFitWithoutItAndSaysSo) {
    // The tail's share of a clean Gaussian sits at zero, where its length means nothing: the fit
    // with a tail either finds a small one or gives the fit without it, never a refusal or a
    // figure that pretends to be the tail's.
    const test::Source src = Isolated();
    int dropped = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        PeakFitOptions o;
        o.Peaks = 1;
        o.Tail = true;
        const PeakFitResult f = PeakFitMfntFit(test::Draw(src.Expected, 500 + seed), 980, 1022, o);
        ASSERT_TRUE(f.Ok) << "seed " << seed << ": " << f.Error;
        EXPECT_NEAR(f.Peaks[0].Area, src.Peaks[0].Area, 4 * f.Peaks[0].AreaSigma);
        if (!f.Note.empty()) {
            ++dropped;
            EXPECT_FALSE(f.HasTail);
            EXPECT_EQ(f.TailFraction, 0);
            EXPECT_NE(f.Note.find("fitted without one"), std::string::npos) << f.Note;
        } else {
            EXPECT_TRUE(f.HasTail);
            EXPECT_LT(f.TailFraction, 0.2);
        }
    }
    EXPECT_GT(dropped, 0) << "the case this test is for never came up";
}

TEST(PeakFit, CurvesAndComponentsAddUp) {
    const test::Source src = test::BenchSource({{3000, 3, 1}, {3012, 3, 1}}, 0.7, 40000);
    const std::vector<double> c = test::Draw(src.Expected, 11);
    PeakFitOptions o;
    o.Peaks = 2;
    o.Background = FitBackground::Quadratic;
    o.Step = true;
    const PeakFitResult f = PeakFitMfntFit(c, 2985, 3030, o);
    ASSERT_TRUE(f.Ok) << f.Error;
    ASSERT_EQ(f.Curve.size(), 46u);
    ASSERT_EQ(f.PeakCurves.size(), 2u);
    for (std::size_t i = 0; i < f.Curve.size(); ++i) {
        EXPECT_NEAR(f.Curve[i], f.BackgroundCurve[i] + f.PeakCurves[0][i] + f.PeakCurves[1][i], 1e-9 * f.Curve[i]);
        EXPECT_NEAR(f.Residuals[i], (c[2984 + i] - f.Curve[i]) / std::sqrt(f.Curve[i]), 1e-9);
    }
    EXPECT_LT(f.Peaks[0].Centroid, f.Peaks[1].Centroid);
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(f.Peaks[j].Area, src.Peaks[j].Area, 4 * f.Peaks[j].AreaSigma);
}

TEST(PeakFit, RegionsWithoutAPeakOrOutsideTheSelectionAreRefused) {
    std::vector<double> empty(200, 0.0), flat(200, 37.0), negative(200, 10.0);
    negative[100] = -3;
    std::mt19937 rng(3);
    std::vector<double> noise(200);
    for (double& v : noise) v = std::poisson_distribution<int>(50)(rng);
    std::vector<double> peak = test::Draw(Isolated().Expected, 1);
    struct Case {
        const char* what;
        const std::vector<double>* counts;
        int lo, hi, peaks;
        const char* says;
    } cases[] = {
        {"empty", &empty, 50, 150, 1, "holds no counts"},
        {"flat", &flat, 50, 150, 1, "is flat"},
        {"negative", &negative, 50, 150, 1, "negative counts"},
        {"noise, peaks from the search", &noise, 50, 150, 0, "No peak stands out"},
        {"outside", &peak, 8100, 8200, 1, "not a region"},
        {"before the first channel", &peak, 0, 20, 1, "not a region"},
        {"one channel", &peak, 1000, 1000, 1, "not a region"},
        {"too narrow", &peak, 998, 1003, 2, "too few"},
        {"too many peaks", &peak, 980, 1020, 7, "1 to 6 peaks"},
        {"too wide", &peak, 1, 8192, 1, "at most 2048"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PeakFitOptions o;
        o.Peaks = k.peaks;
        const PeakFitResult f = PeakFitMfntFit(*k.counts, k.lo, k.hi, o);
        EXPECT_FALSE(f.Ok);
        EXPECT_TRUE(f.Peaks.empty());
        EXPECT_NE(f.Error.find(k.says), std::string::npos) << f.Error;
    }
}

TEST(PeakTableOfASelection, AThresholdTooLowListsOnlyTheMostSignificantPeaks) {
    // Noise searched at one standard deviation: hundreds of "peaks", of which the table fits and
    // lists at most kMaxTablePeaks, saying how many were found.
    PeakInput in;
    in.Name = "noise";
    in.Label = "1/1";
    in.Time = 10;
    in.Counts = test::Draw(std::vector<double>(8192, 50.0), 4);
    PeakSearchOptions o;
    o.Threshold = 1;
    o.Fwhm = 3;
    const PeakTable t = PeakFitMfntTable(in, o);
    ASSERT_TRUE(t.Ok) << t.Error;
    EXPECT_GT(t.Found, kMaxTablePeaks);
    // A group's fit may resolve one more peak than the search listed, never more than six to a group.
    EXPECT_LE(t.Rows.size(), std::size_t(kMaxTablePeaks) * 7 / 6 + 1);
    EXPECT_GE(t.Rows.size(), std::size_t(kMaxTablePeaks));
    for (std::size_t i = 1; i < t.Rows.size(); ++i) EXPECT_LE(t.Rows[i - 1].Lo, t.Rows[i].Lo);
}

}  // namespace
}  // namespace orv
