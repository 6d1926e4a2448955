// Reading and decoding allocate nothing: every operator new of the program is counted while the
// reader and the decoder run.
#include <gtest/gtest.h>

#include "AcqRig.h"
#include "support/CountingNew.h"

namespace orv {
namespace {

using test::allocations;
using test::counting;

using acqtest::AddGroup;
using acqtest::PutWord;
using acqtest::SetUpModules;
using acqtest::SpectrumSum;

TEST(NoAllocation, ReadingAndDecodingAllocateNothing) {
    acqtest::ScriptedDriver driver;
    // A little at a time, so that reads end mid-event and the decoder carries partial events.
    driver.streamWaitingAtMost = 50000;
    test::TestProgram p(&driver);
    SetUpModules(*p, {{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 1}, {"USB_ADC_3", 2, 2, 1}});
    AddGroup(*p, 0, {1}, {0});
    EventGroup& mp = AddGroup(*p, 1, {1, 2}, {1, 2});
    // GateSets on the MP group, so that evaluation runs too: one open, one with bounds, one gated
    // on the region of interest of a module spectrum.
    ASSERT_TRUE(acqtest::BuildGateSets(*p,
                                       "E\r\nC 2, P 2\r\nF 1, S 'OPEN'\r\nF 2, S 'BOUNDED', B (1, 100, 4000)\r\nF 2, S "
                                       "'ROI', B (2, 'USB_ADC_3')\r\n"));
    ASSERT_NE(mp.GateListHead, -1);
    p->Display.SpcDefs[2].RoiLow = 1;
    p->Display.SpcDefs[2].RoiHigh = 4000;
    const int target = acqtest::AddSpectrumRow(*p, "OPEN");
    p->Display.SpcDefs[1].SelDivisor = 3;  // a division instead of a shift

    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    for (int e = 0; e < 200000; ++e) {
        if (e % 97 == 0) first.push_back(0xEE);  // stray bytes
        PutWord(first, 1, e % 8192);
        PutWord(second, 1, (3 * e) % 8192);
        PutWord(second, 2, (5 * e) % 8192);
    }
    driver.Stream("USB_ADC_1", std::move(first));
    driver.Stream("USB_ADC_2", std::move(second));
    driver.Stream("USB_ADC_3", {});  // behind the first of its chain: sends nothing itself
    acqtest::OpenAll(*p);
    ASSERT_NE(p->ModCfg.Modules[2].Handle, 0u);

    counting = true;
    for (int tick = 0; tick < 20; ++tick) {
        p->Acquire.AcquireMsbrReadModules();
        p->Acquire.AcquireMsbrProcessData();
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(SpectrumSum(*p, 0), 190000.0) << "the reader and decoder did the work";
    EXPECT_GT(SpectrumSum(*p, 2), 190000.0);
    EXPECT_GT(p->Acquire.EventGroups[0].ErrorEpisodes, 1000.0);
    EXPECT_EQ(SpectrumSum(*p, target), SpectrumSum(*p, 1)) << "every MP event went through the GateSets";
}

}  // namespace
}  // namespace orv
