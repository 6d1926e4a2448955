// Building the event-group table from the module table.
#include <gtest/gtest.h>

#include "AcqRig.h"

namespace orv {
namespace {

using acqtest::ModuleSpec;
using acqtest::SetUpModules;
using test::TestProgram;

TEST(EventGroups, SingleModulesComeFirstThenTheChainsMpGroup) {
    TestProgram p;
    // Table order deliberately differs from chain and ID order.
    SetUpModules(*p, {
                         {"USB_ADC_A", 1, 3, 0, 1},  // 0: chain 1 single
                         {"USB_ADC_B", 1, 2, 1, 1},  // 1: chain 1 MP, ID 2
                         {"USB_ADC_C", 2, 1, 0, 1},  // 2: chain 2 single
                         {"USB_ADC_D", 1, 1, 1, 1},  // 3: chain 1 MP, ID 1
                         {"USB_ADC_E", 1, 4, 0, 0},  // 4: chain 1, disabled
                         {"USB_ADC_F", 0, 1, 0, 1},  // 5: in no chain
                         {"USB_ADC_G", 1, 5, 1, 1},  // 6: chain 1 MP, ID 5
                         {"USB_ADC_H", 2, 2, 0, 1},  // 7: chain 2 single
                     });
    for (auto& d : p->Display.SpcDefs) d.Active = 1;
    p->ModCfg.RingRead = {10, 10, 10, 10, 10, 10, 10, 10};
    p->ModCfg.RingWrite = {20, 20, 20, 20, 20, 20, 20, 20};
    p->Display.SpcEventTotal.assign(8, 5.0);
    p->Display.SpcEventPrev.assign(8, 3.0);
    p->Display.Data(1)[17] = 4;
    p->Acquire.EventGroups.assign(5, EventGroup{});
    p->Acquire.EventGroups[1].BadRun = 9;  // a stale record must not leak into the new table

    p->Acquire.AcquireMsbrBuildEventGroups();

    const AcquireM& a = p->Acquire;
    ASSERT_EQ(a.LastEventGroup, 3);
    struct Expect {
        int module, chain, words;
        std::vector<int> ids, spectra;
    } expect[] = {
        {0, 1, 1, {3}, {0}},
        {3, 1, 3, {1, 2, 5}, {3, 1, 6}},
        {2, 2, 1, {1}, {2}},
        {7, 2, 1, {2}, {7}},
    };
    for (int g = 0; g < 4; ++g) {
        const EventGroup& e = a.EventGroups[static_cast<std::size_t>(g)];
        const Expect& x = expect[g];
        EXPECT_EQ(e.GroupModule, x.module) << g;
        EXPECT_EQ(e.GroupChain, x.chain) << g;
        ASSERT_EQ(e.WordCount, x.words) << g;
        for (int k = 0; k < x.words; ++k) {
            EXPECT_EQ(e.WordIDs[static_cast<std::size_t>(k)], x.ids[static_cast<std::size_t>(k)]) << g;
            EXPECT_EQ(e.WordSpectra[static_cast<std::size_t>(k)], x.spectra[static_cast<std::size_t>(k)]) << g;
        }
        EXPECT_EQ(e.PartialCount, 0);
        EXPECT_EQ(e.BadRun, 0.0);
        EXPECT_EQ(e.ErrorEpisodes, 0.0);
        EXPECT_EQ(e.GateListHead, -1);
        EXPECT_EQ(e.GateListTail, -1);
    }
    // Active: the modules in a group; not the disabled one nor the one outside any chain.
    const std::int16_t active[] = {1, 1, 1, 1, 0, 0, 1, 1};
    // The rings and counters of the modules whose ring a group reads start from zero.
    const bool reset[] = {true, false, true, true, false, false, false, true};
    for (std::size_t m = 0; m < 8; ++m) {
        EXPECT_EQ(p->Display.SpcDefs[m].Active, active[m]) << m;
        EXPECT_EQ(p->ModCfg.RingRead[m], reset[m] ? 0u : 10u) << m;
        EXPECT_EQ(p->ModCfg.RingWrite[m], reset[m] ? 0u : 20u) << m;
        EXPECT_EQ(p->Display.SpcEventTotal[m], reset[m] ? 0.0 : 5.0) << m;
        EXPECT_EQ(p->Display.SpcEventPrev[m], reset[m] ? 0.0 : 3.0) << m;
    }
    EXPECT_EQ(p->Display.Data(1)[17], 4.0) << "spectrum data survive a build";
}

TEST(EventGroups, NoEnabledModuleGivesNoGroup) {
    TestProgram p;
    SetUpModules(*p, {{"USB_ADC_1", 1, 1, 0, 0}, {"USB_ADC_2", 1, 2, 1, 0}});
    p->Acquire.AcquireMsbrBuildEventGroups();
    EXPECT_EQ(p->Acquire.LastEventGroup, -1);
}

TEST(EventGroups, ARebuildStartsEveryGroupAfresh) {
    TestProgram p;
    SetUpModules(*p, {{"USB_ADC_1", 1, 1, 1, 1}, {"USB_ADC_2", 1, 2, 1, 1}});
    p->Acquire.AcquireMsbrBuildEventGroups();
    EventGroup& g = p->Acquire.EventGroups[0];
    g.PartialCount = 3;
    g.PartialEvent[0] = 0x55;
    g.BadRun = 2;
    g.ErrorEpisodes = 7;
    g.GateListHead = g.GateListTail = 4;
    p->ModCfg.Modules[1].MP = 0;  // the chain now has a single module and an MP group of one
    p->Acquire.AcquireMsbrBuildEventGroups();
    ASSERT_EQ(p->Acquire.LastEventGroup, 1);
    const EventGroup& single = p->Acquire.EventGroups[0];
    const EventGroup& mp = p->Acquire.EventGroups[1];
    EXPECT_EQ(single.GroupModule, 1);
    EXPECT_EQ(single.WordIDs[0], 2);
    EXPECT_EQ(mp.GroupModule, 0);
    EXPECT_EQ(mp.WordCount, 1);
    EXPECT_EQ(mp.PartialCount, 0);
    EXPECT_EQ(mp.PartialEvent[0], 0);
    EXPECT_EQ(mp.BadRun, 0.0);
    EXPECT_EQ(mp.ErrorEpisodes, 0.0);
    EXPECT_EQ(mp.GateListHead, -1);
}

}  // namespace
}  // namespace orv
