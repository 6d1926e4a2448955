// The region of interest's Strip and figures line, and the energy scale on the display: cursor
// text, axis and figures; the Energy Calibration window's routines on the fakes.
#include <cmath>
#include <string>

#include "DisplayTestSupport.h"

namespace orv::test {
namespace {

class RoiFigures : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        for (int ch = 0; ch < kChannels; ++ch) Counts()[ch] = 0;
        Check("ChkStrip", true);
    }
    void Boxes(int lo, int hi) {
        controls.SetText("TbxChan_0", std::to_string(lo));
        controls.SetText("TbxChan_1", std::to_string(hi));
    }
    // Channel k of the selection "1/1" (array channel k - 1).
    double& C(int k) { return Counts()[k - 1]; }
    void Calibrate(double a, double b, double c, const char* unit = "keV") {
        EnergyCalibration& cal = Rec().Calib;
        cal.Present = true;
        cal.A = a;
        cal.B = b;
        cal.C = c;
        cal.Unit = unit;
    }
};

// A plateau of 250 counts over channels 20..40, nothing around it. Inside the plateau the drawn
// line lies on it and nothing is above it; a region on the plateau's edges has bands of three
// empty and four full channels, the line at 1000 / 7 = 142.86, and the net area is what lies above
// that line: 21 × (250 − 142.86) = 2,250. Either way the Strip is the net area above the line drawn.
TEST_F(RoiFigures, StripIsTheAreaAboveTheDrawnLineOnAPlateau) {
    for (int k = 20; k <= 40; ++k) C(k) = 250;
    struct Case {
        int lo, hi;
        const char* text;
        double lineAt;
    };
    const Case cases[] = {
        {25, 35, "ROI = 25 / 35 : Sum = 2,750 : Strip = 0", 250},
        {20, 40, "ROI = 20 / 40 : Sum = 5,250 : Strip = 2,250", 1000.0 / 7},
    };
    for (const Case& c : cases) {
        Boxes(c.lo, c.hi);
        Redraw();
        EXPECT_EQ(graph.TxtMid(), c.text);
        const auto psets = LineCalls("pset");
        const auto lines = LineCalls("line");
        ASSERT_EQ(psets.size(), 1u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(psets[0].y * 500, c.lineAt, 1e-9) << c.lo;
        EXPECT_NEAR(lines[0].y * 500, c.lineAt, 1e-9) << c.lo;
    }
}

// A falling background 200 − 5k with a peak of 1000 at channel 15 and one dead channel at the
// region's first channel 10. A baseline anchored at that channel gave 2,382, more than the Sum.
// Sum = (200 × 11 − 5 × 165) − 150 + 1000 = 2,225; L = (165 + 160 + 155 + 0 + 145 + 140 + 135) / 7
// = 900 / 7, R = (115 + … + 85) / 7 = 100; the line's area is 11 × (900 / 7 + 100) / 2 = 1,257.14,
// so the net area is 967.86.
TEST_F(RoiFigures, OneNoisyChannelNoLongerLiftsTheStripAboveTheSum) {
    for (int k = 1; k <= 40; ++k) C(k) = 200 - 5 * k;
    C(15) += 1000;
    C(10) = 0;
    Boxes(10, 20);
    Redraw();
    EXPECT_EQ(graph.TxtMid(), "ROI = 10 / 20 : Sum = 2,225 : Strip = 968");
}

// The second line for a spike of 100 net counts at channel 15 on a flat 5 (region 10..20, bands
// 7..13 and 17..23, n = 11): each band channel weighs −11 / 14 in the net area, so
//   var = 6 × (11/14)² × 5 + 8 × (3/14)² × 5 + 2 × 5 + 105 = 135.36, σ = 11.63;
// the centroid is 15 with σ = √(5 × 110) / 100 = 0.23 (Σ (k − 15)² over 10..20 is 110, the
// spike at distance 0); half maximum is crossed half-way to each neighbour: FWHM 1 channel.
TEST_F(RoiFigures, SecondLineGivesNetCentroidAndWidth) {
    for (int ch = 0; ch < kChannels; ++ch) Counts()[ch] = 5;
    C(15) = 105;
    struct Case {
        const char* name;
        int selection;
        bool calibrated;
        int lo, hi;
        const char* text;
    };
    const Case cases[] = {
        {"plain", 0, false, 10, 20, "Net = 100 \u00B1 12 : Centroid = 15.00 \u00B1 0.23 : FWHM = 1.00 ch"},
        // E = 1 + 0.5 ch: 8.5 keV at channel 15, σ 0.5 × 0.2345, one channel is 0.5 keV.
        {"calibrated", 0, true, 10, 20,
         "Net = 100 \u00B1 12 : Centroid = 15.00 \u00B1 0.23 (8.50 \u00B1 0.12 keV) : FWHM = 1.00 ch (0.50 keV)"},
        // "1/2" halves the values: channel 15 holds the values 28 and 29, i.e. channel 29.5 of
        // "1/1", 15.75 keV; one channel of it is two of "1/1", 1 keV.
        {"calibrated, divisor 2", 1, true, 10, 20,
         "Net = 100 \u00B1 12 : Centroid = 15.00 \u00B1 0.23 (15.75 \u00B1 0.23 keV) : FWHM = 1.00 ch (1.00 keV)"},
        // Nothing above the line: no centroid and no width, shown as "-". σ from 6 band-only
        // channels, 8 shared ones and the 3 between: √(30 × (11/14)² + 40 × (3/14)² + 15) = 5.95.
        {"no peak", 0, false, 30, 40, "Net = 0 \u00B1 6 : Centroid = - : FWHM = -"},
    };
    for (const Case& c : cases) {
        dm.DataSelectionClick(c.selection);
        Rec().Calib = EnergyCalibration{};
        if (c.calibrated) Calibrate(1, 0.5, 0);
        Boxes(c.lo, c.hi);
        Redraw();
        EXPECT_EQ(graph.TxtMid2(), c.text) << c.name;
    }
}

TEST_F(RoiFigures, TheSecondLineGoesWithTheFirst) {
    C(15) = 10;
    Boxes(10, 20);
    Redraw();
    EXPECT_NE(graph.TxtMid2(), "");
    for (const char* hi : {"10", "0", "9000", "abc"}) {
        controls.SetText("TbxChan_1", hi);
        Redraw();
        EXPECT_EQ(graph.TxtMid(), "") << hi;
        EXPECT_EQ(graph.TxtMid2(), "") << hi;
    }
    Boxes(10, 20);
    Redraw();
    Check("ChkStrip", false);
    Redraw();
    EXPECT_EQ(graph.TxtMid2(), "");
}

// Counts below zero (a subtracting GateSet) and regions at the selection's edges give defined
// texts: never "nan" or "inf".
TEST_F(RoiFigures, NegativeCountsAndEdgesGiveNoNaN) {
    for (int k = 1; k <= 8192; k += 2) C(k) = -3;
    C(4000) = 7;
    struct Case {
        int lo, hi;
    };
    for (const Case& c : {Case{1, 8}, Case{1, 2}, Case{8190, 8192}, Case{3990, 4010}, Case{1, 8192}}) {
        Boxes(c.lo, c.hi);
        Redraw();
        const std::string text = graph.TxtMid() + " " + graph.TxtMid2();
        ASSERT_NE(graph.TxtMid2(), "") << c.lo;
        for (const char* bad : {"nan", "NaN", "inf", "Inf"}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
}

TEST_F(RoiFigures, CalibratedCursorTextAndAxis) {
    C(15) = 105;
    graph.SetScrollValue(GraphBar::H, 14);  // channel 15
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "@15 = 105 \u00B1 10.2");
    EXPECT_EQ(graph.axisUnit, "");
    EXPECT_EQ(graph.axisX[0], 1);
    EXPECT_EQ(graph.axisX[1], 8192);

    Calibrate(2, 0.3, 1e-5, "MeV");
    Redraw();
    // 2 + 0.3 × 15 + 1e-5 × 225 = 6.50225.
    EXPECT_EQ(graph.TxtTop(), "@15 = 105 \u00B1 10.2 : 6.50 MeV");
    EXPECT_EQ(graph.axisUnit, "MeV");
    EXPECT_EQ(graph.axisX[0], 1);
    EXPECT_EQ(graph.axisX[1], 8192);
    EXPECT_EQ(graph.axisEnergy[0], 2);
    EXPECT_EQ(graph.axisEnergy[1], 0.3);
    EXPECT_EQ(graph.axisEnergy[2], 1e-5);

    // Selection "2/4" (divisor 4, from array channel 2048): its channel 15 holds the values
    // 56..59, channel 58.5 of "1/1": 2 + 0.3 × 58.5 + 1e-5 × 58.5² = 19.58; the axis spans the
    // channels of "1/1" that the window covers.
    dm.DataSelectionClick(4);
    graph.SetScrollValue(GraphBar::O, 0);
    graph.SetScrollValue(GraphBar::H, 14);
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "@15 = 0 \u00B1 0.0 : 19.58 MeV");
    EXPECT_EQ(graph.axisX[0], 2.5);
    EXPECT_EQ(graph.axisX[1], (dm.State.DisplayWidth - 1) * 4 + 2.5);
}

// The Energy Calibration window's routines, as its buttons call them.
class CalibDialog : public RoiFigures {
protected:
    void SetUp() override {
        RoiFigures::SetUp();
        // Two peaks on a flat 10: 400 counts at channels 99..101 (centroid 100) and 300 at 300.
        for (int ch = 0; ch < kChannels; ++ch) Counts()[ch] = 10;
        C(99) = C(101) = 110;
        C(100) = 210;
        C(300) = 310;
        dm.CalibFShow();
    }
    void AddPeak(int lo, int hi, const char* energy) {
        Boxes(lo, hi);
        controls.SetText("TbxCalEnergy", energy);
        dm.CalibAddPeakClick();
    }
    std::string Message() { return controls.Text("LblCalMessage"); }
};

TEST_F(CalibDialog, TwoPeaksMakeALineThatTheDisplayUses) {
    EXPECT_EQ(controls.Text("LblCalSpectrum"), "Spectrum: " + dm.SpcNames[0]);
    AddPeak(90, 110, "50");
    AddPeak(290, 310, "150");
    EXPECT_EQ(controls.Text("LblCalPoints"), "1: channel 100.00 = 50\n2: channel 300.00 = 150");
    dm.State.RedrawFlags = 0;
    dm.CalibFitClick();
    EXPECT_EQ(Message(), "Calibrated from 2 peaks.");
    ASSERT_TRUE(Rec().Calib.Present);
    EXPECT_NEAR(Rec().Calib.A, 0, 1e-9);
    EXPECT_NEAR(Rec().Calib.B, 0.5, 1e-12);
    EXPECT_EQ(Rec().Calib.C, 0);
    EXPECT_EQ(Rec().Calib.Unit, "keV");
    EXPECT_EQ(controls.Text("TbxCalB"), "0.5");
    EXPECT_NE(dm.State.RedrawFlags & kRedrawData, 0);

    graph.SetScrollValue(GraphBar::H, 299);
    Boxes(290, 310);
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "@300 = 310 \u00B1 17.6 : 150.00 keV");
    EXPECT_NE(graph.TxtMid2().find("Centroid = 300.00 \u00B1 "), std::string::npos) << graph.TxtMid2();
    EXPECT_NE(graph.TxtMid2().find("(150.00 \u00B1 "), std::string::npos) << graph.TxtMid2();

    dm.CalibClearClick();
    EXPECT_FALSE(Rec().Calib.Present);
    Redraw();
    EXPECT_EQ(graph.TxtTop(), "@300 = 310 \u00B1 17.6");
    EXPECT_EQ(graph.axisUnit, "");
}

