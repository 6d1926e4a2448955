// Per-event evaluation of a group's GateSet list.
#include <gtest/gtest.h>

#include "GsFixture.h"

namespace orv::test {
namespace {

class GtBldrEvaluate : public ::testing::Test {
protected:
    void SetUp() override {
        MakeSpectra(*p, 2, {"M1", "M2", "T", "U", "R"});
        SetGroups(*p, {Group(1, 2, 0)});
    }
    // Links the GateSets as given and returns the head of the group's list.
    std::int16_t Link(const std::vector<GateSet>& gates) {
        SetGates(*p, gates);
        p->GtBldr.GtBldrMsbrLink();
        return p->Acquire.EventGroups[0].GateListHead;
    }
    void Event(std::int16_t head, int a, int b) {
        std::int16_t v[8] = {static_cast<std::int16_t>(a), static_cast<std::int16_t>(b)};
        p->GtBldr.GtBldrMsbrEvaluate(head, v);
    }
    double Count(int s, int ch) { return p->Display.Data(s)[ch]; }
    double Total(int s) { return p->Display.SpcEventTotal[static_cast<std::size_t>(s)]; }
    SpectrumDef& Def(int s) { return p->Display.SpcDefs[static_cast<std::size_t>(s)]; }
    TestProgram p;
};

TEST_F(GtBldrEvaluate, ChannelBoundsAreOneBasedAgainstZeroBasedValues) {
    GateSet g = Gate(1, 2, 1, 2);
    g.GsLow[1] = 101;
    g.GsHigh[1] = 200;
    const std::int16_t head = Link({g});
    ASSERT_EQ(head, 0);
    struct {
        int value;
        bool passes;
    } cases[] = {{99, false}, {100, true}, {150, true}, {199, true}, {200, false}, {0, false}, {8191, false}};
    double expected = 0;
    for (const auto& c : cases) {
        Event(head, 7, c.value);
        expected += c.passes;
        EXPECT_EQ(Total(2), expected) << "parameter 2 = " << c.value;
    }
    EXPECT_EQ(Count(2, 7), expected);
}

TEST_F(GtBldrEvaluate, DefaultBoundsAcceptEveryValue) {
    const std::int16_t head = Link({Gate(1, 2, 2, 2)});
    for (int v : {0, 1, 4095, 8191}) Event(head, v, v);
    EXPECT_EQ(Total(2), 4);
    EXPECT_EQ(Count(2, 0), 1);
    EXPECT_EQ(Count(2, 8191), 1);
}

TEST_F(GtBldrEvaluate, RegionBoundsAreReadLiveFromTheGatingSpectrum) {
    GateSet g = Gate(1, 2, 1, 2);
    g.GsRoiSpectrum[1] = 1;  // module spectrum M2
    const std::int16_t head = Link({g});
    ASSERT_EQ(head, 0);
    SpectrumDef& r = Def(1);

    // Selection "1/1": region 10..20 admits values 9..19.
    r.RoiLow = 10;
    r.RoiHigh = 20;
    for (int v : {8, 9, 19, 20}) Event(head, v, v);
    EXPECT_EQ(Count(2, 8), 0);
    EXPECT_EQ(Count(2, 9), 1);
    EXPECT_EQ(Count(2, 19), 1);
    EXPECT_EQ(Count(2, 20), 0);

    // Divisor 2: the same region covers values 19..39. Moving it takes effect at the next event.
    r.SelDivisor = 2;
    for (int v : {18, 19, 39, 40}) Event(head, v, v);
    EXPECT_EQ(Count(2, 18), 0);
    EXPECT_EQ(Count(2, 19), 2);
    EXPECT_EQ(Count(2, 39), 1);
    EXPECT_EQ(Count(2, 40), 0);
    r.RoiLow = 20;
    Event(head, 19, 19);
    EXPECT_EQ(Count(2, 19), 2);
}

// The bounds are worked out in int: a region whose products exceed 16 bits gates on the values
// the products name rather than wrapping (or stopping the decoder).
TEST_F(GtBldrEvaluate, RegionProductsBeyondSixteenBitsDoNotWrap) {
    GateSet g = Gate(1, 2, 1, 2);
    g.GsRoiSpectrum[1] = 1;  // module spectrum M2
    const std::int16_t head = Link({g});
    Def(1).SelDivisor = 4;
    Def(1).RoiLow = 8000;   // 4 × 8000 − 1 = 31999
    Def(1).RoiHigh = 9000;  // 35999: 16-bit arithmetic would wrap to a negative bound
    Event(head, 1, 8191);
    EXPECT_EQ(Total(2), 0);
    Def(1).RoiLow = 1;
    Event(head, 1, 8191);
    EXPECT_EQ(Total(2), 1);
}

TEST_F(GtBldrEvaluate, TheFilledChannelFollowsTheTargetsOwnDataSelection) {
    const std::int16_t head = Link({Gate(1, 2, 1, 2)});
    // Selection "2/2" of 8192 channels: start 4096, divisor 2.
    Def(2).SelStart = 4096;
    Def(2).SelDivisor = 2;
    Event(head, 1023, 0);
    EXPECT_EQ(Count(2, 511 + 4096), 1);
    // A channel of 8192 or more is not filled, yet the event counts as accepted.
    Def(2).SelStart = 6144;
    Def(2).SelDivisor = 1;
    Event(head, 5000, 0);
    EXPECT_EQ(Total(2), 2);
    double sum = 0;
    for (int ch = 0; ch < kChannels; ++ch) sum += Count(2, ch);
    EXPECT_EQ(sum, 1);
}

TEST_F(GtBldrEvaluate, NegativeGateSetsSubtractBelowZero) {
    GateSet g = Gate(1, 2, 2, 2);
    g.GsNegative = 1;
    const std::int16_t head = Link({g});
    Event(head, 0, 33);
    EXPECT_EQ(Count(2, 33), -1);
    Event(head, 0, 33);
    EXPECT_EQ(Count(2, 33), -2);
    EXPECT_EQ(Total(2), 2);
}

TEST_F(GtBldrEvaluate, EveryPassingGateSetOfTheListCountsInItsOwnSpectrum) {
    GateSet a = Gate(1, 2, 1, 2);
    GateSet b = Gate(1, 2, 2, 3);
    GateSet c = Gate(1, 2, 1, 3);
    c.GsLow[0] = 5000;  // fails for the event below
    b.GsHigh[0] = 50;
    const std::int16_t head = Link({a, c, b});
    ASSERT_EQ(head, 0);
    Event(head, 40, 60);
    EXPECT_EQ(Count(2, 40), 1);
    EXPECT_EQ(Count(3, 60), 1);
    EXPECT_EQ(Count(3, 40), 0);
    EXPECT_EQ(Total(2), 1);
    EXPECT_EQ(Total(3), 1);
    // An empty list changes nothing.
    Event(-1, 40, 60);
    EXPECT_EQ(Total(2), 1);
}

}  // namespace
}  // namespace orv::test
