// The energy scales in the configuration file: a "[Calibration]" section of their own after all
// the others, exact on the way back, absent from a file that has none to keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/ConfigM.h"
#include "core/StringM.h"
#include "support/Fakes.h"

namespace orv {
namespace {

using test::TestProgram;

ModuleRecord Module(const std::string& serial, int id) {
    ModuleRecord r;
    r.SerialNumber = serial;
    r.Chain = 1;
    r.DevID = static_cast<std::int16_t>(id);
    r.ResIndex = 8;
    return r;
}

// Three module spectra, as the scan leaves them.
void ThreeSpectra(TestProgram& t) {
    OrvModCfgM& m = t->ModCfg;
    m.Modules = {Module("USB_ADC_0001", 1), Module("USB_ADC_0002", 2), Module("USB_ADC_0003", 3)};
    m.LastModule = 2;
    m.ChainCount = 1;
    m.MaxModuleID = 3;
    t->Display.InitSpectrumTable();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        out.push_back(text.substr(pos, end - pos));
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    return out;
}

EnergyCalibration Cal(double a, double b, double c, const char* unit) {
    EnergyCalibration cal;
    cal.Present = true;
    cal.A = a;
    cal.B = b;
    cal.C = c;
    cal.Unit = unit;
    return cal;
}

TEST(CalibrationSection, RoundTripKeepsEveryDigitAndItsPlaceAfterTheOtherSections) {
    TestProgram first;
    ThreeSpectra(first);
    first->Display.SpcDefs[0].Calib = Cal(0.123456789012345678, 0.49999999999999994, 1.0000000000000002e-7, "keV");
    first->Display.SpcDefs[2].Calib = Cal(-3, 1.0 / 3, 0, "MeV");
    const std::string text = first->Config.ComposeText();
    const std::vector<std::string> lines = Lines(text);

    // The section is the last one and its header names none of the others, so a reader that
    // does not know it reads every other section as before and ignores these lines.
    const auto header = std::find(lines.begin(), lines.end(), "[Calibration]");
    ASSERT_NE(header, lines.end()) << text;
    for (auto it = header + 1; it != lines.end(); ++it) EXPECT_NE(it->rfind('[', 0), 0u) << *it;
    const auto display = std::find(lines.begin(), lines.end(), "[Display]");
    ASSERT_LT(display, header);
    for (const char* other : {"[WINDOWS]", "[ORV]", "[ORVMODCFG]", "[DISPLAY]", "[GTBLDR]"})
        EXPECT_EQ(UpperCase(*header).find(other), std::string::npos) << other;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "EnergyCal = USB_ADC_0003, -3, 0.33333333333333331, 0, MeV"),
              lines.end())
        << text;

    TestProgram second;
    ThreeSpectra(second);
    second->Config.ApplyText(text);
    EXPECT_EQ(second->Display.SpcDefs[0].Calib, first->Display.SpcDefs[0].Calib);
    EXPECT_FALSE(second->Display.SpcDefs[1].Calib.Present);
    EXPECT_EQ(second->Display.SpcDefs[2].Calib, first->Display.SpcDefs[2].Calib);
    EXPECT_EQ(second->Config.ComposeText(), text);
}

TEST(CalibrationSection, AFileWithoutItReadsAsUncalibratedAndIsWrittenAsBefore) {
    TestProgram t;
    ThreeSpectra(t);
    const std::string plain = t->Config.ComposeText();
    EXPECT_EQ(plain.find("[Calibration]"), std::string::npos);
    EXPECT_EQ(plain.find("EnergyCal"), std::string::npos);
    t->Display.SpcDefs[1].Calib = Cal(1, 2, 0, "keV");
    // An older file: the display lines only. The scale this program had is not the file's.
    TestProgram fresh;
    ThreeSpectra(fresh);
    fresh->Config.ApplyText(plain);
    for (int s = 0; s <= fresh->Display.LastSpectrum; ++s)
        EXPECT_FALSE(fresh->Display.SpcDefs[std::size_t(s)].Calib.Present) << s;
    EXPECT_EQ(fresh->Config.ComposeText(), plain);
}

TEST(CalibrationSection, LinesThatCannotBeUsedAreIgnoredOneByOne) {
    TestProgram t;
    ThreeSpectra(t);
    t->Config.ApplyText(
        "[Display]\r\n"
        "\r\n"
        "[calibration] of the spectra\r\n"
        "EnergyCal = USB_ADC_0001, abc, 0.5, 0, keV\r\n"  // not a number
        "EnergyCal = NO_SUCH_SPECTRUM, 1, 0.5, 0, keV\r\n"
        "EnergyCal = USB_ADC_0002, 1, 0, 0, keV\r\n"  // no scale
        "EnergyCal = USB_ADC_0002, 1, 0.5, 0, keV, extra\r\n"
        "EnergyCal = USB_ADC_0002, 1, 0.5\r\n"
        "EnergyCal = USB_ADC_0002, 1, 0.5, 0, toolongunit\r\n"
        "EnergyCal = USB_ADC_0002, 1, inf, 0, keV\r\n"
        "EnergyCal = usb_adc_0003, 2, 0.25, 0\r\n"  // without a unit: keV
        "[Windows]\r\n"
        "EnergyCal = USB_ADC_0001, 5, 5, 0, keV\r\n");  // under another header: not a calibration
    EXPECT_FALSE(t->Display.SpcDefs[0].Calib.Present);
    EXPECT_FALSE(t->Display.SpcDefs[1].Calib.Present);
    EXPECT_EQ(t->Display.SpcDefs[2].Calib, Cal(2, 0.25, 0, "keV"));
}

}  // namespace
}  // namespace orv