TEST_F(CalibDialog, TypedCoefficientsAndTheirRefusals) {
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        const char* unit;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"0.25", "0.5", "", "keV", nullptr},
        {"-3", "0.5", "2e-6", "MeV", nullptr},
        {"abc", "0.5", "", "keV", "Enter numbers for a and b (and c, or leave it empty for a straight line)."},
        {"1", "", "", "keV", "Enter numbers for a and b (and c, or leave it empty for a straight line)."},
        {"1", "0x10", "", "keV", "Enter numbers for a and b (and c, or leave it empty for a straight line)."},
        {"1", "nan", "", "keV", "Enter numbers for a and b (and c, or leave it empty for a straight line)."},
        {"1", "0", "0", "keV", "b and c are both 0: that is no energy scale."},
        // Turns at channel 500, inside the 8192 channels: one energy would name two places.
        {"0", "1", "-0.001", "keV", "This energy scale turns back within the spectrum's channels; check the energies."},
        {"0", "1", "", "k,eV", "The unit must be 1 to 8 characters, without commas."},
        {"0", "1", "", "kiloelectronvolt", "The unit must be 1 to 8 characters, without commas."},
    };
    for (const Case& c : cases) {
        Rec().Calib = EnergyCalibration{};
        controls.SetText("TbxCalA", c.a);
        controls.SetText("TbxCalB", c.b);
        controls.SetText("TbxCalC", c.c);
        controls.SetText("TbxCalUnit", c.unit);
        dm.CalibApplyClick();
        if (c.message) {
            EXPECT_EQ(Message(), c.message) << c.a << " " << c.b << " " << c.c;
            EXPECT_FALSE(Rec().Calib.Present) << c.a << " " << c.b << " " << c.c;
        } else {
            EXPECT_EQ(Message(), "Calibrated.");
            ASSERT_TRUE(Rec().Calib.Present);
            EXPECT_EQ(Rec().Calib.A, std::strtod(c.a, nullptr));
            EXPECT_EQ(Rec().Calib.B, std::strtod(c.b, nullptr));
            EXPECT_EQ(Rec().Calib.C, *c.c ? std::strtod(c.c, nullptr) : 0.0);
            EXPECT_EQ(Rec().Calib.Unit, c.unit);
        }
    }
}

