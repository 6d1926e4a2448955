// The whole program on the libftdi1 binding and the stand-in library: the scan finds the modules and
// their chains, and a replayed acquisition fills every spectrum exactly as the modules sent it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "StandIn.h"
#include "support/Fakes.h"
#include "support/ReferenceDecoder.h"

namespace orv {
namespace {

using ftditest::StandIn;
using test::TestProgram;

TEST(FtdiProgram, TheScanFindsTheModulesAndTheirChainsThroughTheBinding) {
    StandIn standIn;
    ASSERT_TRUE(standIn.Usable());
    // A and B cabled together, C alone, listed A, C, B; a timer module; a module with a wrong
    // identify answer; an FTDI device that is no module.
    standIn.Load(
        "module serial=USB_ADC_0001 id=1 behind=USB_ADC_0002\n"
        "module serial=USB_ADC_0003 id=1\n"
        "module serial=USB_ADC_0002 id=2\n"
        "module serial=USB_TMR_0001 id=1\n"
        "module serial=USB_ADC_0009 id=1 answer=00,21\n"
        "module serial=USB_ADC_0005 id=1 open_error=-4\n"
        "module serial=FT4XYZ01 description=Dual_RS232 product=0x6010\n");
    auto driver = MakeFtdiLibrary(STANDIN_FTDI);
    TestProgram p(driver.get());
    p->ModCfg.OrvModCfgMsbrScan();

    EXPECT_EQ(p->ModCfg.LastModule, 3);
    EXPECT_EQ(p->ModCfg.ChainCount, 3);
    EXPECT_EQ(p.controls.ListTexts("OrvGphCmBx"),
              (std::vector<std::string>{"USB_ADC_0001 [Chain(1)/ID(1)]", "USB_ADC_0002 [Chain(1)/ID(2)]",
                                        "USB_ADC_0003 [Chain(2)/ID(1)]", "USB_TMR_0001 [Chain(3)/ID(1)]"}));
    EXPECT_EQ(p.controls.Text("DVlbl_0"), "2");
    const std::string report = p.controls.Text("txtboxDInfo");
    EXPECT_EQ(report.rfind(" Number of D2xx devices detected - 7   (libftdi1 1.5-standin)\r\n", 0), 0u) << report;
    EXPECT_NE(report.find("    ID           = 0x04036001\r\n    LocId        = 0x00000000\r\n"
                          "    SerialNumber = USB_ADC_0003\r\n    Description  = DLP-USB245M\r\n"
                          "    Handle       = 0\r\n    Dev ID       = 0\r\n"),
              std::string::npos)
        << report;
    // A wrong answer is only the invalid ID; a module that could not be opened gets the library's
    // reason under its line.
    EXPECT_NE(report.find(std::string("\r\nDevice USB_ADC_0009 returned an invalid ID - -1\r\n"
                                      "Device USB_ADC_0005 returned an invalid ID - -1\r\n    USB driver library ") +
                          STANDIN_FTDI + " could not open USB_ADC_0005: libusb_open() failed (-4)\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("FT4XYZ01"), std::string::npos) << "a device that is no module leaves no trace";
    EXPECT_NE(report.find("\r\n  Chain #1\r\n    ID #1,  USB_ADC_0001\r\n    ID #2,  USB_ADC_0002\r\n"),
              std::string::npos)
        << report;
    for (const auto& m : p->ModCfg.Modules) EXPECT_EQ(m.Handle, 0u) << m.SerialNumber;
    // Every module the scan opened was closed again.
    const std::string log = standIn.Log();
    for (const char* serial : {"USB_ADC_0001", "USB_ADC_0002", "USB_ADC_0003", "USB_TMR_0001", "USB_ADC_0009"}) {
        std::size_t opens = 0, closes = 0;
        const std::string open = std::string("open ") + serial + " ", close = std::string("close ") + serial + "\n";
        for (std::size_t at = log.find(open); at != std::string::npos; at = log.find(open, at + 1)) ++opens;
        for (std::size_t at = log.find(close); at != std::string::npos; at = log.find(close, at + 1)) ++closes;
        EXPECT_GT(opens, 0u) << serial;
        EXPECT_EQ(opens, closes) << serial << "\n" << log;
    }
}

// Events of the given module IDs (one word each), `events` of them, with a stray byte before every
// `strayEvery`-th; after a stray byte the first low byte has bit 7 set, so that the stray byte and it
// never pass for a word and each stray byte costs exactly one byte.
std::vector<std::uint8_t> Stream(const std::vector<int>& ids, int events, int strayEvery, std::uint64_t seed) {
    std::vector<std::uint8_t> out;
    for (int e = 0; e < events; ++e) {
        const bool stray = strayEvery > 0 && e > 0 && e % strayEvery == 0;
        if (stray) out.push_back(0xA5);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            int v = static_cast<int>((seed >> 33) % kChannels);
            if (k == 0 && stray) v |= 0x80;
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>(((ids[k] - 1) << 5) | ((v >> 8) & 0x1F)));
        }
    }
    // The program reads in multiples of 4 bytes: end on one, so that nothing is left for the purge.
    while (out.size() % 4 != 0) out.push_back(0xA5);
    return out;
}

TEST(FtdiProgram, AReplayedAcquisitionThroughTheBindingIsExactPerChannel) {
    StandIn standIn;
    ASSERT_TRUE(standIn.Usable());
    standIn.Load(
        "module serial=USB_ADC_0001 id=1 chunk=3000\n"
        "module serial=USB_ADC_0002 id=1 behind=USB_ADC_0003 chunk=1001\n"
        "module serial=USB_ADC_0003 id=2\n");
    const std::vector<std::uint8_t> single = Stream({1}, 150000, 997, 11);
    const std::vector<std::uint8_t> chain = Stream({1, 2}, 80000, 400, 77);
    standIn.SetStream("USB_ADC_0001", single);
    standIn.SetStream("USB_ADC_0002", chain);

    // What the tests' own decoder makes of the two streams.
    std::vector<std::vector<double>> expected(3, std::vector<double>(kChannels, 0.0));
    test::ReferenceDecoder one({1}), two({1, 2});
    one.Feed(single.data(), single.size(), [&](const auto& v) { expected[0][std::size_t(v[0])] += 1; });
    two.Feed(chain.data(), chain.size(), [&](const auto& v) {
        expected[1][std::size_t(v[0])] += 1;
        expected[2][std::size_t(v[1])] += 1;
    });
    ASSERT_EQ(one.Good(), 150000u);
    ASSERT_EQ(two.Good(), 80000u);

    auto driver = MakeFtdiLibrary(STANDIN_FTDI);
    TestProgram p(driver.get());
    OrvCore& core = *p;
    core.Orv.OrvMsbrMain();  // start-up: scan, spectra, event groups
    ASSERT_EQ(core.ModCfg.LastModule, 2);
    ASSERT_EQ(core.ModCfg.ChainCount, 2);
    for (auto& m : core.ModCfg.Modules) m.Enabled = 1;
    core.ModCfg.Modules[1].MP = 1;
    core.ModCfg.Modules[2].MP = 1;

    auto tick = [&] {
        p.clock.Advance(0.166);
        core.Orv.OrvMsbrTimerTick();
    };
    core.Advisory.OrvMsbrDispatchAdvisory(-1);
    tick();
    ASSERT_EQ(core.Orv.Running, -1) << core.svc.controls.Text("Status");
    // The modules send in real time; the program's ticks take what has come, until all has.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end &&
           (standIn.Pending("USB_ADC_0001") > 0 || standIn.Pending("USB_ADC_0002") > 0)) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(standIn.Pending("USB_ADC_0001"), 0);
    ASSERT_EQ(standIn.Pending("USB_ADC_0002"), 0);
    tick();
    // The stop drains what is still in the binding's buffer.
    core.Advisory.OrvMsbrDispatchAdvisory(-2);
    p.clock.autoAdvance = 0.001;
    tick();
    p.clock.autoAdvance = 0;
    EXPECT_EQ(core.svc.controls.Text("Status"), "Acquisition Stopped");

    for (int s = 0; s < 3; ++s) {
        int differing = 0;
        const double* got = core.Display.Data(s);
        for (int c = 0; c < kChannels; ++c) differing += got[c] != expected[std::size_t(s)][std::size_t(c)];
        EXPECT_EQ(differing, 0) << "spectrum " << s;
    }
    EXPECT_EQ(core.Display.SpcEventTotal[0], static_cast<double>(single.size()));
    EXPECT_EQ(core.Display.SpcEventTotal[1], static_cast<double>(chain.size()));
    for (const auto& m : core.ModCfg.Modules) EXPECT_EQ(m.Handle, 0u) << m.SerialNumber;
    // The start set each module up as the acquisition expects, in order, before the first ran.
    const std::string log = standIn.Log();
    const std::size_t setUp = log.find("latency USB_ADC_0002 5\nwrite USB_ADC_0002 0x04 timeout=1000\n");
    EXPECT_NE(setUp, std::string::npos) << log;
    EXPECT_LT(setUp, log.find("write USB_ADC_0001 0x01 timeout=1000\n")) << log;
    EXPECT_NE(log.find("write USB_ADC_0002 0x05 timeout=1000\nwrite USB_ADC_0003 0x05 timeout=1000\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace orv
