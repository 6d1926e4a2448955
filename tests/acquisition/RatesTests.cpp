// Count rates, acquisition times and the module status columns.
#include <gtest/gtest.h>

#include "AcqRig.h"

namespace orv {
namespace {

using acqtest::AddGroup;
using acqtest::AddSpectrumRow;
using acqtest::ModuleSpec;
using acqtest::SetUpModules;
using test::TestProgram;

// A program in the middle of an acquisition: the start happened at the current tick.
struct Rates {
    TestProgram p;
    explicit Rates(const std::vector<ModuleSpec>& specs) {
        SetUpModules(*p, specs);
        p->Orv.Running = -1;
        p->Acquire.LastRateTick = p->Acquire.TickNow();
        p->Acquire.LastTimeTick = p->Acquire.LastRateTick;
        p.controls.SetText("TbxCntRate", "0");
        p.controls.SetText("TbxTime", "0");
    }
    // `bytes` more taken from spectrum s's ring (or events accepted), then an update `seconds` later.
    void After(double seconds, int s, double bytes) {
        p->Display.SpcEventTotal[static_cast<std::size_t>(s)] += bytes;
        p.clock.Advance(seconds);
        p->Acquire.AcquireMsbrUpdateRates();
    }
    std::string Rate() { return p.controls.Text("TbxCntRate"); }
    std::string Time() { return p.controls.Text("TbxTime"); }
};

TEST(Rates, ASingleModulesRateIsItsBytesHalvedPerSecond) {
    struct Case {
        double seconds, bytes;
        const char* rate;
    } cases[] = {
        {1.0, 2000, "1,000"},
        {0.5, 2000, "2,000"},
        {1.0, 2468000, "1,234,000"},
        {1.0, 0, "0"},
    };
    for (const auto& c : cases) {
        Rates r({{"USB_ADC_1", 1, 1}});
        AddGroup(*r.p, 0, {1}, {0});
        r.p->Display.SpcDefs[0].Active = 1;
        r.After(c.seconds, 0, c.bytes);
        EXPECT_EQ(r.Rate(), c.rate) << c.bytes << " bytes in " << c.seconds << " s";
        EXPECT_DOUBLE_EQ(r.p->Acquire.RateInterval, c.seconds);
        EXPECT_EQ(r.p->Display.SpcEventPrev[0], c.bytes) << "the snapshot for the next rate";
    }
}

TEST(Rates, TheIntervalSurvivesTheTickCounterWrappingAround) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    r.p->Display.SpcDefs[0].Active = 1;
    r.p.clock.tickBase = 0xFFFFFFFFull - 299;  // 300 ms before the counter wraps
    r.p->Acquire.LastRateTick = r.p->Acquire.TickNow();
    r.p->Acquire.LastTimeTick = r.p->Acquire.LastRateTick;
    r.After(1.0, 0, 2000);
    EXPECT_EQ(r.p.clock.TickCount(), 700u);
    EXPECT_DOUBLE_EQ(r.p->Acquire.RateInterval, 1.0);
    EXPECT_EQ(r.Rate(), "1,000");
    EXPECT_EQ(r.Time(), "1.0");
}

TEST(Rates, AGateSetSpectrumCountsAcceptedEvents) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    const int gate = AddSpectrumRow(*r.p, "GATED");
    r.p->Display.SpcDefs[static_cast<std::size_t>(gate)].Active = 1;
    r.p->Display.CurSpectrum = static_cast<std::int16_t>(gate);
    r.After(0.5, gate, 50);
    EXPECT_EQ(r.Rate(), "100");
    EXPECT_EQ(r.Time(), "0.5");
}