TEST_F(CalibDialog, PeaksThatCannotMakeAScaleAreRefusedInTheWindow) {
    // One peak only.
    AddPeak(90, 110, "50");
    dm.CalibFitClick();
    EXPECT_EQ(Message(), "A calibration needs two or three peaks (1 given).");
    // The same peak twice, with another energy.
    AddPeak(90, 110, "60");
    dm.CalibFitClick();
    EXPECT_EQ(Message(), "Two peaks are at the same channel; choose peaks at different channels.");
    EXPECT_FALSE(Rec().Calib.Present);

    dm.CalibClearPeaksClick();
    EXPECT_EQ(controls.Text("LblCalPoints"), "");
    // A region on the flat part has no centroid; an invalid region and a missing energy are said.
    AddPeak(500, 520, "10");
    EXPECT_EQ(Message(), "The region has no net counts above its background, so no centroid: widen it or pick a peak.");
    AddPeak(0, 20, "10");
    EXPECT_EQ(Message(), "Set the region of interest around a peak first (two different limits in the selection).");
    AddPeak(90, 110, "");
    EXPECT_EQ(Message(), "Type the energy of the peak in the region (a number) first.");
    EXPECT_EQ(controls.Text("LblCalPoints"), "");

    // A fourth peak is one too many; the three make a parabola.
    AddPeak(90, 110, "50");
    AddPeak(290, 310, "150");
    AddPeak(95, 105, "51");
    dm.CalibFitClick();
    EXPECT_FALSE(Rec().Calib.Present) << "two peaks at the same channel";
    dm.CalibClearPeaksClick();
    AddPeak(90, 110, "50");
    AddPeak(290, 310, "150");
    Counts()[4999] = 1000;
    AddPeak(4990, 5010, "2600");
    AddPeak(4990, 5010, "2600");
    EXPECT_EQ(Message(), "Three peaks are the most a calibration uses: Fit, or Clear Peaks and start again.");
    dm.CalibFitClick();
    ASSERT_TRUE(Rec().Calib.Present) << Message();
    EXPECT_NEAR(Rec().Calib.EnergyOf(100), 50, 1e-6);
    EXPECT_NEAR(Rec().Calib.EnergyOf(300), 150, 1e-6);
    EXPECT_NEAR(Rec().Calib.EnergyOf(5000), 2600, 1e-6);
    EXPECT_NE(Rec().Calib.C, 0);
}

}  // namespace
}  // namespace orv::test
