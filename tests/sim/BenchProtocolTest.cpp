// The device list, open/close, command bytes and identify answers, as the scan uses them.
#include <gtest/gtest.h>

#include "SimTestUtil.h"

namespace orv::sim::test {
namespace {

// A cabled to B cabled to D (IDs 1, 2, 3); C (ID 1) alone; listed A, C, B, D, then a foreign device.
const char* const kChains = R"(
[module]
serial = USB_ADC_A
id = 1
behind = USB_ADC_B
[module]
serial = USB_ADC_C
id = 1
loc_id = 0x0000A1C3
[module]
serial = USB_ADC_B
id = 2
behind = USB_ADC_D
[module]
serial = USB_ADC_D
id = 3
[module]
serial = FT9XYZ
id = 1
usb_id = 0x04036015
description = USB Serial Converter
type = 5
)";

// The foreign device is listed like the others; telling it apart by its USB id and description is
// left to the caller.
TEST(BenchProtocol, ListsEveryDeviceInBenchOrderWithItsDetails) {
    SimBench b(kChains);
    std::uint32_t n = 0;
    ASSERT_EQ(b.driver->FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 5u);
    const char* const serials[] = {"USB_ADC_A", "USB_ADC_C", "USB_ADC_B", "USB_ADC_D", "FT9XYZ"};
    std::vector<std::uint32_t> locIds;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The outputs start with values the driver should not return, so a field it leaves
        // unwritten shows up in the checks below.
        std::uint32_t flags = 9, type = 9, id = 0, loc = 0;
        char serial[kSerialBufferSize];
        char description[kDescriptionBufferSize];
        FT_HANDLE h = 77;
        ASSERT_EQ(b.driver->FT_GetDeviceInfoDetail(i, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
        EXPECT_STREQ(serial, serials[i]);
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(flags, 0u);
        if (i < 4) {
            EXPECT_EQ(id, 0x04036001u);
            EXPECT_STREQ(description, "DLP-USB245M");
            EXPECT_EQ(type, 0u);
        } else {
            EXPECT_EQ(id, 0x04036015u);
            EXPECT_STREQ(description, "USB Serial Converter");
            EXPECT_EQ(type, 5u);
        }
        locIds.push_back(loc);
    }
    EXPECT_EQ(locIds[1], 0x0000A1C3u);
    // Modules without a loc_id still get location ids, and these two must differ.
    EXPECT_NE(locIds[0], locIds[2]);
    std::uint32_t flags = 0;
    // Five devices have the indices 0 to 4, so 5 is the first one past the end.
    EXPECT_NE(b.driver->FT_GetDeviceInfoDetail(5, &flags, &flags, &flags, &flags, nullptr, nullptr, nullptr), FT_OK);

    // An open device shows its handle and the opened flag.
    const FT_HANDLE h = b.Open("USB_ADC_B");
    FT_HANDLE listed = 0;
    // Null may be passed for details the caller does not want.
    ASSERT_EQ(b.driver->FT_GetDeviceInfoDetail(2, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, &listed), FT_OK);
    EXPECT_EQ(listed, h);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(flags & 1u, 1u);
}

TEST(BenchProtocol, OpensBySerialOnlyOnceAndForgetsClosedHandles) {
    SimBench b(kChains);
    // Starts non-zero so that the check after the failed open proves the handle is cleared.
    FT_HANDLE h = 5;
    EXPECT_EQ(b.driver->FT_OpenEx("USB_ADC_X", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(h, 0u);
    EXPECT_NE(b.driver->FT_OpenEx("USB_ADC_A", 2, &h), FT_OK);  // only open by serial number is offered
    // Serial numbers are compared with their case.
    EXPECT_NE(b.driver->FT_OpenEx("usb_adc_a", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);

    const FT_HANDLE a = b.Open("USB_ADC_A");
    const FT_HANDLE c = b.Open("USB_ADC_C");
    EXPECT_NE(a, c);
    FT_HANDLE again = 0;
    EXPECT_NE(b.driver->FT_OpenEx("USB_ADC_A", FT_OPEN_BY_SERIAL_NUMBER, &again), FT_OK);

    EXPECT_EQ(b.driver->FT_Close(a), FT_OK);
    std::uint32_t q = 0;
    // A closed handle is dead for queries and for a second close, and handle 0 is refused by
    // close, purge and write alike.
    EXPECT_NE(b.driver->FT_GetQueueStatus(a, &q), FT_OK);
    EXPECT_NE(b.driver->FT_Close(a), FT_OK);
    EXPECT_NE(b.driver->FT_Close(0), FT_OK);
    EXPECT_NE(b.driver->FT_Purge(0, 3), FT_OK);
    std::uint8_t stop = 0;
    std::uint32_t written = 0;
    EXPECT_NE(b.driver->FT_Write(0, &stop, 1, &written), FT_OK);
    const FT_HANDLE reopened = b.Open("USB_ADC_A");
    // Reopening gives a new handle, so a stale copy of the old one cannot reach the new session.
    EXPECT_NE(reopened, a);
}

// Models a device some other user holds. The listing gives out its handle, opening is refused
// while it is held, and closing that handle makes the device available again.
TEST(BenchProtocol, AnAlreadyOpenDeviceIsListedOpenAndFreedByClosingItsListedHandle) {
    SimBench b("[module]\nserial = USB_ADC_0001\nid = 1\nalready_open = yes\n");
    std::uint32_t flags = 0;
    FT_HANDLE listed = 0;
    ASSERT_EQ(b.driver->FT_GetDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, &listed), FT_OK);
    EXPECT_NE(listed, 0u);
    EXPECT_EQ(flags & 1u, 1u);
    FT_HANDLE h = 0;
    EXPECT_NE(b.driver->FT_OpenEx("USB_ADC_0001", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);

    EXPECT_EQ(b.driver->FT_Close(listed), FT_OK);
    ASSERT_EQ(b.driver->FT_GetDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, &listed), FT_OK);
    EXPECT_EQ(listed, 0u);
    EXPECT_EQ(flags & 1u, 0u);
    b.Open("USB_ADC_0001");
}

// The answer is a zero byte followed by the ID less one, shifted into the top three bits: ID 3
// gives 2 << 5 = 0x40 and ID 8 gives 0xE0. The read asks for 512 bytes but returns just these two,
// since an idle module has nothing more to send.
TEST(BenchProtocol, IdentifyAnswersWithTheIdCodeInTheTopBits) {
    for (int id = 1; id <= 8; ++id) {
        SimBench b("[module]\nserial = USB_ADC_0001\nid = " + std::to_string(id) + "\n");
        const FT_HANDLE h = b.Open("USB_ADC_0001");
        b.Write(h, 8);
        EXPECT_EQ(b.Read(h, 512), (std::vector<std::uint8_t>{0, static_cast<std::uint8_t>((id - 1) << 5)})) << id;
        // The answer is given once per identify byte.
        EXPECT_TRUE(b.Read(h, 512).empty());
    }
}

// What the scan's link test does for modules x and y.
struct LinkAnswers {
    // What each module's own receive queue held after both were told to identify.
    std::vector<std::uint8_t> x, y;
};

// Command 4 sets MP mode, 8 asks for the identify answer, and 12 does both. Both modules get 4
// before either gets 12, so the link is up on both sides when the first answer is made. The queues
// are read before the modules go back to 0 and are closed; a module left in MP mode could change
// the answers of the next pair.
LinkAnswers LinkTest(SimBench& b, const std::string& x, const std::string& y) {
    const FT_HANDLE hx = b.Open(x);
    const FT_HANDLE hy = b.Open(y);
    b.Write(hx, 4);
    b.Write(hy, 4);
    b.Write(hx, 12);
    b.Write(hy, 12);
    LinkAnswers r{b.Read(hx, 512), b.Read(hy, 512)};
    b.Write(hx, 0);
    b.Write(hy, 0);
    EXPECT_EQ(b.driver->FT_Close(hx), FT_OK);
    EXPECT_EQ(b.driver->FT_Close(hy), FT_OK);
    return r;
}

// With A and B linked, A's queue holds its own code 0x00 and then B's 0x20, while B's queue stays
// empty. In the second pair B is the head although A is cabled to it, because A is idle by then
// and takes nothing over.
TEST(BenchProtocol, InMpModeAModuleAnswersForTheModuleCabledBehindIt) {
    SimBench b(kChains);
    const LinkAnswers ab = LinkTest(b, "USB_ADC_A", "USB_ADC_B");
    EXPECT_EQ(ab.x, (std::vector<std::uint8_t>{0, 0x00, 0, 0x20}));
    EXPECT_TRUE(ab.y.empty());

    const LinkAnswers bd = LinkTest(b, "USB_ADC_B", "USB_ADC_D");
    EXPECT_EQ(bd.x, (std::vector<std::uint8_t>{0, 0x20, 0, 0x40}));
    EXPECT_TRUE(bd.y.empty());

    // Not cabled together: each answers for itself only (D was put back to idle by the last test).
    const LinkAnswers cb = LinkTest(b, "USB_ADC_C", "USB_ADC_B");
    EXPECT_EQ(cb.x, (std::vector<std::uint8_t>{0, 0x00}));
    EXPECT_EQ(cb.y, (std::vector<std::uint8_t>{0, 0x20}));
}

TEST(BenchProtocol, ForwardingFollowsTheMpBitOfEveryModuleOfTheCable) {
    SimBench b(kChains);
    const FT_HANDLE a = b.Open("USB_ADC_A");
    const FT_HANDLE bb = b.Open("USB_ADC_B");
    const FT_HANDLE d = b.Open("USB_ADC_D");

    // Identify without MP: each answers alone.
    b.Write(a, 8);
    b.Write(bb, 8);
    EXPECT_EQ(b.Read(a, 512), (std::vector<std::uint8_t>{0, 0x00}));
    EXPECT_EQ(b.Read(bb, 512), (std::vector<std::uint8_t>{0, 0x20}));

    // A in MP mode, B not: A answers alone, and B still answers for itself.
    b.Write(bb, 0);
    b.Write(a, 12);
    b.Write(bb, 8);
    EXPECT_EQ(b.Read(a, 512), (std::vector<std::uint8_t>{0, 0x00}));
    EXPECT_EQ(b.Read(bb, 512), (std::vector<std::uint8_t>{0, 0x20}));

    // All three in MP mode: the head answers for the whole cable, the others keep quiet.
    b.Write(bb, 4);
    // A is still in MP mode from its earlier 12, so after these two writes the whole cable is in
    // it before any module identifies again. The answers then collect at A in cable order: 0x00,
    // 0x20, 0x40.
    b.Write(d, 4);
    b.Write(a, 12);
    b.Write(bb, 12);
    b.Write(d, 12);
    EXPECT_EQ(b.Read(a, 512), (std::vector<std::uint8_t>{0, 0x00, 0, 0x20, 0, 0x40}));
    EXPECT_TRUE(b.Read(bb, 512).empty());
    EXPECT_TRUE(b.Read(d, 512).empty());
}

// The right answer for ID 3 is 0, 0x40, and the last case, 'no', checks it as the control. The
// others send nothing, stop after one byte, add a third byte, or set a bit below the ID code,
// giving 0x41.
TEST(BenchProtocol, AWrongIdentifyAnswerIsSentAsConfigured) {
    struct Case {
        const char* wrong;
        std::vector<std::uint8_t> answer;
    };
    const Case cases[] = {
        {"silent", {}}, {"short", {0}}, {"long", {0, 0x40, 0}}, {"low_bits", {0, 0x41}}, {"no", {0, 0x40}},
    };
    for (const Case& c : cases) {
        SimBench b(std::string("[module]\nserial = USB_ADC_0001\nid = 3\nwrong_id = ") + c.wrong + "\n");
        const FT_HANDLE h = b.Open("USB_ADC_0001");
        b.Write(h, 8);
        EXPECT_EQ(b.Read(h, 512), c.answer) << c.wrong;
    }
}

TEST(BenchProtocol, PurgeEmptiesTheReceiveQueue) {
    SimBench b(kChains);
    const FT_HANDLE a = b.Open("USB_ADC_A");
    // Two identify commands queue two answers of two bytes each, hence the 4 below. Purging only
    // the transmit side must leave them alone.
    b.Write(a, 8);
    b.Write(a, 8);
    std::uint32_t q = 0;
    ASSERT_EQ(b.driver->FT_GetQueueStatus(a, &q), FT_OK);
    EXPECT_EQ(q, 4u);
    EXPECT_EQ(b.driver->FT_Purge(a, FT_PURGE_TX), FT_OK);
    ASSERT_EQ(b.driver->FT_GetQueueStatus(a, &q), FT_OK);
    EXPECT_EQ(q, 4u);
    EXPECT_EQ(b.driver->FT_Purge(a, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    ASSERT_EQ(b.driver->FT_GetQueueStatus(a, &q), FT_OK);
    EXPECT_EQ(q, 0u);
    EXPECT_EQ(b.driver->FT_SetLatencyTimer(a, 5), FT_OK);
}

// Times are taken from the bench's own clock, which the waiting read moves forward itself. That is
// why the wait can be compared for equality and not just within a tolerance.
TEST(BenchProtocol, ReadWaitsForItsTimeOutOnlyWhileMoreCanArrive) {
    SimBench b("[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 100\n");
    const FT_HANDLE h = b.Open("USB_ADC_0001");
    ASSERT_EQ(b.driver->FT_SetTimeouts(h, 250, 1000), FT_OK);

    // Idle module: nothing can come, so the read returns at once.
    auto t0 = b.clock.Now();
    EXPECT_TRUE(b.Read(h, 512).empty());
    EXPECT_EQ(b.clock.Now(), t0);

    // Running at 100 events per second: 512 bytes take far longer than 250 ms.
    b.Write(h, 1);
    t0 = b.clock.Now();
    // At 100 events per second, 250 ms bring about 25 events, or some 50 bytes at two bytes each.
    // The bounds of 20 and 120 leave room for scatter, and the even size shows that no event is
    // cut in half.
    const auto got = b.Read(h, 512);
    EXPECT_EQ(b.clock.Now() - t0, std::chrono::milliseconds(250));
    EXPECT_GT(got.size(), 20u);
    EXPECT_LT(got.size(), 120u);
    EXPECT_EQ(got.size() % 2, 0u);

    // Enough bytes waiting: no wait at all.
    b.clock.Advance(std::chrono::seconds(10));
    t0 = b.clock.Now();
    EXPECT_EQ(b.Read(h, 512).size(), 512u);
    EXPECT_EQ(b.clock.Now(), t0);
}

}  // namespace
}  // namespace orv::sim::test
