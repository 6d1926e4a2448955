/*
 * Runs the module scan against a scripted USB bus and checks the module table, the device report,
 * the splash bars, the two selectors and the bytes sent to the devices. A test describes the bus
 * with AddModule, names in bus.failing the calls that are to fail, and calls Run; after that it
 * reads the program's state through M() and the fake controls through C(). The last two tests fill
 * the module table by hand and call the cable probe and the lookups directly.
 */
#include <gtest/gtest.h>

#include "support/Fakes.h"
#include "support/ScriptedDriver.h"

namespace orv {
namespace {

using test::ScriptedDriver;
using test::TestProgram;

// Builds the report section expected for one device. devIndex counts from 1 in bus order, while
// idCode is one below the module's ID: ID 2 is expected as "Dev ID       = 1". A locId of 0x104
// comes out as 0x00000104.
std::string Block(int devIndex, const std::string& serial, int idCode, std::uint32_t locId, int type = 5,
                  int flags = 0) {
    char loc[16];
    std::snprintf(loc, sizeof loc, "%08X", locId);
    return "\r\n  Dev #" + std::to_string(devIndex) + "\r\n" + "    Flags        = " + std::to_string(flags) + "\r\n" +
           "    Type         = " + std::to_string(type) + "\r\n" + "    ID           = 0x04036001\r\n" +
           "    LocId        = 0x" + loc + "\r\n" + "    SerialNumber = " + serial + "\r\n" +
           "    Description  = DLP-USB245M\r\n" + "    Handle       = 0\r\n" +
           "    Dev ID       = " + std::to_string(idCode) + "\r\n";
}

// The bus is declared before the program, which holds a pointer to it, so that it is destroyed
// later. p is empty until Run, so M(), C() and the helpers that use them must not be called
// earlier.
struct Scan : ::testing::Test {
    ScriptedDriver bus;
    std::unique_ptr<TestProgram> p;
    void Run() {
        p = std::make_unique<TestProgram>(&bus);
        (*p)->ModCfg.OrvModCfgMsbrScan();
    }
    OrvModCfgM& M() { return (*p)->ModCfg; }
    test::FakeControls& C() { return p->controls; }
    // The serials come in table order, which is the order of listing. With LastModule at -1 the
    // result is empty.
    std::vector<std::string> Serials(int chain) {
        std::vector<std::string> out;
        for (int i = 0; i <= M().LastModule; ++i)
            if (M().Modules[std::size_t(i)].Chain == chain) out.push_back(M().Modules[std::size_t(i)].SerialNumber);
        return out;
    }
    bool SlotVisible(int s) {
        return C().Visible("DevCntPBox_" + std::to_string(s)) && C().Visible("DVlbl_" + std::to_string(s)) &&
               C().Visible("CHlbl_" + std::to_string(s));
    }
};

TEST_F(Scan, EmptyBusStillWaitsAndLeavesPlaceholdersInBothSelectors) {
    bus.bindingProblem = "The USB driver library libftd2xx.so was not found; no module can be reached.";
    Run();
    EXPECT_EQ(M().LastModule, -1);
    EXPECT_EQ(M().ChainCount, 0);
    EXPECT_EQ(M().MaxModuleID, 0);
    EXPECT_EQ(C().Text("txtboxDInfo"),
              " Number of D2xx devices detected - 0\r\n"
              "The USB driver library libftd2xx.so was not found; no module can be reached.\r\n");
    EXPECT_EQ(M().DeviceReport, C().Text("txtboxDInfo"));
    EXPECT_EQ(C().ListTexts("OrvChainCmBx"), std::vector<std::string>{"X"});
    // Chain numbers start at 1 and module indexes at 0, so the data 0 here and -1 below cannot be
    // taken for a real chain or module.
    EXPECT_EQ(C().ListData("OrvChainCmBx", 0), 0);
    EXPECT_EQ(C().ListIndex("OrvChainCmBx"), 0);
    EXPECT_EQ(C().ListTexts("OrvGphCmBx"), std::vector<std::string>{"No Spectra To Graph"});
    EXPECT_EQ(C().ListData("OrvGphCmBx", 0), -1);
    EXPECT_EQ(C().ListIndex("OrvGphCmBx"), 0);
    for (int s = 0; s < 8; ++s) EXPECT_FALSE(C().Visible("DevCntPBox_" + std::to_string(s)));
    // The wait is read from the fake clock, with 1000.0 as its starting value. With 300 pump calls
    // in three seconds, window events get a turn about every 10 ms.
    EXPECT_GE(p->clock.seconds - 1000.0, 3.0);
    EXPECT_GE(p->pump.calls, 300);
    EXPECT_EQ(M().ModCfgBusy, 0);
    EXPECT_EQ((*p)->Display.State.UiBusy, 0);
}

TEST_F(Scan, FailedDeviceListIsReportedAndCountsAsNoDevice) {
    bus.AddModule("USB_ADC_0001", 1);
    // A plain call name makes that call fail; a serial or index behind it, as in "Close
    // USB_ADC_0002", picks one device.
    bus.failing = {"CreateDeviceInfoList"};
    Run();
    EXPECT_EQ(C().Text("txtboxDInfo"), "FT_CreateDeviceInfoList() failed.\r\n");
    EXPECT_EQ(M().LastModule, -1);
    EXPECT_EQ(bus.Calls("OpenEx"), std::vector<std::string>{});
}

// A and B cabled together, C alone, listed A, C, B; with a foreign device and a module that fails
// its identify between them: the whole report.
TEST_F(Scan, ChainsReportSplashAndSelectorsForAListedACB) {
    bus.AddModule("USB_ADC_0001", 1, "USB_ADC_0002");
    bus.AddModule("FT123456", 1).usbId = 0x04036010;
    bus.AddModule("USB_ADC_0003", 1);
    bus.AddModule("USB_ADC_0009", 1).answer = std::vector<std::uint8_t>{0, 0x21};
    bus.AddModule("USB_ADC_0002", 2);
    Run();

    ASSERT_EQ(M().LastModule, 2);
    EXPECT_EQ(M().ChainCount, 2);
    EXPECT_EQ(M().MaxModuleID, 2);
    EXPECT_EQ(Serials(1), (std::vector<std::string>{"USB_ADC_0001", "USB_ADC_0002"}));
    EXPECT_EQ(Serials(2), (std::vector<std::string>{"USB_ADC_0003"}));
    // The count of 5 includes the foreign device and the failed one. Device numbers keep their
    // gaps: device 2 is passed over in silence and device 4 gets an error line in place of its
    // section.
    EXPECT_EQ(C().Text("txtboxDInfo"), " Number of D2xx devices detected - 5\r\n" + Block(1, "USB_ADC_0001", 0, 0x100) +
                                           Block(3, "USB_ADC_0003", 0, 0x102) +
                                           "Device USB_ADC_0009 returned an invalid ID - -1\r\n" +
                                           Block(5, "USB_ADC_0002", 1, 0x104) +
                                           "\r\n  Chain #1\r\n    ID #1,  USB_ADC_0001\r\n    ID #2,  USB_ADC_0002\r\n"
                                           "\r\n  Chain #2\r\n    ID #1,  USB_ADC_0003\r\n");

    // Splash: chain 1 has two modules, chain 2 one; the bars stand on 2800 twips.
    EXPECT_TRUE(SlotVisible(0));
    EXPECT_TRUE(SlotVisible(1));
    for (int s = 2; s < 8; ++s) EXPECT_FALSE(C().Visible("DevCntPBox_" + std::to_string(s)));
    // A bar is 125 twips high per module and its count label sits 280 higher: two modules give
    // height 250, top 2800 - 250 = 2550 and label top 2270.
    EXPECT_EQ(C().Geometry("DevCntPBox_0").height, 250);
    EXPECT_EQ(C().Geometry("DevCntPBox_0").top, 2550);
    EXPECT_EQ(C().Geometry("DVlbl_0").top, 2270);
    EXPECT_EQ(C().Text("DVlbl_0"), "2");
    EXPECT_EQ(C().Geometry("DevCntPBox_1").height, 125);
    EXPECT_EQ(C().Geometry("DevCntPBox_1").top, 2675);
    EXPECT_EQ(C().Text("DVlbl_1"), "1");
    EXPECT_EQ(C().Text("DVlbl_5"), "0");
    EXPECT_GT(C().At("SplashF").repaints, 0);

    EXPECT_EQ(C().ListTexts("OrvChainCmBx"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(C().ListData("OrvChainCmBx", 1), 2);
    EXPECT_EQ(C().ListTexts("OrvGphCmBx"),
              (std::vector<std::string>{"USB_ADC_0001 [Chain(1)/ID(1)]", "USB_ADC_0002 [Chain(1)/ID(2)]",
                                        "USB_ADC_0003 [Chain(2)/ID(1)]"}));
    // Entries are sorted by chain and ID, but their data is the index in the module table, which
    // follows the listing A, C, B. The second entry, USB_ADC_0002, therefore carries 2.
    EXPECT_EQ(C().ListData("OrvGphCmBx", 0), 0);
    EXPECT_EQ(C().ListData("OrvGphCmBx", 1), 2);
    EXPECT_EQ(C().ListData("OrvGphCmBx", 2), 1);
    EXPECT_EQ(C().ListIndex("OrvGphCmBx"), 0);

    // Every handle is closed and every module left idle.
    EXPECT_EQ(bus.OpenCount(), 0);
    for (const auto& m : M().Modules) EXPECT_EQ(m.Handle, 0u);
    for (const char* serial : {"USB_ADC_0001", "USB_ADC_0002"}) {
        ASSERT_FALSE(bus.written[serial].empty()) << serial;
        EXPECT_EQ(bus.written[serial].back(), 0) << serial;
    }
}

TEST_F(Scan, RecordsRingsAndCountersAreSizedPerModule) {
    bus.AddModule("USB_ADC_0001", 3);
    bus.AddModule("USB_TMR_0001", 1).locId = 0xDEADBEEF;
    Run();
    ASSERT_EQ(M().LastModule, 1);
    const ModuleRecord& adc = M().Modules[0];
    const ModuleRecord& tmr = M().Modules[1];
    EXPECT_EQ(adc.DevID, 3);
    EXPECT_EQ(adc.TmrModule, 0);
    EXPECT_EQ(tmr.TmrModule, 1);
    EXPECT_EQ(tmr.LocId, 0xDEADBEEFu);
    EXPECT_EQ(tmr.ID, kModuleUsbId);
    EXPECT_EQ(tmr.Description, "DLP-USB245M");
    for (const auto& m : M().Modules) {
        EXPECT_EQ(m.ResIndex, 8);
        EXPECT_EQ(m.TmrCode, 0);
        EXPECT_EQ(m.MP, 0);
        EXPECT_EQ(m.Enabled, 0);
    }
    EXPECT_EQ(M().Modules.size(), 2u);
    // One buffer holds the rings of all modules, kRingSize entries apiece, so it has to be sized
    // with the table, like the ring positions and event counters below.
    EXPECT_EQ(M().ModuleRing.size(), 2u * kRingSize);
    EXPECT_EQ(M().RingWrite.size(), 2u);
    EXPECT_EQ(M().RingRead.size(), 2u);
    EXPECT_EQ((*p)->Display.SpcEventTotal.size(), 2u);
    EXPECT_EQ((*p)->Display.SpcEventPrev.size(), 2u);
    EXPECT_EQ(M().MaxModuleID, 3);
    // The ID-3 module has no ID-1 or ID-2 module ahead of it: a chain of its own, after the ID-1 head.
    EXPECT_EQ(tmr.Chain, 1);
    EXPECT_EQ(adc.Chain, 2);
    EXPECT_EQ(C().Text("DVlbl_1"), "1");
}

TEST_F(Scan, ARescanAfterTheResetStartsFromOneZeroedRecord) {
    bus.AddModule("USB_ADC_0001", 1);
    bus.AddModule("USB_ADC_0002", 1);
    bus.AddModule("USB_ADC_0003", 1);
    Run();
    M().Ring(2)[5] = 7;
    M().ResetTables();
    // The reset keeps one record and one ring, so the size of Modules does not tell how many
    // modules there are: LastModule at -1 marks the table as empty.
    EXPECT_EQ(M().Modules.size(), 1u);
    EXPECT_EQ(M().ModuleRing.size(), std::size_t(kRingSize));
    EXPECT_EQ(M().LastModule, -1);
    // With the second device gone, USB_ADC_0003 moves up to index 1, so a record left over from
    // the first scan would show in the serial check below.
    bus.devices.erase(bus.devices.begin() + 1);
    M().OrvModCfgMsbrScan();
    EXPECT_EQ(M().LastModule, 1);
    EXPECT_EQ(M().ModuleRing.size(), 2u * kRingSize);
    EXPECT_EQ(M().Ring(1)[5], 0);
    EXPECT_EQ(M().Modules[1].SerialNumber, "USB_ADC_0003");
    // The second scan's splash shows two chains only.
    EXPECT_FALSE(C().Visible("DevCntPBox_2"));
    EXPECT_EQ(C().ListTexts("OrvChainCmBx"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(Scan, ANinthChainHeadAndTheModulesBehindItGetNoChain) {
    // Nine modules with ID 1 ask for nine chains, one more than there are slots. The ninth has a
    // module cabled behind it, to check that a follower gets no chain when its head has none.
    for (int k = 1; k <= 9; ++k) bus.AddModule("USB_ADC_000" + std::to_string(k), 1, k == 9 ? "USB_ADC_0010" : "");
    bus.AddModule("USB_ADC_0010", 2);
    Run();
    EXPECT_EQ(M().ChainCount, 8);
    // Chain 0 means no chain. Such modules stay in the table but not in the graph selector, which
    // has 8 entries for 10 modules.
    EXPECT_EQ(M().Modules[8].Chain, 0);
    EXPECT_EQ(M().Modules[9].Chain, 0);
    EXPECT_EQ(C().ListCount("OrvGphCmBx"), 8);
    for (int s = 0; s < 8; ++s) {
        EXPECT_TRUE(SlotVisible(s));
        EXPECT_EQ(C().Text("DVlbl_" + std::to_string(s)), "1");
    }
    const std::string report = C().Text("txtboxDInfo");
    EXPECT_NE(report.find("SerialNumber = USB_ADC_0010"), std::string::npos);
    // A comma and two spaces stand before a serial in the chain list, not in the device sections,
    // so these searches test the chain list alone.
    EXPECT_EQ(report.find(",  USB_ADC_0010"), std::string::npos);
    EXPECT_EQ(report.find(",  USB_ADC_0009"), std::string::npos);
}

TEST_F(Scan, AnOpenDeviceIsClosedFirstAndOneThatWillNotCloseIsSkipped) {
    auto& open = bus.AddModule("USB_ADC_0001", 1);
    open.listedHandle = 0x57;
    bus.AddModule("USB_ADC_0002", 2).listedHandle = 0x58;
    bus.failing = {"Close USB_ADC_0002"};
    Run();
    ASSERT_EQ(M().LastModule, 0);
    EXPECT_EQ(M().Modules[0].Handle, 0u);
    EXPECT_EQ(bus.devices[0].listedHandle, 0u);
    // The section still shows Flags = 1, from when the device was open, although the scan has
    // closed it. The device that would not close gets an error line and no table entry, yet stays
    // in the count of 2.
    EXPECT_EQ(C().Text("txtboxDInfo"), " Number of D2xx devices detected - 2\r\n" +
                                           Block(1, "USB_ADC_0001", 0, 0x100, 5, 1) +
                                           "Device USB_ADC_0002 could not be closed.\r\n"
                                           "\r\n  Chain #1\r\n    ID #1,  USB_ADC_0001\r\n");
}

// Each of the first five devices breaks one condition: USB ID, description, case of the serial,
// prefix of the serial, case of the description. The listing is enough to turn them down, so none
// is opened.
TEST_F(Scan, DevicesThatAreNoModulesLeaveNoTrace) {
    bus.AddModule("USB_ADC_0001", 1).usbId = 0x04036010;
    bus.AddModule("USB_ADC_0002", 1).description = "DLP-USB232M";
    bus.AddModule("usb_adc_0003", 1);
    bus.AddModule("USB_DAC_0004", 1);
    bus.AddModule("USB_ADC_0005", 1).description = "dlp-usb245m";
    // This index counts from 0, so the sixth device fails. The report line repeats the 5, whereas
    // device sections count from 1.
    bus.failing = {"GetDeviceInfoDetail 5"};
    bus.AddModule("USB_ADC_0006", 1);
    Run();
    EXPECT_EQ(M().LastModule, -1);
    EXPECT_EQ(bus.Calls("OpenEx"), std::vector<std::string>{});
    EXPECT_EQ(C().Text("txtboxDInfo"), " Number of D2xx devices detected - 6\r\nFT_GetDeviceInfoDetail(5) Failed\r\n");
}

TEST_F(Scan, BadIdentifyAnswersAreInvalidIds) {
    struct Case {
        const char* serial;
        std::vector<std::uint8_t> answer;
    };
    const Case cases[] = {
        {"USB_ADC_0001", {}},        {"USB_ADC_0002", {0, 0x20, 0}}, {"USB_ADC_0003", {0, 0x21}},
        {"USB_ADC_0004", {0, 0x30}}, {"USB_ADC_0005", {1, 0x20}},    {"USB_ADC_0006", {0, 0x20, 0, 0x40}},
    };
    for (const auto& c : cases) bus.AddModule(c.serial, 1).answer = c.answer;
    bus.AddModule("USB_ADC_0007", 1);
    bus.AddModule("USB_ADC_0008", 1);
    // A module that cannot be opened or closed is reported with the same -1 as one with a bad
    // answer.
    bus.failing = {"OpenEx USB_ADC_0007", "Close USB_ADC_0008"};
    bus.AddModule("USB_ADC_0009", 8);
    Run();
    ASSERT_EQ(M().LastModule, 0);
    EXPECT_EQ(M().Modules[0].SerialNumber, "USB_ADC_0009");
    EXPECT_EQ(M().Modules[0].DevID, 8);
    const std::string report = C().Text("txtboxDInfo");
    for (int k = 1; k <= 8; ++k) {
        const std::string line = "Device USB_ADC_000" + std::to_string(k) + " returned an invalid ID - -1\r\n";
        EXPECT_NE(report.find(line), std::string::npos) << line;
    }
    EXPECT_NE(report.find("    Dev ID       = 7\r\n"), std::string::npos);
    EXPECT_EQ(bus.OpenCount(), 0);
}

// Two modules of one cable with the same ID: the scan cannot chain them (it looks for ID + 1 behind a
// module), so each heads a chain of its own, and the report says that the one in front would
// count the other's values as its own in MP mode. Modules of the same ID on different cables are
// no such case.
TEST_F(Scan, TwoModulesOfOneCableWithTheSameIdAreReported) {
    bus.AddModule("USB_ADC_0001", 1, "USB_ADC_0002");
    bus.AddModule("USB_ADC_0003", 2);
    bus.AddModule("USB_ADC_0002", 1);
    bus.AddModule("USB_ADC_0004", 2);
    Run();
    ASSERT_EQ(M().LastModule, 3);
    // The pair holds table indexes, the module in front first: USB_ADC_0002 is 2 because
    // USB_ADC_0003 is listed before it.
    EXPECT_EQ(M().SameIdCables, (std::vector<std::pair<int, int>>{{0, 2}}));
    const std::string report = C().Text("txtboxDInfo");
    EXPECT_EQ(report.rfind(M().DeviceReport, 0), 0u) << "the scan's report comes first";
    EXPECT_NE(report.find("\r\n  Warnings\r\n    Modules USB_ADC_0001 and USB_ADC_0002 are cabled one behind the "
                          "other and both have ID 1: in MP mode the values of USB_ADC_0002 are counted in the "
                          "spectrum of USB_ADC_0001. Give them different IDs.\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("USB_ADC_0003 and"), std::string::npos) << report;
    EXPECT_EQ(bus.OpenCount(), 0);
    for (const auto& m : M().Modules) EXPECT_EQ(m.Handle, 0u);
}

TEST(ScanLinked, CleanupAlwaysIdlesAndClosesWhatWasOpened) {
    ScriptedDriver bus;
    bus.AddModule("USB_ADC_0001", 1, "USB_ADC_0002");
    bus.AddModule("USB_ADC_0002", 2);
    bus.failing = {"OpenEx USB_ADC_0002"};
    TestProgram p(&bus);
    auto& m = p->ModCfg;
    // With the table filled by hand instead of by a scan, bus.written holds just what the probe
    // sends.
    m.Modules.assign(2, ModuleRecord{});
    m.Modules[0].SerialNumber = "USB_ADC_0001";
    m.Modules[0].DevID = 1;
    m.Modules[1].SerialNumber = "USB_ADC_0002";
    m.Modules[1].DevID = 2;
    m.LastModule = 1;
    EXPECT_EQ(m.OrvModCfgMfntLinked(0, 1), 0);
    EXPECT_EQ(bus.OpenCount(), 0);
    // The second module cannot be opened, so the single 0 comes from the cleanup, which has to
    // idle the first module while it is still open.
    EXPECT_EQ(bus.written["USB_ADC_0001"], std::vector<std::uint8_t>{0});
    EXPECT_EQ(m.Modules[0].Handle, 0u);
    EXPECT_EQ(m.Modules[1].Handle, 0u);

    bus.failing.clear();
    EXPECT_EQ(m.OrvModCfgMfntLinked(0, 1), -1);
    // The written bytes add up over both calls: the leading 0 is from the failed attempt, and 4,
    // 12, 0 belong to this one. The second module was not opened before, so its list lacks that 0.
    EXPECT_EQ(bus.written["USB_ADC_0001"], (std::vector<std::uint8_t>{0, 4, 12, 0}));
    EXPECT_EQ(bus.written["USB_ADC_0002"], (std::vector<std::uint8_t>{4, 12, 0}));
    EXPECT_EQ(m.OrvModCfgMfntLinked(1, 0), 0);  // the other way round answers only for itself
    EXPECT_EQ(bus.OpenCount(), 0);
}

TEST(ScanLookups, NextWithIdAndFindModuleRejectOutOfRangeArguments) {
    TestProgram p;
    auto& m = p->ModCfg;
    m.Modules.assign(4, ModuleRecord{});
    const int chains[] = {1, 2, 1, 1};
    const int ids[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        m.Modules[std::size_t(i)].Chain = static_cast<std::int16_t>(chains[i]);
        m.Modules[std::size_t(i)].DevID = static_cast<std::int16_t>(ids[i]);
    }
    m.LastModule = 3;
    m.ChainCount = 2;
    m.MaxModuleID = 2;
    // The search includes the starting index: from 3 it finds 3, but from 2 it finds no ID 1,
    // since those modules are at 0 and 1. A start outside the table, or an ID of 0 or above
    // MaxModuleID, gives -1.
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(0, 2), 2);
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(3, 2), 3);
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(2, 1), -1);
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(4, 2), -1);
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(-1, 1), -1);
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(0, 9), -1);
    EXPECT_EQ(m.OrvModCfgMfntNextWithID(0, 0), -1);
    EXPECT_EQ(m.OrvModCfgMfntFindModule(1, 2), 2);  // duplicates: the lower index
    EXPECT_EQ(m.OrvModCfgMfntFindModule(2, 1), 1);
    EXPECT_EQ(m.OrvModCfgMfntFindModule(3, 1), -1);
    EXPECT_EQ(m.OrvModCfgMfntFindModule(0, 1), -1);
    EXPECT_EQ(m.OrvModCfgMfntFindModule(1, 3), -1);
}

}  // namespace
}  // namespace orv
