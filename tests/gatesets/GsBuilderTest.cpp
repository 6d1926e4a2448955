// The GateSet builder on plain tables (what the offline sorter builds with) against the window's
// builder on the program's tables: the same text gives the same table, links, added spectra and
// error text, without a control or a box.
#include <gtest/gtest.h>

#include "GsFixture.h"
#include "core/StringM.h"
#include "gatesets/GsBuilder.h"

namespace orv::test {
namespace {

// Spectrum rows of the builder's own: counts, definitions, names.
struct PlainRows final : IGsSpectra {
    // The tests hand the builder a pointer to this object as well as the rows themselves, so
    // spectra added during a build are the ones its evaluation later counts into.
    SpectrumCounts counts;
    std::vector<std::string> names;
    SpectrumCounts& Counts() override { return counts; }
    const std::vector<std::string>& Names() const override { return names; }
    // Definitions, data, totals and names grow together, so one index serves them all; row s owns
    // the kChannels values from s * kChannels on. LastSpectrum is the index of the last row, so
    // its incremented value is the new row's index. Growing SpcData may move it, so a Data pointer
    // taken earlier must not be kept across an add.
    int FindOrAdd(const std::string& name) override {
        const int found = GsFindSpectrum(counts, names, name);
        if (found >= 0) return found;
        counts.SpcDefs.emplace_back();
        counts.SpcData.resize(counts.SpcData.size() + kChannels, 0.0);
        counts.SpcEventTotal.push_back(0);
        names.push_back(name);
        return ++counts.LastSpectrum;
    }
};

// Uses EXPECT throughout, so one run reports every field that differs, each with the case and
// GateSet number in what.
void ExpectSameGate(const GateSet& a, const GateSet& b, const std::string& what) {
    EXPECT_EQ(a.GsActive, b.GsActive) << what;
    EXPECT_EQ(a.GsGroup, b.GsGroup) << what;
    EXPECT_EQ(a.GsSpectrum, b.GsSpectrum) << what;
    EXPECT_EQ(a.GsNext, b.GsNext) << what;
    EXPECT_EQ(a.GsChain, b.GsChain) << what;
    EXPECT_EQ(a.GsParams, b.GsParams) << what;
    EXPECT_EQ(a.GsFill, b.GsFill) << what;
    EXPECT_EQ(a.GsNegative, b.GsNegative) << what;
    EXPECT_EQ(a.GsLow, b.GsLow) << what;
    EXPECT_EQ(a.GsHigh, b.GsHigh) << what;
    EXPECT_EQ(a.GsRoiSpectrum, b.GsRoiSpectrum) << what;
}

// Each case is built twice from the same text, once through the text box and once from the string,
// and then all that the two builds left behind is compared.
TEST(GsBuilderOnPlainTables, BuildsWhatTheWindowsBuilderBuildsAndSaysWhatItsBoxSays) {
    const std::string head = "E\nC 1\nP 2\n";
    const struct {
        const char* name;
        std::string text;
        int refusedLine;  // 0: the text builds
    } cases[] = {
        {"targets added, shared and gated",
         head + "F 1, S 'Low', B (2, 1, 100)\nF 2, S 'Gated', B (1, 'Low')\n"
                "F 2, S 'low'\nC 2\nP 1\nF 1, S 'Single', B (1, 10, 20)",
         0},
        {"a module spectrum as target", head + "F 2, S 'USB_ADC_0001'\nF 1, S 'Other'", 0},
        {"a chain without a group", "E\nC 3\nP 1\nF 1, S 'Nowhere'\nC 1\nP 2\nF 1, S 'Here'", 0},
        {"a refused line", head + "F 1, S 'Fine'\nF 3, S 'Bad'", 5},
        {"a region on no spectrum", head + "F 1, S 'G', B (2, 'USB_ADC_001')", 4},
        {"a line beyond its bound", head + "F 1, S '" + std::string(kGsMaxNameChars + 1, 'n') + "'", 4},
        {"nothing enabled", "C 1\nP 2\nF 1, S 'Off'", 0},
        {"empty", "", 0},
    };
    // Program, rows and groups are made anew for each case, so no added spectrum or link carries
    // over to the next.
    for (const auto& c : cases) {
        TestProgram p;
        MakeSpectra(*p, 3, {"USB_ADC_0001", "USB_ADC_0002", "USB_ADC_0003"});
        // Chain 1 has two words on spectra 0 and 1, chain 2 one word on spectrum 2. No group has
        // chain 3, which one case relies on.
        SetGroups(*p, {Group(1, 2, 0), Group(2, 1, 2)});
        p.controls.SetText("GtStTxtBox", c.text);
        const std::int16_t windowResult = p->GtBldr.GtBldrMfntBuild();

        PlainRows rows;
        for (const char* n : {"USB_ADC_0001", "USB_ADC_0002", "USB_ADC_0003"}) rows.FindOrAdd(n);
        // Active and Defined are compared row by row further down, so the module rows need these
        // flags set before the build.
        for (SpectrumDef& d : rows.counts.SpcDefs) {
            d.Active = 1;
            d.Defined = 1;
        }
        EventGroupTable groups;
        groups.EventGroups = {Group(1, 2, 0), Group(2, 1, 2)};
        groups.LastEventGroup = 1;
        GsBuilder plain(&rows.counts);
        // The 2 matches the LastModule that MakeSpectra sets for three modules; the other test
        // passes 0 for its single one.
        const std::int16_t plainResult = plain.Build(c.text, GsTables{rows, groups, 2});

        // Build returns -1 when the text builds and 0 when a line is refused.
        EXPECT_EQ(plainResult, c.refusedLine == 0 ? -1 : 0) << c.name;
        EXPECT_EQ(plainResult, windowResult) << c.name;
        EXPECT_EQ(plain.ErrorLine, c.refusedLine) << c.name;
        EXPECT_EQ(plain.ErrorLine, p->GtBldr.ErrorLine) << c.name;
        if (windowResult == 0) {
            ASSERT_EQ(p.dialogs.boxes.size(), 1u) << c.name;
            EXPECT_EQ(p.dialogs.boxes[0].title, "GateSet Error") << c.name;
            EXPECT_EQ(plain.ErrorText, p.dialogs.boxes[0].text) << c.name;
            EXPECT_NE(plain.ErrorText.find("Definition Line " + std::to_string(plain.ErrorLine) + " :"),
                      std::string::npos)
                << c.name;
        } else {
            EXPECT_TRUE(p.dialogs.boxes.empty()) << c.name;
            EXPECT_EQ(plain.ErrorText, "") << c.name;
        }
        // Must be an ASSERT: the loop below indexes both tables up to this one's last GateSet, and
        // a shorter second table would be read past its end.
        ASSERT_EQ(plain.LastGateSet, p->GtBldr.LastGateSet) << c.name;
        for (int k = 0; k <= plain.LastGateSet; ++k)
            ExpectSameGate(plain.GateSets[static_cast<std::size_t>(k)], p->GtBldr.GateSets[static_cast<std::size_t>(k)],
                           std::string(c.name) + ", GateSet " + std::to_string(k + 1));
        ASSERT_EQ(rows.counts.LastSpectrum, p->Display.LastSpectrum) << c.name;
        for (int s = 0; s <= rows.counts.LastSpectrum; ++s) {
            const auto i = static_cast<std::size_t>(s);
            EXPECT_EQ(rows.names[i], p->Display.SpcNames[i]) << c.name;
            EXPECT_EQ(rows.counts.SpcDefs[i].Active, p->Display.SpcDefs[i].Active) << c.name << ", row " << s;
            EXPECT_EQ(rows.counts.SpcDefs[i].Defined, p->Display.SpcDefs[i].Defined) << c.name << ", row " << s;
        }
        // Heads and tails are GateSet indices, so equal values here together with equal GsNext
        // above mean the same evaluation order.
        for (std::size_t g = 0; g < groups.EventGroups.size(); ++g) {
            EXPECT_EQ(groups.EventGroups[g].GateListHead, p->Acquire.EventGroups[g].GateListHead) << c.name;
            EXPECT_EQ(groups.EventGroups[g].GateListTail, p->Acquire.EventGroups[g].GateListTail) << c.name;
        }
        // The spectrum list the window fills: the module entries, then the targets the plain
        // builder names in its link order.
        std::vector<std::string> listed;
        // Several GateSets may fill one spectrum, but it is listed once, at its first place in
        // link order. Rows 0 to 2 are the modules and are skipped, even when one is a target.
        std::vector<bool> seen(rows.names.size(), false);
        for (const int s : plain.LinkedTargets(groups, rows.names.size())) {
            if (s <= 2 || seen[static_cast<std::size_t>(s)]) continue;
            seen[static_cast<std::size_t>(s)] = true;
            listed.push_back(rows.names[static_cast<std::size_t>(s)]);
        }
        std::vector<std::string> windowListed = p.controls.ListTexts("OrvGphCmBx");
        if (windowResult != 0) {
            // Module entries go by their name prefix, matching the rows skipped above; the
            // placeholder for an empty list then counts as no entries.
            windowListed.erase(std::remove_if(windowListed.begin(), windowListed.end(),
                                              [](const std::string& t) { return t.rfind("USB_ADC_", 0) == 0; }),
                               windowListed.end());
            if (windowListed == std::vector<std::string>{"No Spectra To Graph"}) windowListed.clear();
            EXPECT_EQ(listed, windowListed) << c.name;
        }
    }
}

// The counters come from the evaluation lists the caller names, and a counted event is in them.
TEST(GsBuilderOnPlainTables, CountsIntoItsOwnRowsAndReportsTheCounters) {
    PlainRows rows;
    rows.FindOrAdd("M1");
    rows.counts.SpcDefs[0].Active = 1;
    EventGroupTable groups;
    groups.EventGroups = {Group(1, 1, 0)};
    groups.LastEventGroup = 0;
    GsBuilder b(&rows.counts);
    // The two windows do not overlap: the value 4 used below lies within Low and outside High, so
    // exactly one of them accepts it.
    ASSERT_EQ(
        b.Build("E\nC 1\nP 1\nF 1, S 'Low', B (1, 1, 10)\nF 1, S 'High', B (1, 11, 8192)", GsTables{rows, groups, 0}),
        -1);
    // M1 is row 0, so Low and High became rows 1 and 2.
    ASSERT_EQ(rows.counts.LastSpectrum, 2);
    const std::int16_t values[8] = {4};
    b.Evaluation().Evaluate(groups.EventGroups[0].GateListHead, values);
    EXPECT_EQ(rows.counts.Data(1)[4], 1);
    EXPECT_EQ(rows.counts.Data(2)[4], 0);
    const std::vector<GsCounter> counters = b.CountersOf(rows.names, b.Evaluation(), false);
    ASSERT_EQ(counters.size(), 2u);
    EXPECT_EQ(counters[0].Spectrum, "Low");
    EXPECT_TRUE(counters[0].Linked);
    EXPECT_EQ(counters[0].Tested, 1u);
    EXPECT_EQ(counters[0].Accepted, 1u);
    EXPECT_EQ(counters[1].Accepted, 0u);
    // The same evaluation gave 1 accepted event just above; passing true makes the counters read
    // as zero.
    EXPECT_EQ(b.CountersOf(rows.names, b.Evaluation(), true)[0].Accepted, 0u) << "zeroed since";
}

}  // namespace
}  // namespace orv::test
