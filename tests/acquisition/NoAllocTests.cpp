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

// Serves a fixed byte stream per module without allocating, so that only the program is counted.
class StreamDriver : public ID2xx {
public:
    struct Stream {
        std::vector<std::uint8_t> bytes;
        std::size_t at = 0;
    };
    std::vector<Stream> streams;  // handle h reads streams[h - 1]

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* n) override {
        *n = 0;
        return FT_OK;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                     char*, char*, FT_HANDLE*) override {
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS FT_OpenEx(const char*, std::uint32_t, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
    FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_OK; }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_OK; }
    FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override { return FT_OK; }
    FT_STATUS FT_Write(FT_HANDLE, const void*, std::uint32_t, std::uint32_t*) override { return FT_OK; }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        Stream& s = streams[h - 1];
        const std::size_t n = std::min<std::size_t>(length, s.bytes.size() - s.at);
        std::memcpy(buffer, s.bytes.data() + s.at, n);
        s.at += n;
        *returned = static_cast<std::uint32_t>(n);
        return FT_OK;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* waiting) override {
        // A little at a time, so that reads end mid-event and the decoder carries partial events.
        const Stream& s = streams[h - 1];
        *waiting = static_cast<std::uint32_t>(std::min<std::size_t>(s.bytes.size() - s.at, 50000));
        return FT_OK;
    }
};

TEST(NoAllocation, ReadingAndDecodingAllocateNothing) {
    StreamDriver driver;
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

    driver.streams.resize(3);
    for (int e = 0; e < 200000; ++e) {
        if (e % 97 == 0) driver.streams[0].bytes.push_back(0xEE);  // stray bytes
        PutWord(driver.streams[0].bytes, 1, e % 8192);
        PutWord(driver.streams[1].bytes, 1, (3 * e) % 8192);
        PutWord(driver.streams[1].bytes, 2, (5 * e) % 8192);
    }
    p->ModCfg.Modules[0].Handle = 1;
    p->ModCfg.Modules[1].Handle = 2;
    p->ModCfg.Modules[2].Handle = 3;  // behind the first of its chain: sends nothing itself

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
