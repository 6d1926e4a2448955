// Building GateSets from the editor text, linking them to the event groups and refilling the
// spectrum selection list.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "GsFixture.h"

namespace orv::test {
namespace {

std::vector<int> List(const GtBldrM& b, const EventGroup& g) {
    std::vector<int> out;
    for (int k = g.GateListHead; k != -1 && out.size() < 64; k = b.GateSets[static_cast<std::size_t>(k)].GsNext)
        out.push_back(k);
    return out;
}

std::array<std::string, 8> Roi(int param, const std::string& name) {
    std::array<std::string, 8> r{};
    r[static_cast<std::size_t>(param - 1)] = name;
    return r;
}

// ---- Linking ---------------------------------------------------------------------------------

TEST(GtBldrLink, OneParameterGateSetGoesToTheLastSingleModuleGroupOfItsChain) {
    TestProgram p;
    MakeSpectra(*p, 2, {"USB_ADC_0001", "USB_ADC_0002", "Low"});
    SetGroups(*p, {Group(1, 1, 0), Group(1, 1, 1)});
    SetGates(*p, {Gate(1, 1, 1, 2)});
    p->GtBldr.GtBldrMsbrLink();
    const GateSet& g = p->GtBldr.GateSets[0];
    EXPECT_EQ(g.GsActive, 1);
    EXPECT_EQ(g.GsGroup, 1);
    EXPECT_EQ(List(p->GtBldr, p->Acquire.EventGroups[0]), std::vector<int>{});
    EXPECT_EQ(List(p->GtBldr, p->Acquire.EventGroups[1]), std::vector<int>{0});
    EXPECT_EQ(p->Display.SpcDefs[2].Active, 1);
}

TEST(GtBldrLink, GateSetsMatchChainAndWordCountAndListInDefinitionOrder) {
    TestProgram p;
    MakeSpectra(*p, 3, {"A1", "A2", "B1", "X", "Y", "Z", "W"});
    SetGroups(*p, {Group(1, 2, 0), Group(2, 1, 2)});
    SetGates(*p, {Gate(1, 2, 1, 3), Gate(2, 1, 1, 4), Gate(1, 2, 2, 5), Gate(1, 1, 1, 6), Gate(3, 2, 1, 6)});
    p->GtBldr.GtBldrMsbrLink();
    EXPECT_EQ(List(p->GtBldr, p->Acquire.EventGroups[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(List(p->GtBldr, p->Acquire.EventGroups[1]), std::vector<int>{1});
    EXPECT_EQ(p->Acquire.EventGroups[0].GateListTail, 2);
    EXPECT_EQ(p->GtBldr.GateSets[3].GsActive, 0);  // chain 1 has no single-module group
    EXPECT_EQ(p->GtBldr.GateSets[4].GsActive, 0);  // chain 3 has no group
    EXPECT_EQ(p->Display.SpcDefs[6].Active, 0);
}

TEST(GtBldrLink, GateSetsOnSpectraThatReceiveNoDataAreDroppedInTurn) {
    TestProgram p;
    // Module 1 is disabled: its spectrum is not active.
    MakeSpectra(*p, 2, {"USB_ADC_0001", "USB_ADC_0002", "A", "B"});
    p->Display.SpcDefs[1].Active = 0;
    SetGroups(*p, {Group(1, 1, 0)});
    // The dependent GateSet comes first, so that its drop needs a second pass.
    SetGates(*p, {Gate(1, 1, 1, 3), Gate(1, 1, 1, 2)}, {Roi(1, "a"), Roi(1, "usb_adc_0002")});
    p->GtBldr.GtBldrMsbrLink();
    EXPECT_EQ(p->GtBldr.GateSets[1].GsRoiSpectrum[0], 1);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsRoiSpectrum[0], 2);
    EXPECT_EQ(p->GtBldr.GateSets[1].GsActive, 0);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 0);
    EXPECT_EQ(p->Display.SpcDefs[2].Active, 0);
    EXPECT_EQ(p->Display.SpcDefs[3].Active, 0);
    EXPECT_EQ(p->Acquire.EventGroups[0].GateListHead, -1);
}

// A spectrum fed by two GateSets keeps receiving data when one of them is dropped, so it stays
// active (it gains acquisition time and goes to the data files) and GateSets gated on it stay.
TEST(GtBldrLink, ATargetStillFedByAnotherGateSetStaysActive) {
    TestProgram p;
    MakeSpectra(*p, 2, {"M1", "M2", "X", "Y"});
    p->Display.SpcDefs[1].Active = 0;
    SetGroups(*p, {Group(1, 1, 0)});
    SetGates(*p, {Gate(1, 1, 1, 2), Gate(1, 1, 1, 2), Gate(1, 1, 1, 3)}, {Roi(1, "M2"), {}, Roi(1, "X")});
    p->GtBldr.GtBldrMsbrLink();
    EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 0);
    EXPECT_EQ(p->Display.SpcDefs[2].Active, 1);
    EXPECT_EQ(List(p->GtBldr, p->Acquire.EventGroups[0]), (std::vector<int>{1, 2}));
}

TEST(GtBldrLink, NothingIsLinkedWithoutGateSetSpectraOrGroups) {
    {
        // The target is a module's own spectrum and the table holds nothing beyond them.
        TestProgram p;
        MakeSpectra(*p, 2, {"USB_ADC_0001", "USB_ADC_0002"});
        SetGroups(*p, {Group(1, 1, 0)});
        SetGates(*p, {Gate(1, 1, 1, 0)});
        p->GtBldr.GtBldrMsbrLink();
        EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 0);
        EXPECT_EQ(p->Acquire.EventGroups[0].GateListHead, -1);
    }
    {
        TestProgram p;
        MakeSpectra(*p, 1, {"M", "X"});
        p->Display.SpcDefs[1].Active = 1;
        SetGroups(*p, {});
        SetGates(*p, {Gate(1, 1, 1, 1)});
        p->GtBldr.GtBldrMsbrLink();
        EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 0);
        EXPECT_EQ(p->Display.SpcDefs[1].Active, 0);
    }
}

