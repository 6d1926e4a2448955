// Faults a bench can inject: stray and dropped bytes, failing opens, unplugging.
#include <gtest/gtest.h>

#include <random>

#include "SimTestUtil.h"

namespace orv::sim::test {
namespace {

// A timer module at 1 ms: exactly one event per millisecond, so the byte counts are exact.
std::string TimerBench(const std::string& extra) {
    // The extra lines are appended to the end of the module's section, so a fault key given there
    // applies to this one module.
    return "[module]\nserial = USB_TMR_0001\nid = 4\nsource = timer\n" + extra;
}

std::vector<std::uint8_t> RunOneSecond(SimBench& b) {
    const FT_HANDLE h = b.Open("USB_TMR_0001");
    b.Write(h, 0x30);
    b.Write(h, 0x31);
    auto bytes = b.Collect(h, std::chrono::seconds(1), std::chrono::milliseconds(10));
    // The event due at the one-second mark may still be waiting after the collection. Ten more
    // microseconds let it arrive, yet are far too short for event 1001 at 1 ms spacing.
    b.clock.Advance(std::chrono::microseconds(10));
    const auto tail = b.Drain(h);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(BenchFaults, AStrayByteFollowsEveryNthEvent) {
    SimBench b(TimerBench("stray_every = 10\n"));
    const auto bytes = RunOneSecond(b);
    // 1000 events of 2 bytes plus 1000 / 10 stray bytes. Checking the size first, with an
    // assertion that stops the test, keeps the indexing below within the data.
    ASSERT_EQ(bytes.size(), 2000u + 100u);
    // Event k (1-based) occupies 2 bytes; after every 10th comes one extra byte.
    std::size_t pos = 0;
    for (int k = 1; k <= 1000; ++k) {
        const auto w = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        ASSERT_EQ(WordId(w), 4) << k;
        ASSERT_EQ(WordValue(w), k) << k;
        // Event 10 starts at offset 18 and is followed by its stray byte, so event 11 starts at 21
        // instead of 20. A stray byte in the wrong place would misalign the words after it.
        pos += 2 + (k % 10 == 0 ? 1 : 0);
    }
    EXPECT_EQ(pos, bytes.size());
}

TEST(BenchFaults, EveryNthEventLosesAByte) {
    SimBench b(TimerBench("drop_every = 4\n"));
    const auto bytes = RunOneSecond(b);
    ASSERT_EQ(bytes.size(), 2000u - 250u);
    // The fourth event keeps only its high byte.
    std::size_t pos = 0;
    for (int k = 1; k <= 1000; ++k) {
        if (k % 4 == 0) {
            // The top three bits hold the id less one, here 3 for id 4, and the low five bits hold
            // the upper part of the count. Event 4 leaves 0x60 and event 1000 leaves 0x63. The
            // count goes on across the loss: event 5 still reads 5, at offset 7.
            ASSERT_EQ(bytes[pos], static_cast<std::uint8_t>((3 << 5) | (k >> 8))) << k;
            pos += 1;
        } else {
            const auto w = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
            ASSERT_EQ(WordValue(w), k) << k;
            pos += 2;
        }
    }
}

TEST(BenchFaults, AModuleWhoseOpenFailsIsStillListed) {
    SimBench b("[module]\nserial = USB_ADC_0001\nid = 1\nopen_fails = yes\n");
    std::uint32_t n = 0;
    ASSERT_EQ(b.driver->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 1u);
    // Starts at a value other than 0, so the check below proves that the failed open itself
    // cleared the handle.
    FT_HANDLE h = 1;
    EXPECT_NE(b.driver->FT_OpenEx("USB_ADC_0001", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(h, 0u);
}

TEST(BenchFaults, AnUnpluggedModuleLeavesTheListAndItsHandleFails) {
    SimBench b(
        "[module]\nserial = USB_ADC_0001\nid = 1\n"
        "[module]\nserial = USB_ADC_0002\nid = 2\nsource = peaks\nunplug_after = 2\n"
        "[module]\nserial = USB_ADC_0003\nid = 3\n");
    const FT_HANDLE h = b.Open("USB_ADC_0002");
    b.Write(h, 1);
    // One millisecond short of the two seconds in unplug_after: the module must still be listed
    // and deliver data. The single millisecond added later lands exactly on the limit.
    b.clock.Advance(std::chrono::milliseconds(1999));
    std::uint32_t n = 0;
    ASSERT_EQ(b.driver->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(b.Drain(h).empty());

    b.clock.Advance(std::chrono::milliseconds(1));
    ASSERT_EQ(b.driver->FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 2u);
    char serial[kSerialBufferSize];
    // The middle module is the one unplugged, so the third moves up from index 1 + 1 to index 1,
    // and index 2 is now past the end. The list has to be rebuilt first for the new order to show.
    ASSERT_EQ(b.driver->FT_GetDeviceInfoDetail(1, nullptr, nullptr, nullptr, nullptr, serial, nullptr, nullptr), FT_OK);
    EXPECT_STREQ(serial, "USB_ADC_0003");
    EXPECT_NE(b.driver->FT_GetDeviceInfoDetail(2, nullptr, nullptr, nullptr, nullptr, serial, nullptr, nullptr), FT_OK);

    std::uint32_t q = 0;
    std::uint8_t buf[16];
    std::uint32_t got = 0;
    const std::uint8_t stop = 0;
    // A handle opened before the unplugging is dead for each of these calls, closing included, and
    // the serial number can't be opened anew.
    EXPECT_NE(b.driver->FT_GetQueueStatus(h, &q), FT_OK);
    EXPECT_NE(b.driver->FT_Read(h, buf, sizeof buf, &got), FT_OK);
    EXPECT_NE(b.driver->FT_Write(h, &stop, 1, &got), FT_OK);
    EXPECT_NE(b.driver->FT_Purge(h, 3), FT_OK);
    EXPECT_NE(b.driver->FT_SetTimeouts(h, 250, 1000), FT_OK);
    EXPECT_NE(b.driver->FT_Close(h), FT_OK);
    FT_HANDLE again = 0;
    EXPECT_NE(b.driver->FT_OpenEx("USB_ADC_0002", FT_OPEN_BY_SERIAL_NUMBER, &again), FT_OK);
}

TEST(BenchFaults, AModuleUnpluggedDuringAWaitingReadFailsThatRead) {
    SimBench b("[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 10\nunplug_after = 0.1\n");
    const FT_HANDLE h = b.Open("USB_ADC_0001");
    ASSERT_EQ(b.driver->FT_SetTimeouts(h, 250, 1000), FT_OK);
    b.Write(h, 1);
    std::uint8_t buf[512];
    std::uint32_t got = 0;
    EXPECT_NE(b.driver->FT_Read(h, buf, sizeof buf, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    // Nothing here advances the clock, so the waiting read moves it. The module goes at 100 ms,
    // well before the 250 ms read timeout, and this limit shows that the read ended at the
    // unplugging rather than waiting out its timeout.
    EXPECT_LE(b.clock.Now(), std::chrono::milliseconds(101));
}

TEST(BenchFaults, AModuleBehindAnUnpluggedHeadSpeaksForItselfAgain) {
    SimBench b(
        "[module]\nserial = USB_ADC_0001\nid = 1\nbehind = USB_ADC_0002\nunplug_after = 1\n"
        "[module]\nserial = USB_ADC_0002\nid = 2\n");
    const FT_HANDLE a = b.Open("USB_ADC_0001");
    const FT_HANDLE c = b.Open("USB_ADC_0002");
    b.Write(a, 4);
    b.Write(c, 12);
    // While the first module is plugged in, the second gives no answer of its own to command 12.
    // The same command is repeated after the first has gone.
    EXPECT_TRUE(b.Read(c, 512).empty());
    b.clock.Advance(std::chrono::seconds(1));
    b.Write(c, 12);
    // Low byte first this is 0x2000: the top three bits are 1, the id less one for module 2, and
    // the value is 0.
    EXPECT_EQ(b.Read(c, 512), (std::vector<std::uint8_t>{0, 0x20}));
}

}  // namespace
}  // namespace orv::sim::test

namespace orv::sim::test {
namespace {

// Any order of calls and command bytes on the demonstration bench: no crash, no count beyond what was
// asked, no queue beyond the driver's.
TEST(BenchFaults, RandomCallsKeepTheDriverConsistent) {
    SimBench b(DemoBenchText());
    // A fixed seed gives the same sequence of calls on each run, so a failure can be repeated.
    std::mt19937_64 rng(99);
    const char* const serials[] = {"USB_ADC_0001", "USB_ADC_0002", "USB_ADC_0003", "USB_TMR_0001", "nobody"};
    std::vector<FT_HANDLE> handles(5, 0);
    std::vector<std::uint8_t> buffer(70000);
    for (int step = 0; step < 20000; ++step) {
        const std::size_t d = rng() % 5;
        FT_HANDLE& h = handles[d];
        std::uint32_t n = 0;
        switch (rng() % 8) {
            case 0:
                // Opens only into an empty slot, so a handle still in use isn't overwritten and
                // lost. The other cases also run with handle 0, which the driver has to withstand.
                if (h == 0) b.driver->FT_OpenEx(serials[d], FT_OPEN_BY_SERIAL_NUMBER, &h);
                break;
            case 1:
                b.driver->FT_Close(h);
                h = 0;
                break;
            case 2: {
                const auto byte = static_cast<std::uint8_t>(rng());
                b.driver->FT_Write(h, &byte, 1, &n);
                break;
            }
            case 3: {
                const auto want = static_cast<std::uint32_t>(rng() % buffer.size());
                b.driver->FT_SetTimeouts(h, static_cast<std::uint32_t>(rng() % 5), 100);
                // A call may fail here, for instance on a slot that was never opened, so the count
                // is checked only after success. The requested size ranges from 0 to 69999 and
                // stays within the buffer.
                if (b.driver->FT_Read(h, buffer.data(), want, &n) == FT_OK) {
                    ASSERT_LE(n, want);
                }
                break;
            }
            case 4:
                if (b.driver->FT_GetQueueStatus(h, &n) == FT_OK) {
                    ASSERT_LE(n, kDriverQueueBytes);
                }
                break;
            case 5: b.driver->FT_Purge(h, static_cast<std::uint32_t>(rng() % 4)); break;
            case 6: b.clock.Advance(std::chrono::microseconds(rng() % 200000)); break;
            case 7: {
                std::uint32_t count = 0;
                b.driver->FT_CreateDeviceInfoList(&count);
                // Open or closed, all four modules stay listed; the fifth name, "nobody", adds
                // none.
                ASSERT_EQ(count, 4u);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace orv::sim::test
