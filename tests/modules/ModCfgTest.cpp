/*
 * Checks the module configuration logic by changing fake controls as a user would and then reading
 * the module records, the spectrum definitions and the controls. The fixture's change callback
 * takes the row number from a control's name and calls the handler for it; the handler finds the
 * module by that row and the chain shown. Filling the rows from the program raises the same
 * callbacks, and ModCfgBusy keeps those from being taken for user input. Most tests therefore call
 * Table first, then show a chain, and only then touch the rows.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "support/Fakes.h"

namespace orv {
namespace {

using test::TestProgram;

std::string Row(const char* base, int r) { return std::string(base) + "_" + std::to_string(r); }

struct Mod {
    const char* serial;
    int chain, id;
};

// A module table as the scan leaves it, the configuration window's lists filled as the window
// builds them, and the controls' change events routed to the handlers as the window wires them.
struct ModCfg : ::testing::Test {
    TestProgram p;
    // These references reach into p, so p has to stay declared before them: members are
    // initialised in the order of their declaration.
    OrvModCfgM& m = p->ModCfg;
    test::FakeControls& c = p.controls;
    int recomputes = 0;

    void SetUp() override {
        for (int r = 0; r < 8; ++r) {
            // Nine resolutions, doubling from 32 to 8192, so list index k stands for 32 << k
            // channels: index 3 is 256 and index 8 is 8192.
            for (int k = 0, ch = 32; k < 9; ++k, ch *= 2) c.ListAdd(Row("OrvResCmBx", r), std::to_string(ch), ch);
#if defined(__GNUC__) && !defined(__clang__)
                // g++ 12 at -O3: the known false -Wrestrict report on "literal" + std::string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
            for (int k = 0; k < 16; ++k) c.ListAdd(Row("OrvTmrCmBx", r), "t" + std::to_string(k), k);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        }
        c.onChange = [this](const std::string& name) {
            // This name has no row number, so the suffix check below would drop it.
            if (name == "OrvChainCmBx") return m.ChainSelectorClick();
            const auto us = name.rfind('_');
            // Row controls end in their row number; other controls (menu items) are not rows.
            if (us == std::string::npos || us + 1 >= name.size() ||
                !std::isdigit(static_cast<unsigned char>(name[us + 1])))
                return;
            // At least one digit follows the underscore by now, without which stoi would throw.
            const int r = std::stoi(name.substr(us + 1));
            const std::string base = name.substr(0, us);
            if (base == "OrvResCmBx") m.ResolutionClick(r);
            else if (base == "OrvTmrCmBx") m.TimerClick(r);
            else if (base == "OrvMPChBx") m.MpClick(r);
            else if (base == "OrvEnabledChBx") m.EnableClick(r);
        };
    }
    // Replaces the whole module table; a module's place in mods becomes its index in Modules. The
    // number of chains is taken as given and not compared with the modules, so the caller has to
    // keep the two in step. Each module starts at resolution index 8, which is 8192 channels.
    void Table(std::initializer_list<Mod> mods, int chains) {
        m.Modules.clear();
        int maxId = 0;
        for (const auto& x : mods) {
            ModuleRecord r;
            r.SerialNumber = x.serial;
            r.Chain = static_cast<std::int16_t>(x.chain);
            r.DevID = static_cast<std::int16_t>(x.id);
            r.ResIndex = 8;
            r.TmrModule = std::string(x.serial).rfind("USB_TMR_", 0) == 0;
            m.Modules.push_back(r);
            maxId = std::max(maxId, x.id);
        }
        // The index of the last module, not the count: an empty table gives -1.
        m.LastModule = static_cast<std::int16_t>(m.Modules.size()) - 1;
        m.ChainCount = static_cast<std::int16_t>(chains);
        m.MaxModuleID = static_cast<std::int16_t>(maxId);
        // Setting the selector's index below raises its change event, and the flag marks that as
        // the program's doing. It goes back to 0 before the test starts, or the handlers would
        // ignore the test's own changes.
        m.ModCfgBusy = -1;
        c.ListClear("OrvChainCmBx");
        // With no chains the selector still gets one entry, X with the value 0, so that index 0
        // exists in either case.
        if (chains == 0) c.ListAdd("OrvChainCmBx", "X", 0);
        for (int k = 1; k <= chains; ++k) c.ListAdd("OrvChainCmBx", std::to_string(k), k);
        c.SetListIndex("OrvChainCmBx", 0);
        m.ModCfgBusy = 0;
        // Run once the modules are in place; the tests then take SpcDefs[i] as the spectrum of
        // Modules[i].
        p->Display.InitSpectrumTable();
    }
    std::vector<int> VisibleRows() {
        std::vector<int> out;
        for (int r = 0; r < 8; ++r)
            if (c.Visible(Row("OrvCtrlFrm", r))) out.push_back(r);
        return out;
    }
    // Takes the list index, which is one below the chain number: Select(1) shows chain 2.
    void Select(int chainEntry) { c.SetListIndex("OrvChainCmBx", chainEntry); }
};

// A module's row is its ID less 1, so IDs 1 and 3 fill rows 0 and 2, and row 1 stays hidden
// instead of the rows closing up.
TEST_F(ModCfg, ChainWithIdsOneAndThreeShowsRowsZeroAndTwo) {
    Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 2, 1}, {"USB_TMR_0001", 1, 3}}, 2);
    m.Modules[2].ResIndex = 4;
    m.Modules[2].TmrCode = 9;
    m.Modules[2].MP = 1;
    m.Modules[2].Enabled = 1;
    m.OrvModCfgMsbrShowChain(1);
    EXPECT_EQ(m.ShownChain, 1);
    EXPECT_EQ(VisibleRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(c.Text("OrvDevSNlbl_0"), "USB_ADC_0001");
    EXPECT_EQ(c.Text("OrvDevSNlbl_2"), "USB_TMR_0001");
    EXPECT_EQ(c.ListIndex("OrvResCmBx_2"), 4);
    EXPECT_EQ(c.ListIndex("OrvTmrCmBx_2"), 9);
    EXPECT_EQ(c.Value("OrvMPChBx_2"), 1);
    EXPECT_EQ(c.Value("OrvEnabledChBx_2"), 1);
    // Only the timer module's row has a timer list.
    EXPECT_FALSE(c.Visible("OrvTmrCmBx_0"));
    EXPECT_TRUE(c.Visible("OrvTmrCmBx_2"));
    // The height follows the highest ID in the chain and not the number of modules: ID 3 adds two
    // steps of 480, giving 3240, although only two rows show. Chain 2 has only ID 1, adds no step
    // and gives 2280.
    EXPECT_EQ(c.Geometry("OrvModCfgF").height, 1320 + 2 * 480 + 960);
    // Filling the rows raised the handlers, which wrote nothing back.
    EXPECT_EQ(m.Modules[0].ResIndex, 8);
    EXPECT_EQ(m.Modules[2].TmrCode, 9);
    EXPECT_EQ(m.ModCfgBusy, 0);

    Select(1);  // the chain selector shows chain 2
    EXPECT_EQ(m.ShownChain, 2);
    EXPECT_EQ(VisibleRows(), std::vector<int>{0});
    EXPECT_EQ(c.Text("OrvDevSNlbl_0"), "USB_ADC_0002");
    EXPECT_EQ(c.Geometry("OrvModCfgF").height, 1320 + 960);
}

TEST_F(ModCfg, TheXEntryShowsNoRows) {
    Table({}, 0);
    // Distinct values for each side show that only the height is recalculated, while the left edge
    // and the width stay as they were.
    c.SetGeometry("OrvModCfgF", {10, 20, 9000, 7000});
    m.OrvModCfgMsbrShowChain(0);
    EXPECT_EQ(m.ShownChain, 0);
    EXPECT_TRUE(VisibleRows().empty());
    // This is 1320 + 960, the height a chain with only ID 1 has as well.
    EXPECT_EQ(c.Geometry("OrvModCfgF").height, 2280);
    EXPECT_EQ(c.Geometry("OrvModCfgF").width, 9000);
    EXPECT_EQ(c.Geometry("OrvModCfgF").left, 10);
}

TEST_F(ModCfg, RowControlsWriteTheModuleOfTheirRowInTheSelectedChain) {
    Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 2, 1}, {"USB_TMR_0001", 2, 2}}, 2);
    // With chain 2 shown, row 0 means Modules[1] and row 1 means Modules[2]. Modules[0] has ID 1
    // too, but in chain 1, so a lookup by ID alone would change the wrong record.
    Select(1);
    c.SetValue("OrvMPChBx_0", 1);
    c.SetValue("OrvEnabledChBx_1", 1);
    c.SetListIndex("OrvTmrCmBx_1", 12);
    EXPECT_EQ(m.Modules[1].MP, 1);
    EXPECT_EQ(m.Modules[0].MP, 0);
    EXPECT_EQ(m.Modules[2].Enabled, 1);
    EXPECT_EQ(m.Modules[2].TmrCode, 12);
    c.SetValue("OrvMPChBx_0", 0);
    EXPECT_EQ(m.Modules[1].MP, 0);
    // A row without a module in this chain changes nothing.
    c.SetValue("OrvEnabledChBx_5", 1);
    for (const auto& mod : m.Modules) EXPECT_LE(mod.Enabled, 1);
    EXPECT_EQ(m.Modules[0].Enabled, 0);
}

TEST_F(ModCfg, ResolutionSetsLengthAndZoomAndTheDisplayOnlyForTheDisplayedSpectrum) {
    Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 1, 2}}, 1);
    m.OrvModCfgMsbrShowChain(1);
    DisplayM& d = p->Display;
    // Spectrum 0 is the one displayed, at exponent 13 for 8192 = 2^13 channels. The change to
    // module 1 that follows must leave these state values alone.
    d.CurSpectrum = 0;
    d.State.ZoomMaxExp = 13;
    d.State.ZoomExp = 13;

    c.SetListIndex("OrvResCmBx_1", 0);  // another module's spectrum: 32 channels
    EXPECT_EQ(m.Modules[1].ResIndex, 0);
    EXPECT_EQ(d.SpcDefs[1].Length, 32);
    // 32 = 2^5. A spectrum that is not displayed takes the exponent of its length, without the
    // lower limit of 8 that applies to the displayed one below.
    EXPECT_EQ(d.SpcDefs[1].ZoomExp, 5);
    EXPECT_EQ(d.State.ZoomMaxExp, 13);
    EXPECT_EQ(d.State.ZoomExp, 13);

    const int lengths[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
    for (int k = 0; k < 9; ++k) {
        c.SetListIndex("OrvResCmBx_0", k);
        EXPECT_EQ(m.Modules[0].ResIndex, k);
        EXPECT_EQ(d.SpcDefs[0].Length, lengths[k]);
        // The display then recomputes its state: below 256 channels the selections are those of
        // 8192 channels, and the display never shows fewer than 256.
        const int zoomMax = lengths[k] >= 256 ? k + 5 : 13;
        // Index 2 is 128 channels: k + 5 is 7, so the exponent is raised to 8 and the maximum is
        // 13. Index 4 is 512 channels, and both are 9.
        const int zoom = k + 5 >= 8 ? k + 5 : 8;
        EXPECT_EQ(d.SpcDefs[0].ZoomExp, zoom);
        EXPECT_EQ(d.State.ZoomMaxExp, zoomMax);
        EXPECT_EQ(d.State.ZoomExp, zoom);
    }
}

// A change of length moves the channel ranges of the spectrum's selections with it, displayed or
// not, so that the next run fills the channels the data file takes for that selection.
TEST_F(ModCfg, ResolutionMovesTheSelectionsOfTheSpectrumDisplayedOrNot) {
    // Selection 0 is the whole spectrum, 1 and 2 are its halves, 3 to 6 its quarters. Selection 5
    // at 256 channels is the third quarter: width 256 / 4 = 64, start 2 * 64 = 128, divisor 4.
    struct Case {
        int dataSel, ovlSel, resIndex;  // resIndex 7 = 4096, 8 = 8192, 2 = 128, 3 = 256
        int start, width, divisor, ovlStart;
    } cases[] = {
        {6, 6, 8, 6144, 2048, 4, 6144},  // "4/4" of 4096 changed to 8192
        {2, 1, 7, 2048, 2048, 2, 0},    {5, 3, 3, 128, 64, 4, 0},
        {6, 4, 2, 6144, 2048, 4, 2048},  // below 256 channels: the selections of 8192
        {0, 0, 0, 0, 8192, 1, 0},
    };
    for (bool displayed : {false, true}) {
        for (const auto& k : cases) {
            Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 1, 2}}, 1);
            m.OrvModCfgMsbrShowChain(1);
            DisplayM& d = p->Display;
            d.CurSpectrum = displayed ? 1 : 0;
            SpectrumDef& def = d.SpcDefs[1];
            // The definition starts out consistent for 4096 channels, so the ranges expected below
            // can only come from the change of resolution.
            def.Length = 4096;
            def.DataSel = static_cast<std::int16_t>(k.dataSel);
            def.OvlSel = static_cast<std::int16_t>(k.ovlSel);
            DisplayM::SelectionFor(k.dataSel, 4096, def.SelStart, def.SelWidth, def.SelDivisor);
            // These only take the overlay's width and divisor, which the test does not compare.
            std::int16_t w = 0, v = 0;
            DisplayM::SelectionFor(k.ovlSel, 4096, def.OvlStart, w, v);
            // The state carries the selections of the displayed spectrum, so it has to agree with
            // the definition before the handler runs.
            if (displayed) {
                d.State.DataSel = def.DataSel;
                d.State.OvlSel = def.OvlSel;
            }
            // Going by way of another index makes the second call a real change whatever the list
            // showed before: 8 on the way to 7, and 7 on the way to the others. The selection has
            // to survive both steps.
            c.SetListIndex("OrvResCmBx_1", k.resIndex == 7 ? 8 : 7);
            c.SetListIndex("OrvResCmBx_1", k.resIndex);
            const std::string what = std::string(displayed ? "displayed" : "not displayed") + ", selection " +
                                     std::to_string(k.dataSel) + ", index " + std::to_string(k.resIndex);
            EXPECT_EQ(def.SelStart, k.start) << what;
            EXPECT_EQ(def.SelWidth, k.width) << what;
            EXPECT_EQ(def.SelDivisor, k.divisor) << what;
            // The selection's number stays the same; only the channels it covers move.
            EXPECT_EQ(def.DataSel, k.dataSel) << what;
            EXPECT_EQ(def.OvlStart, k.ovlStart) << what;
        }
    }
}

// Which settings of a chain give which warning: a module between two enabled MP modules that does
// not forward, and an enabled module in no chain.
TEST_F(ModCfg, ChainsThatCannotFrameAreWarnedOf) {
    struct Setting {
        int mp, enabled;
    };
    // starts holds the beginning of each expected warning, in order, and an empty list means that
    // no warning may appear.
    struct Case {
        const char* what;
        std::vector<Setting> chain1;  // IDs 1.. of chain 1
        Setting outside;              // the module in no chain
        std::vector<std::string> starts;
    } cases[] = {
        {"all forwarded", {{1, 1}, {1, 1}, {1, 1}}, {0, 0}, {}},
        {"disabled in the middle",
         {{1, 1}, {1, 0}, {1, 1}},
         {0, 0},
         {"Chain 1: module USB_ADC_0002 (ID 2) between MP modules is disabled: the modules behind it are not "
          "forwarded and every event of the chain fails framing. Enable it, or take the modules behind it out of MP "
          "mode."}},
        {"not MP in the middle",
         {{1, 1}, {0, 1}, {1, 1}, {1, 1}},
         {0, 0},
         {"Chain 1: module USB_ADC_0002 (ID 2) between MP modules is not in MP mode"}},
        {"disabled at the end", {{1, 1}, {1, 1}, {1, 0}}, {0, 0}, {}},
        {"disabled before the first MP module", {{0, 0}, {1, 1}, {1, 1}}, {0, 0}, {}},
        {"two in the middle",
         {{1, 1}, {0, 0}, {0, 0}, {1, 1}},
         {1, 1},
         {"Chain 1: module USB_ADC_0002 (ID 2)", "Chain 1: module USB_ADC_0003 (ID 3)",
          "Module USB_ADC_0009 (ID 1) is enabled but in no chain: it is read, but its events are never counted."}},
        {"disabled in no chain", {{0, 1}}, {0, 0}, {}},
    };
    // Only a module with an enabled MP module on both sides is warned of, so a disabled one at
    // either end is accepted. In "two in the middle", IDs 2 and 3 lie between 1 and 4 and get one
    // warning each, and the enabled module outside the chain adds the third.
    for (const auto& k : cases) {
        m.Modules.clear();
        for (std::size_t i = 0; i < k.chain1.size(); ++i) {
            ModuleRecord r;
            r.SerialNumber = "USB_ADC_000" + std::to_string(i + 1);
            r.Chain = 1;
            r.DevID = static_cast<std::int16_t>(i + 1);
            r.MP = static_cast<std::int16_t>(k.chain1[i].mp);
            r.Enabled = static_cast<std::int16_t>(k.chain1[i].enabled);
            m.Modules.push_back(r);
        }
        ModuleRecord out;
        out.SerialNumber = "USB_ADC_0009";
        // Chain 0 means no chain. ID 1 occurs in chain 1 as well, so the warning has to go by the
        // chain and not by the ID.
        out.Chain = 0;
        out.DevID = 1;
        out.MP = static_cast<std::int16_t>(k.outside.mp);
        out.Enabled = static_cast<std::int16_t>(k.outside.enabled);
        m.Modules.push_back(out);
        m.LastModule = static_cast<std::int16_t>(m.Modules.size() - 1);
        m.ChainCount = 1;
        m.MaxModuleID = static_cast<std::int16_t>(k.chain1.size());
        const auto got = m.ChainWarnings();
        // A different count ends the test here, because the loop below would otherwise index past
        // the end of starts.
        ASSERT_EQ(got.size(), k.starts.size()) << k.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].rfind(k.starts[i], 0), 0u) << k.what << ": " << got[i];
    }
}

TEST_F(ModCfg, WhileRunningTheRowControlsAreDisabledButTheChainSelectorStillSwitches) {
    Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 2, 1}}, 2);
    m.OrvModCfgMsbrShowChain(1);
    m.OrvModCfgMsbrEnableControls(0);
    for (int r = 0; r < 8; ++r) {
        for (const char* base : {"OrvResCmBx", "OrvTmrCmBx", "OrvMPChBx", "OrvEnabledChBx"})
            EXPECT_FALSE(c.Enabled(Row(base, r))) << base << r;
    }
    // Only the row controls are locked; looking at another chain changes no module.
    EXPECT_TRUE(c.Enabled("OrvChainCmBx"));
    Select(1);
    EXPECT_EQ(m.ShownChain, 2);
    EXPECT_EQ(c.Text("OrvDevSNlbl_0"), "USB_ADC_0002");
    m.OrvModCfgMsbrEnableControls(-1);
    for (int r = 0; r < 8; ++r) EXPECT_TRUE(c.Enabled(Row("OrvMPChBx", r)));
    m.OrvModCfgMsbrEnableControls(1);  // only -1 enables
    EXPECT_FALSE(c.Enabled("OrvMPChBx_0"));
}

TEST_F(ModCfg, SelectingAModuleSpectrumSwitchesToItsChain) {
    Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 2, 1}, {"USB_ADC_0003", 3, 1}}, 3);
    // Entries 1 to 5 name no chain that can be shown: no chain at all, no bracketed part, a chain
    // 9 that does not exist, a chain that is not a number, and a text that breaks off. Each must
    // leave chain 3 selected.
    const char* entries[] = {
        "USB_ADC_0003 [Chain(3)/ID(1)]", "Gated", "Chain(2)", "X [Chain(9)/ID(1)]", "X [Chain(x)/ID(1)]", "X [Chain(",
        "USB_ADC_0002 [Chain(2)/ID(1)]"};
    for (int k = 0; k < 7; ++k) c.ListAdd("OrvGphCmBx", entries[k], k);
    m.OrvModCfgMsbrSelectChainOf(0);
    EXPECT_EQ(c.ListIndex("OrvChainCmBx"), 2);
    EXPECT_EQ(m.ShownChain, 3);
    for (int k = 1; k <= 5; ++k) {
        m.OrvModCfgMsbrSelectChainOf(k);
        EXPECT_EQ(m.ShownChain, 3) << entries[k];
    }
    m.OrvModCfgMsbrSelectChainOf(6);
    EXPECT_EQ(m.ShownChain, 2);
    // An index of -1 stands for no entry and must not be used to look up a text.
    m.OrvModCfgMsbrSelectChainOf(-1);
    EXPECT_EQ(m.ShownChain, 2);
}

TEST_F(ModCfg, DuplicateChainAndIdShowsAndEditsTheLowerIndexOnly) {
    Table({{"USB_ADC_0001", 1, 1}, {"USB_ADC_0002", 1, 1}}, 1);
    // The different resolutions show which record filled the row: a 3 can only come from
    // Modules[0].
    m.Modules[0].ResIndex = 3;
    m.Modules[1].ResIndex = 6;
    m.OrvModCfgMsbrShowChain(1);
    EXPECT_EQ(c.Text("OrvDevSNlbl_0"), "USB_ADC_0001");
    EXPECT_EQ(c.ListIndex("OrvResCmBx_0"), 3);
    c.SetValue("OrvMPChBx_0", 1);
    EXPECT_EQ(m.Modules[0].MP, 1);
    EXPECT_EQ(m.Modules[1].MP, 0);
}

TEST_F(ModCfg, HandlersIgnoreChangesWhileBusy) {
    Table({{"USB_ADC_0001", 1, 1}}, 1);
    // Table leaves the flag at 0, so it is raised again here.
    m.ModCfgBusy = -1;
    c.SetValue("OrvMPChBx_0", 1);
    c.SetListIndex("OrvResCmBx_0", 2);
    EXPECT_EQ(m.Modules[0].MP, 0);
    EXPECT_EQ(m.Modules[0].ResIndex, 8);
    // The spectrum keeps its length too; resolution index 2 would have made it 128.
    EXPECT_EQ(p->Display.SpcDefs[0].Length, 8192);
    // A handler that returns early must not clear a flag that somebody else raised.
    EXPECT_EQ(m.ModCfgBusy, -1);
}

}  // namespace
}  // namespace orv