TEST(Rates, TimeIsAddedToActiveSpectraInTheirOwnSelection) {
    Rates r({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    const int gate = AddSpectrumRow(*r.p, "GATED");
    auto& defs = r.p->Display.SpcDefs;
    defs[0].Active = 1;
    defs[0].DataSel = 2;
    defs[1].Active = 0;  // disabled module
    defs[static_cast<std::size_t>(gate)].Active = 1;
    defs[static_cast<std::size_t>(gate)].DataSel = 5;
    r.p->Display.State.DataSel = 2;  // the selection the display shows
    r.After(1.0, 0, 0);
    r.After(0.5, 0, 0);
    EXPECT_DOUBLE_EQ(defs[0].SelTime[2], 1.5);
    EXPECT_DOUBLE_EQ(defs[static_cast<std::size_t>(gate)].SelTime[5], 1.5);
    double others = 0;
    for (std::size_t s = 0; s < defs.size(); ++s)
        for (std::size_t sel = 0; sel < 7; ++sel) others += defs[s].SelTime[sel];
    EXPECT_DOUBLE_EQ(others, 3.0) << "no other selection or spectrum gains time";
    EXPECT_EQ(r.Time(), "1.5");

    r.p->Display.State.DataSel = 0;  // another selection shown: its own time
    r.After(1.0, 0, 0);
    EXPECT_EQ(r.Time(), "0.0");
}

TEST(Rates, TheDisplayedSpectrumWithoutAcquisitionShowsZero) {
    Rates r({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 0, 0}});
    AddGroup(*r.p, 0, {1}, {0});
    const int idle = AddSpectrumRow(*r.p, "IDLE");
    for (int shown : {1, idle}) {
        r.p->Display.CurSpectrum = static_cast<std::int16_t>(shown);
        r.p.controls.SetText("TbxCntRate", "x");
        r.p.controls.SetText("TbxTime", "x");
        r.After(1.0, shown, 500);
        EXPECT_EQ(r.Rate(), "0") << shown;
        EXPECT_EQ(r.Time(), "0.0") << shown;
    }
}

TEST(Rates, TheFinalUpdateAfterAStopMeasuresNoNewInterval) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    r.p->Display.SpcDefs[0].Active = 1;
    r.After(1.0, 0, 2000);
    EXPECT_EQ(r.Rate(), "1,000");
    const double tick = r.p->Acquire.RateNowTick;
    // The stop drained 600 more bytes; the final update is made with Running already 0.
    r.p->Orv.Running = 0;
    r.After(0.3, 0, 600);
    EXPECT_DOUBLE_EQ(r.p->Acquire.RateInterval, 1.0);
    EXPECT_EQ(r.p->Acquire.RateNowTick, tick);
    EXPECT_EQ(r.Rate(), "300") << "the drained bytes over the previous interval";
    EXPECT_EQ(r.Time(), "1.0") << "no time added after the stop";
    r.After(1.0, 0, 0);
    EXPECT_EQ(r.Rate(), "0");
    EXPECT_EQ(r.Time(), "1.0");
}

TEST(Rates, BeforeTheFirstAcquisitionNothingIsShown) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    r.p->Orv.Running = 0;
    r.p->Acquire.LastRateTick = 123;
    r.After(1.0, 0, 2000);
    EXPECT_EQ(r.Rate(), "0");
    EXPECT_EQ(r.Time(), "0");
    EXPECT_EQ(r.p->Acquire.LastRateTick, 0.0) << "set to the (still zero) reading of the last running update";
    EXPECT_EQ(r.p->Display.SpcEventPrev[0], 0.0);
}

TEST(Rates, WithoutAnyEventGroupNothingChanges) {
    Rates r({{"USB_ADC_1", 1, 1}});
    const double last = r.p->Acquire.LastRateTick;
    r.After(1.0, 0, 2000);
    EXPECT_EQ(r.Rate(), "0");
    EXPECT_EQ(r.p->Acquire.LastRateTick, last);
    EXPECT_EQ(r.p->Acquire.RateInterval, 0.0);
    EXPECT_EQ(r.p->Display.SpcEventPrev[0], 0.0);
}

TEST(Rates, WithNoSpectrumDisplayedTheBoxesAreLeftAloneAndTheRowsStillFollow) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    r.p->Display.SpcDefs[0].Active = 1;
    r.p->Display.CurSpectrum = -1;
    r.p->ModCfg.ShownChain = 1;
    r.After(1.0, 0, 2000);
    EXPECT_EQ(r.Rate(), "0");
    EXPECT_EQ(r.Time(), "0");
    EXPECT_EQ(r.p.controls.Text("OrvCPSlbl_0"), "1,000 ");
    EXPECT_EQ(r.p->Display.SpcEventPrev[0], 2000.0);
}

TEST(Rates, WithNoChainShownEveryStatusLabelShowsZero) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    r.p->ModCfg.ShownChain = 0;
    for (int row = 0; row < 8; ++row) r.p.controls.SetText("OrvCPSlbl_" + std::to_string(row), "x");
    r.After(1.0, 0, 2000);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(r.p.controls.Text("OrvCPSlbl_" + std::to_string(row)), "0 ") << row;
        EXPECT_EQ(r.p.controls.Text("OrvErrlbl_" + std::to_string(row)), "0 ") << row;
    }
}

