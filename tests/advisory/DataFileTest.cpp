/*
 * Exercises the code that turns acquired spectra into text: one block per data selection, saved to
 * a chosen file or appended to a numbered data log. The fixture fills the program's display arrays
 * with known counts, scripts the answers of the fake dialogs, calls the data file methods, and
 * then reads back the files, the status text and the message boxes. The log tests share one piece
 * of state, DataLogPath: opening or numbering a file sets it, saving appends to the file it names,
 * and a failure empties it. Files go into a temporary folder.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

// Eight repeats of a ten-character pattern, 80 characters in all. A block carries it twice, above
// and below its header lines, and OneBlockIsWrittenExactly checks both the text and the length.
constexpr const char* kRule = "*****-----*****-----*****-----*****-----*****-----*****-----*****-----*****-----";

// Each test gets its own program and its own folder, starting with no spectra and an empty
// spectrum list, so indices returned by AddSpectrum count from 0.
class DataFileTest : public ::testing::Test {
protected:
    TestProgram t;
    TempDir dir;
    // A reference into the program above, so `t` has to stay declared before it: members are
    // initialised in declaration order.
    DataFileM& files = t->DataFile;

    void SetUp() override {
        // -1 stands for "no spectra"; AddSpectrum takes LastSpectrum + 1 as the next index, which
        // makes the first one 0.
        t->Display.LastSpectrum = -1;
        t->Display.SpcDefs.clear();
        t->Display.SpcData.clear();
        t.controls.ListClear("OrvGphCmBx");
        // Replaces the default below the home folder, so that NextDataLogFile creates its folder
        // and files inside the temporary one. The extension 000 makes 001 the first file made.
        files.DefaultDataLogPath = dir / "Data/datafile.000";
    }

    // Appends a spectrum with counts = channel index + `offset`, listed under `name`.
    int AddSpectrum(const std::string& name, int length, std::array<double, 7> times, int active = 1,
                    double offset = 0) {
        DisplayM& d = t->Display;
        const int s = d.LastSpectrum + 1;
        d.LastSpectrum = static_cast<std::int16_t>(s);
        SpectrumDef def;
        def.Defined = 1;
        def.Active = static_cast<std::int16_t>(active);
        def.Length = static_cast<std::int16_t>(length);
        // One acquisition time per selection, index 0 to 6 standing for 1/1, 1/2, 2/2, 1/4, 2/4,
        // 3/4 and 4/4. A selection whose time is 0 yields no block, so this array decides which
        // blocks a test can expect.
        def.SelTime = times;
        d.SpcDefs.push_back(def);
        d.SpcNames.push_back(name);
        // Every spectrum takes kChannels entries whatever its Length, and the resize keeps the
        // counts of the earlier ones. It comes before d.Data(s) is used, since the storage may
        // move when it grows.
        d.SpcData.resize(std::size_t(s + 1) * kChannels);
        // With offset 0 a count equals its channel number, so a number found in the output tells
        // which channel it was read from.
        for (int c = 0; c < kChannels; ++c) d.Data(s)[c] = c + offset;
        // The list entry carries the spectrum index as its data. Saving everything walks this
        // list, so a spectrum missing from it would not be saved that way.
        t.controls.ListAdd("OrvGphCmBx", name, s);
        return s;
    }

    // The "_name sel" lines of a file, in order.
    static std::vector<std::string> BlockTitles(const std::string& text) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        // The title is what lies between "\r\n_" and the next line break. For "\r\n_A 1/1\r\n",
        // pos is 0 and end is 8, so 5 characters from position 3 give "A 1/1". A title on the very
        // first line is not found, as no line break precedes it.
        while ((pos = text.find("\r\n_", pos)) != std::string::npos) {
            const std::size_t end = text.find("\r\n", pos + 2);
            out.push_back(text.substr(pos + 3, end - pos - 3));
            // Resumes at the line break that ended the title, not after it, because the same break
            // may introduce the next "_" line. If the text ends without one, end is npos and the
            // next find stops the loop.
            pos = end;
        }
        return out;
    }
};

TEST_F(DataFileTest, OneBlockIsWrittenExactly) {
    const int s = AddSpectrum("USB_ADC_0001 [Chain(1)/ID(1)]", 32, {0, 0, 0, 0, 12.25, 0, 0}, 1, 100);
    // Channel 2049 is the second one of the block. Its count would be 2149, and the -3 in its
    // place shows that negative counts are written as they are, not clipped to 0.
    t->Display.Data(s)[2049] = -3;  // a GateSet may subtract
    std::string out;
    // "2/4": 8 channels from 2048, where acquisition fills that quarter of a spectrum shorter than
    // 256 channels.
    files.WriteSelection(out, s, 4);
    // Spectrum length 32 divided by 4 gives the 8 lines. They begin at channel 2048 with 2048 +
    // 100 = 2148, and an empty line closes the block. The spelling "Sprectrum" is part of the file
    // format tested here and has to match the writer.
    const std::string expected = std::string(kRule) + "\r\n" +
                                 "*   USB_ADC_0001 [Chain(1)/ID(1)]\r\n"
                                 "*   Data Selection   = 2/4\r\n"
                                 "*   Sprectrum Length = 8\r\n"
                                 "*   Acquisition Time = 12.25\r\n" +
                                 kRule + "\r\n" +
                                 "_USB_ADC_0001 [Chain(1)/ID(1)] 2/4\r\n"
                                 "2148\r\n-3\r\n2150\r\n2151\r\n2152\r\n2153\r\n2154\r\n2155\r\n"
                                 "\r\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(std::string(kRule).size(), 80u);
}

TEST_F(DataFileTest, QuarterSelectionOfA1024ChannelSpectrum) {
    const int s = AddSpectrum("ADC", 1024, {0, 0, 0, 0, 0, 3, 0});
    std::string out;
    // A quarter of 1024 is 256 channels, so the third quarter runs from 2 * 256 = 512 to 767. The
    // checks below pin both ends and make sure that neither neighbour, 511 or 768, slips in.
    files.WriteSelection(out, s, 5);  // "3/4"
    EXPECT_NE(out.find("*   Sprectrum Length = 256\r\n"), std::string::npos);
    EXPECT_NE(out.find("_ADC 3/4\r\n512\r\n513\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n767\r\n\r\n"), std::string::npos);
    EXPECT_EQ(out.find("\r\n768\r\n"), std::string::npos);
    EXPECT_EQ(out.find("\r\n511\r\n"), std::string::npos);
}

// A block holds the channels acquisition fills for its selection: from 256 channels on, the
// selections divide the spectrum's own length; below that, acquisition lays them out over all 8192
// channels, and so does the block.
TEST_F(DataFileTest, ABlockStartsWhereAcquisitionFillsItsSelection) {
    // `first` is the first channel read and `n` the number of lines. Length 128 with selection 2
    // (2/2) starts at 8192 / 2 = 4096 but holds 128 / 2 = 64 lines; length 256 with the same
    // selection starts at 256 / 2 = 128. At length 8192 both rules give the same start.
    struct Case {
        int length, sel, first, n;
    } cases[] = {
        {128, 2, 4096, 64}, {128, 6, 6144, 32}, {32, 5, 4096, 8},      {64, 1, 0, 32},
        {256, 2, 128, 128}, {256, 6, 192, 64},  {8192, 4, 2048, 2048},
    };
    for (const auto& c : cases) {
        std::array<double, 7> times{};
        // Only the selection under test gets a time; without one, WriteSelection would add nothing
        // to `out`.
        times[static_cast<std::size_t>(c.sel)] = 1;
        const int s = AddSpectrum("S" + std::to_string(c.length), c.length, times);
        std::string out;
        files.WriteSelection(out, s, c.sel);
        const std::string head = "_S" + std::to_string(c.length) + " " + t->Display.SelectionLabel(c.sel) + "\r\n";
        EXPECT_NE(out.find(head + std::to_string(c.first) + "\r\n"), std::string::npos) << c.length << " " << c.sel;
        // The last count is followed by the empty line that ends the block, so this fixes the end
        // as well as the start: 4096 + 64 - 1 = 4159 for the first case.
        EXPECT_NE(out.find("\r\n" + std::to_string(c.first + c.n - 1) + "\r\n\r\n"), std::string::npos)
            << c.length << " " << c.sel;
        EXPECT_NE(out.find("Sprectrum Length = " + std::to_string(c.n) + "\r\n"), std::string::npos);
    }
}

TEST_F(DataFileTest, TimeUsesTheGeneralNumberFormat) {
    const int s = AddSpectrum("ADC", 32, {1234567.5, 0.001, 86400, 0, 0, 0, 0});
    // The first element is spelled std::pair to give the list its type, and the braced ones
    // convert to it. 1234567.5 needs eight digits, which the six-digit default of C++ streams
    // would shorten to 1.23457e+06; 86400 has to appear without a decimal part.
    for (auto [sel, text] : {std::pair{0, "1234567.5"}, {1, "0.001"}, {2, "86400"}}) {
        std::string out;
        files.WriteSelection(out, s, sel);
        EXPECT_NE(out.find(std::string("*   Acquisition Time = ") + text + "\r\n"), std::string::npos) << text;
    }
}

TEST_F(DataFileTest, ZeroTimeAndInactiveSpectraAreSkipped) {
    const int counted = AddSpectrum("NoTime", 32, {0, 5, 0, 0, 0, 0, 0});
    const int inactive = AddSpectrum("Inactive", 32, {5, 5, 5, 5, 5, 5, 5}, 0);
    // An Active value of 2 is skipped just like 0, although all seven times are set: a test for
    // "not zero" in the writer would fail here.
    const int two = AddSpectrum("ActiveTwo", 32, {5, 5, 5, 5, 5, 5, 5}, 2);
    std::string out;
    files.WriteSelection(out, counted, 0);  // holds counts, but no time in "1/1"
    for (int sel = 0; sel < 7; ++sel) {
        files.WriteSelection(out, inactive, sel);
        files.WriteSelection(out, two, sel);
    }
    EXPECT_EQ(out, "");
    files.WriteSelection(out, counted, 1);
    EXPECT_EQ(BlockTitles("\r\n" + out), std::vector<std::string>{"NoTime 1/2"});
}

TEST_F(DataFileTest, BadSpectrumOrSelectionIsSubscriptOutOfRange) {
    AddSpectrum("ADC", 32, {1, 0, 0, 0, 0, 0, 0});
    std::string out;
    // With one spectrum, index 0 is the sole valid one, and selections run from 0 to 6. The pairs
    // step just outside each of the four bounds.
    for (auto [s, sel] : {std::pair{-1, 0}, {1, 0}, {0, 7}, {0, -1}}) {
        try {
            files.WriteSelection(out, s, sel);
            ADD_FAILURE() << s << "/" << sel;
        } catch (const OrvError& e) {
            // Error 9 is the "subscript out of range" of the test's name. The same number ends the
            // message box text when a save fails for lack of a displayed spectrum.
            EXPECT_EQ(e.Number(), 9);
        }
    }
}

TEST_F(DataFileTest, SaveAllWritesListOrderOnceEachAndReplacesAtomically) {
    const int a = AddSpectrum("A", 32, {1, 0, 2, 0, 0, 0, 4});
    const int b = AddSpectrum("B", 32, {0, 0, 0, 3, 0, 0, 0});
    const int g = AddSpectrum("G", 64, {7, 0, 0, 0, 0, 0, 0});
    // A list with B first, G twice (as the builder once listed a spectrum two GateSets fill), and
    // a trailing spectrum that only an "every entry" walk reaches.
    IControls& c = t.controls;
    c.ListClear("OrvGphCmBx");
    c.ListAdd("OrvGphCmBx", "B", b);
    c.ListAdd("OrvGphCmBx", "G", g);
    c.ListAdd("OrvGphCmBx", "G", g);
    c.ListAdd("OrvGphCmBx", "A", a);
    const std::string path = dir / "all.dat";
    WriteWhole(path, "old contents\r\n");
    // Dialog answers are queued before the call that shows the dialog; the argument 1 then saves
    // every listed spectrum, while 0 saves the displayed one.
    t.dialogs.fileAnswers.push_back(path);
    EXPECT_EQ(files.OrvMfntSaveData(1), 0);

    ASSERT_EQ(t.dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& r = t.dialogs.fileRequests[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, "Save As");
    EXPECT_EQ(r.defaultExt, "dat");
    EXPECT_EQ(r.filter, "Data Files (*.dat)|*.dat|All Files (*.*)|*.*");
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_TRUE(r.confirmOverwrite && r.pathMustExist);

    const std::string text = ReadWhole(path);
    // rfind with start position 0 can match nowhere but at the beginning, so this means "the text
    // starts with".
    EXPECT_EQ(text.rfind("// " + path + "\r\n", 0), 0u);
    // Spectra follow the list, not their indices, and the selections within one follow their own
    // order: A has times at 0, 2 and 6, hence 1/1, 2/2 and 4/4. G is listed twice but written
    // once.
    EXPECT_EQ(BlockTitles(text), (std::vector<std::string>{"B 1/4", "G 1/1", "A 1/1", "A 2/2", "A 4/4"}));
    EXPECT_EQ(t.controls.Text("Status"), "Data Saved As " + path);
    // Nothing of the temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1);
}

// Data files are 8-bit text (Windows-1252), as the configuration and GateSet files are: the names
// (UTF-8 in the program) and the path come out as their Windows-1252 bytes, a character the code
// page lacks as "?". Saved files, the data log and its first line follow the one rule.
TEST_F(DataFileTest, DataFilesAreWindows1252Text) {
    // The expected bytes below come from these: C3 A9 becomes E9, C2 B5 becomes B5 and E2 82 AC
    // becomes 80. A hex escape swallows all hex digits after it, so a letter from a to f right
    // behind one would change the character.
    AddSpectrum("Caf\xC3\xA9 \xC2\xB5Sv \xE2\x82\xAC", 32, {1, 0, 0, 0, 0, 0, 0});
    const std::string name = "Z\xC3\xA4hler \xE2\x86\x92";  // "Zähler →": → is not in the code page
    const std::string path = dir / (name + ".dat");
    // This is the path as the first line of the file spells it. On disk the file keeps its UTF-8
    // name, which is why the loop below pairs the path to read with the text to expect.
    const std::string eightBitPath = dir / "Z\xE4hler ?.dat";
    t.dialogs.fileAnswers.push_back(path);
    ASSERT_EQ(files.OrvMfntSaveData(1), 0);
    files.DefaultDataLogPath = dir / (name + ".000");
    files.NextDataLogFile();
    ASSERT_EQ(files.DataLogPath, dir / (name + ".001"));
    ASSERT_EQ(files.OrvMfntSave(), 0);
    for (const auto& [file, first] : {std::pair{path, eightBitPath}, {files.DataLogPath, dir / "Z\xE4hler ?.001"}}) {
        SCOPED_TRACE(file);
        const std::string text = ReadWhole(file);
        EXPECT_EQ(text.rfind("// " + first + "\r\n", 0), 0u) << text.substr(0, 80);
        EXPECT_NE(text.find("\r\n*   Caf\xE9 \xB5Sv \x80\r\n"), std::string::npos);
        EXPECT_EQ(BlockTitles(text), std::vector<std::string>{"Caf\xE9 \xB5Sv \x80 1/1"});
    }
}

TEST_F(DataFileTest, SaveDisplayedWritesTheCurrentSelection) {
    AddSpectrum("A", 32, {1, 1, 1, 1, 1, 1, 1});
    const int b = AddSpectrum("B", 32, {1, 1, 1, 1, 1, 1, 1});
    // Both spectra have a time in all seven selections, so the single block expected below can
    // come only from CurSpectrum and DataSel being honoured. DataSel 2 is "2/2".
    t->Display.CurSpectrum = static_cast<std::int16_t>(b);
    t->Display.State.DataSel = 2;
    const std::string path = dir / "one.dat";
    t.dialogs.fileAnswers.push_back(path);
    EXPECT_EQ(files.OrvMfntSaveData(0), 0);
    EXPECT_EQ(BlockTitles(ReadWhole(path)), std::vector<std::string>{"B 2/2"});
}

TEST_F(DataFileTest, CancelledDialogsChangeNothing) {
    AddSpectrum("A", 32, {1, 0, 0, 0, 0, 0, 0});
    t.controls.SetText("Status", "before");
    // A DataLogPath that is not empty counts as an open log and makes OrvMsbrOpen ask first. The
    // queued Yes carries it on to the file dialog, which has no answer queued and so ends as
    // cancelled; the old path has to survive that.
    files.DataLogPath = dir / "log.004";
    EXPECT_EQ(files.OrvMfntSaveData(1), 0);
    t.dialogs.answers.push_back(MsgResult::Yes);
    files.OrvMsbrOpen();
    EXPECT_EQ(files.DataLogPath, dir / "log.004");
    EXPECT_EQ(t.controls.Text("Status"), "before");
    EXPECT_EQ(t.dialogs.boxes.size(), 1u);  // only the "already open" question
    EXPECT_FALSE(std::filesystem::exists(dir / "log.004"));
}

TEST_F(DataFileTest, FailedSaveReportsAndKeepsTheOldFile) {
    // No spectrum displayed: the save fails after the first line was formatted.
    const std::string path = dir / "keep.dat";
    WriteWhole(path, "precious\r\n");
    // With no current spectrum the block writer fails with error 9, the last line of the box. The
    // chosen file still holds its old text, so a failed save must not have opened it for
    // truncation.
    t->Display.CurSpectrum = -1;
    t.dialogs.fileAnswers.push_back(path);
    EXPECT_EQ(files.OrvMfntSaveData(0), -1);
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].title, "OrvMfntSaveData");
    EXPECT_EQ(t.dialogs.boxes[0].text, "Error During Data Save.\n" + path + "\n9");
    EXPECT_EQ(t.dialogs.boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(ReadWhole(path), "precious\r\n");

    // A folder that does not exist.
    AddSpectrum("A", 32, {1, 0, 0, 0, 0, 0, 0});
    const std::string missing = dir / "nofolder/x.dat";
    t.dialogs.fileAnswers.push_back(missing);
    EXPECT_EQ(files.OrvMfntSaveData(1), -1);
    // A missing folder is reported as 76, in contrast to the 9 above: the last line of the box
    // tells a path problem from a data problem.
    EXPECT_EQ(t.dialogs.boxes.back().text, "Error During Data Save.\n" + missing + "\n76");
}

TEST_F(DataFileTest, OpenDataLogAsksFirstAndStartsTheFile) {
    const std::string first = dir / "first.log";
    t.dialogs.fileAnswers.push_back(first);
    files.OrvMsbrOpen();
    EXPECT_TRUE(t.dialogs.boxes.empty());
    EXPECT_EQ(files.DataLogPath, first);
    EXPECT_EQ(ReadWhole(first), "// " + first + "\r\n");
    EXPECT_EQ(t.controls.Text("Status"), " Data Logging File Opened: " + first);
    const FileDialogRequest& r = t.dialogs.fileRequests.at(0);
    EXPECT_EQ(r.title, "Open");
    EXPECT_EQ(r.defaultExt, "");
    EXPECT_EQ(r.filter, "All Files (*.*)|*.*");
    // Although titled "Open", this is a save request: the chosen file need not exist yet, and here
    // the call creates it with its first line.
    EXPECT_TRUE(r.save);

    // Already open: "No" keeps it and shows no dialog.
    files.OrvMsbrOpen();
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].title, "F i l e   O p e n");
    EXPECT_EQ(t.dialogs.boxes[0].text, "Data Logging File Already Open !\n" + first + "\nOpen New Data Logging File ?");
    EXPECT_EQ(t.dialogs.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(t.dialogs.boxes[0].icon, MsgIcon::Error);
    // Still the one request from the first call: the question was not answered with Yes, so no
    // second file dialog came up.
    EXPECT_EQ(t.dialogs.fileRequests.size(), 1u);

    // A file that cannot be created.
    const std::string bad = dir / "missing/second.log";
    t.dialogs.answers.push_back(MsgResult::Yes);
    t.dialogs.fileAnswers.push_back(bad);
    files.OrvMsbrOpen();
    // A failed open does not fall back to first.log. The path ends up empty, so no log is open
    // afterwards.
    EXPECT_EQ(files.DataLogPath, "");
    EXPECT_EQ(t.controls.Text("Status"), " Failed to Open Data Logging File: " + bad);
    EXPECT_EQ(t.dialogs.boxes.back().title, "OrvMsbrOpen");
    EXPECT_EQ(t.dialogs.boxes.back().text, "Error During Data File Open.\n" + bad + "\n76");
}

TEST_F(DataFileTest, SaveAppendsAndNeverTruncates) {
    AddSpectrum("A", 32, {1, 0, 0, 0, 0, 0, 0});
    files.NextDataLogFile();
    const std::string log = files.DataLogPath;
    ASSERT_EQ(log, dir / "Data/datafile.001");
    const std::string head = ReadWhole(log);
    EXPECT_EQ(head, "// " + log + "\r\n");
    EXPECT_EQ(files.OrvMfntSave(), 0);
    const std::string once = ReadWhole(log);
    EXPECT_EQ(files.OrvMfntSave(), 0);
    const std::string twice = ReadWhole(log);
    // `once` is the first line plus one set of blocks, and the part after `head` is that set. The
    // second save has to add exactly the same set again, without another first line.
    EXPECT_EQ(twice, once + once.substr(head.size()));
    EXPECT_EQ(BlockTitles(twice), (std::vector<std::string>{"A 1/1", "A 1/1"}));
}

TEST_F(DataFileTest, AppendFailureOutsideAnAdvisoryShowsABoxAndStopsLogging) {
    AddSpectrum("A", 32, {1, 0, 0, 0, 0, 0, 0});
    files.DataLogPath = dir / "gone/log.001";
    EXPECT_EQ(files.OrvMfntSave(), -1);
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].title, "OrvMfntSave");
    // The / binds tighter than the +, so the folder and file name are joined into a path before
    // the texts are added around it.
    EXPECT_EQ(t.dialogs.boxes[0].text, "Error During Data Save.\n" + dir / "gone/log.001" + "\n76\nthe file is gone");
    EXPECT_EQ(files.DataLogPath, "");
}

// New File cannot write its first line (the file-size limit stands in for a full disk): it leaves
// no file behind and says which file and why.
TEST_F(DataFileTest, AFailedNewFileRemovesTheFileItCreated) {
    {
        // Eight bytes are fewer than the "// " and path of the first line, so the file can be
        // created but not filled. The inner scope matters: the limit has to end before the second
        // NextDataLogFile below, which must succeed.
        FileSizeLimit cap(8);
        ASSERT_TRUE(cap.Active());
        files.NextDataLogFile();
    }
    EXPECT_EQ(files.DataLogPath, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "Data/datafile.001"));
    EXPECT_EQ(files.LastFailure.rfind(dir / "Data/datafile.001: ", 0), 0u) << files.LastFailure;
    // The cause gone, New File takes the same number.
    files.NextDataLogFile();
    // The number 001 is free again only because the failed attempt removed its file; a leftover
    // would have been skipped in favour of 002.
    EXPECT_EQ(files.DataLogPath, dir / "Data/datafile.001");
    EXPECT_EQ(files.LastFailure, "");
}

// Save Data writes only into the file New File made or Open DataLog chose; a link put in its place
// is refused with a message, and logging stops.
TEST_F(DataFileTest, SaveDataRefusesALinkPutInPlaceOfTheLog) {
    AddSpectrum("A", 32, {1, 0, 0, 0, 0, 0, 0});
    // The log can come from two places, and each has to remember which file it made. The first
    // round ends with an empty DataLogPath, so in the second OrvMsbrOpen goes straight to the file
    // dialog without its "already open" question.
    for (bool openedByDialog : {false, true}) {
        SCOPED_TRACE(openedByDialog ? "Open DataLog" : "New File");
        const std::string chosen = dir / "chosen.log";
        if (openedByDialog) {
            t.dialogs.fileAnswers.push_back(chosen);
            files.OrvMsbrOpen();
        } else {
            files.DataLogPath.clear();
            files.NextDataLogFile();
        }
        const std::string log = files.DataLogPath;
        ASSERT_FALSE(log.empty());
        // A save that works first shows that the later refusal is due to the swapped path and not
        // to the data or the log itself.
        ASSERT_EQ(files.OrvMfntSave(), 0);
        const std::string before = ReadWhole(log);
        const std::string victim = dir / "victim";
        WriteWhole(victim, "not yours\r\n");
        // The real log lives on under another name while its old name leads to the victim. Both
        // are compared afterwards, so a set written to either of them is noticed.
        ASSERT_EQ(::rename(log.c_str(), (log + ".moved").c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
        t.dialogs.boxes.clear();
        EXPECT_EQ(files.OrvMfntSave(), -1);
        EXPECT_EQ(ReadWhole(victim), "not yours\r\n");
        EXPECT_EQ(ReadWhole(log + ".moved"), before);
        ASSERT_EQ(t.dialogs.boxes.size(), 1u);
        EXPECT_NE(t.dialogs.boxes[0].text.find("symbolic link"), std::string::npos) << t.dialogs.boxes[0].text;
        EXPECT_EQ(files.DataLogPath, "");
        ::unlink(log.c_str());
    }
}

TEST_F(DataFileTest, SaveDataWithNothingAcquiredWritesNothing) {
    AddSpectrum("A", 32, {0, 0, 0, 0, 0, 0, 0});
    files.NextDataLogFile();
    const std::string head = ReadWhole(files.DataLogPath);
    EXPECT_EQ(files.OrvMfntSave(), 0);
    EXPECT_EQ(files.LastSaveBytes, 0u);
    EXPECT_EQ(ReadWhole(files.DataLogPath), head);
    // Giving selection 1/1 a time is enough to produce a block. LastSaveBytes then has to equal
    // the growth of the file, not its full size.
    t->Display.SpcDefs[0].SelTime[0] = 2;
    EXPECT_EQ(files.OrvMfntSave(), 0);
    EXPECT_EQ(files.LastSaveBytes, ReadWhole(files.DataLogPath).size() - head.size());
    EXPECT_GT(files.LastSaveBytes, 0u);
}

TEST_F(DataFileTest, NextNumberedPathCases) {
    // The last extension, if numeric, goes up by one and is padded to at least three digits: 12
    // becomes 013 and 999 becomes 1000. Any other extension is replaced by 001, and a path without
    // one gets 001 added.
    struct Case {
        std::string from, to;
    } cases[] = {
        {"/d/datafile.000", "/d/datafile.001"},
        {"/d/datafile.007", "/d/datafile.008"},
        {"/d/datafile.999", "/d/datafile.1000"},
        {"/d/datafile.dat", "/d/datafile.001"},
        {"/d/datafile", "/d/datafile.001"},
        {"/d/datafile.", "/d/datafile.001"},
        {"/d/run.5/datafile", "/d/run.5/datafile.001"},  // the dot of a folder is no extension
        {"/d/run.5/datafile.12", "/d/run.5/datafile.013"},
        {"/d/x.2.5", "/d/x.2.006"},
        {"/d/x.32766", "/d/x.32767"},
    };
    for (const auto& c : cases) EXPECT_EQ(DataFileM::NextNumberedPath(c.from), c.to) << c.from;
    // 32767 is the highest number, so it has no successor. "1e9" is read as a number too large,
    // not as plain text; otherwise it would give x.001 as ".dat" does.
    for (const char* overflow : {"/d/x.32767", "/d/x.40000", "/d/x.1e9"}) {
        EXPECT_THROW(DataFileM::NextNumberedPath(overflow), OrvError) << overflow;
    }
}

TEST_F(DataFileTest, NextDataLogFileSkipsExistingFiles) {
    // From the default: its folder is made, then 001, 002 ... past any file that exists.
    files.NextDataLogFile();
    EXPECT_EQ(files.DataLogPath, dir / "Data/datafile.001");
    // The next number after 001 is taken by a file the program did not make, which has to be
    // passed over and keep its contents.
    WriteWhole(dir / "Data/datafile.002", "someone else's\r\n");
    files.NextDataLogFile();
    EXPECT_EQ(files.DataLogPath, dir / "Data/datafile.003");
    EXPECT_EQ(ReadWhole(dir / "Data/datafile.002"), "someone else's\r\n");

    // 999 moves on to 1000.
    files.DataLogPath = dir / "Data/datafile.998";
    WriteWhole(dir / "Data/datafile.999", "x");
    files.NextDataLogFile();
    EXPECT_EQ(files.DataLogPath, dir / "Data/datafile.1000");

    // A log without a numeric extension gets 001 in place of its own.
    files.DataLogPath = dir / "Data/run.dat";
    files.NextDataLogFile();
    EXPECT_EQ(files.DataLogPath, dir / "Data/run.001");
    EXPECT_EQ(ReadWhole(dir / "Data/run.001"), "// " + dir / "Data/run.001" + "\r\n");
}

TEST_F(DataFileTest, NextDataLogFileFailuresLeaveNoLog) {
    // The highest number cannot go up. The failure empties DataLogPath, and that is what makes the
    // second call below start from the default path again.
    files.DataLogPath = dir / "Data/x.32767";
    files.NextDataLogFile();
    EXPECT_EQ(files.DataLogPath, "");
    // The default's folder cannot be made below a plain file.
    WriteWhole(dir / "plain", "");
    files.DefaultDataLogPath = dir / "plain/datafile.000";
    files.NextDataLogFile();
    EXPECT_EQ(files.DataLogPath, "");
    // These failures raise no box, so the caller has to look at DataLogPath: empty means that no
    // log was started.
    EXPECT_TRUE(t.dialogs.boxes.empty());
}

TEST_F(DataFileTest, FileExistsMeansReadable) {
    EXPECT_FALSE(files.FileExists(dir / "none"));
    EXPECT_FALSE(files.FileExists(""));
    WriteWhole(dir / "some", "x");
    EXPECT_TRUE(files.FileExists(dir / "some"));
}

TEST_F(DataFileTest, NextDataLogFileSkipsAFifoOrAFolderAtTheNextNameWithoutWaiting) {
    files.DataLogPath = dir / "run.000";
    // Opening a FIFO with nobody at the other end can block for good. The names 001 to 003 are a
    // FIFO, a folder and a link to the FIFO, so a plain open for any of the three would hang or
    // fail; each has to be skipped for 004.
    ASSERT_EQ(::mkfifo((dir / "run.001").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "run.002").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "run.001").c_str(), (dir / "run.003").c_str()), 0);
    const auto start = std::chrono::steady_clock::now();
    files.NextDataLogFile();
    // An endless wait would hang the test before this line; the limit catches an open that gives
    // up after a while.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(files.DataLogPath, dir / "run.004");
    EXPECT_EQ(ReadWhole(dir / "run.004"), "// " + dir / "run.004" + "\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "run.001").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

// Uses no fixture, because DataFileTest's SetUp overwrites the very default that is checked here.
TEST(DataFileDefault, DefaultLogPathIsInTheHomeFolder) {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') GTEST_SKIP() << "no HOME";
    // Trailing slashes are dropped before the comparison, so a HOME of "/home/u/" has to give
    // "/home/u/Data/datafile.000" with no doubled slash.
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    EXPECT_EQ(DataFileM::HomeDataLogPath(), h + "/Data/datafile.000");
    TestProgram t;
    EXPECT_EQ(t->DataFile.DefaultDataLogPath, h + "/Data/datafile.000");
}

}  // namespace
}  // namespace orv::test
