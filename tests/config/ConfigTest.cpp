/*
 * Checks how the configuration file is written, read back and replaced on disk, using a program
 * whose windows, lists and message boxes are fakes the tests can set and inspect. Layout tests
 * compare composed text with literal lines, and the parameterised cases apply a short text to a
 * scanned program and look at what changed. Tests on disk give each program an executable path
 * inside a temporary folder, from which the configuration path follows. State passes between two
 * programs only through the saved file, so a value seen in the second must have been read from it.
 * A save writes only after a load on the same program, which is why nearly every disk test calls
 * the two in that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "config/ConfigM.h"
#include "support/Fakes.h"

namespace orv {
namespace {

using test::ReadWhole;
using test::WriteWhole;

namespace fs = std::filesystem;
using test::TestProgram;

// Builds one scan record. The timer flag comes from the serial alone: a serial beginning with
// USB_TMR_ gives 1, any other gives 0. ResIndex 8 is the starting value the read cases compare
// against to tell an ignored line from an applied one.
ModuleRecord Module(const std::string& serial, int chain, int id) {
    ModuleRecord r;
    r.SerialNumber = serial;
    r.Chain = static_cast<std::int16_t>(chain);
    r.DevID = static_cast<std::int16_t>(id);
    r.ResIndex = 8;
    r.TmrModule = serial.rfind("USB_TMR_", 0) == 0 ? 1 : 0;
    return r;
}

// A program as the scan leaves it: three modules in two chains, the chain selector filled.
void ScanThreeModules(TestProgram& t) {
    // LastModule is the index of the last record, so three modules give 2, and MaxModuleID is the
    // highest ID within a chain, not the number of modules. The chain list is filled but nothing
    // in it is selected, so its index stays at -1 until a test or a file sets it.
    OrvModCfgM& m = t->ModCfg;
    m.Modules = {Module("USB_ADC_0001", 1, 1), Module("USB_TMR_0002", 1, 2), Module("USB_ADC_0003", 2, 1)};
    m.LastModule = 2;
    m.ChainCount = 2;
    m.MaxModuleID = 2;
    t.controls.ListClear("OrvChainCmBx");
    t.controls.ListAdd("OrvChainCmBx", "Chain 1", 1);
    t.controls.ListAdd("OrvChainCmBx", "Chain 2", 2);
}

// Window geometry as a fresh start-up leaves it.
void PlaceWindows(TestProgram& t) {
    // The fake's rectangles are left, top, width, height, while the file puts top before left and
    // height before width. The four numbers differ from each other in each window, so swapped
    // values show up in the comparisons.
    t.controls.At("OrvF").geometry = {1050, 1875, 12000, 9000};
    t.controls.At("OrvModCfgF").geometry = {300, 200, 7000, 5000};
    t.controls.At("DevInfoF").geometry = {400, 600, 6000, 4000};
    t.controls.At("GtBldrF").geometry = {2000, 1000, 8000, 6000};
    t.controls.At("HelpF").geometry = {3000, 1500, 9000, 7000};
}

// Gives each test a folder of its own with the two subfolders beside a pretended executable. The
// executable itself is never created, as only its path is used.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>();
        // A fatal failure in SetUp makes GoogleTest skip the test body. Without this stop an empty
        // path would turn the folders below into relative ones, created in the working directory.
        ASSERT_FALSE(temp_->Path().empty());
        dir_ = temp_->Path();
        fs::create_directory(dir_ / "OrvCfg");
        fs::create_directory(dir_ / "OrvGst");
    }
    void TearDown() override { temp_.reset(); }
    std::string Exe() const { return (dir_ / "Orv").string(); }
    // Spelled out here and not asked of the program, so that a wrong path computed by the program
    // shows up as a missing file.
    fs::path CfgPath() const { return dir_ / "OrvCfg" / "Orv.cfg"; }
    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
};

// The folder is the executable's path with Cfg appended, and the file is the executable's base
// name with .cfg: /opt/lab/OrvSim gives OrvSimCfg/OrvSim.cfg. Two programs with different names in
// one folder therefore keep separate settings.
TEST_F(ConfigFile, PathIsBesideTheExecutable) {
    TestProgram t(nullptr, "/opt/lab/OrvSim");
    EXPECT_EQ(t->Config.ConfigMfntPath(), "/opt/lab/OrvSimCfg/OrvSim.cfg");
}

TEST_F(ConfigFile, WritesTheWindowAndModuleSectionsInTheirLayout) {
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    PlaceWindows(t);
    // The timer code is written with two digits, so 9 appears as 09. The values after the serial
    // are chain, ID, ResIndex, TmrCode, TmrModule, MP and Enabled, and that is why this record
    // ends in 8, 09, 1, 0, 1.
    t->ModCfg.Modules[1].TmrCode = 9;
    t->ModCfg.Modules[1].Enabled = 1;
    t.controls.At("HelpF").visible = true;
    // The file stores this zero-based list index and not the chain's number: index 1 is the entry
    // "Chain 2" and is written as OrvChain = 1.
    t.controls.SetListIndex("OrvChainCmBx", 1);
    // Beyond the screen (19200 x 15360 twips): the writer keeps the window reachable.
    t.controls.At("DevInfoF").geometry = {-40, 99999, 6000, 4000};
    // Sizes below 500 twips are raised to 500, so 100 by 200 is written as 500, 500. Positions are
    // limited so that 500 twips stay on the screen: the top of 99999 above becomes 15360 - 500 =
    // 14860, and the left of -40 becomes 0.
    t.controls.At("GtBldrF").geometry = {2000, 1000, 100, 200};

    std::string windows;
    // Only GtBldrF and HelpF carry a size; the other three lines stop after visibility, top and
    // left. OrvF is written with 1 although this test never shows it.
    t->Config.ConfigMSbrWriteWindows(windows);
    EXPECT_EQ(windows,
              "[Windows]\r\n"
              "\r\n"
              "OrvF = 1, 1875, 1050\r\n"
              "OrvModCfgF = 0, 200, 300\r\n"
              "DevInfoF = 0, 14860, 0\r\n"
              "GtBldrF = 0, 1000, 2000, 500, 500\r\n"
              "HelpF = 1, 1500, 3000, 7000, 9000\r\n"
              "\r\n");
    std::string modules;
    OrvModCfgMsbrWriteCfg({t->svc, t->Orv, t->ModCfg, t->Display, t->Advisory}, modules);
    EXPECT_EQ(modules,
              "\r\n"
              "[OrvModCfg]\r\n"
              "\r\n"
              "OrvModCfg(0) = USB_ADC_0001, 1, 1, 8, 00, 0, 0, 0\r\n"
              "OrvModCfg(1) = USB_TMR_0002, 1, 2, 8, 09, 1, 0, 1\r\n"
              "OrvModCfg(2) = USB_ADC_0003, 2, 1, 8, 00, 0, 0, 0\r\n"
              "\r\n"
              "OrvChain = 1\r\n"
              "\r\n"
              "\r\n");
    // The whole file starts with the window section and never holds a GateSet section.
    t->Config.ConfigMSbrLoad();
    // The load just before is what allows this save to write. With no file on disk it changes no
    // setting, so the two sections must equal the strings composed above.
    t->Config.ConfigMSbrSave();
    const std::string file = ReadWhole(CfgPath());
    EXPECT_EQ(file.rfind(windows, 0), 0u);
    EXPECT_NE(file.find(modules), std::string::npos);
    EXPECT_EQ(file.find("[GtBldr]"), std::string::npos);
    EXPECT_TRUE(t.dialogs.boxes.empty());
}

TEST_F(ConfigFile, SecondaryWindowsHiddenByMinimisingAreSavedAsShown) {
    TestProgram t(nullptr, Exe());
    PlaceWindows(t);
    t.controls.At("OrvF").minimized = true;
    // HelpF is not visible here, so the 1 in its line can come only from bit 10 of this mask.
    // GtBldrF has no bit set and must stay 0, which shows that minimising the main window does not
    // by itself mark the others as open.
    t->Orv.HiddenWindows = 1u << 10;  // the help window was open when the main window went down
    std::string windows;
    t->Config.ConfigMSbrWriteWindows(windows);
    EXPECT_NE(windows.find("HelpF = 1, "), std::string::npos) << windows;
    EXPECT_NE(windows.find("GtBldrF = 0, "), std::string::npos) << windows;
}

TEST_F(ConfigFile, RoundTripGivesTheSameBytes) {
    TestProgram first(nullptr, Exe());
    ScanThreeModules(first);
    PlaceWindows(first);
    // These values differ from what ScanThreeModules leaves (ResIndex 8, the rest 0), so the
    // second program can get them only from the file.
    first->ModCfg.Modules[0].ResIndex = 3;
    first->ModCfg.Modules[1].TmrCode = 12;
    first->ModCfg.Modules[1].MP = 1;
    first->ModCfg.Modules[2].Enabled = 1;
    first.controls.At("GtBldrF").visible = true;
    first.controls.SetListIndex("OrvChainCmBx", 1);
    first->Config.ConfigMSbrLoad();
    first->Config.ConfigMSbrSave();
    const std::string saved = ReadWhole(CfgPath());
    ASSERT_FALSE(saved.empty());

    TestProgram second(nullptr, Exe());
    ScanThreeModules(second);
    PlaceWindows(second);
    // The two windows that store a size lose their geometry here. If the reader skipped any of
    // their four numbers, the second save would write something else and the byte comparison at
    // the end would fail.
    second.controls.At("GtBldrF").geometry = {};
    second.controls.At("HelpF").geometry = {};
    second->Config.ConfigMSbrLoad();
    EXPECT_EQ(second->ModCfg.Modules[0].ResIndex, 3);
    EXPECT_EQ(second->ModCfg.Modules[1].TmrCode, 12);
    EXPECT_EQ(second->ModCfg.Modules[1].MP, 1);
    EXPECT_EQ(second->ModCfg.Modules[2].Enabled, 1);
    EXPECT_TRUE(second.controls.Visible("GtBldrF"));
    EXPECT_EQ(second.controls.ListIndex("OrvChainCmBx"), 1);
    second->Config.ConfigMSbrSave();
    EXPECT_EQ(ReadWhole(CfgPath()), saved);
}

// The reader's cases, each applied to a freshly scanned program.
struct ReadCase {
    // Also used as the suffix of the test's name, so it must be unique within the suite and hold
    // nothing but letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    const char* file;
    // Runs after the text has been applied and must cope with the state ScanThreeModules and
    // PlaceWindows set up, since both have run by then.
    std::function<void(TestProgram&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be reported as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ConfigRead : public ::testing::TestWithParam<ReadCase> {};

// The scan has to come before the text is applied, because a module line changes only a record
// whose serial is already known. The window positions give the cases something to compare with
// when a line must be ignored.
TEST_P(ConfigRead, AppliesWhatTheFileSays) {
    TestProgram t;
    ScanThreeModules(t);
    PlaceWindows(t);
    t->Config.ApplyText(GetParam().file);
    GetParam().check(t);
}

// Returns a reference into the module vector, usable for reading and writing until that vector is
// replaced or grown. The index is the position in the scan's order, not the module's ID.
ModuleRecord& M(TestProgram& t, int i) { return t->ModCfg.Modules[static_cast<std::size_t>(i)]; }

// An ignored line leaves the scan's values: ResIndex 8, TmrCode, MP and Enabled 0, chain index -1
// and the window positions from PlaceWindows. When adding a case, choose values in the text that
// differ from these, or a line that was never applied would pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRead,
    ::testing::Values(
        ReadCase{"LowerCaseHeaderAndLfOnly", "[orvmodcfg]\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 4, 00, 0, 1, 1\n",
                 [](TestProgram& tp) {
                     // The line's 4, 00, 0, 1, 1 are ResIndex, TmrCode, TmrModule, MP and Enabled
                     // in that order.
                     EXPECT_EQ(M(tp, 0).ResIndex, 4);
                     EXPECT_EQ(M(tp, 0).MP, 1);
                     EXPECT_EQ(M(tp, 0).Enabled, 1);
                 }},
        ReadCase{"HeaderWithMoreTextOnItsLine",
                 "  [OrvModCfg] settings of 2026 \r\norvmodcfg(7) = USB_ADC_0003 , 9, 9, 2, 3, 0, 0, 1\r\n",
                 [](TestProgram& tp) {
                     // Chain and ID in the file are ignored: the scan's findings stand.
                     EXPECT_EQ(M(tp, 2).ResIndex, 2);
                     // The line says OrvModCfg(7), yet record 2 changes: the serial picks the
                     // record and the number in parentheses has no effect. The space between the
                     // serial and its comma does not spoil the match either.
                     EXPECT_EQ(M(tp, 2).TmrCode, 3);
                     EXPECT_EQ(M(tp, 2).Chain, 2);
                     EXPECT_EQ(M(tp, 2).DevID, 1);
                 }},
        ReadCase{"LastHitOnAHeaderLineWins",
                 "[Windows] [OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 5, 00, 0, 0, 0\r\n",
                 [](TestProgram& tp) { EXPECT_EQ(M(tp, 0).ResIndex, 5); }},
        ReadCase{"LinesBeforeTheFirstHeaderAndUnderUnknownOnesAreIgnored",
                 "OrvModCfg(0) = USB_ADC_0001, 1, 1, 1, 00, 0, 0, 0\r\n"
                 "HelpF = 1, 0, 0, 900, 900\r\n"
                 "[Something]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 2, 00, 0, 0, 0\r\n"
                 "[GtBldr]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 3, 00, 0, 0, 0\r\nGtBldrF = 1, 0, 0, 900, 900\r\n",
                 [](TestProgram& tp) {
                     // The three module lines carry 1, 2 and 3 as ResIndex, so a failure here
                     // tells which of them was wrongly applied.
                     EXPECT_EQ(M(tp, 0).ResIndex, 8);
                     EXPECT_FALSE(tp.controls.Visible("HelpF"));
                     EXPECT_FALSE(tp.controls.Visible("GtBldrF"));
                 }},
        ReadCase{"ModuleLinesWithSixOrEightValuesOrAnUnknownSerialChangeNothing",
                 "[OrvModCfg]\r\n"
                 "OrvModCfg(0) = USB_ADC_0001, 1, 1, 1, 00, 0, 1\r\n"
                 "OrvModCfg(0) = USB_ADC_0001, 1, 1, 1, 00, 0, 1, 1, 1\r\n"
                 "OrvModCfg(0) = USB_ADC_9999, 1, 1, 1, 00, 0, 1, 1\r\n"
                 "OrvModCfg(0) = usb_adc_0001, 1, 1, 1, 00, 0, 1, 1\r\n"
                 "OrvModCfg(0) = USB_ADC_0001\r\n",
                 [](TestProgram& tp) {
                     // A module line needs exactly seven values after the serial, and the serial
                     // is compared with its case, unlike headers and keys: usb_adc_0001 is an
                     // unknown module. All three records are checked so that a line cannot have
                     // landed on the wrong one.
                     for (int i = 0; i < 3; ++i) {
                         EXPECT_EQ(M(tp, i).ResIndex, 8);
                         EXPECT_EQ(M(tp, i).MP, 0);
                         EXPECT_EQ(M(tp, i).Enabled, 0);
                     }
                 }},
        ReadCase{"ResolutionOrTimerCodeOutOfRangeIgnoresTheLine",
                 "[OrvModCfg]\r\n"
                 "OrvModCfg(1) = USB_TMR_0002, 1, 2, 9, 00, 1, 0, 1\r\n"
                 "OrvModCfg(1) = USB_TMR_0002, 1, 2, 8, 16, 1, 0, 1\r\n"
                 "OrvModCfg(1) = USB_TMR_0002, 1, 2, -1, 00, 1, 0, 1\r\n"
                 "OrvModCfg(0) = USB_ADC_0001, 1, 1, 0, 15, 0, 0, 1\r\n",
                 [](TestProgram& tp) {
                     // ResIndex runs from 0 to 8 and TmrCode from 0 to 15, so 9, 16 and -1 are
                     // each refused. The three bad lines also ask for Enabled 1, and its staying 0
                     // shows that the rest of a refused line is dropped with the bad value.
                     EXPECT_EQ(M(tp, 1).ResIndex, 8);
                     EXPECT_EQ(M(tp, 1).TmrCode, 0);
                     EXPECT_EQ(M(tp, 1).Enabled, 0);
                     // The edges of both ranges are accepted.
                     EXPECT_EQ(M(tp, 0).ResIndex, 0);
                     EXPECT_EQ(M(tp, 0).TmrCode, 15);
                 }},
        ReadCase{"ChainValueOutOfRangeSelectsTheFirstChain", "[OrvModCfg]\r\nOrvChain = 5\r\n",
                 [](TestProgram& tp) { EXPECT_EQ(tp.controls.ListIndex("OrvChainCmBx"), 0); }},
        ReadCase{"ChainValueOneSelectsTheSecondChain", "[OrvModCfg]\r\nOrvChain = 1\r\n",
                 [](TestProgram& tp) { EXPECT_EQ(tp.controls.ListIndex("OrvChainCmBx"), 1); }},
        ReadCase{"ChainLineWithTwoValuesIsIgnored", "[OrvModCfg]\r\nOrvChain = 1, 1\r\n",
                 [](TestProgram& tp) { EXPECT_EQ(tp.controls.ListIndex("OrvChainCmBx"), -1); }},
        ReadCase{"HelpWindowIsClampedToTheScreen", "[Windows]\r\nHelpF = 1, -300, 200, 100, 100\r\n",
                 [](TestProgram& tp) {
                     EXPECT_TRUE(tp.controls.Visible("HelpF"));
                     // The values after the visibility are top, left, height and width, so -300 is
                     // a top and is raised to 0, while both sizes of 100 are raised to 500.
                     const TwipsRect r = tp.controls.Geometry("HelpF");
                     EXPECT_EQ(r.top, 0);
                     EXPECT_EQ(r.left, 200);
                     EXPECT_EQ(r.height, 500);
                     EXPECT_EQ(r.width, 500);
                 }},
        ReadCase{"PositionsBeyondTheScreenComeBackOntoIt",
                 "[Windows]\r\nDevInfoF = 0, 32000, 30000\r\nOrvModCfgF = 1, 14860, 18700\r\n",
                 [](TestProgram& tp) {
                     // Screen 19200 x 15360 twips.
                     EXPECT_EQ(tp.controls.Geometry("DevInfoF").top, 14860);
                     // The limits are 15360 - 500 = 14860 for the top and 19200 - 500 = 18700 for
                     // the left, the same as the writer's. A position that was limited on saving
                     // therefore reads back unchanged.
                     EXPECT_EQ(tp.controls.Geometry("DevInfoF").left, 18700);
                     EXPECT_EQ(tp.controls.Geometry("DevInfoF").width, 6000) << "a 3-value line keeps the size";
                     // This line sits exactly on the limit and must come through as it is.
                     EXPECT_EQ(tp.controls.Geometry("OrvModCfgF").top, 14860);
                     EXPECT_TRUE(tp.controls.Visible("OrvModCfgF"));
                 }},
        ReadCase{"MainWindowVisibilityIsLeftToStartUp", "[Windows]\r\nOrvF = 0, 100, 200\r\n",
                 [](TestProgram& tp) {
                     EXPECT_FALSE(tp.controls.Visible("OrvF"));
                     // The position from the file has to outlast the showing of the window, so it
                     // is checked only afterwards.
                     tp.controls.SetVisible("OrvF", true);
                     EXPECT_EQ(tp.controls.Geometry("OrvF").top, 100);
                     EXPECT_EQ(tp.controls.Geometry("OrvF").left, 200);
                 }},
        ReadCase{"AWindowValueThatDoesNotFitCostsItsLineOnly",
                 "[Windows]\r\nGtBldrF = 1, 100, 200, 900, 900\r\nHelpF = 1, 100, 9999999999, 900, 900\r\n"
                 "DevInfoF = 1, 300, 300\r\n[OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 1, 00, 0, 0, 1\r\n",
                 [](TestProgram& tp) {
                     EXPECT_TRUE(tp.controls.Visible("GtBldrF")) << "lines before the bad one are applied";
                     EXPECT_FALSE(tp.controls.Visible("HelpF")) << "the bad line is ignored as a whole";
                     // The top of 100 on the bad line would have been usable, but the window keeps
                     // the 1500 and 3000 from PlaceWindows. The numbers must all be converted
                     // before any of them is applied.
                     EXPECT_EQ(tp.controls.Geometry("HelpF").top, 1500);
                     EXPECT_EQ(tp.controls.Geometry("HelpF").left, 3000);
                     EXPECT_TRUE(tp.controls.Visible("DevInfoF")) << "lines after the bad one are applied";
                     EXPECT_EQ(tp.controls.Geometry("DevInfoF").top, 300);
                     EXPECT_EQ(M(tp, 0).ResIndex, 1);
                 }},
        ReadCase{"WindowPositionsBeyond16BitsAreClampedToTheScreen",
                 "[Windows]\r\nHelpF = 1, 40000, 40000, 900, 900\r\n",
                 [](TestProgram& tp) {
                     // Screen 19200 x 15360 twips.
                     EXPECT_EQ(tp.controls.Geometry("HelpF").top, 14860);
                     EXPECT_EQ(tp.controls.Geometry("HelpF").left, 18700);
                 }},
        ReadCase{"AModuleValueBeyond16BitsCostsItsLineOnly",
                 "[OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 1, 00, 0, 0, 99999\r\n"
                 "OrvModCfg(2) = USB_ADC_0003, 2, 1, 1, 00, 0, 0, 1\r\n",
                 [](TestProgram& tp) {
                     // 99999 is the last value on its line, so ResIndex staying at 8 shows that
                     // nothing is stored before the whole line has been converted. Window values
                     // are treated differently: 40000 is accepted there and limited to the screen.
                     EXPECT_EQ(M(tp, 0).ResIndex, 8);
                     EXPECT_EQ(M(tp, 0).Enabled, 0);
                     EXPECT_EQ(M(tp, 2).ResIndex, 1);
                     EXPECT_EQ(M(tp, 2).Enabled, 1);
                 }},
        ReadCase{"HalvesRoundToEven", "[OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 2.5, 3.5, 0, 0.5, 1.5\r\n",
                 [](TestProgram& tp) {
                     // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, 0.5 gives 0
                     // and 1.5 gives 2. Ordinary rounding upwards would give 3 for the first.
                     // Enabled keeps the 2 and is not reduced to 0 or 1.
                     EXPECT_EQ(M(tp, 0).ResIndex, 2);
                     EXPECT_EQ(M(tp, 0).TmrCode, 4);
                     EXPECT_EQ(M(tp, 0).MP, 0);
                     EXPECT_EQ(M(tp, 0).Enabled, 2);
                 }}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// A missing file is the normal state of a first start, so it brings no message box and leaves the
// scanned values alone.
TEST_F(ConfigFile, NoFileLeavesTheDefaults) {
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    t->Config.ConfigMSbrLoad();
    EXPECT_EQ(M(t, 0).ResIndex, 8);
    EXPECT_EQ(M(t, 0).Enabled, 0);
    EXPECT_TRUE(t.dialogs.boxes.empty());
}

TEST_F(ConfigFile, SavingIntoAMissingFolderShowsTheBoxAndGoesOn) {
    // The folder goes before the program loads. The load then finds no file, which still allows
    // the save, and the save fails for want of the folder. It must report that and not create the
    // folder itself.
    fs::remove_all(dir_ / "OrvCfg");
    TestProgram t(nullptr, Exe());
    t->Config.ConfigMSbrLoad();
    t->Config.ConfigMSbrSave();
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    const auto& box = t.dialogs.boxes[0];
    EXPECT_EQ(box.title, "ConfigMSbrSave");
    // The box gives the message, the full path and an error number on separate lines. The number
    // tells the causes apart: 76 here for the missing folder, 75 in the next test for a write that
    // stops part way.
    EXPECT_EQ(box.text, "Error Saving Configuration File.\n" + CfgPath().string() + "\n76");
    EXPECT_EQ(box.icon, MsgIcon::Error);
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
    EXPECT_FALSE(fs::exists(dir_ / "OrvCfg"));
}

TEST_F(ConfigFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
    const std::string old = "[OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 3, 00, 0, 0, 1\r\n";
    WriteWhole(CfgPath(), old);
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    t->Config.ConfigMSbrLoad();
    // A file size limit makes the write stop part way, as a full disk would (and works as root).
    {
        test::FileSizeLimit cap(64);
        // If the limit could not be set, the save would succeed and the checks below would say
        // nothing about a failed write, so the test stops here.
        ASSERT_TRUE(cap.Active());
        t->Config.ConfigMSbrSave();
    }
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].title, "ConfigMSbrSave");
    EXPECT_EQ(t.dialogs.boxes[0].text, "Error Saving Configuration File.\n" + CfgPath().string() + "\n75");
    // The old text can survive a broken write only if the new text goes to another file first and
    // takes this name once it is complete. Writing straight into the configuration would leave it
    // cut short.
    EXPECT_EQ(ReadWhole(CfgPath()), old);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "OrvCfg")) ++entries;
    EXPECT_EQ(entries, 1) << "the partial temporary file is removed";
}

TEST_F(ConfigFile, AProgramThatNeverReadItsSettingsDoesNotOverwriteThem) {
    WriteWhole(CfgPath(), "[OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 3, 00, 0, 0, 1\r\n");
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    t->Config.ConfigMSbrSave();  // a start-up aborted before the configuration step
    EXPECT_EQ(ReadWhole(CfgPath()), "[OrvModCfg]\r\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 3, 00, 0, 0, 1\r\n");
    // Once read, the settings are saved; a second shutdown without a new start-up saves nothing.
    t->Config.ConfigMSbrLoad();
    EXPECT_EQ(M(t, 0).ResIndex, 3);
    // The save is allowed once per load. This 4 reaches the file; the 5 set afterwards must not,
    // because the first save has used up the permission.
    M(t, 0).ResIndex = 4;
    t->Config.ConfigMSbrSave();
    EXPECT_NE(ReadWhole(CfgPath()).find("USB_ADC_0001, 1, 1, 4, "), std::string::npos);
    M(t, 0).ResIndex = 5;
    t->Config.ConfigMSbrSave();
    EXPECT_NE(ReadWhole(CfgPath()).find("USB_ADC_0001, 1, 1, 4, "), std::string::npos);
}

TEST_F(ConfigFile, AFolderOfThatNameIsReportedAndLeftAlone) {
    fs::create_directory(CfgPath());
    WriteWhole(CfgPath() / "keep", "x");
    TestProgram t(nullptr, Exe());
    t->Config.ConfigMSbrLoad();
    // The problem is kept in LoadProblem as text and no box is shown by the load. Unlike a missing
    // file, a failed read does not allow a later save, so the folder and its content stay as they
    // are.
    EXPECT_EQ(t->Config.LoadProblem, CfgPath().string() + ": it is a folder, not a file");
    t->Config.ConfigMSbrSave();
    EXPECT_TRUE(t.dialogs.boxes.empty()) << "nothing was written, so nothing failed";
    EXPECT_TRUE(fs::exists(CfgPath() / "keep"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "OrvCfg")) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(ConfigFile, SaveReplacesTheOldFileAndKeepsItsMode) {
    // The old content has no header, so the load applies nothing from it but still allows the
    // save. Any remainder of it in the new file would show as an x, which works as long as the
    // saved text has no x of its own.
    WriteWhole(CfgPath(), std::string(5000, 'x'));
    ::chmod(CfgPath().c_str(), 0640);
    TestProgram t(nullptr, Exe());
    t->Config.ConfigMSbrLoad();
    t->Config.ConfigMSbrSave();
    EXPECT_TRUE(t.dialogs.boxes.empty());
    const std::string file = ReadWhole(CfgPath());
    EXPECT_EQ(file.rfind("[Windows]\r\n", 0), 0u);
    EXPECT_EQ(file.find('x'), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(CfgPath().c_str(), &st), 0);
    // A replaced file is a new one and would get its mode from the umask, 0644 under the common
    // 022. The 0640 here differs from that, so it shows that the old file's mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "OrvCfg")) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left beside the configuration";
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Through the program's own start-up and shutdown: what the operator left comes back.
TEST_F(ConfigFile, ARestartBringsBackTheWindows) {
    {
        // The inner block ends this program before the next one starts, leaving the file on disk
        // as the only link between them.
        TestProgram t(nullptr, Exe());
        t->Orv.OrvMsbrStartUp();
        t.controls.SetGeometry("HelpF", {4000, 3000, 9000, 7000});
        t.controls.SetVisible("HelpF", true);
        t.controls.SetGeometry("DevInfoF", {2000, 1000, 6000, 4000});
        t.controls.SetVisible("DevInfoF", true);
        t.controls.SetGeometry("OrvF", {600, 450, 12000, 9000});
        t->Orv.FormUnload();
        EXPECT_TRUE(t.dialogs.boxes.empty());
    }
    TestProgram t(nullptr, Exe());
    t->Orv.OrvMsbrStartUp();
    const TwipsRect help = t.controls.Geometry("HelpF");
    EXPECT_TRUE(t.controls.Visible("HelpF"));
    EXPECT_EQ(help.left, 4000);
    EXPECT_EQ(help.top, 3000);
    EXPECT_EQ(help.width, 9000);
    EXPECT_EQ(help.height, 7000);
    EXPECT_TRUE(t.controls.Visible("DevInfoF"));
    EXPECT_EQ(t.controls.Geometry("DevInfoF").left, 2000);
    EXPECT_EQ(t.controls.Geometry("OrvF").left, 600);
    EXPECT_EQ(t.controls.Geometry("OrvF").top, 450);
    // GtBldrF was not opened in the first run, so it must come back hidden: a restart restores the
    // closed state as well as the open one.
    EXPECT_FALSE(t.controls.Visible("GtBldrF"));
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Splits at CR LF only, so a lone CR or LF stays inside its line for the test to find. A last
// piece without an ending gets a visible mark: "a\r\n\r\nb" gives "a", "" and "b<no CR LF>". Text
// that ends in CR LF adds no empty entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// The sections come from four writers; together they must give the one layout: every line CR LF, two
// empty lines before each header after the first, one after it, the sections in their order.
TEST_F(ConfigFile, TheFourSectionsJoinInTheWrittenLayout) {
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    t->Display.InitSpectrumTable();
    PlaceWindows(t);
    const std::vector<std::string> lines = Lines(t->Config.ComposeText());
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "[Windows]");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].rfind("OrvF = 1, ", 0), 0u);
    EXPECT_EQ(lines[6].rfind("HelpF = ", 0), 0u);
    std::vector<std::string> headers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find('\r'), std::string::npos) << "line " << i + 1;
        EXPECT_EQ(lines[i].find('\n'), std::string::npos) << "line " << i + 1;
        if (lines[i].empty() || lines[i][0] != '[') continue;
        headers.push_back(lines[i]);
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1], "") << lines[i];
        if (i == 0) continue;
        // Keeps the unsigned i - 3 below from wrapping round. Together the three checks demand
        // exactly two empty lines: the two directly above the header are empty and the one above
        // those is not.
        ASSERT_GE(i, 3u);
        EXPECT_EQ(lines[i - 1], "") << lines[i];
        EXPECT_EQ(lines[i - 2], "") << lines[i];
        EXPECT_NE(lines[i - 3], "") << lines[i] << ": more than two empty lines before it";
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"[Windows]", "[Orv]", "[OrvModCfg]", "[Display]"}));
    // The fixed lines of the layout.
    ASSERT_GE(lines.size(), 16u);
    // The window section takes the first seven lines: header, empty line and five windows. The
    // last entry is compared with itself, so any text passes there and only the five lines before
    // it are fixed.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 13),
              (std::vector<std::string>{"", "", "[Orv]", "", "DDE_Mode = 0", lines[12]}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OrvModCfg(2) = USB_ADC_0003, 2, 1, 8, 00, 0, 0, 0"), lines.end());
    // No chain was selected in this program, and the list's -1 goes into the file as it is.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OrvChain = -1"), lines.end());
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST_F(ConfigFile, ADisplayLineForANewNameAppendsASpectrum) {
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    t->Display.InitSpectrumTable();
    const int before = t->Display.LastSpectrum;
    t->Config.ApplyText(
        "[Display]\r\n"
        "DspCfg = usb_adc_0002x, 1024, 10, 03, 1, 2, 1, 0010, 0100, 0500, 002.500, 1, 0, 1, 0010, 0100\r\n"
        "DspCfg = USB_ADC_0003, 4096, 12, 04, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 1, 0, 0001, 0001\r\n"
        "DspGraph = usb_adc_0002x\r\n");
    // Only one spectrum is added by two lines. The first name merely begins like USB_ADC_0002 and
    // counts as new, which needs a comparison of whole names; the second is already in the table
    // and updates entry 2.
    ASSERT_EQ(t->Display.LastSpectrum, before + 1);
    const int added = t->Display.LastSpectrum;
    EXPECT_EQ(t->Display.SpcNames[std::size_t(added)], "usb_adc_0002x");
    EXPECT_EQ(t->Display.SpcDefs[std::size_t(added)].Length, 1024);
    EXPECT_DOUBLE_EQ(t->Display.SpcDefs[std::size_t(added)].OvlFactor, 2.5);
    EXPECT_EQ(t->Display.SpcDefs[2].Rollover, 1);
    EXPECT_EQ(t->Display.SavedGraphName, "usb_adc_0002x");
}

// The file is 8-bit text: a spectrum name with "µ" comes back from it as that character and goes
// into it again as the same byte; a setting holding a character the file cannot hold is left out
// with a message, and costs no other setting.
TEST_F(ConfigFile, EightBitNamesSurviveAndOthersAreRefused) {
    // The hex escape ends at the S, which is no hex digit, so this is the single byte B5. In the
    // program the same character is held as UTF-8, the two bytes C2 B5, and the reader and writer
    // convert between the two.
    const std::string line =
        "DspCfg = Dose \xB5Sv, 1024, 10, 03, 1, 2, 1, 0010, 0100, 0500, 002.500, 1, 0, 1, 0010, 0100";
    WriteWhole(CfgPath(), "[Display]\r\n" + line + "\r\n");
    TestProgram t(nullptr, Exe());
    ScanThreeModules(t);
    t->Display.InitSpectrumTable();
    t->Config.ConfigMSbrLoad();
    const int added = t->Display.LastSpectrum;
    // The scanned modules take indexes 0 to 2, so a higher one proves that the line from the file
    // added its own spectrum.
    ASSERT_GT(added, 2);
    EXPECT_EQ(t->Display.SpcNames[std::size_t(added)], "Dose \xC2\xB5Sv");
    t->Display.SpcDefs[std::size_t(added)].Defined = 1;  // as a GateSet on it would
    t->Config.ConfigMSbrSave();
    const std::string saved = ReadWhole(CfgPath());
    EXPECT_NE(saved.find("DspCfg = Dose \xB5Sv, 1024,"), std::string::npos) << saved;
    EXPECT_TRUE(t.dialogs.boxes.empty());

    TestProgram u(nullptr, Exe());
    ScanThreeModules(u);
    u->Display.InitSpectrumTable();
    // Starts from the file the first program saved, so the spectrum is there to be renamed to
    // something the 8-bit file cannot hold.
    u->Config.ConfigMSbrLoad();
    u->Display.SpcNames[std::size_t(u->Display.LastSpectrum)] = "Dose \xCE\xA9";  // Ω
    u->Display.SpcDefs[std::size_t(u->Display.LastSpectrum)].Defined = 1;
    // A change unrelated to the refused name. Finding it in the file afterwards shows that the
    // save went ahead with the other settings in spite of the message.
    u->ModCfg.Modules[2].Enabled = 1;
    u->Config.ConfigMSbrSave();
    ASSERT_EQ(u.dialogs.boxes.size(), 1u);
    EXPECT_EQ(u.dialogs.boxes[0].title, "ConfigMSbrSave");
    EXPECT_EQ(u.dialogs.boxes[0].icon, MsgIcon::Error);
    const std::string box = u.dialogs.boxes[0].text;
    EXPECT_EQ(box.rfind("Error Saving Configuration File.\n" + CfgPath().string() + "\n", 0), 0u) << box;
    EXPECT_NE(box.find("\nDspCfg = Dose \xCE\xA9, 1024,"), std::string::npos) << box;
    const std::string second = ReadWhole(CfgPath());
    // Neither the refused name nor the earlier line with the same beginning is left: the file is
    // composed anew, and a line that is left out does not keep its old version.
    EXPECT_EQ(second.find("Dose"), std::string::npos) << second;
    EXPECT_NE(second.find("OrvModCfg(2) = USB_ADC_0003, 2, 1, 8, 00, 0, 0, 1\r\n"), std::string::npos) << second;
    EXPECT_NE(second.find("DspCfg = USB_ADC_0001,"), std::string::npos) << second;
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The USB driver line is needed before the scan, long before the file is read: the program finds
// it in the file's text on its own, as the reading would, and the save keeps it as it was.
TEST(UsbDriverSetting, IsFoundInTheOrvSectionOnly) {
    struct Case {
        const char* text;
        // Empty when the text has no usable line under [Orv]. That differs from Auto, which a file
        // has to ask for by name.
        std::optional<UsbDriverChoice> choice;
    } cases[] = {
        {"[Orv]\r\n\r\nDDE_Mode = 0\r\nUSB_Driver = ftdi\r\n", UsbDriverChoice::Ftdi},
        {"[orv]\nusb_driver=d2xx\n[Display]\nUSB_Driver = ftdi\n", UsbDriverChoice::D2xx},
        {"[Orv]\nUSB_Driver = ftdi\nUSB_Driver = auto\n", UsbDriverChoice::Auto},    // the last line wins
        {"[Orv]\nUSB_Driver = ftdi\nUSB_Driver = serial\n", UsbDriverChoice::Ftdi},  // a bad line is ignored
        {"[OrvModCfg]\nUSB_Driver = ftdi\n", std::nullopt},
        {"USB_Driver = ftdi\n[Orv]\nDDE_Mode = 1\n", std::nullopt},
        {"[Orv]\rUSB_Driver = d2xx", UsbDriverChoice::D2xx},
        {"", std::nullopt},
    };
    // The table also fixes that [OrvModCfg] is not taken for [Orv], that a bare CR ends a line,
    // and that the last line needs no ending.
    for (const Case& c : cases) EXPECT_EQ(ConfigMfntPeekUsbDriver(c.text), c.choice) << c.text;
}

TEST_F(ConfigFile, TheUsbDriverLineSurvivesTheSave) {
    for (const char* value : {"ftdi", "d2xx", "auto"}) {
        WriteWhole(CfgPath(), std::string("[Orv]\r\n\r\nDDE_Mode = 0\r\nUSB_Driver = ") + value + "\r\n");
        TestProgram t(nullptr, Exe());
        ScanThreeModules(t);
        // The save composes the whole file from the program's state, so the driver line survives
        // only if this load has taken the choice in.
        t->Config.ConfigMSbrLoad();
        t->Config.ConfigMSbrSave();
        const std::string saved = ReadWhole(CfgPath());
        // A file without a Trace_Style line: a new configuration's Lines (1).
        EXPECT_NE(saved.find(std::string("\r\nTrace_Style = 1\r\nUSB_Driver = ") + value + "\r\n"), std::string::npos)
            << saved;
        // The saved text goes back through the early search, so the next start would find the same
        // driver before it reads the rest of the file.
        EXPECT_EQ(ConfigMfntPeekUsbDriver(saved), UsbDriverChoiceFromText(value));
    }
}

}  // namespace
}  // namespace orv