TEST(Rates, AnMpChainsModulesShareTheRateOfItsFirstRing) {
    // Chain 1: IDs 1 and 2 in MP mode, ID 3 single, ID 4 disabled; chain 2: a single module.
    Rates r({{"USB_ADC_1", 1, 1, 1},
             {"USB_ADC_2", 1, 2, 1},
             {"USB_ADC_3", 1, 3},
             {"USB_ADC_4", 1, 4, 0, 0},
             {"USB_ADC_5", 2, 1}});
    r.p->Acquire.AcquireMsbrBuildEventGroups();
    ASSERT_EQ(r.p->Acquire.LastEventGroup, 2);
    r.p->Acquire.EventGroups[1].ErrorEpisodes = 1234;  // the MP group
    r.p->Acquire.EventGroups[0].ErrorEpisodes = 2;     // ID 3 alone
    r.p->ModCfg.ShownChain = 1;
    r.p->Display.CurSpectrum = 1;  // the second module of the MP chain
    r.p->Display.SpcEventTotal[2] += 600;
    r.After(1.0, 0, 4000);
    EXPECT_EQ(r.Rate(), "1,000");
    const char* rates[] = {"1,000 ", "1,000 ", "300 ", "0 ", "0 ", "0 ", "0 ", "0 "};
    const char* errors[] = {"1,234 ", "0 ", "2 ", "0 ", "0 ", "0 ", "0 ", "0 "};
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(r.p.controls.Text("OrvCPSlbl_" + std::to_string(row)), rates[row]) << row;
        EXPECT_EQ(r.p.controls.Text("OrvErrlbl_" + std::to_string(row)), errors[row]) << row;
    }
}

// A ring that had to leave bytes in the driver is marked on the row of the module whose ring it
// is (the head of an MP chain), after its error count, until the next start.
TEST(Rates, ARingThatWasFullIsMarkedOnItsModulesRowUntilTheNextStart) {
    Rates r({{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}, {"USB_ADC_3", 1, 3}});
    r.p->Acquire.AcquireMsbrBuildEventGroups();
    r.p->Acquire.EventGroups[1].ErrorEpisodes = 7;  // the MP group of IDs 1 and 2
    r.p->ModCfg.ShownChain = 1;
    r.p->Acquire.RingWasFull[0] = -1;
    r.p->Acquire.RingWasFull[1] = -1;  // not the ring of its group: never shown
    r.After(1.0, 0, 0);
    EXPECT_EQ(r.p.controls.Text("OrvErrlbl_0"), "7 Ring Full ");
    EXPECT_EQ(r.p.controls.Text("OrvErrlbl_1"), "0 ");
    EXPECT_EQ(r.p.controls.Text("OrvErrlbl_2"), "0 ");
    r.p->Orv.Running = 0;
    r.After(1.0, 0, 0);
    EXPECT_EQ(r.p.controls.Text("OrvErrlbl_0"), "7 Ring Full ") << "still shown after the stop";
    r.p->Acquire.AcquireMsbrBuildEventGroups();
    r.After(1.0, 0, 0);
    EXPECT_EQ(r.p.controls.Text("OrvErrlbl_0"), "0 ");
}

// Time added between rate updates (a save during the run) is not added twice: the update adds
// only what followed.
TEST(Rates, TimeAddedBetweenUpdatesIsCountedOnce) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    auto& def = r.p->Display.SpcDefs[0];
    def.Active = 1;
    r.p.clock.Advance(0.3);
    r.p->Acquire.AcquireMsbrAddRunTime();
    EXPECT_DOUBLE_EQ(def.SelTime[0], 0.3);
    r.After(0.7, 0, 1400);
    EXPECT_DOUBLE_EQ(def.SelTime[0], 1.0);
    EXPECT_EQ(r.Rate(), "700") << "the rate still covers the whole interval since the last update";
}

// Zeroing during a run, and changing the displayed spectrum's data selection: the time before goes
// with the counts before, the time after with the counts after.
TEST(Rates, ZeroingOrChangingTheSelectionDuringARunSplitsTheTimeThere) {
    Rates r({{"USB_ADC_1", 1, 1}});
    AddGroup(*r.p, 0, {1}, {0});
    auto& def = r.p->Display.SpcDefs[0];
    def.Active = 1;
    r.p.clock.Advance(0.6);
    r.p->Display.ZeroAllSpectra();
    r.After(0.25, 0, 0);
    EXPECT_DOUBLE_EQ(def.SelTime[0], 0.25) << "only the time since Zero All Spectra";
    r.p.clock.Advance(0.3);
    r.p->Display.ZeroSelection();
    r.After(0.125, 0, 0);
    EXPECT_DOUBLE_EQ(def.SelTime[0], 0.125) << "only the time since Zero Data";
    r.p.clock.Advance(0.4);
    r.p->Display.DataSelectionClick(2);
    ASSERT_EQ(def.DataSel, 2);
    r.After(0.7, 0, 0);
    EXPECT_DOUBLE_EQ(def.SelTime[0], 0.525);
    EXPECT_DOUBLE_EQ(def.SelTime[2], 0.7);
}

}  // namespace
}  // namespace orv
