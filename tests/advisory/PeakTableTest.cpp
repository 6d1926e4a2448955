// The peak table's logic on the program object: the table of a spectrum drawn from the bench's peak
// source (on the worker thread and at once), a row's region set as the region of interest, the CSV,
// the calibration and resolution from the table's peaks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "OrvSim/Bench.h"
#include "PeakTruth.h"
#include "TempDir.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

// Drives the peak table through a whole simulated program: each test starts from one drawn
// spectrum with known peaks, asks for a table or a region fit, and compares the outcome with the
// source's truth or with what the controls, the display and the CSV then hold. A refresh only asks
// for a table; a collect that returns true has put it, or the reason there is none, into Shown,
// which the later steps read. The row's region, the CSV and the calibration therefore all need a
// refresh and a collect first, while the region fit takes its limits straight from the two channel
// boxes.
class PeakTableTest : public ::testing::Test {
protected:
    // Declared before the program, which holds the raw pointer: members are destroyed in reverse
    // order, so the driver outlives its user.
    std::unique_ptr<ID2xx> driver = sim::MakeDriver(sim::DemoBench());
    TestProgram t{driver.get()};
    TempDir dir;
    // Peaks at bench values 600, 1400, 1412 (a doublet), 3000 and 5200 with widths growing as a
    // detector's do.
    Source src = BenchSource({{600, 2.0, 1}, {1400, 2.3, 0.8}, {1412, 2.3, 0.5}, {3000, 3.0, 0.6}, {5200, 3.8, 0.4}},
                             0.85, 600000, 2500);

    void SetUp() override {
        t->ModCfg.OrvModCfgMsbrScan();
        t->Display.InitSpectrumTable();
        t->Display.SelectSpectrum(0);
        SpectrumDef& def = t->Display.SpcDefs[0];
        def.Active = 1;
        // The time belongs to the selection on show. It must not be zero, or the table is refused,
        // and it is the divisor of each row's rate.
        def.SelTime[std::size_t(def.DataSel)] = 300;
        const std::vector<double> c = Draw(src.Expected, 21);
        std::copy(c.begin(), c.end(), t->Display.Data(0));
    }
    PeakTableM& table() { return t->PeakTable; }
    // An ASSERT here leaves only this helper, not the test that called it, so the caller runs on
    // after a failure.
    void CheckAgainstTruth(const PeakTable& tab) {
        ASSERT_TRUE(tab.Ok) << tab.Error;
        EXPECT_EQ(tab.Name, "USB_ADC_0001");
        EXPECT_EQ(tab.Time, 300);
        for (const TruePeak& p : src.Peaks) {
            const PeakRow* found = nullptr;
            // One channel of tolerance cannot confuse the doublet's members, which lie 12 channels
            // apart.
            for (const PeakRow& r : tab.Rows)
                if (std::fabs(r.Channel - p.Channel) < 1.0) found = &r;
            ASSERT_NE(found, nullptr) << "peak at " << p.Channel;
            ASSERT_TRUE(found->Fitted) << found->Note;
            EXPECT_NEAR(found->Area, p.Area, 4 * found->AreaSigma) << p.Channel;
            EXPECT_NEAR(found->Fwhm, p.Fwhm, 4 * found->FwhmSigma) << p.Channel;
            EXPECT_DOUBLE_EQ(found->Rate, found->Area / 300);
            EXPECT_LT(found->ChiSquarePerNdf, 2.0);
        }
    }
};