// ---- The spectrum selection list ---------------------------------------------------------------

struct ListChange {
    int index;
    int uiBusy;
};

TEST(GtBldrFillList, KeepsModuleEntriesAddsGateSetSpectraAndKeepsTheSelection) {
    TestProgram p;
    MakeSpectra(*p, 2, {"M1", "M2", "Gated", "Other"});
    SetGroups(*p, {Group(1, 2, 0), Group(2, 1, 1)});
    // "Gated" is filled by two GateSets of group 0 and one of group 1, "M1" (a module spectrum)
    // by one more.
    SetGates(*p, {Gate(2, 1, 1, 3), Gate(1, 2, 1, 2), Gate(1, 2, 2, 2), Gate(2, 1, 1, 2), Gate(1, 2, 1, 0)});
    p->GtBldr.GtBldrMsbrLink();
    FakeControls& c = p.controls;
    c.ListAdd("OrvGphCmBx", "M1 [Chain(1)/ID(1)]", 0);
    c.ListAdd("OrvGphCmBx", "M2 [Chain(2)/ID(1)]", 1);
    c.ListAdd("OrvGphCmBx", "Old", 2);
    c.ListAdd("OrvGphCmBx", "Other", 3);
    c.SetListIndex("OrvGphCmBx", 3);
    std::vector<ListChange> changes;
    c.onChange = [&](const std::string& name) {
        if (name == "OrvGphCmBx") changes.push_back({c.ListIndex(name), p->Display.State.UiBusy});
    };

    p->GtBldr.GtBldrMsbrFillSpectrumList();

    // Each spectrum once, however many GateSets fill it; group 0's GateSets come first.
    EXPECT_EQ(c.ListTexts("OrvGphCmBx"),
              (std::vector<std::string>{"M1 [Chain(1)/ID(1)]", "M2 [Chain(2)/ID(1)]", "Gated", "Other"}));
    EXPECT_EQ(c.ListData("OrvGphCmBx", 2), 2);
    EXPECT_EQ(c.ListData("OrvGphCmBx", 3), 3);
    EXPECT_EQ(c.ListIndex("OrvGphCmBx"), 3);
    ASSERT_FALSE(changes.empty());
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) EXPECT_EQ(changes[i].uiBusy, -1);
    // The final selection runs the list's handler with the busy flag clear.
    EXPECT_EQ(changes.back().index, 3);
    EXPECT_EQ(changes.back().uiBusy, 0);
}

