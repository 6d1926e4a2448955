/*
 * Exercises the table of spectra behind the display: building it from the module list, resizing
 * it, looking up names, zeroing counts, and saving and restoring its settings as text. Tests
 * usually fill the module table first and then call InitSpectrumTable, which makes one row per
 * module; later calls grow, shrink or edit those rows. A row is spread over several parallel
 * arrays that must keep the same number of rows. The program runs on fakes, so the spectrum list
 * is filled by hand where saving or reselecting depends on it.
 */
#include <gtest/gtest.h>

#include "support/Fakes.h"

namespace orv {
namespace {

using test::TestProgram;

// A program whose module table holds the given serial numbers, as a scan would leave it.
struct Table : ::testing::Test {
    // Must stay declared before d, which is a reference into the program it owns.
    TestProgram p;
    DisplayM& d = p->Display;

    // Replaces the module table and keeps LastModule in step with it. Call it before
    // InitSpectrumTable, which reads the modules to build the rows.
    void Modules(std::initializer_list<const char*> serials) {
        auto& m = p->ModCfg;
        m.Modules.clear();
        for (const char* s : serials) {
            ModuleRecord r;
            r.SerialNumber = s;
            m.Modules.push_back(r);
        }
        // LastModule is the highest index, not a count: three modules give 2, an empty list gives
        // -1.
        m.LastModule = static_cast<std::int16_t>(m.Modules.size()) - 1;
    }
    // Checks that the parallel arrays agree on the row count. LastSpectrum is an index, so 2 means
    // three rows; the flat arrays must then hold 3 * kChannels values, and the plot parameters 3 *
    // kPlotParams.
    void ExpectConsistent() {
        const auto rows = std::size_t(d.LastSpectrum + 1);
        EXPECT_EQ(d.SpcDefs.size(), rows);
        EXPECT_EQ(d.SpcNames.size(), rows);
        EXPECT_EQ(d.SpcData.size(), rows * kChannels);
        EXPECT_EQ(d.SpcRollData.size(), rows * kChannels);
        EXPECT_EQ(d.SpcScaledData.size(), rows * kChannels);
        EXPECT_EQ(d.SpcPlotParams.size(), rows * kPlotParams);
        EXPECT_EQ(d.SpcEventTotal.size(), rows);
        EXPECT_EQ(d.SpcEventPrev.size(), rows);
    }
};

// The defaults of a fresh row. Defined is passed in because it alone depends on how the row came
// about: 1 for module rows and for the first resize of an empty table, 0 for rows appended later.
void ExpectNewRecord(const SpectrumDef& s, int defined) {
    EXPECT_EQ(s.Defined, defined);
    EXPECT_EQ(s.Active, 0);
    for (double t : s.SelTime) EXPECT_EQ(t, 0.0);
    EXPECT_EQ(s.Length, 8192);
    EXPECT_EQ(s.ZoomExp, 13);
    EXPECT_EQ(s.ScaleStep, 5);
    EXPECT_EQ(s.DataSel, 0);
    EXPECT_EQ(s.SelStart, 0);
    EXPECT_EQ(s.SelWidth, 8192);
    EXPECT_EQ(s.SelDivisor, 1);
    EXPECT_EQ(s.Overlay, 0);
    EXPECT_EQ(s.OvlSel, 0);
    EXPECT_EQ(s.OvlStart, 0);
    EXPECT_EQ(s.ViewOffset, 0);
    EXPECT_EQ(s.CursorPos, 0);
    EXPECT_EQ(s.OvlScroll, 1000);
    EXPECT_EQ(s.OvlFactor, 1.0);
    EXPECT_EQ(s.LogScale, 0);
    EXPECT_EQ(s.Rollover, 0);
    EXPECT_EQ(s.Strip, 0);
    EXPECT_EQ(s.RoiLow, 1);
    EXPECT_EQ(s.RoiHigh, 1);
}

TEST_F(Table, NoModulesLeavesTheTableEmpty) {
    // With no modules both indexes are -1, which stands for no spectrum, since 0 is a valid row.
    p->ModCfg.ResetTables();
    d.InitSpectrumTable();
    EXPECT_EQ(d.LastSpectrum, -1);
    EXPECT_EQ(d.CurSpectrum, -1);
    EXPECT_TRUE(d.SpcDefs.empty());
}

TEST_F(Table, InitCreatesOneDefinedSpectrumPerModuleNamedAfterIt) {
    Modules({"USB_ADC_0001", "USB_ADC_0002", "USB_TMR_0001"});
    d.InitSpectrumTable();
    ASSERT_EQ(d.LastSpectrum, 2);
    ExpectConsistent();
    // Rows follow the order of the module table, so a module and its spectrum share one index.
    EXPECT_EQ(d.SpcNames, (std::vector<std::string>{"USB_ADC_0001", "USB_ADC_0002", "USB_TMR_0001"}));
    for (const auto& s : d.SpcDefs) ExpectNewRecord(s, 1);
    // ASSERT stops at the first wrong channel instead of reporting thousands of them.
    for (double v : d.SpcData) ASSERT_EQ(v, 0.0);
}

TEST_F(Table, FirstResizeOnAnEmptyTableDefinesEveryRowLaterAppendsDoNot) {
    Modules({});
    d.InitSpectrumTable();
    // The argument is the new highest index, not the number of rows: 1 takes the table from empty
    // to rows 0 and 1.
    d.SetSpectrumCount(1);
    ASSERT_EQ(d.LastSpectrum, 1);
    ExpectNewRecord(d.SpcDefs[0], 1);
    ExpectNewRecord(d.SpcDefs[1], 1);
    EXPECT_EQ(d.SpcNames[0], "");

    // Marks in four of the arrays of row 1 show later whether growing the table carries old
    // contents over.
    d.Data(1)[100] = 7;
    d.PlotParams(1)[6] = 3;
    d.SpcEventTotal[1] = 44;
    d.SpcNames[1] = "KEEP";
    // Two growths, first by one row (1 to 2), then by two at once (2 to 4). Neither starts from an
    // empty table, so rows 2 to 4 get Defined 0.
    d.SetSpectrumCount(d.LastSpectrum + 1);
    d.SetSpectrumCount(4);
    ASSERT_EQ(d.LastSpectrum, 4);
    ExpectConsistent();
    for (int s = 2; s <= 4; ++s) ExpectNewRecord(d.SpcDefs[std::size_t(s)], 0);
    EXPECT_EQ(d.Data(1)[100], 7);
    EXPECT_EQ(d.PlotParams(1)[6], 3);
    EXPECT_EQ(d.SpcEventTotal[1], 44);
    EXPECT_EQ(d.SpcNames[1], "KEEP");
}

TEST_F(Table, ShrinkingNeverDropsModuleSpectraAndRegrownRowsStartFresh) {
    Modules({"A", "B", "C"});
    d.InitSpectrumTable();
    // Rows 0 to 2 belong to the modules; rows 3 to 6 are extra and may be dropped.
    d.SetSpectrumCount(6);
    d.Data(5)[10] = 9;
    d.SpcNames[5] = "OLD";
    d.Data(2)[1] = 2;

    d.SetSpectrumCount(5);  // above the modules: exactly as asked
    EXPECT_EQ(d.LastSpectrum, 5);
    EXPECT_EQ(d.Data(5)[10], 9);
    ExpectConsistent();

    // The request for 0 is raised to LastModule, which is 2. Rows 3 to 5 go, while the module rows
    // keep their names and counts.
    d.SetSpectrumCount(0);  // below the last module spectrum
    EXPECT_EQ(d.LastSpectrum, 2);
    ExpectConsistent();
    EXPECT_EQ(d.SpcNames[2], "C");
    EXPECT_EQ(d.Data(2)[1], 2);

    // Row 3 existed before the shrink but returns with default settings, no name and no counts. It
    // is an append to a table that still has rows, hence Defined 0.
    d.SetSpectrumCount(3);
    ASSERT_EQ(d.LastSpectrum, 3);
    ExpectNewRecord(d.SpcDefs[3], 0);
    EXPECT_EQ(d.SpcNames[3], "");
    EXPECT_EQ(d.Data(3)[10], 0);
}

TEST_F(Table, NegativeCountEmptiesAndTheNextResizeIsAFirstOneAgain) {
    Modules({"A"});
    d.InitSpectrumTable();
    d.SetSpectrumCount(2);
    d.Data(0)[0] = 5;
    // A negative value bypasses the lower limit that protects module rows: module A is still
    // listed, yet row 0 goes too.
    d.SetSpectrumCount(-1);
    EXPECT_EQ(d.LastSpectrum, -1);
    d.SetSpectrumCount(1);
    ASSERT_EQ(d.LastSpectrum, 1);
    ExpectConsistent();
    // Growing from -1 counts as a first resize, so both rows are defined, and the 5 stored in row
    // 0 is gone.
    ExpectNewRecord(d.SpcDefs[0], 1);
    ExpectNewRecord(d.SpcDefs[1], 1);
    EXPECT_EQ(d.Data(0)[0], 0);
}

TEST_F(Table, NameLookupIgnoresCaseAndAppendsOnlyForNewNames) {
    Modules({"USB_ADC_0001"});
    d.InitSpectrumTable();
    // A match returns the existing row and leaves the table size alone, even when the case
    // differs.
    EXPECT_EQ(d.FindOrAddSpectrum("usb_adc_0001"), 0);
    EXPECT_EQ(d.LastSpectrum, 0);
    // An unknown name is appended at LastSpectrum + 1, here row 1, and stored as spelled. Since
    // the table already had a row, the new one is not defined until something sets that flag.
    EXPECT_EQ(d.FindOrAddSpectrum("Gated"), 1);
    EXPECT_EQ(d.LastSpectrum, 1);
    EXPECT_EQ(d.SpcNames[1], "Gated");
    EXPECT_EQ(d.SpcDefs[1].Defined, 0);
    EXPECT_EQ(d.FindOrAddSpectrum("GATED"), 1);
    EXPECT_EQ(d.LastSpectrum, 1);
}

// The first two values go into SelectionFor; the other three are what it must return.
struct SelCase {
    int length, sel, start, width, divisor;
};

TEST(DataSelection, TableOfStartsWidthsAndDivisors) {
    // Selection 0 is the whole spectrum, 1 and 2 are its halves, 3 to 6 its quarters. For 256
    // channels, selection 6 starts at 3 * 64 = 192 and is 64 wide. The rows with lengths 128, 32
    // and 0 expect the ranges of an 8192-channel spectrum instead, so 128 with selection 5 starts
    // at 4096.
    const SelCase cases[] = {
        {8192, 0, 0, 8192, 1},    {8192, 1, 0, 4096, 2},    {8192, 2, 4096, 4096, 2}, {8192, 3, 0, 2048, 4},
        {8192, 4, 2048, 2048, 4}, {8192, 5, 4096, 2048, 4}, {8192, 6, 6144, 2048, 4}, {1024, 0, 0, 1024, 1},
        {1024, 2, 512, 512, 2},   {1024, 5, 512, 256, 4},   {1024, 6, 768, 256, 4},   {256, 6, 192, 64, 4},
        {128, 5, 4096, 2048, 4},  {32, 2, 4096, 4096, 2},   {0, 0, 0, 8192, 1},
    };
    for (const auto& c : cases) {
        // No expected value is negative, so a result that was not written shows up as -1.
        std::int16_t start = -1, width = -1, divisor = -1;
        DisplayM::SelectionFor(c.sel, c.length, start, width, divisor);
        EXPECT_EQ(start, c.start) << c.length << " sel " << c.sel;
        EXPECT_EQ(width, c.width) << c.length << " sel " << c.sel;
        EXPECT_EQ(divisor, c.divisor) << c.length << " sel " << c.sel;
    }
    // The highest event value of a 1024-channel module lands in the last channel of "3/4".
    std::int16_t start, width, divisor;
    DisplayM::SelectionFor(5, 1024, start, width, divisor);
    // 1023 / 4 is 255 in integer division, and 255 + 512 = 767, the end of the range 512 to 767.
    EXPECT_EQ(1023 / divisor + start, 767);
    const char* labels[] = {"1/1", "1/2", "2/2", "1/4", "2/4", "3/4", "4/4"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(DisplayM::SelectionLabel(i), labels[i]);
}

TEST_F(Table, ZeroDataClearsOnlyTheLiveSelectionOfTheDisplayedSpectrum) {
    Modules({"A", "B"});
    d.InitSpectrumTable();
    // Different values per array and per spectrum make it visible which of them the clearing
    // touched.
    for (int c = 0; c < kChannels; ++c) {
        d.Data(0)[c] = 1;
        d.RollData(0)[c] = 2;
        d.Data(1)[c] = 3;
    }
    // One time per selection; only entry 2, the selection made live below, may be reset.
    d.SpcDefs[0].SelTime = {1, 2, 3, 4, 5, 6, 7};
    d.CurSpectrum = 0;
    // The live state is set while the record of row 0 still describes the full range of 8192
    // channels. Clearing by the record would also wipe channels 100 and 4095, which are checked
    // below.
    d.State.DataSel = 2;
    d.State.SelStart = 4096;
    d.State.SelWidth = 4096;
    d.State.RedrawFlags = 0;
    d.ZeroSelection();
    // The range is 4096 + 4096 = 8192 exclusive: channel 4095 stays, 4096 to 8191 are cleared.
    EXPECT_EQ(d.Data(0)[4095], 1);
    EXPECT_EQ(d.Data(0)[4096], 0);
    EXPECT_EQ(d.Data(0)[8191], 0);
    EXPECT_EQ(d.RollData(0)[4096], 0);
    EXPECT_EQ(d.RollData(0)[100], 2);
    EXPECT_EQ(d.Data(1)[5000], 3);
    EXPECT_EQ(d.SpcDefs[0].SelTime, (std::array<double, 7>{1, 2, 0, 4, 5, 6, 7}));
    EXPECT_EQ(d.State.RedrawFlags, kRedrawData | kRedrawLabels);

    // With no spectrum displayed no counts are touched, but the redraw is still requested.
    d.CurSpectrum = -1;
    d.State.RedrawFlags = 0;
    d.ZeroSelection();
    EXPECT_EQ(d.Data(0)[0], 1);
    EXPECT_EQ(d.State.RedrawFlags, kRedrawData | kRedrawLabels);
}

TEST_F(Table, ZeroAllSpectraKeepsCountersDefinitionsAndNames) {
    Modules({"A", "B"});
    d.InitSpectrumTable();
    for (int s = 0; s <= 1; ++s) {
        // Marks go into each of the four data arrays, in both rows, next to the values that must
        // survive: the length, the two event counters and the name.
        d.Data(s)[8191] = 1;
        d.RollData(s)[0] = 1;
        d.ScaledData(s)[17] = 1;
        d.PlotParams(s)[6] = 9;
        d.SpcDefs[std::size_t(s)].SelTime[6] = 3;
        d.SpcDefs[std::size_t(s)].Length = 1024;
        d.SpcEventTotal[std::size_t(s)] = 1234;
        d.SpcEventPrev[std::size_t(s)] = 1000;
    }
    d.ZeroAllSpectra();
    for (double v : d.SpcData) ASSERT_EQ(v, 0);
    for (double v : d.SpcRollData) ASSERT_EQ(v, 0);
    for (double v : d.SpcScaledData) ASSERT_EQ(v, 0);
    for (double v : d.SpcPlotParams) ASSERT_EQ(v, 0);
    for (int s = 0; s <= 1; ++s) {
        // The times go together with the counts they belong to, while the settings and event
        // counters stay.
        EXPECT_EQ(d.SpcDefs[std::size_t(s)].SelTime[6], 0);
        EXPECT_EQ(d.SpcDefs[std::size_t(s)].Length, 1024);
        EXPECT_EQ(d.SpcEventTotal[std::size_t(s)], 1234);
        EXPECT_EQ(d.SpcEventPrev[std::size_t(s)], 1000);
    }
    EXPECT_EQ(d.SpcNames[1], "B");
    // Masked, so other redraw flags may be set as well; the test of ZeroSelection demands exactly
    // these two.
    EXPECT_EQ(d.State.RedrawFlags & (kRedrawData | kRedrawLabels), kRedrawData | kRedrawLabels);
}

TEST_F(Table, DisplaySectionWritesDefinedNamedSpectraAndTheSelectedOne) {
    Modules({"USB_ADC_0001", "USB_ADC_0002"});
    d.InitSpectrumTable();
    d.SpcNames[1] = "";                                   // an empty name is not written
    const int extra = d.FindOrAddSpectrum("FromConfig");  // Defined 0: not written
    const int gated = d.FindOrAddSpectrum("Gated");
    d.SpcDefs[std::size_t(gated)].Defined = 1;
    // Taken only after both appends, because growing the table can move the records and leave an
    // earlier reference dangling.
    SpectrumDef& g = d.SpcDefs[std::size_t(gated)];
    g.Length = 512;
    g.ViewOffset = -5;
    g.OvlFactor = 12.3456;
    g.DataSel = 6;
    g.Overlay = 1;
    g.RoiLow = 10;
    g.RoiHigh = 12345;
    ASSERT_EQ(extra, 2);

    auto& c = p.controls;
    // The number given with an entry is its spectrum index, which differs from its place in the
    // list: entry 1 stands for spectrum 3.
    c.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
    c.ListAdd("OrvGphCmBx", "Gated", gated);
    c.SetListIndex("OrvGphCmBx", 1);
    std::string out;
    d.WriteDisplaySection(out);
    // Numbers are padded with zeros to a minimum width, not cut: -5 becomes -0005 and 12345 keeps
    // its five digits. The factor 12.3456 is rounded to three decimals, 012.346. DataSel, OvlSel
    // and Overlay follow in that order, here 6, 0, 1. The order and count must match what
    // ReadDisplayLine accepts.
    EXPECT_EQ(out,
              "[Display]\r\n\r\n"
              "DspCfg = USB_ADC_0001, 8192, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0001\r\n"
              "DspCfg = Gated, 0512, 13, 05, 6, 0, 1, -0005, 0000, 1000, 012.346, 0, 0, 0, 0010, 12345\r\n"
              "\r\n"
              "DspGraph = Gated\r\n\r\n");

    // The placeholder entry carries -1, so although it is selected there is no spectrum to name,
    // and the DspGraph line is left out.
    c.ListClear("OrvGphCmBx");
    c.ListAdd("OrvGphCmBx", "No Spectra To Graph", -1);
    c.SetListIndex("OrvGphCmBx", 0);
    out.clear();
    d.WriteDisplaySection(out);
    EXPECT_EQ(out.find("DspGraph"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n");
}

TEST_F(Table, SavedSpectrumIsReselectedByExactNameLastMatchWinning) {
    Modules({"A", "B"});
    d.InitSpectrumTable();
    d.SpcNames[1] = "Twin";
    // Added under another name first, because asking for "Twin" would find row 1 and append
    // nothing.
    const int twin2 = d.FindOrAddSpectrum("Other");
    d.SpcNames[std::size_t(twin2)] = "Twin";  // duplicates can arrive through direct writes
    auto& c = p.controls;
    c.ListAdd("OrvGphCmBx", "A [Chain(1)/ID(1)]", 0);
    c.ListAdd("OrvGphCmBx", "Twin [Chain(1)/ID(2)]", 1);
    c.ListAdd("OrvGphCmBx", "Twin", twin2);
    c.SetListIndex("OrvGphCmBx", 0);
    std::vector<int> seen;
    // Records the list index at every change, so the test sees the intermediate steps and not just
    // the final choice.
    c.onChange = [&](const std::string& n) {
        if (n == "OrvGphCmBx") seen.push_back(c.ListIndex(n));
    };
    d.SavedGraphName = "twin";  // the comparison is exact
    d.SelectSavedSpectrum();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(c.ListIndex("OrvGphCmBx"), 0);

    d.SavedGraphName = "Twin";
    d.SelectSavedSpectrum();
    // Each match sets the index to -1 and then to its entry, so the change handler runs for both
    // twins. The search does not stop at the first one, which leaves entry 2 selected.
    EXPECT_EQ(seen, (std::vector<int>{-1, 1, -1, 2}));
    EXPECT_EQ(c.ListIndex("OrvGphCmBx"), 2);

    seen.clear();
    c.SetListIndex("OrvGphCmBx", -1);
    // Setting the index to -1 ran the handler as well; that record has to go before the call under
    // test.
    seen.clear();
    d.SelectSavedSpectrum();  // no selected entry: nothing
    EXPECT_TRUE(seen.empty());
}

TEST_F(Table, DisplayLinesNeedExactlyFifteenValues) {
    Modules({"USB_ADC_0001"});
    d.InitSpectrumTable();
    // The count excludes the name. Adding one value makes a valid line, adding two makes sixteen,
    // and both wrong counts must leave the record at its defaults.
    const std::string fourteen =
        "DspCfg = usb_adc_0001, 1024, 10, 07, 5, 3, 1, 0100, 0020, 1500, 002.500, 1, 1, 1, 0004";
    d.ReadDisplayLine(fourteen);
    ExpectNewRecord(d.SpcDefs[0], 1);
    d.ReadDisplayLine(fourteen + ", 0009, 0001");
    ExpectNewRecord(d.SpcDefs[0], 1);
    d.ReadDisplayLine(fourteen + ", 0009");
    const SpectrumDef& s = d.SpcDefs[0];
    EXPECT_EQ(d.LastSpectrum, 0);  // matched ignoring case
    EXPECT_EQ(s.Length, 1024);
    EXPECT_EQ(s.ZoomExp, 10);
    EXPECT_EQ(s.ScaleStep, 7);
    EXPECT_EQ(s.DataSel, 5);
    EXPECT_EQ(s.OvlSel, 3);
    EXPECT_EQ(s.Overlay, 1);
    EXPECT_EQ(s.ViewOffset, 100);
    EXPECT_EQ(s.CursorPos, 20);
    EXPECT_EQ(s.OvlScroll, 1500);
    EXPECT_EQ(s.OvlFactor, 2.5);
    EXPECT_EQ(s.LogScale, 1);
    EXPECT_EQ(s.Rollover, 1);
    EXPECT_EQ(s.Strip, 1);
    EXPECT_EQ(s.RoiLow, 4);
    EXPECT_EQ(s.RoiHigh, 9);
    // Reading a line does not decide this flag; it is 1 because the row was made for a module.
    EXPECT_EQ(s.Defined, 1);
    // The channel ranges follow the stored selections ("3/4" and "1/4" of 1024 channels), so that
    // acquisition fills a spectrum that is never displayed where its selection says.
    EXPECT_EQ(s.SelStart, 512);
    // Selection 5 is the third quarter: quarters are 1024 / 4 = 256 wide, so it starts at 2 * 256
    // = 512. Overlay selection 3 is the first quarter and starts at 0.
    EXPECT_EQ(s.SelWidth, 256);
    EXPECT_EQ(s.SelDivisor, 4);
    EXPECT_EQ(s.OvlStart, 0);
}

TEST_F(Table, DisplayLineForAnUnknownNameAppendsAnUndefinedSpectrumNotWrittenBack) {
    Modules({"USB_ADC_0001"});
    d.InitSpectrumTable();
    // The keyword is matched in any case. The name is new, so a row is appended and then filled
    // from the values.
    d.ReadDisplayLine("DSPCFG = Orphan, 2048, 11, 05, 0, 0, 0, 0000, 0000, 1000, 000.125, 0, 0, 0, 0001, 0002.5");
    ASSERT_EQ(d.LastSpectrum, 1);
    EXPECT_EQ(d.SpcNames[1], "Orphan");
    EXPECT_EQ(d.SpcDefs[1].Defined, 0);
    EXPECT_EQ(d.SpcDefs[1].Length, 2048);
    EXPECT_EQ(d.SpcDefs[1].OvlFactor, 0.125);
    EXPECT_EQ(d.SpcDefs[1].RoiHigh, 2);  // 2.5 rounds half to even
    std::string out;
    // The row is named and has settings, but Defined is 0, so the writer skips it.
    d.WriteDisplaySection(out);
    EXPECT_EQ(out.find("Orphan"), std::string::npos);
}

TEST_F(Table, DisplayLineRoundTripsThroughTheWriter) {
    Modules({"USB_ADC_0001"});
    d.InitSpectrumTable();
    SpectrumDef& s = d.SpcDefs[0];
    s.Length = 256;
    s.ViewOffset = 12;
    s.OvlFactor = 37.5;
    // Region limits are typed by the operator; a negative one keeps its sign through the format.
    s.RoiLow = -3;
    s.RoiHigh = 200;
    std::string out;
    d.WriteDisplaySection(out);
    // A copy, since s refers into the table that InitSpectrumTable rebuilds on the next line. The
    // rebuild restores the defaults, so matching values can only come from the text.
    const SpectrumDef written = s;
    d.InitSpectrumTable();
    const std::size_t from = out.find("DspCfg");
    // ReadDisplayLine takes a single line, so the first DspCfg line is cut out without its line
    // end.
    d.ReadDisplayLine(out.substr(from, out.find("\r\n", from) - from));
    EXPECT_EQ(d.SpcDefs[0].Length, written.Length);
    EXPECT_EQ(d.SpcDefs[0].ViewOffset, written.ViewOffset);
    EXPECT_EQ(d.SpcDefs[0].OvlFactor, written.OvlFactor);
    EXPECT_EQ(d.SpcDefs[0].RoiLow, written.RoiLow);
    EXPECT_EQ(d.SpcDefs[0].RoiHigh, written.RoiHigh);
}

TEST_F(Table, DisplayLineWithAValueBeyondSixteenBitsIsAnOverflowAndChangesNothing) {
    Modules({"USB_ADC_0001"});
    d.InitSpectrumTable();
    // Caught by hand because the error number matters, not just the type. 40000 is above 32767,
    // the largest 16-bit signed value.
    try {
        d.ReadDisplayLine("DspCfg = New, 8192, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 40000");
        FAIL() << "no overflow";
    } catch (const OrvError& e) {
        EXPECT_EQ(e.Number(), kErrOverflow);
    }
    // The name is unknown and would have added a row; the table is unchanged, so the failure comes
    // before anything is appended.
    EXPECT_EQ(d.LastSpectrum, 0);
}

TEST_F(Table, SelectionLineAndIgnoredLines) {
    Modules({"USB_ADC_0001"});
    d.InitSpectrumTable();
    // Spaces around the name are dropped, and the second line shows that neither they nor the case
    // of the keyword matter. The name is only stored here; SelectSavedSpectrum acts on it later.
    d.ReadDisplayLine("DspGraph =   USB_ADC_0001  ");
    EXPECT_EQ(d.SavedGraphName, "USB_ADC_0001");
    d.ReadDisplayLine("dspgraph=Gated");
    EXPECT_EQ(d.SavedGraphName, "Gated");
    // Three lines that must have no effect: an empty name with fifteen valid values, a name
    // without values, and an unknown keyword. None may add a row or alter row 0.
    d.ReadDisplayLine("DspCfg = , 8192, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0001");
    d.ReadDisplayLine("DspCfg = NoValues");
    d.ReadDisplayLine("Something = Else, 1, 2");
    EXPECT_EQ(d.LastSpectrum, 0);
    ExpectNewRecord(d.SpcDefs[0], 1);
}

}  // namespace
}  // namespace orv