TEST_F(PeakTableTest, TheWorkerMakesTheSameTableAsTheCallingThread) {
    table().Synchronous = true;
    table().PeakTableMsbrRefresh();
    ASSERT_TRUE(table().PeakTableMfntCollect());
    // A copy, because Shown is cleared and filled again below.
    const PeakTable direct = table().Shown;
    CheckAgainstTruth(direct);
    // The doublet is fitted as one group of two.
    int doublet = 0;
    // Each fitted row inside the window adds one, so a doublet merged into a single peak would
    // give 1.
    for (const PeakRow& r : direct.Rows) doublet += r.Channel > 1395 && r.Channel < 1420 && r.Fitted;
    EXPECT_EQ(doublet, 2);

    table().Synchronous = false;
    // Emptied so that the comparison below cannot pass on the table left from the synchronous run.
    table().Shown = {};
    table().PeakTableMsbrRefresh();
    // While the worker computes, the counts may change: the table is of the copy it was handed.
    for (int ch = 0; ch < kChannels; ++ch) t->Display.Data(0)[ch] += 1000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Collect returns false until the worker's table is ready, so it is polled, with a deadline
    // that turns a hang into a failure.
    while (!table().PeakTableMfntCollect()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never finished";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(table().Busy());
    ASSERT_EQ(table().Shown.Rows.size(), direct.Rows.size());
    for (std::size_t i = 0; i < direct.Rows.size(); ++i) {
        // Compared exactly, without a tolerance: the same counts must give the same figures on
        // either thread.
        EXPECT_EQ(table().Shown.Rows[i].Channel, direct.Rows[i].Channel);
        EXPECT_EQ(table().Shown.Rows[i].Area, direct.Rows[i].Area);
    }
}

TEST_F(PeakTableTest, ARowSetsTheRegionAndTheCsvHoldsEveryRow) {
    table().Synchronous = true;
    table().PeakTableMsbrRefresh();
    ASSERT_TRUE(table().PeakTableMfntCollect());
    // A copy again: r refers into it and must stay valid when the table is made anew further down.
    const PeakTable tab = table().Shown;
    ASSERT_TRUE(tab.Ok) << tab.Error;
    ASSERT_FALSE(tab.Rows.empty());
    const PeakRow& r = tab.Rows[0];
    ASSERT_TRUE(table().PeakTableMfntSelectRow(0));
    const int lo = std::stoi(t.controls.Text("TbxChan_0")), hi = std::stoi(t.controls.Text("TbxChan_1"));
    // The region must reach more than one FWHM to either side: for a peak at 601 with FWHM 4.71,
    // below 596.3 and above 605.7.
    EXPECT_LT(lo, r.Channel - r.Fwhm);
    EXPECT_GT(hi, r.Channel + r.Fwhm);
    EXPECT_EQ(t->Display.SpcDefs[0].RoiLow, lo);
    EXPECT_EQ(t->Display.SpcDefs[0].RoiHigh, hi);
    // The region's counted figures now describe the same peak.
    const auto figures = t->Display.CurrentRegionFigures();
    ASSERT_TRUE(figures && figures->HasCentroid);
    EXPECT_NEAR(figures->Centroid, r.Channel, 0.2);
    // Its fit is drawn over the spectrum, and follows the table when it is made anew.
    const DisplayM::FitCurve& curve = t->Display.FitShown;
    EXPECT_EQ(curve.Spectrum, 0);
    EXPECT_EQ(curve.Lo, tab.Fits[std::size_t(r.Region)].Lo);
    EXPECT_EQ(curve.Counts, tab.Fits[std::size_t(r.Region)].Curve);
    // Twice the time: another draw added, the fit's curve at the peak about twice as high.
    const std::vector<double> more = Draw(src.Expected, 22);
    for (int ch = 0; ch < kChannels; ++ch) t->Display.Data(0)[ch] += more[std::size_t(ch)];
    table().PeakTableMsbrRefresh();
    ASSERT_TRUE(table().PeakTableMfntCollect());
    EXPECT_EQ(table().Shown.Rows.size(), tab.Rows.size());
    ASSERT_EQ(table().ChosenRow, 0);
    // Counts[0] belongs to channel Lo, so with Lo 1385 channel 1400 is element 15.
    auto at = [](const DisplayM::FitCurve& c, int k) { return c.Counts[std::size_t(k - c.Lo)]; };
    const int top = static_cast<int>(std::lround(r.Channel));
    const DisplayM::FitCurve before{0, 0, tab.Fits[std::size_t(r.Region)].Lo, tab.Fits[std::size_t(r.Region)].Curve};
    EXPECT_NEAR(at(curve, top), 2 * at(before, top), 0.05 * at(curve, top));
    EXPECT_FALSE(table().PeakTableMfntSelectRow(int(table().Shown.Rows.size())));
    EXPECT_FALSE(table().PeakTableMfntSelectRow(-1));

    const std::string path = dir / "peaks.csv";
    // One answer serves one dialog: the first save uses it up, and the second finds none and
    // counts as cancelled.
    t.dialogs.fileAnswers.push_back(path);
    EXPECT_EQ(table().PeakTableMfntSaveCsvClick(), "Saved the table to " + path + ".");
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), table().Shown.Rows.size() + 1);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(lines[0].rfind("spectrum,selection,peak,channel,channel_sigma,energy", 0), 0u);
    EXPECT_EQ(lines[1].rfind("USB_ADC_0001,1/1,1,", 0), 0u);
    // A cancelled dialog says nothing; a folder that does not exist says why.
    EXPECT_EQ(table().PeakTableMfntSaveCsvClick(), "");
    EXPECT_NE(table().PeakTableMfntSaveCsv(dir / "no/such/folder.csv").find("could not be written"), std::string::npos);
}