TEST(GtBldrFillList, ModulesWithoutEntriesDoNotKeepGateSetEntriesAlive) {
    TestProgram p;
    // Three modules, the second outside any chain: the scan listed only two of them.
    MakeSpectra(*p, 3, {"M1", "M2", "M3", "G"});
    SetGroups(*p, {Group(1, 1, 0)});
    SetGates(*p, {Gate(1, 1, 1, 3)});
    p->GtBldr.GtBldrMsbrLink();
    FakeControls& c = p.controls;
    c.ListAdd("OrvGphCmBx", "M1 [Chain(1)/ID(1)]", 0);
    c.ListAdd("OrvGphCmBx", "M3 [Chain(1)/ID(2)]", 2);
    c.SetListIndex("OrvGphCmBx", 0);
    p->GtBldr.GtBldrMsbrFillSpectrumList();
    p->GtBldr.GtBldrMsbrFillSpectrumList();
    EXPECT_EQ(c.ListTexts("OrvGphCmBx"), (std::vector<std::string>{"M1 [Chain(1)/ID(1)]", "M3 [Chain(1)/ID(2)]", "G"}));
    EXPECT_EQ(c.ListIndex("OrvGphCmBx"), 0);
}

TEST(GtBldrFillList, EmptyListShowsNoSpectraAndAGoneSelectionFallsBackToTheFirstEntry) {
    {
        TestProgram p;
        MakeSpectra(*p, 1, {"M1"});
        SetGroups(*p, {Group(1, 1, 0)});
        SetGates(*p, {});
        p.controls.ListAdd("OrvGphCmBx", "No Spectra To Graph", -1);
        p.controls.SetListIndex("OrvGphCmBx", 0);
        p->GtBldr.GtBldrMsbrFillSpectrumList();
        EXPECT_EQ(p.controls.ListTexts("OrvGphCmBx"), std::vector<std::string>{"No Spectra To Graph"});
        EXPECT_EQ(p.controls.ListData("OrvGphCmBx", 0), -1);
        EXPECT_EQ(p.controls.ListIndex("OrvGphCmBx"), 0);
    }
    {
        TestProgram p;
        MakeSpectra(*p, 1, {"M1", "New"});
        p->ModCfg.LastModule = 0;
        SetGroups(*p, {Group(1, 1, 0)});
        SetGates(*p, {Gate(1, 1, 1, 1)});
        p->GtBldr.GtBldrMsbrLink();
        p.controls.ListAdd("OrvGphCmBx", "No Spectra To Graph", -1);
        p.controls.ListAdd("OrvGphCmBx", "Gone", 5);
        p.controls.SetListIndex("OrvGphCmBx", 1);
        p->GtBldr.GtBldrMsbrFillSpectrumList();
        EXPECT_EQ(p.controls.ListTexts("OrvGphCmBx"), std::vector<std::string>{"New"});
        EXPECT_EQ(p.controls.ListIndex("OrvGphCmBx"), 0);
    }
}

// ---- Building from the editor text -------------------------------------------------------------

class GtBldrBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_NEEDS_SPECTRUM_LOOKUP();
        MakeSpectra(*p, 2, {"USB_ADC_0001", "USB_ADC_0002"});
        SetGroups(*p, {Group(1, 2, 0)});
    }
    std::int16_t Build(const std::string& text) {
        p.controls.SetText("GtStTxtBox", text);
        return p->GtBldr.GtBldrMfntBuild();
    }
    TestProgram p;
};

TEST_F(GtBldrBuild, AGatedSpectrumIsCreatedLinkedAndListed) {
    EXPECT_EQ(Build("E\r\nC 1\r\nP 2\r\nF 1, S 'Gated', B (2, 100, 200)\r\n"), -1);
    EXPECT_TRUE(p.dialogs.boxes.empty());
    ASSERT_EQ(p->GtBldr.LastGateSet, 0);
    const GateSet& g = p->GtBldr.GateSets[0];
    EXPECT_EQ(g.GsChain, 1);
    EXPECT_EQ(g.GsParams, 2);
    EXPECT_EQ(g.GsFill, 1);
    EXPECT_EQ(g.GsLow[1], 100);
    EXPECT_EQ(g.GsHigh[1], 200);
    EXPECT_EQ(g.GsLow[0], 1);
    EXPECT_EQ(g.GsHigh[0], 8192);
    ASSERT_EQ(p->Display.LastSpectrum, 2);
    EXPECT_EQ(g.GsSpectrum, 2);
    EXPECT_EQ(p->Display.SpcNames[2], "Gated");
    EXPECT_EQ(p->Display.SpcDefs[2].Defined, 1);
    EXPECT_EQ(p->Display.SpcDefs[2].Active, 1);
    EXPECT_EQ(p->Acquire.EventGroups[0].GateListHead, 0);
    EXPECT_EQ(p.controls.ListTexts("OrvGphCmBx").back(), "Gated");

    // Building again finds the spectrum by name, ignoring case, instead of adding another.
    EXPECT_EQ(Build("F 2, S 'GATED', N, B (1, 'Gated')"), -1);
    EXPECT_EQ(p->Display.LastSpectrum, 2);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsNegative, 1);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsRoiSpectrum[0], 2);
}

