// The reader: driver queues into the rings, read sizes, the full ring, driver failures.
#include <gtest/gtest.h>

#include "AcqRig.h"

namespace orv {
namespace {

using acqtest::AddGroup;
using acqtest::Channel;
using acqtest::OpenAll;
using acqtest::ScriptedDriver;
using acqtest::SetUpModules;
using acqtest::SpectrumSum;
using acqtest::Words;
using test::TestProgram;

struct Reading {
    ScriptedDriver driver;
    TestProgram p{&driver};
    explicit Reading(std::vector<acqtest::ModuleSpec> specs = {{"USB_ADC_1", 1, 2}}) {
        SetUpModules(*p, specs);
        OpenAll(*p);
        driver.calls.clear();
    }
    std::vector<std::string> ReadCalls() {
        std::vector<std::string> out;
        for (const auto& c : driver.calls)
            if (c.rfind("QueueStatus", 0) == 0 || c.rfind("Read", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST(Reader, ReadsMultiplesOfFourAndLoopsWhileReadsComeBackFull) {
    struct Case {
        std::uint32_t queued;
        std::vector<std::string> calls;
        std::uint32_t left;
    } cases[] = {
        {0, {"QueueStatus USB_ADC_1"}, 0},
        {7, {"QueueStatus USB_ADC_1", "Read USB_ADC_1 4"}, 3},
        {200000,
         {"QueueStatus USB_ADC_1", "Read USB_ADC_1 65536", "QueueStatus USB_ADC_1", "Read USB_ADC_1 65536",
          "QueueStatus USB_ADC_1", "Read USB_ADC_1 65536", "QueueStatus USB_ADC_1", "Read USB_ADC_1 3392"},
         0},
        // A backlog of exactly one full read: the next pass finds nothing and the loop ends.
        {65536, {"QueueStatus USB_ADC_1", "Read USB_ADC_1 65536", "QueueStatus USB_ADC_1"}, 0},
    };
    for (const auto& c : cases) {
        Reading r;
        std::vector<std::uint8_t> bytes(c.queued);
        for (std::uint32_t i = 0; i < c.queued; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        r.driver.Queue("USB_ADC_1", bytes);
        r.p->Acquire.AcquireMsbrReadModules();
        EXPECT_EQ(r.ReadCalls(), c.calls) << c.queued;
        EXPECT_EQ(r.driver.queued["USB_ADC_1"].size(), c.left) << c.queued;
        const std::uint32_t moved = c.queued - c.left;
        EXPECT_EQ(r.p->ModCfg.RingWrite[0], moved);
        bool same = true;
        for (std::uint32_t i = 0; i < moved; ++i) same = same && r.p->ModCfg.Ring(0)[i] == bytes[i];
        EXPECT_TRUE(same) << "ring bytes differ from the queued bytes, " << c.queued;
    }
}

TEST(Reader, OnlyEnabledModulesAreReadInTableOrder) {
    Reading r({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 0, 0}, {"USB_ADC_3", 3, 1}});
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_EQ(r.ReadCalls(), (std::vector<std::string>{"QueueStatus USB_ADC_1", "QueueStatus USB_ADC_3"}));
}

TEST(Reader, ADriverFailureIsShownAndTheOtherModulesAreStillRead) {
    const struct {
        const char* failing;
        const char* status;
    } cases[] = {
        {"QueueStatus USB_ADC_1", "FT_GetQueueStatus Failed"},
        {"Read USB_ADC_1", "FT_Read Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        Reading r({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
        r.driver.Queue("USB_ADC_1", Words(1, 5, 10));
        r.driver.Queue("USB_ADC_2", Words(1, 5, 10));
        r.driver.failing = {c.failing};
        r.p->Acquire.AcquireMsbrReadModules();
        EXPECT_EQ(r.p.controls.Text("Status"), c.status);
        EXPECT_EQ(r.p->ModCfg.RingWrite[0], 0u);
        EXPECT_EQ(r.p->ModCfg.RingWrite[1], 20u);
    }
}

// A ring reads only what it can store, in multiples of 4 bytes: the rest stays in the driver and
// comes in once the decoder has made room, so a backlog larger than the ring loses nothing.
TEST(Reader, ABacklogLargerThanTheRingWaitsInTheDriverAndNothingIsLost) {
    struct Case {
        std::uint32_t unread;  // bytes already in the ring, not yet decoded
        std::uint32_t ringAt;  // where the ring's positions stand (wrap-around cases)
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {100001, kRingSize - 70000}, {kRingSize - 2, 12345}};
    for (const auto& c : cases) {
        Reading r;  // module ID 2
        AddGroup(*r.p, 0, {2}, {0});
        r.driver.recordReads = false;
        OrvModCfgM& mc = r.p->ModCfg;
        mc.RingRead[0] = c.ringAt;
        mc.RingWrite[0] = (c.ringAt + c.unread) % kRingSize;
        r.p->Acquire.RingWasFull.assign(1, 0);
        const int events = 700000;  // 1,400,000 bytes: more than the ring can take
        std::vector<std::uint8_t> stream = Words(2, 0x345, events);
        r.driver.Queue("USB_ADC_1", stream);
        r.p->Acquire.AcquireMsbrReadModules();
        const std::uint32_t space = kRingSize - 1 - c.unread;
        const std::uint32_t took = space - space % 4;
        EXPECT_EQ((mc.RingWrite[0] - mc.RingRead[0]) % kRingSize, c.unread + took) << c.unread;
        EXPECT_EQ(r.driver.queued["USB_ADC_1"].size(), stream.size() - took) << "the rest waits in the driver";
        EXPECT_EQ(r.p->Acquire.RingWasFull[0], -1) << c.unread;

        // The bytes that were in the ring are dropped here (they are not events of this stream);
        // then each tick decodes and reads on until the driver is empty.
        mc.RingRead[0] = (mc.RingRead[0] + c.unread) % kRingSize;
        for (int tick = 0; tick < 4 && !r.driver.queued["USB_ADC_1"].empty(); ++tick) {
            r.p->Acquire.AcquireMsbrProcessData();
            r.p->Acquire.AcquireMsbrReadModules();
        }
        r.p->Acquire.AcquireMsbrProcessData();
        EXPECT_TRUE(r.driver.queued["USB_ADC_1"].empty()) << c.unread;
        EXPECT_EQ(Channel(*r.p, 0, 0x345), events) << c.unread;
        EXPECT_EQ(r.p->Acquire.EventGroups[0].ErrorEpisodes, 0.0) << c.unread;
        EXPECT_EQ(r.p->Acquire.EventGroups[0].BadRun, 0.0) << c.unread;
    }
}

// The mark is set only when bytes had to wait for ring space, not for a backlog that needs
// several full-sized reads, and a new build of the event groups clears it.
TEST(Reader, TheRingFullMarkIsSetOnlyWhenBytesWaitedForRingSpace) {
    Reading r;
    AddGroup(*r.p, 0, {2}, {0});
    r.driver.recordReads = false;
    r.p->Acquire.RingWasFull.assign(1, 0);
    r.driver.Queue("USB_ADC_1", Words(2, 7, 300000));  // 600,000 bytes: fits
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_TRUE(r.driver.queued["USB_ADC_1"].empty());
    EXPECT_EQ(r.p->Acquire.RingWasFull[0], 0);
    r.driver.Queue("USB_ADC_1", Words(2, 7, 300000));  // 600,000 more: does not
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_FALSE(r.driver.queued["USB_ADC_1"].empty());
    EXPECT_EQ(r.p->Acquire.RingWasFull[0], -1);
    r.p->Acquire.AcquireMsbrBuildEventGroups();
    EXPECT_EQ(r.p->Acquire.RingWasFull[0], 0) << "cleared at the next start";
}

TEST(Reader, TheRingWrapsAroundItsEnd) {
    Reading r;
    r.p->ModCfg.RingRead[0] = r.p->ModCfg.RingWrite[0] = kRingSize - 4;
    r.driver.Queue("USB_ADC_1", {1, 2, 3, 4, 5, 6, 7, 8});
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_EQ(r.p->ModCfg.RingWrite[0], 4u);
    const std::uint8_t* ring = r.p->ModCfg.Ring(0);
    EXPECT_EQ(ring[kRingSize - 4], 1);
    EXPECT_EQ(ring[kRingSize - 1], 4);
    EXPECT_EQ(ring[0], 5);
    EXPECT_EQ(ring[3], 8);
}

}  // namespace
}  // namespace orv