TEST_F(PeakTableTest, CalibrationAndResolutionFromTheTablesPeaks) {
    table().Synchronous = true;
    table().PeakTableMsbrRefresh();
    ASSERT_TRUE(table().PeakTableMfntCollect());
    // Energies of a true scale E = 2 + 0.5 ch (ch the full-resolution channel, bench value + 1).
    auto energyOf = [](double ch) { return 2 + 0.5 * ch; };
    EXPECT_NE(table().PeakTableMfntCalibrate(1).find("at least two"), std::string::npos);
    int given = 0;
    for (std::size_t i = 0; i < table().Shown.Rows.size(); ++i) {
        const PeakRow& r = table().Shown.Rows[i];
        for (const TruePeak& p : src.Peaks)
            if (r.Fitted && std::fabs(r.Channel - p.Channel) < 1.0) {
                // Keyed by the row's index in Shown; channel 601, for instance, is given 302.5.
                // Rows near no true peak get no energy.
                table().KnownEnergies[i] = energyOf(p.Channel);
                ++given;
            }
    }
    ASSERT_EQ(given, 5);
    const std::string said = table().PeakTableMfntCalibrate(1);
    EXPECT_EQ(said.rfind("Calibrated from 5 peaks", 0), 0u) << said;
    const EnergyCalibration& cal = t->Display.SpcDefs[0].Calib;
    ASSERT_TRUE(cal.Present);
    // The offset is extrapolated some 600 channels below the lowest peak, hence a far wider
    // tolerance than the slope's.
    EXPECT_NEAR(cal.A, 2, 0.3);
    EXPECT_NEAR(cal.B, 0.5, 1e-4);
    for (const PeakRow& r : table().Shown.Rows)
        if (r.Fitted) {
            EXPECT_DOUBLE_EQ(r.Energy.Energy, cal.EnergyOf(r.Channel));
        }
    // The widths grow with energy: FWHM^2 = r0 + r1 E fitted from them rises.
    const std::string res = table().PeakTableMfntResolutionText(1);
    EXPECT_EQ(res.rfind("FWHM^2 = ", 0), 0u) << res;
    const ResolutionFit fit = [&] {
        std::vector<ResolutionPoint> pts;
        for (const PeakRow& r : table().Shown.Rows)
            if (r.Fitted) pts.push_back({r.Energy.Energy, r.Energy.Fwhm, r.Energy.FwhmSigma});
        return PeakFitMfntResolution(pts, 1);
    }();
    ASSERT_TRUE(fit.Ok) << fit.Error;
    EXPECT_GT(fit.R1, 0);
    // Sigma 2.0 is an FWHM of 4.71 channels, or 2.35 in energy at 0.5 per channel.
    EXPECT_NEAR(fit.FwhmAt(energyOf(601)), 0.5 * 2.3548 * 2.0, 0.25);
    EXPECT_NEAR(fit.FwhmAt(energyOf(5201)), 0.5 * 2.3548 * 3.8, 0.4);
}

TEST_F(PeakTableTest, FitRegionFitsTheRegionOfInterestWithTheOptionsChosen) {
    PeakFitOptions o;
    EXPECT_EQ(table().PeakTableMfntFitRegion(o),
              "Set the region of interest (two different channels) around the peaks first.");
    t.controls.SetText("TbxChan_0", "1425");  // either order
    t.controls.SetText("TbxChan_1", "1385");
    o.Peaks = 2;
    o.Background = FitBackground::Quadratic;
    const std::string said = table().PeakTableMfntFitRegion(o);
    ASSERT_TRUE(table().RegionFit.Ok) << said;
    EXPECT_EQ(said.rfind("Channels 1385 to 1425: chi2/ndf = ", 0), 0u) << said;
    EXPECT_NE(said.find("\nPeak 2: centroid "), std::string::npos) << said;
    ASSERT_EQ(table().RegionFit.Peaks.size(), 2u);
    // The doublet is entries 1 and 2 of the source, after the peak at 600, hence j + 1.
    for (std::size_t j = 0; j < 2; ++j)
        EXPECT_NEAR(table().RegionFit.Peaks[j].Area, src.Peaks[j + 1].Area, 4 * table().RegionFit.Peaks[j].AreaSigma);
    // 1385 to 1425 inclusive is 41 channels, less three values for the quadratic background and
    // three for each of two peaks, leaving 32.
    EXPECT_EQ(table().RegionFit.Ndf, 41 - 3 - 6);
    EXPECT_EQ(t->Display.FitShown.Lo, 1385);
    EXPECT_EQ(t->Display.FitShown.Counts, table().RegionFit.Curve);
    // A failed fit says why and takes its curve off the spectrum.
    t.controls.SetText("TbxChan_0", "7000");
    t.controls.SetText("TbxChan_1", "7004");
    o.Peaks = 2;
    EXPECT_NE(table().PeakTableMfntFitRegion(o).find("too few"), std::string::npos);
    EXPECT_FALSE(table().RegionFit.Ok);
    EXPECT_EQ(t->Display.FitShown.Spectrum, -1);
}

TEST_F(PeakTableTest, ASelectionWithoutDataGivesNoTableButTheReason) {
    // Only the times are cleared; the drawn counts stay, so the refusal rests on the time alone.
    t->Display.SpcDefs[0].SelTime = {};
    table().Synchronous = true;
    table().PeakTableMsbrRefresh();
    // A refusal is delivered like a table: collect returns true and Shown carries the error.
    ASSERT_TRUE(table().PeakTableMfntCollect());
    EXPECT_FALSE(table().Shown.Ok);
    EXPECT_EQ(table().Shown.Error,
              "No table: spectrum USB_ADC_0001 has no acquired data in selection 1/1 (acquisition time 0): Start and "
              "Stop first.");
    // No dialog answer is queued, yet the text is not the empty one of a cancelled dialog: the
    // missing table is reported instead.
    EXPECT_NE(table().PeakTableMfntSaveCsvClick().find("no peak table"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