// A refused line names its number and why it was refused; the GateSets read before it are no
// build, so the counters table shows none of them (rather than "not linked" for each).
TEST_F(GtBldrBuild, ARefusedLineSaysWhy) {
    p.controls.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
    struct Case {
        const char* line;
        const char* reason;
    } cases[] = {
        {"F 3, S 'B'", "F needs a parameter number from 1 to P (P is 2 here)"},
        {"F 1", "a GateSet needs S(name), the spectrum it fills"},
        {"S 'B'", "a GateSet needs F(parameter), the parameter it histograms"},
        {"F 1, S 'B', B (1, 20, 10)", "a B bound's high limit is below its low limit"},
        {"F 1, S 'B', B (3, 1, 10)", "a B parameter number must be 1 to P (P is 2 here)"},
        {"F 1, S 'B', B", "B needs its bounds in parentheses: B(parameter, low, high) or B(parameter, 'spectrum')"},
        {"F 1, S 'B', B (1, 'Nowhere')",
         "a B region names a spectrum that no module has and no line of the text fills"},
        {"F 1,, S 'B'", "an empty item (two commas in a row)"},
        {"F 1, S 'B', X", "\"X\" is no item (items are C, P, E, D, F, S, N and B)"},
        {"C 9", "C needs a number from 1 to 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        p.dialogs.boxes.clear();
        EXPECT_EQ(Build(std::string("E\nC 1\nP 2\nF 1, S 'A'\n") + c.line), 0);
        ASSERT_EQ(p.dialogs.boxes.size(), 1u);
        EXPECT_EQ(p.dialogs.boxes[0].text, std::string("GateSet Error in Definition Line 5 :\r\n") + c.line);
        EXPECT_EQ(p->GtBldr.ErrorLine, 5);
        EXPECT_EQ(p->GtBldr.LineProblem, c.reason);
        EXPECT_TRUE(p->GtBldr.GtBldrMfntCounters().empty());
    }
    // A text that builds clears both, and its GateSets count again.
    EXPECT_EQ(Build("E\nC 1\nP 2\nF 1, S 'A'"), -1);
    EXPECT_EQ(p->GtBldr.ErrorLine, 0);
    EXPECT_TRUE(p->GtBldr.LineProblem.empty());
    EXPECT_EQ(p->GtBldr.GtBldrMfntCounters().size(), 1u);
}

// The bounds that keep a GateSet text to a few hundred MB: a line that would add a target spectrum
// beyond the 512th, or a line beyond 4096 characters, is rejected with the reason; GateSets that
// share target spectra are not bounded by it.
TEST_F(GtBldrBuild, TargetSpectraAndLineLengthAreBoundedWithTheReason) {
    std::string text = "E\nC 1\nP 2\n";
    for (int k = 0; k < kGsMaxTargetSpectra; ++k) text += "F 1, S 'T" + std::to_string(k) + "'\n";
    for (int k = 0; k < 1000; ++k) text += "F 2, S 'T" + std::to_string(k % 7) + "'\n";
    const int modules = p->Display.LastSpectrum + 1;
    EXPECT_EQ(Build(text), -1);
    EXPECT_EQ(p->Display.LastSpectrum + 1, modules + kGsMaxTargetSpectra);
    EXPECT_TRUE(p.dialogs.boxes.empty());

    EXPECT_EQ(Build(text + "F 1, S 'one too many'"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text, "GateSet Error in Definition Line " + std::to_string(3 + 512 + 1000 + 1) +
                                           " :\r\nF 1, S 'one too many'\r\nThe GateSets may add at most 512 spectra "
                                           "beside the module spectra; this line would add one more. Let GateSets "
                                           "share target spectra, or remove some.");
    EXPECT_EQ(p->Display.LastSpectrum + 1, modules + kGsMaxTargetSpectra);

    p.dialogs.boxes.clear();
    const std::string comment = "' " + std::string(kGsMaxLineChars - 2, 'x');
    EXPECT_EQ(Build(comment), -1);
    EXPECT_EQ(Build(comment + "x"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_NE(p.dialogs.boxes[0].text.find("\r\nA GateSet line holds at most 4096 characters; this one holds 4097."),
              std::string::npos);
}

TEST_F(GtBldrBuild, GateSetsAndTargetNamesAreBoundedWithTheReason) {
    std::string text = "E\nC 1\nP 2\n";
    for (int k = 0; k < kGsMaxGateSets; ++k) text += "F 1, S 'T" + std::to_string(k % 3) + "'\n";
    EXPECT_EQ(Build(text), -1);
    EXPECT_EQ(p->GtBldr.LastGateSet + 1, kGsMaxGateSets);
    EXPECT_EQ(Build(text + "F 2, S 'T1'"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text, "GateSet Error in Definition Line " + std::to_string(3 + kGsMaxGateSets + 1) +
                                           " :\r\nF 2, S 'T1'\r\nA GateSet text defines at most 4096 GateSets; this "
                                           "line would define one more.");
    p.dialogs.boxes.clear();
    const std::string name(kGsMaxNameChars, 'n');
    EXPECT_EQ(Build("F 1, S '" + name + "'"), -1);
    EXPECT_EQ(Build("F 1, S '" + name + "n'"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_NE(p.dialogs.boxes[0].text.find("\r\nA target spectrum's name holds at most 128 characters."),
              std::string::npos);
}

TEST_F(GtBldrBuild, FirstRejectedLineStopsTheBuildWithItsMessage) {
    p.controls.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
    EXPECT_EQ(Build("E\nC 1\nP 2\nF 1, S 'A'\n\n  F 3, S 'B'  \nC 5\nF 1, S 'C'"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].title, "GateSet Error");
    EXPECT_EQ(p.dialogs.boxes[0].text, "GateSet Error in Definition Line 6 :\r\nF 3, S 'B'");
    EXPECT_EQ(p.dialogs.boxes[0].buttons, MsgButtons::Ok);
    // Nothing after the line was read, and neither linking nor the list refill ran.
    EXPECT_EQ(p->GtBldr.GsCurrent.Chain, 1);
    EXPECT_EQ(p->GtBldr.LastGateSet, 0);
    EXPECT_EQ(p->Acquire.EventGroups[0].GateListHead, -1);
    EXPECT_EQ(p.controls.ListCount("OrvGphCmBx"), 1);
}

// After a failed build the records of the old lists are overwritten by new ones: no list may still
// lead evaluation into them.
TEST_F(GtBldrBuild, AFailedBuildLeavesNothingToEvaluate) {
    ASSERT_EQ(Build("E\nC 1\nP 2\nF 1, S 'A'\nF 2, S 'B'"), -1);
    const std::int16_t oldHead = p->Acquire.EventGroups[0].GateListHead;
    ASSERT_EQ(oldHead, 0);
    EXPECT_EQ(Build("F 2, S 'B'\nF 9, S 'A'"), 0);
    EXPECT_EQ(p->Acquire.EventGroups[0].GateListHead, -1);
    std::int16_t values[8] = {5, 6};
    p->GtBldr.GtBldrMsbrEvaluate(oldHead, values);
    EXPECT_EQ(p->Display.SpcEventTotal[2], 0);
    EXPECT_EQ(p->Display.SpcEventTotal[3], 0);
}

TEST_F(GtBldrBuild, ParserStateCarriesIntoTheNextBuild) {
    EXPECT_EQ(Build("E\nC 1\nP 2\nF 9, S 'x'"), 0);
    EXPECT_EQ(Build("F 2, S 'Later'"), -1);
    ASSERT_EQ(p->GtBldr.LastGateSet, 0);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsChain, 1);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 1);
}

TEST_F(GtBldrBuild, ATextWithoutStateLinesAtStartUpIsRejectedAtItsFirstGateSet) {
    EXPECT_EQ(Build("'run 12\nF 1, S 'x'"), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text, "GateSet Error in Definition Line 2 :\r\nF 1, S 'x'");
    EXPECT_EQ(p->GtBldr.LastGateSet, -1);
}

TEST_F(GtBldrBuild, DisabledLinesAreAcceptedAndCreateNothing) {
    EXPECT_EQ(Build("D\nC 1\nP 1\nF 1, S 'Low', B (1, 1, 100)"), -1);
    EXPECT_EQ(p->GtBldr.LastGateSet, -1);
    EXPECT_EQ(p->Display.LastSpectrum, 1);
}

TEST_F(GtBldrBuild, ASerialNumberTargetsTheModuleSpectrum) {
    EXPECT_EQ(Build("E\nC 1\nP 2\nF 1, S 'usb_adc_0002'"), -1);
    ASSERT_EQ(p->GtBldr.LastGateSet, 0);
    EXPECT_EQ(p->GtBldr.GateSets[0].GsSpectrum, 1);
    EXPECT_EQ(p->Display.LastSpectrum, 1);
    // Nothing beyond the module spectra: linking stops before it links anything.
    EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 0);
}

// A region gate on a name that no spectrum has would pass every event: it is an error of its line.
// Spectra that exist count, and so do targets of the same text, before or after the line.
TEST_F(GtBldrBuild, ARegionGateMustNameASpectrum) {
    const std::string head = "E\nC 1\nP 2\n";
    struct {
        const char* name;
        std::string text;
        int line;  // the rejected line, or 0 when the text builds
    } cases[] = {
        {"a module spectrum", head + "F 1, S 'G', B (2, 'USB_ADC_0001')", 0},
        {"letter case ignored", head + "F 1, S 'G', B (2, 'usb_adc_0002')", 0},
        {"a digit missing", head + "F 1, S 'G', B (2, 'USB_ADC_001')", 4},
        {"an earlier line's target", head + "F 1, S 'Peak'\nF 2, S 'G', B (1, 'peak')", 0},
        {"a later line's target", head + "F 2, S 'G', B (1, 'Peak')\nF 1, S 'Peak'", 0},
        {"its own target", head + "F 2, S 'G', B (1, 'G')", 0},
        {"the second of two regions", head + "F 1, S 'G', B (1, 'Peak') (2, 'Nowhere')\nF 1, S 'Peak'", 4},
        {"a target of a disabled line", head + "F 1, S 'G', B (2, 'Off')\nD\nF 1, S 'Off'", 4},
        {"a disabled line", "D\nC 1\nP 2\nF 1, S 'G', B (2, 'Nowhere')", 0},
    };
    for (const auto& c : cases) {
        TestProgram t;
        MakeSpectra(*t, 2, {"USB_ADC_0001", "USB_ADC_0002"});
        SetGroups(*t, {Group(1, 2, 0)});
        t.controls.SetText("GtStTxtBox", c.text);
        const std::int16_t result = t->GtBldr.GtBldrMfntBuild();
        if (c.line == 0) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_TRUE(t.dialogs.boxes.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(result, 0) << c.name;
        ASSERT_EQ(t.dialogs.boxes.size(), 1u) << c.name;
        const std::string line(GtBldrMfntSplitLines(c.text)[static_cast<std::size_t>(c.line - 1)]);
        EXPECT_EQ(t.dialogs.boxes[0].text,
                  "GateSet Error in Definition Line " + std::to_string(c.line) + " :\r\n" + line)
            << c.name;
        EXPECT_EQ(t->GtBldr.LastGateSet, -1) << c.name;
    }
}

// Records that name a region nobody has (written by hand, or left from earlier) are dropped by
// linking instead of taking every event.
TEST(GtBldrLink, ARegionOnANameWithoutSpectrumDropsItsGateSet) {
    TestProgram p;
    MakeSpectra(*p, 1, {"M1", "X", "Y"});
    SetGroups(*p, {Group(1, 1, 0)});
    SetGates(*p, {Gate(1, 1, 1, 1), Gate(1, 1, 1, 2)}, {Roi(1, "M01"), Roi(1, "m1")});
    p->Display.SpcDefs[0].RoiLow = 1;
    p->Display.SpcDefs[0].RoiHigh = 100;
    p->GtBldr.GtBldrMsbrLink();
    EXPECT_EQ(p->GtBldr.GateSets[0].GsActive, 0);
    EXPECT_EQ(p->Display.SpcDefs[1].Active, 0);
    EXPECT_EQ(p->GtBldr.GateSets[1].GsActive, 1);
    EXPECT_EQ(List(p->GtBldr, p->Acquire.EventGroups[0]), std::vector<int>{1});
    std::int16_t values[8] = {7};
    p->GtBldr.GtBldrMsbrEvaluate(p->Acquire.EventGroups[0].GateListHead, values);
    EXPECT_EQ(p->Display.SpcEventTotal[1], 0);
    EXPECT_EQ(p->Display.SpcEventTotal[2], 1);
}

// The error box shows the beginning of a definition line of any length.
TEST_F(GtBldrBuild, TheErrorBoxShowsTheBeginningOfAHugeLine) {
    const std::string huge = "F 9, S 'x', " + std::string(1 << 20, 'B');
    EXPECT_EQ(Build("E\nC 1\nP 2\n" + huge), 0);
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text,
              "GateSet Error in Definition Line 4 :\r\n" + huge.substr(0, 200) + "\xE2\x80\xA6");
}

TEST(GtBldrBuildNoGroups, EveryLineIsAcceptedUnreadWithoutEventGroups) {
    TestProgram p;
    MakeSpectra(*p, 1, {"M1"});
    SetGroups(*p, {});
    p.controls.SetText("GtStTxtBox", "E\nC 1\nP 1\nF 1, S 'x'\nnonsense,,(");
    EXPECT_EQ(p->GtBldr.GtBldrMfntBuild(), -1);
    EXPECT_TRUE(p.dialogs.boxes.empty());
    EXPECT_EQ(p->GtBldr.LastGateSet, -1);
    EXPECT_EQ(p->GtBldr.GsCurrent.Chain, 0);
    EXPECT_EQ(p->GtBldr.GsCurrent.Enable, 0);
    EXPECT_EQ(p.controls.ListTexts("OrvGphCmBx"), std::vector<std::string>{"No Spectra To Graph"});
}

// The shipped demonstration GateSets on the simulated bench's germanium pair: detector 1 has peaks
// at 2346 and 2664, and the coincident events pair 2346 in detector 1 with 2664 in detector 2.
// Gating detector 1 on 2664 in detector 2 leaves only the coincident peak.
TEST_F(GtBldrBuild, DemonstrationExampleGatesOnTheCoincidentPeak) {
    std::ifstream in(std::string(ORV_GST_EXAMPLES) + "/DemoBench.gst");
    ASSERT_TRUE(in) << "example file missing";
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(Build(text.str()), -1) << (p.dialogs.boxes.empty() ? "" : p.dialogs.boxes[0].text);
    auto index = [&](const std::string& name) {
        for (int i = 0; i <= p->Display.LastSpectrum; ++i)
            if (p->Display.SpcNames[static_cast<std::size_t>(i)] == name) return i;
        return -1;
    };
    const int gated = index("Coincident");
    const int byRoi = index("Gated By ROI");
    ASSERT_GT(gated, 1);
    ASSERT_GT(byRoi, 1);
    const int head = p->Acquire.EventGroups[0].GateListHead;
    ASSERT_NE(head, -1);
    // The region of interest of detector 1's spectrum, as the operator would set it on 2346.
    p->Display.SpcDefs[0].RoiLow = 2340;
    p->Display.SpcDefs[0].RoiHigh = 2352;

    std::int16_t values[8] = {};
    auto event = [&](int a, int b) {
        values[0] = static_cast<std::int16_t>(a);
        values[1] = static_cast<std::int16_t>(b);
        p->GtBldr.GtBldrMsbrEvaluate(static_cast<std::int16_t>(head), values);
    };
    for (int i = 0; i < 100; ++i) {
        event(2346 + i % 5 - 2, 2664 + i % 7 - 3);  // the 1173/1332 keV pair
        event(2664 + i % 5 - 2, 2346 + i % 7 - 3);  // the pair the other way round
        event(2664, 700 + i);                       // detector 1's 1332 keV peak, no partner
    }
    auto sum = [&](int s, int from, int to) {
        double n = 0;
        for (int ch = from; ch <= to; ++ch) n += p->Display.Data(s)[ch];
        return n;
    };
    EXPECT_EQ(sum(gated, 2344, 2348), 100);
    EXPECT_EQ(sum(gated, 0, kChannels - 1), 100);
    EXPECT_EQ(p->Display.SpcEventTotal[static_cast<std::size_t>(gated)], 100);
    // The region on 2346 in detector 1 selects the 1332 keV partner in detector 2.
    EXPECT_EQ(sum(byRoi, 2661, 2667), 100);
    EXPECT_EQ(sum(byRoi, 0, kChannels - 1), 100);
}

}  // namespace
}  // namespace orv::test
