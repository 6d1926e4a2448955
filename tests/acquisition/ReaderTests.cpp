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
    Reading r({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
    r.driver.Queue("USB_ADC_1", Words(1, 5, 10));
    r.driver.Queue("USB_ADC_2", Words(1, 5, 10));
    r.driver.failing = {"QueueStatus USB_ADC_1"};
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_EQ(r.p.controls.Text("Status"), "FT_GetQueueStatus Failed");
    EXPECT_EQ(r.p->ModCfg.RingWrite[0], 0u);
    EXPECT_EQ(r.p->ModCfg.RingWrite[1], 20u);

    Reading f({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
    f.driver.Queue("USB_ADC_1", Words(1, 5, 10));
    f.driver.Queue("USB_ADC_2", Words(1, 5, 10));
    f.driver.failing = {"Read USB_ADC_1"};
    f.p->Acquire.AcquireMsbrReadModules();
    EXPECT_EQ(f.p.controls.Text("Status"), "FT_Read Failed");
    EXPECT_EQ(f.p->ModCfg.RingWrite[0], 0u);
    EXPECT_EQ(f.p->ModCfg.RingWrite[1], 20u);
}

// With 1,048,575 unread bytes the ring is full: what arrives is dropped until the decoder has
// consumed some, and the decoder meets the gap as bad events and finds its step again.
TEST(Reader, AFullRingDropsTheSurplusAndTheDecoderResynchronises) {
    Reading r;  // module ID 2
    AddGroup(*r.p, 0, {2}, {0});
    r.driver.recordReads = false;
    const int first = 600000;  // 1,200,000 bytes: more than the ring can take
    r.driver.Queue("USB_ADC_1", Words(2, 0x345, first));
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_EQ(r.p->ModCfg.RingWrite[0], kRingSize - 1);
    EXPECT_TRUE(r.driver.queued["USB_ADC_1"].empty()) << "the driver queue is drained even when the ring is full";

    r.driver.Queue("USB_ADC_1", Words(2, 0x146, 10));
    r.p->Acquire.AcquireMsbrReadModules();
    EXPECT_EQ(r.p->ModCfg.RingWrite[0], kRingSize - 1) << "nothing fits in a full ring";

    r.p->Acquire.AcquireMsbrProcessData();
    const int whole = static_cast<int>((kRingSize - 1) / 2);
    EXPECT_EQ(Channel(*r.p, 0, 0x345), whole);
    EXPECT_EQ(r.p->Acquire.EventGroups[0].PartialCount, 1);  // the low byte of the cut event

    r.driver.Queue("USB_ADC_1", Words(2, 0x145, 10));
    r.p->Acquire.AcquireMsbrReadModules();
    r.p->Acquire.AcquireMsbrProcessData();
    EXPECT_EQ(Channel(*r.p, 0, 0x145), 10.0);
    EXPECT_EQ(Channel(*r.p, 0, 0x146), 0.0);
    EXPECT_EQ(SpectrumSum(*r.p, 0), whole + 10.0);
    EXPECT_EQ(r.p->Acquire.EventGroups[0].ErrorEpisodes, 1.0);
    EXPECT_EQ(r.p->Acquire.EventGroups[0].BadRun, 0.0);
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
