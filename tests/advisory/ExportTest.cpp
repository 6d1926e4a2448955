/*
 * Checks CSV, SPE and N42 exports against the blocks Save Data writes for the same spectra, and
 * checks what a refused, failed or cancelled export leaves behind. A typical test fills a fake
 * program with spectra, has SaveAll write and read back the data file as the reference, runs an
 * export, and reads its files back with the small parsers below. Expected energies come from
 * MiddleEnergy, worked out from channel numbers rather than from the exporter's coefficients, and
 * N42 files also go through xmllint. The time zone belongs to the whole process, so the fixture
 * sets it before a test and puts it back afterwards. Order matters: spectra are added before the
 * reference is taken, and dialog answers are queued before the call that asks for them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "ExportFixture.h"
#include "TempDir.h"
#include "core/Windows1252.h"

namespace orv::test {
namespace {

// Lines of a text whose lines end in CR LF; a bare LF or a missing last CR LF fails the test.
std::vector<std::string> CrLfLines(const std::string& text) {
    // "a\r\nb\r\n" gives "a" and "b". An empty text gives no lines and no failure, so a caller
    // that needs content must check for it.
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        // An unterminated tail is reported and dropped, so the parsers built on this see complete
        // lines and the loop still ends.
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF";
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        EXPECT_EQ(out.back().find('\n'), std::string::npos) << "bare line feed in: " << out.back();
        // Steps over both characters of the line end; stepping over one would leave the line feed
        // at the head of the next line.
        pos = end + 2;
    }
    return out;
}

// Gives one piece more than there are separators: "3 4 0 ns" split at spaces gives four pieces,
// and an empty text gives one empty piece. Neighbouring separators give empty pieces too, so a
// stray double space shows up in the callers' size checks.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out(1);
    for (const char c : text) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// A CSV export read back: header comments, column names, rows of numbers.
struct CsvFile {
    // Keyed by the text between "# " and the first ": ", so "# Acquisition Time (s): 2.5" is found
    // under "Acquisition Time (s)".
    std::map<std::string, std::string> header;
    // Two names for an uncalibrated spectrum and three for a calibrated one, which has the energy
    // between the channel and the counts.
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows;
};

// Sorts lines by form: "# " marks a header comment, the first other line holds the column names,
// and each later one is a row of numbers.
CsvFile ReadCsv(const std::string& text) {
    CsvFile f;
    for (const std::string& line : CrLfLines(text)) {
        if (line.rfind("# ", 0) == 0) {
            // Splits at the first colon followed by a space, so the colons inside a start time
            // stay in the value. A comment without that pair is skipped.
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos) f.header[line.substr(2, colon - 2)] = line.substr(colon + 2);
        } else if (f.columns.empty()) {
            f.columns = Split(line, ',');
        } else {
            std::vector<double> row;
            // std::stod throws on an empty or non-numeric cell, which fails the running test
            // instead of reading as zero.
            for (const std::string& cell : Split(line, ',')) row.push_back(std::stod(cell));
            // A row of the wrong width is reported here with its text but still kept, so the
            // callers' row counts stay meaningful.
            EXPECT_EQ(row.size(), f.columns.size()) << line;
            f.rows.push_back(row);
        }
    }
    return f;
}

// An SPE export read back: each "$NAME:" block's lines.
std::map<std::string, std::vector<std::string>> ReadSpe(const std::string& text) {
    // Keyed by block name without the "$" and the colon: "$DATA:" has six characters, and the four
    // from position 1 are "DATA".
    std::map<std::string, std::vector<std::string>> blocks;
    std::string current;
    for (const std::string& line : CrLfLines(text)) {
        if (!line.empty() && line[0] == '$') {
            EXPECT_EQ(line.back(), ':') << line;
            current = line.substr(1, line.size() - 2);
            // Must come before the block is created below, or each name would count as seen
            // already.
            EXPECT_FALSE(blocks.count(current)) << "block twice: " << current;
            // Indexing creates the entry even when no lines follow, so a caller can tell an empty
            // block from an absent one.
            blocks[current];
        } else {
            // Such text is reported, then collected under the empty name.
            EXPECT_FALSE(current.empty()) << "text before the first block: " << line;
            blocks[current].push_back(line);
        }
    }
    return blocks;
}

// Reads the denominator, the third character: "2/2" gives 2 and "3/4" gives 4. The label is not
// checked, so anything unknown comes out as 4.
int DivisorOf(const std::string& label) { return label == "1/1" ? 1 : label[2] == '2' ? 2 : 4; }
// The position is also the index into the seven times and start times of a spectrum: the case with
// times at 1 and 5 is exported as "1/2" and "3/4". An unknown label gives -1, which then fails the
// comparison of start times.
int SelIndexOf(const std::string& label) {
    const char* labels[] = {"1/1", "1/2", "2/2", "1/4", "2/4", "3/4", "4/4"};
    for (int i = 0; i < 7; ++i)
        if (label == labels[i]) return i;
    return -1;
}

// The energy of the middle of channel k (1 = first) of a selection with divisor d: its event
// values are (k-1)d .. kd-1, which the display numbers (k-1)d+1 .. kd.
double MiddleEnergy(const EnergyCalibration& c, int k, int d) {
    // The mean of the first and last display channel. For k = 1 and d = 2 that is (1 + 2) / 2 =
    // 1.5; for k = 1 and d = 4 it is (1 + 4) / 2 = 2.5. Dividing by 2.0 matters, because integer
    // division would lose the half.
    const double u = ((k - 1) * d + 1 + k * d) / 2.0;
    return c.A + c.B * u + c.C * u * u;
}

// The tolerance is relative above 1 and absolute below it: an expected 500 allows 5e-7, while an
// expected 0 still allows 1e-9 rather than demanding exact equality.
void ExpectNear(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// xmllint's verdict on `path` against the N42 schema of the tests' data: "" when it validates,
// else what xmllint said.
std::string N42SchemaErrors(const std::string& path) {
    // The quotes keep a path with spaces in one piece. popen reads standard output, so standard
    // error is joined to it; otherwise the validator's complaints would be missing from the
    // result.
    const std::string command =
        std::string("'") + ORV_XMLLINT + "' --noout --schema '" + ORV_N42_XSD + "' '" + path + "' 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return "xmllint could not be run";
    // Fgets takes the output in pieces, so a message longer than the buffer is still collected
    // whole.
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // Closing waits for the process and gives its status, so the output is read to its end first.
    const int status = pclose(p);
    // The verdict rests on the status, not on whether anything was printed. The prefix keeps a
    // failure non-empty even when xmllint printed nothing.
    return status == 0 ? std::string() : "xmllint: " + out;
}

// Every N42 file an outcome lists validates against the schema.
void ExpectValidN42(const ExportOutcome& o) {
    // An outcome without files passes unchecked, so callers first assert that the export
    // succeeded.
    for (const std::string& f : o.Files) EXPECT_EQ(N42SchemaErrors(f), "") << f;
}

// The text of the first element `tag` after `from` in an XML text (no nesting of that tag).
std::string XmlElement(const std::string& xml, const std::string& tag, std::size_t from = 0) {
    // Matches the start of a tag name, so `tag` must not also begin the name of an element that
    // comes earlier.
    const std::size_t open = xml.find("<" + tag, from);
    if (open == std::string::npos) return {};
    // Goes past the whole opening tag, attributes included, so the returned text is the content
    // alone.
    const std::size_t start = xml.find('>', open) + 1;
    return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

// One spectrum to put into the program, described without its name so that tests can add the same
// data under several names.
struct SpectrumCase {
    const char* title;
    int length;
    // Seconds counted in each of the seven selections, in the order of SelIndexOf. Zero means not
    // acquired: Save Data writes no block for that selection and an export makes no file of it.
    std::array<double, 7> times;
    // Takes a channel counted from 0 and is called for the full channel range, whatever `length`
    // says.
    std::function<double(int)> count;
    EnergyCalibration calib;
};

// Sets Present as well, since coefficients alone would leave the spectrum uncalibrated. The unit
// keeps its default; tests that need another one set it afterwards.
EnergyCalibration Calib(double a, double b, double c) {
    EnergyCalibration e;
    e.Present = true;
    e.A = a;
    e.B = b;
    e.C = c;
    return e;
}

// Tests pick entries by position (0, 1 and 4), so new cases belong at the end. The acquired
// selections add up to 2 + 2 + 4 + 1 + 1 = 10, a number the CSV test asserts.
const std::vector<SpectrumCase>& Cases() {
    // Built on first use and kept for the whole run, so the returned reference stays valid. The
    // counts include values around 1e9, negative ones and all zeros, to show lost digits, lost
    // signs and mishandled empty spectra.
    static const std::vector<SpectrumCase> cases = {
        {"uncalibrated", 1024, {0, 3.5, 0, 0, 0, 1.25, 0}, [](int c) { return (c * 7) % 97; }, {}},
        {"linear",
         4096,
         {12.5, 0, 7.001, 0, 0, 0, 0},
         [](int c) { return c % 13 == 0 ? 1e9 + c : c % 3; },
         Calib(1.5, 0.25, 0)},
        {"quadratic", 8192, {0, 0, 0, 2, 2.5, 3, 0.001}, [](int c) { return c / 100; }, Calib(-3, 0.5, 1e-5)},
        // A GateSet that subtracts leaves counts below zero.
        {"negative", 512, {9, 0, 0, 0, 0, 0, 0}, [](int c) { return (c % 5) - 3.0; }, Calib(0, 1, 0)},
        {"empty", 256, {4, 0, 0, 0, 0, 0, 0}, [](int) { return 0.0; }, {}},
    };
    return cases;
}

// Gives each test its own program and temporary folder, so spectra, queued dialog answers and
// files do not carry over from one test to the next.
class ExportTest : public ::testing::Test {
protected:
    TestProgram t;
    TempDir dir;
    std::string savedTz;
    // Tells an unset TZ from one set to an empty text, which have to be restored differently.
    bool hadTz = false;

    void SetUp() override {
        // Sets the last index back to -1, so the first spectrum a test adds gets index 0.
        ClearSpectra(t);
        // The value is copied before setenv runs, because the pointer getenv returns need not
        // survive a change to that variable.
        if (const char* tz = getenv("TZ")) hadTz = true, savedTz = tz;
        // The expected start times are written out in UTC, as 17:00 plus the selection's index in
        // minutes; in another zone the hour and offset would differ.
        setenv("TZ", "UTC0", 1);
        // Makes the C library take up the new TZ for local time conversions.
        tzset();
    }
    void TearDown() override {
        // Puts back the variable as it was, including its absence, so tests that run later in the
        // same process see the original zone.
        if (hadTz) setenv("TZ", savedTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // The list text is the name plus " [Chain(1)]", and data file blocks are keyed by it. Returns
    // the spectrum's index, for tests that change the spectrum later.
    int Add(const SpectrumCase& c, const std::string& name) {
        return AddExportSpectrum(t, name, name + " [Chain(1)]", c.length, c.times, c.count, c.calib);
    }

    // Every block Save Data writes, by list text + label.
    std::map<std::string, DataBlock> SaveAll() {
        // Save Data asks for its file through a dialog, so the answer is queued before the call.
        // The file stays in the folder, and one test reads its raw text again.
        const std::string path = dir / "all.dat";
        t.dialogs.fileAnswers.push_back(path);
        EXPECT_EQ(t->DataFile.OrvMfntSaveData(1), 0);
        return ReadDataBlocks(ReadWhole(path));
    }

    // Leaves the replace argument at its default, under which a second export to the same path
    // succeeds. Loops that reuse one file name depend on that.
    ExportOutcome Export(const std::string& format, const std::string& spectrum, const std::string& sel,
                         const std::string& path) {
        return t->Export.ExportMfntExport(format, spectrum, sel, path);
    }
};

// Every format is one entry of the one list: found by its name in any case and no other, named
// once, and the extension of its files; a name the list lacks is no format at all.
TEST(ExportFormats, EachIsFoundByItsOwnNameOnly) {
    // Collects the names so that a second format with the same name is caught by the failed
    // insert.
    std::set<std::string> names;
    for (const IExportFormat* f : ExportFormats()) {
        const std::string name(f->Name());
        EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Compares pointers: the lookup must return the listed object itself, not an equal one.
        EXPECT_EQ(ExportFormatNamed(upper), f);
        EXPECT_EQ(ExportFormatNamed(" " + name + " "), f);
        EXPECT_FALSE(f->Caption().empty());
        // Both the space in the name and the slash in the selection are replaced, since the slash
        // would otherwise start a subfolder.
        EXPECT_EQ(ExportM::FileNameFor("Net a", "1/2", *f), "Net_a_1-2." + name);
    }
    // Near misses: a beginning of a name, a name with something added, and a space inside one.
    // Outer spaces are ignored, as checked above, but inner ones are not.
    for (const char* other : {"xml", "", "cs", "csvx", "n 42"}) EXPECT_EQ(ExportFormatNamed(other), nullptr) << other;
    // Fixes order and wording, because refusals quote this text; adding a format means changing
    // this line too.
    EXPECT_EQ(ExportFormatList(), "csv, n42 or spe");
}

TEST_F(ExportTest, CsvOfEverySelectionHoldsSaveDataCountsTimeStartAndEnergies) {
    for (std::size_t i = 0; i < Cases().size(); ++i) Add(Cases()[i], Cases()[i].title);
    const auto blocks = SaveAll();
    // Stops here when the reference is short, since the loops below would otherwise pass by
    // comparing little or nothing.
    ASSERT_EQ(blocks.size(), 10u);
    // With several selections to write, the path names a folder, which the export creates itself.
    const ExportOutcome o = Export("csv", "", "all", dir / "csv");
    ASSERT_EQ(o.Error, 0) << o.Text;
    EXPECT_EQ(o.Files.size(), blocks.size());
    for (const SpectrumCase& c : Cases()) {
        for (const auto& [key, block] : blocks) {
            // Both loops run over everything, so this keeps the pairs in which the block belongs
            // to the case; the case supplies the calibration and the block the counts.
            if (block.listText != std::string(c.title) + " [Chain(1)]") continue;
            SCOPED_TRACE(key);
            std::string sel = block.label;
            // The file name has a dash where the label has a slash: "3/4" is looked for as "3-4".
            sel[1] = '-';
            const CsvFile f = ReadCsv(ReadWhole(dir / ("csv/" + std::string(c.title) + "_" + sel + ".csv")));
            EXPECT_EQ(f.header.at("Spectrum"), block.listText);
            EXPECT_EQ(f.header.at("Data Selection"), block.label);
            // Exact equality holds because both numbers are parsed from text written with the same
            // digits.
            EXPECT_EQ(std::stod(f.header.at("Acquisition Time (s)")), block.time);
            const int selIndex = SelIndexOf(block.label);
            // The fixture starts selection i i minutes after 17:00, so "3/4", index 5, must read
            // 17:05. A start time taken from the wrong selection shows up as a wrong minute.
            EXPECT_EQ(f.header.at("Start Date"), "2026-12-21T17:0" + std::to_string(selIndex) + ":00+00:00");
            ASSERT_EQ(f.rows.size(), block.counts.size());
            const bool calibrated = c.calib.Present;
            const std::vector<std::string> columns = calibrated
                                                         ? std::vector<std::string>{"channel", "energy (keV)", "counts"}
                                                         : std::vector<std::string>{"channel", "counts"};
            EXPECT_EQ(f.columns, columns);
            const int d = DivisorOf(block.label);
            for (std::size_t k = 0; k < f.rows.size(); ++k) {
                // Channels are numbered from 1 here, unlike in SPE, where the first one is 0.
                EXPECT_EQ(f.rows[k][0], double(k + 1));
                // The counts are the last column in both layouts, so this holds with and without
                // the energy column.
                EXPECT_EQ(f.rows[k].back(), block.counts[k]) << "channel " << k + 1;
                if (calibrated) ExpectNear(f.rows[k][1], MiddleEnergy(c.calib, int(k) + 1, d), "energy");
            }
        }
    }
}

TEST_F(ExportTest, SpeOfEverySelectionHoldsSaveDataCountsTimeDateAndCalibration) {
    for (std::size_t i = 0; i < Cases().size(); ++i) Add(Cases()[i], Cases()[i].title);
    const auto blocks = SaveAll();
    // Uses the format name in capitals and an empty selection, which must give as many files as
    // Save Data has blocks, just as "all" does.
    const ExportOutcome o = Export("SPE", "", "", dir / "spe");
    ASSERT_EQ(o.Error, 0) << o.Text;
    EXPECT_EQ(o.Files.size(), blocks.size());
    for (const SpectrumCase& c : Cases()) {
        for (const auto& [key, block] : blocks) {
            if (block.listText != std::string(c.title) + " [Chain(1)]") continue;
            SCOPED_TRACE(key);
            std::string sel = block.label;
            sel[1] = '-';
            // Not const, because indexing a map may insert. A missing block then reads as empty
            // and fails its comparison.
            auto spe = ReadSpe(ReadWhole(dir / ("spe/" + std::string(c.title) + "_" + sel + ".spe")));
            EXPECT_EQ(spe["SPEC_ID"], std::vector<std::string>{block.listText + " " + block.label});
            EXPECT_EQ(spe["DATE_MEA"],
                      std::vector<std::string>{"12/21/2026 17:0" + std::to_string(SelIndexOf(block.label)) + ":00"});
            const std::vector<std::string> times = Split(spe["MEAS_TIM"].at(0), ' ');
            ASSERT_EQ(times.size(), 2u);
            EXPECT_EQ(std::stod(times[0]), block.time);  // live
            EXPECT_EQ(std::stod(times[1]), block.time);  // real
            const std::vector<std::string>& data = spe["DATA"];
            ASSERT_FALSE(data.empty());
            // The first line of the block gives the first and last channel index: 1024 counts give
            // "0 1023". The counts start at the second line.
            EXPECT_EQ(data[0], "0 " + std::to_string(block.counts.size() - 1));
            ASSERT_EQ(data.size(), block.counts.size() + 1);
            for (std::size_t k = 0; k < block.counts.size(); ++k) {
                // Whole numbers, as the layout's readers expect them.
                EXPECT_EQ(data[k + 1].find_first_not_of("-0123456789"), std::string::npos) << data[k + 1];
                EXPECT_EQ(std::stod(data[k + 1]), block.counts[k]) << "channel " << k;
            }
            if (!c.calib.Present) {
                // Uses count rather than indexing, which would create the very block that must be
                // absent.
                EXPECT_FALSE(spe.count("ENER_FIT"));
                continue;
            }
            ASSERT_EQ(spe["ENER_FIT"].size(), 1u);
            const std::vector<std::string> a = Split(spe["ENER_FIT"][0], ' ');
            // A zero quadratic term is left out of the fit, so a linear calibration has two
            // numbers and not three.
            ASSERT_EQ(a.size(), c.calib.C != 0 ? 3u : 2u);
            const int d = DivisorOf(block.label);
            // $DATA numbers the first channel 0.
            for (int x : {0, 1, 77, int(block.counts.size()) - 1}) {
                // Evaluates the written coefficients at the index as the file numbers it.
                // MiddleEnergy counts from 1, hence x + 1 in the comparison.
                double e = std::stod(a[0]) + std::stod(a[1]) * x;
                if (a.size() == 3) e += std::stod(a[2]) * x * x;
                ExpectNear(e, MiddleEnergy(c.calib, x + 1, d), "energy of channel " + std::to_string(x));
            }
        }
    }
}

TEST_F(ExportTest, IndexCoefficientsGiveTheMiddleOfEachChannel) {
    // Selection "1/2" of E = u (keV per full channel): its first channel holds the values 0 and 1,
    // full channels 1 and 2, whose middle 1.5 is the energy; each next channel is 2 further.
    const std::array<double, 3> half = ExportMfntIndexCoefficients(Calib(0, 1, 0), 2);
    EXPECT_DOUBLE_EQ(half[0], 1.5);
    EXPECT_DOUBLE_EQ(half[1], 2);
    EXPECT_DOUBLE_EQ(half[2], 0);
    // Covers an offset, a quadratic term and an energy that falls with the channel, so a mistake
    // in a sign or in a mixed term cannot hide behind zeros.
    for (const EnergyCalibration& c : {Calib(10, 0.3, 0), Calib(-2, 0.7, 3e-6), Calib(0, -1, 0)}) {
        for (int d : {1, 2, 4}) {
            // The middle of index x is u = d * x + (d + 1) / 2. With m = (d + 1) / 2, putting that
            // into A + B * u + C * u * u gives A + B * m + C * m * m, then d * (B + 2 * C * m),
            // then C * d * d.
            const std::array<double, 3> a = ExportMfntIndexCoefficients(c, d);
            // The last index is that of the final channel when 8192 channels are divided by d:
            // 8191, 4095 or 2047. Errors in the quadratic term are largest there.
            for (int x : {0, 1, 2047, 8191 / d})
                ExpectNear(a[0] + a[1] * x + a[2] * x * x, MiddleEnergy(c, x + 1, d),
                           "d " + std::to_string(d) + " x " + std::to_string(x));
        }
    }
}

TEST_F(ExportTest, OneSpectrumAndSelectionIsOneFileAndNamesAreFoundByNameOrListText) {
    const int s = Add(Cases()[0], "USB_ADC_0001");
    const auto blocks = SaveAll();
    // Both forms write to the same path, so the second round also replaces the first round's file.
    for (const std::string& name : {std::string("USB_ADC_0001"), std::string("USB_ADC_0001 [Chain(1)]")}) {
        const std::string path = dir / "one.csv";
        const ExportOutcome o = Export("csv", name, "3/4", path);
        ASSERT_EQ(o.Error, 0) << o.Text;
        EXPECT_EQ(o.Files, std::vector<std::string>{path});
        const CsvFile f = ReadCsv(ReadWhole(path));
        const DataBlock& b = blocks.at("USB_ADC_0001 [Chain(1)] 3/4");
        ASSERT_EQ(f.rows.size(), b.counts.size());
        // Column 1 holds the counts here because the spectrum is uncalibrated; with a calibration
        // it would be the energy.
        for (std::size_t k = 0; k < b.counts.size(); ++k) EXPECT_EQ(f.rows[k][1], b.counts[k]);
    }
    // Only an acquired selection is exported: "1/1" has no time.
    const ExportOutcome none = Export("csv", "USB_ADC_0001", "1/1", dir / "none.csv");
    // Selecting something that was not acquired is an error, rather than a file full of zeros or
    // an empty success.
    EXPECT_EQ(none.Error, kErrInvalidArgument);
    EXPECT_NE(none.Text.find("acquire"), std::string::npos) << none.Text;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.csv"));
    // An inactive spectrum is never exported, as Save Data never writes one.
    t->Display.SpcDefs[std::size_t(s)].Active = 0;
    EXPECT_EQ(Export("spe", "USB_ADC_0001", "all", dir / "inactive").Error, kErrInvalidArgument);
}

// Each row spoils one part of an otherwise valid request, so the error and the wording can be tied
// to that part.
TEST_F(ExportTest, RequestsThatCannotBeMetSayWhatFailedAndWriteNothing) {
    Add(Cases()[0], "USB_ADC_0001");
    struct Row {
        const char* format;
        const char* spectrum;
        const char* sel;
        std::string path;
        int error;
        // A part of the expected message, so the rest of the wording may change without breaking
        // the test.
        const char* says;
    };
    // The rows spoil the format, the spectrum, the selection and the path in turn. The last two
    // name folders that do not exist, for a single file in two formats.
    const std::vector<Row> rows = {
        {"xml", "USB_ADC_0001", "1/2", dir / "a", kErrInvalidArgument, "use csv, n42 or spe"},
        {"csv", "USB_ADC_0002", "1/2", dir / "a", kErrInvalidArgument, "No spectrum named \"USB_ADC_0002\""},
        {"csv", "USB_ADC_0001", "5/4", dir / "a", kErrInvalidArgument, "use 1/1, 1/2"},
        {"csv", "USB_ADC_0001", "1/2", "", kErrBadFileName, "name the file"},
        {"n42", "USB_ADC_0001", "1/2", dir / "no/such/folder/a.n42", kErrPathNotFound, "no/such/folder/a.n42"},
        {"spe", "USB_ADC_0001", "1/2", dir / "no/a.spe", kErrPathNotFound, "then export again"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.format) + " " + r.spectrum + " " + r.sel + " " + r.path);
        const ExportOutcome o = Export(r.format, r.spectrum, r.sel, r.path);
        EXPECT_EQ(o.Error, r.error);
        EXPECT_NE(o.Text.find(r.says), std::string::npos) << o.Text;
        // Files lists what was written, so a refusal must leave it empty.
        EXPECT_TRUE(o.Files.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    // Missing parent folders of a single file are not created on the way to the error.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST_F(ExportTest, AFolderExportThatFailsPartWaySaysHowManyFilesWereWritten) {
    Add(Cases()[0], "USB_ADC_0001");
    const std::string folder = dir / "out";
    // The spectrum has the selections "1/2" and "3/4", written in that order. Blocking the second
    // name lets the first file succeed and makes the second fail.
    std::filesystem::create_directories(folder + "/USB_ADC_0001_3-4.csv");  // a folder where a file must go
    const ExportOutcome o = Export("csv", "USB_ADC_0001", "all", folder);
    // Any error code will do here; the test is about the message and the files.
    EXPECT_NE(o.Error, 0);
    EXPECT_NE(o.Text.find("USB_ADC_0001_3-4.csv"), std::string::npos) << o.Text;
    EXPECT_NE(o.Text.find("1 of 2 files were written"), std::string::npos) << o.Text;
    // The file finished before the failure stays on disk, which is why the message has to give the
    // count.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/USB_ADC_0001_1-2.csv"));
}

// The files are written while the window goes on (through the pump): what it changes meanwhile
// (here the counts zeroed, a spectrum renamed) is not in them; they hold the moment of the export.
TEST_F(ExportTest, WhatTheWindowChangesWhileTheFilesAreWrittenIsNotInThem) {
    const int s = Add(Cases()[0], "USB_ADC_0001");
    // The reference is taken before the export, because the callback below destroys the counts it
    // is compared with.
    const auto blocks = SaveAll();
    const int writesBefore = t.pump.writes;
    // Runs inside the pump's write, in place of a user working in the window meanwhile.
    t.pump.duringWrite = [&] {
        std::fill(t->Display.Data(s), t->Display.Data(s) + kChannels, 0.0);
        t->Display.SpcNames[std::size_t(s)] = "RENAMED";
    };
    const std::string folder = dir / "during";
    const ExportOutcome o = Export("csv", "USB_ADC_0001", "all", folder);
    // The callback refers to a local variable of this test, so it is removed before anything else
    // can be written through the pump.
    t.pump.duringWrite = nullptr;
    ASSERT_EQ(o.Error, 0) << o.Text;
    // Two files but one write: the whole export goes through the pump as a single job, not as one
    // job per file.
    EXPECT_EQ(t.pump.writes, writesBefore + 1) << "one write, through the pump";
    ASSERT_EQ(o.Files.size(), 2u);
    for (const std::string& file : o.Files) {
        const std::string label = file.find("1-2") != std::string::npos ? "1/2" : "3/4";
        const DataBlock& b = blocks.at("USB_ADC_0001 [Chain(1)] " + label);
        const CsvFile f = ReadCsv(ReadWhole(file));
        ASSERT_EQ(f.rows.size(), b.counts.size()) << file;
        for (std::size_t k = 0; k < b.counts.size(); ++k) EXPECT_EQ(f.rows[k][1], b.counts[k]) << file;
        // The new name must not have reached the text either, so the names are part of what is
        // captured at the start.
        EXPECT_NE(ReadWhole(file).find("USB_ADC_0001"), std::string::npos) << file;
    }
}

// Replacing characters one for one would turn "a/b" and "a:b" both into "a_b", and ".." names the
// parent folder. Each spectrum has a single acquired selection, so three files are due.
TEST_F(ExportTest, FolderFileNamesHoldOnlyPlainCharactersAndNeverCollide) {
    Add(Cases()[4], "a/b");
    Add(Cases()[4], "a:b");
    Add(Cases()[4], "..");
    const ExportOutcome o = Export("spe", "", "all", dir / "names");
    ASSERT_EQ(o.Error, 0) << o.Text;
    ASSERT_EQ(o.Files.size(), 3u);
    std::set<std::string> names;
    for (const std::string& f : o.Files) {
        // No name may lead into a subfolder or out of the chosen folder.
        EXPECT_EQ(std::filesystem::path(f).parent_path(), std::filesystem::path(dir / "names"));
        names.insert(std::filesystem::path(f).filename().string());
        EXPECT_TRUE(std::filesystem::is_regular_file(f)) << f;
    }
    // A set drops duplicates, so three names prove that no file took the place of another.
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(ExportTest, ExportDuringARunHoldsTheTimeAcquiredUpToNow) {
    SpectrumCase c = Cases()[4];
    // With all times at zero, nothing is acquired except what the running clock adds.
    c.times = {};
    const int s = Add(c, "USB_ADC_0001");
    // Index 1 is "1/2", the selection that running time is added to and the one exported below.
    t->Display.SpcDefs[std::size_t(s)].DataSel = 1;
    // Sets the start of the interval still to be added. It must come before the clock moves, or
    // the 2.5 seconds would not be counted.
    t->Acquire.LastTimeTick = t->Acquire.TickNow();
    t->Orv.Running = -1;
    t.clock.Advance(2.5);
    // Read on both sides of the export, so the start time can be bounded without knowing at which
    // moment the export read the clock.
    const double before = t.clock.UtcSeconds();
    const ExportOutcome o = Export("csv", "USB_ADC_0001", "1/2", dir / "run.csv");
    const double after = t.clock.UtcSeconds();
    ASSERT_EQ(o.Error, 0) << o.Text;
    const CsvFile f = ReadCsv(ReadWhole(dir / "run.csv"));
    // The export brings the time up to date itself; no other call has added it.
    EXPECT_EQ(std::stod(f.header.at("Acquisition Time (s)")), 2.5);
    // Counting began when the time now added began.
    const double start = t->Display.SpcDefs[std::size_t(s)].SelStartUtc[1];
    // The start is the moment of adding less the time added, so it must lie 2.5 seconds before
    // some moment between the two readings. The millisecond allows for rounding.
    EXPECT_GE(start, before - 2.5 - 1e-3);
    EXPECT_LE(start, after - 2.5 + 1e-3);
    // More time keeps that start; a zeroed selection starts again.
    t.clock.Advance(1);
    // Adds the second just passed. The selection already has time, so its start must stay exactly
    // as it was.
    t->Acquire.AcquireMsbrAddRunTime();
    EXPECT_EQ(t->Display.SpcDefs[std::size_t(s)].SelStartUtc[1], start);
    // A time of zero makes the next addition count as a new beginning.
    t->Display.SpcDefs[std::size_t(s)].SelTime[1] = 0;
    t.clock.Advance(1);
    const double zeroed = t.clock.UtcSeconds();
    t->Acquire.AcquireMsbrAddRunTime();
    EXPECT_GE(t->Display.SpcDefs[std::size_t(s)].SelStartUtc[1], start);
    // One second had passed when the time was added, so the new start is one second before
    // `zeroed`, well away from the old one.
    EXPECT_NEAR(t->Display.SpcDefs[std::size_t(s)].SelStartUtc[1], zeroed - 1, 0.5);
}

TEST_F(ExportTest, TheSchemaCheckRefusesADocumentTheSchemaRefuses) {
    // Without this, a validator that passes everything would pass the N42 tests below.
    Add(Cases()[1], "USB_ADC_0001");
    const ExportOutcome o = Export("n42", "USB_ADC_0001", "1/1", dir / "good.n42");
    ASSERT_EQ(o.Error, 0) << o.Text;
    // The untouched file must pass first, or the failure below could come from something other
    // than the removed element.
    EXPECT_EQ(N42SchemaErrors(o.Files[0]), "");
    std::string text = ReadWhole(o.Files[0]);
    const std::size_t live = text.find("<LiveTimeDuration>");
    ASSERT_NE(live, std::string::npos);
    // Removes the element up to the line end and nothing else, so its absence is the one change
    // the schema can object to.
    text.erase(live, text.find('\n', live) - live);
    WriteWhole(dir / "bad.n42", text);
    EXPECT_NE(N42SchemaErrors(dir / "bad.n42"), "");
}

// Every case, alone and all together, validates; each Spectrum names a calibration in keV (zeros
// that say so when there is none) and has its live time; times have the data file's digits.
TEST_F(ExportTest, N42FilesValidateAgainstTheSchemaWithCalibrationsInKeV) {
    struct Row {
        const char* name;
        EnergyCalibration calib;
        const char* unit;
        // Factor from the calibration's unit to keV: 1000 for MeV, 0.001 for eV.
        double keVPerUnit;  // 0: not calibrated
    };
    // The units include one in small letters. The names include characters that XML must escape, a
    // character outside ASCII, and a byte that is not valid UTF-8.
    const std::vector<Row> rows = {
        {"uncalibrated", {}, "", 0},
        {"in keV", Calib(1.5, 0.25, 0), "keV", 1},
        {"in MeV", Calib(0.0015, 0.00025, 1e-9), "MeV", 1000},
        {"in eV", Calib(1500, 250, 0), "eV", 0.001},
        {"in mev (any case)", Calib(0.0015, 0.00025, 0), "mev", 1000},
        {"Net \xC2\xB5 & <gated>", Calib(-3, 0.5, 1e-5), "keV", 1},
        {"broken \xFF byte", {}, "", 0},
    };
    std::vector<int> index;
    for (const Row& r : rows) {
        EnergyCalibration c = r.calib;
        c.Unit = r.unit;
        // The first two times are sums with rounding noise in their last digits, acquired as "1/1"
        // and "1/2".
        SpectrumCase sc{r.name, 1024, {7.303000000000003, 0.1 + 0.2, 0, 0, 0, 0, 0}, [](int k) { return k % 7; }, c};
        index.push_back(Add(sc, r.name));
    }
    const auto blocks = SaveAll();
    const ExportOutcome all = Export("n42", "", "all", dir / "all.n42");
    ASSERT_EQ(all.Error, 0) << all.Text;
    ExpectValidN42(all);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        for (const char* sel : {"1/1", "1/2"}) {
            // File names use the row number, because the spectrum names hold characters that do
            // not belong in a path.
            const std::string path =
                dir / ("one" + std::to_string(i) + "_" + std::string(sel).replace(1, 1, "-") + ".n42");
            const ExportOutcome o = Export("n42", r.name, sel, path);
            ASSERT_EQ(o.Error, 0) << o.Text;
            ExpectValidN42(o);
            const std::string xml = ReadWhole(path);
            // The data file holds the names as Windows-1252 text.
            const DataBlock& b = blocks.at(Utf8ToWindows1252Replacing(r.name) + " [Chain(1)] " + sel);
            const std::string real = XmlElement(xml, "RealTimeDuration");
            // The data file's digits, "7.303" and "0.3" (the sums were 7.303000000000003, 0.30000000000000004).
            EXPECT_EQ(real, std::string(sel) == std::string("1/1") ? "PT7.303S" : "PT0.3S");
            EXPECT_EQ(XmlElement(xml, "LiveTimeDuration"), real);
            // Drops the leading "PT"; the conversion stops at the final "S", so "PT7.303S" reads
            // as 7.303.
            EXPECT_EQ(std::stod(real.substr(2)), b.time);
            // The space after the name keeps longer tag names that begin with Spectrum from
            // matching.
            const std::size_t spectrum = xml.find("<Spectrum ");
            ASSERT_NE(spectrum, std::string::npos);
            const std::string head = xml.substr(spectrum, xml.find('>', spectrum) - spectrum);
            std::smatch ref;
            ASSERT_TRUE(std::regex_search(head, ref, std::regex("energyCalibrationReference=\"([^\"]+)\""))) << head;
            // Follows the reference to the calibration with that id, so the coefficients checked
            // are the ones a reader would use for this spectrum and not just the first in the
            // file.
            const std::size_t cal = xml.find("<EnergyCalibration id=\"" + ref[1].str() + "\"");
            ASSERT_NE(cal, std::string::npos) << ref[1];
            std::istringstream coeff(XmlElement(xml, "CoefficientValues", cal));
            std::array<double, 3> a{};
            coeff >> a[0] >> a[1] >> a[2];
            // The stream fails when fewer than three numbers are present, so zeros left from the
            // initialisation cannot pass for written ones.
            ASSERT_FALSE(coeff.fail());
            if (r.keVPerUnit == 0) {
                EXPECT_EQ(ref[1].str(), "Calibration-none");
                EXPECT_EQ(a, (std::array<double, 3>{0, 0, 0}));
                continue;
            }
            const int d = DivisorOf(sel);
            // For the MeV row, index 0 of "1/1" is 0.0015 + 0.00025 = 0.00175 MeV (the quadratic
            // term adds a trace), so about 1.75 keV is expected.
            for (int x : {0, 1, 100, int(b.counts.size()) - 1})
                ExpectNear(a[0] + a[1] * x + a[2] * x * x, r.keVPerUnit * MiddleEnergy(r.calib, x + 1, d),
                           "keV of channel " + std::to_string(x));
            // SPE readers take keV too: both of its blocks are converted, and $MCA_CAL says so.
            ASSERT_EQ(Export("spe", r.name, sel, dir / "unit.spe").Error, 0);
            auto spe = ReadSpe(ReadWhole(dir / "unit.spe"));
            // The second line holds three coefficients and the unit, parted by spaces.
            ASSERT_EQ(spe["MCA_CAL"].size(), 2u);
            const std::vector<std::string> mca = Split(spe["MCA_CAL"][1], ' ');
            ASSERT_EQ(mca.size(), 4u);
            EXPECT_EQ(mca[3], "keV");
            const std::vector<std::string> fit = Split(spe["ENER_FIT"].at(0), ' ');
            for (std::size_t k = 0; k < 3; ++k) {
                ExpectNear(std::stod(mca[k]), a[k], "$MCA_CAL coefficient " + std::to_string(k));
                // The fit leaves out a zero quadratic term, so a missing third number is compared
                // as 0.
                ExpectNear(k < fit.size() ? std::stod(fit[k]) : 0.0, a[k],
                           "$ENER_FIT coefficient " + std::to_string(k));
            }
        }
    }
}

TEST_F(ExportTest, N42RefusesACalibrationThatIsNotInAnEnergyUnit) {
    EnergyCalibration c = Calib(0, 2, 0);
    c.Unit = "ns";
    SpectrumCase sc = Cases()[0];
    sc.calib = c;
    Add(sc, "TDC");
    Add(Cases()[1], "USB_ADC_0001");
    // The empty name asks for all spectra. The other spectrum could be written, yet the one in
    // "ns" stops the whole file, and no partial file is left.
    for (const char* spectrum : {"TDC", ""}) {
        const ExportOutcome o = Export("n42", spectrum, "all", dir / "t.n42");
        EXPECT_EQ(o.Error, kErrInvalidArgument);
        EXPECT_NE(o.Text.find("\"ns\", which is not an energy unit"), std::string::npos) << o.Text;
        EXPECT_NE(o.Text.find("export it as CSV or SPE"), std::string::npos) << o.Text;
        EXPECT_FALSE(std::filesystem::exists(dir / "t.n42"));
    }
    // SPE names the unit it writes the coefficients in.
    const ExportOutcome spe = Export("spe", "TDC", "1/2", dir / "t.spe");
    ASSERT_EQ(spe.Error, 0) << spe.Text;
    // With B = 2 and two values per channel, the first middle is 2 * 1.5 = 3 and each next channel
    // is 2 * 2 = 4 further.
    EXPECT_EQ(ReadSpe(ReadWhole(dir / "t.spe"))["MCA_CAL"].at(1), "3 4 0 ns");
}

// Times are written with the digits of the data file's "Acquisition Time" in every format.
TEST_F(ExportTest, EveryFormatWritesTheTimeWithTheDataFilesDigits) {
    // Values with rounding noise, a whole number, many digits and a small fraction, where
    // different ways of printing a double would disagree.
    const std::vector<double> times = {7.303000000000003, 0.1 + 0.2, 3.65, 12, 1234.5678901234567, 0.001};
    SpectrumCase sc = Cases()[0];
    for (std::size_t i = 0; i < times.size(); ++i) {
        sc.times = {times[i], 0, 0, 0, 0, 0, 0};
        Add(sc, "S" + std::to_string(i));
    }
    const auto blocks = SaveAll();
    const std::string data = ReadWhole(dir / "all.dat");
    ASSERT_EQ(Export("csv", "", "all", dir / "csv").Error, 0);
    ASSERT_EQ(Export("spe", "", "all", dir / "spe").Error, 0);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::string name = "S" + std::to_string(i);
        SCOPED_TRACE(name);
        std::smatch m;
        // Finds the spectrum by its list text, steps over the two lines for selection and length,
        // and captures the time as written. Excluding "\r" keeps each part within its own line.
        const std::regex line("\\*   " + name +
                              " \\[Chain\\(1\\)\\]\r\n[^\r]*\r\n[^\r]*\r\n\\*   Acquisition Time = ([^\r]*)\r\n");
        ASSERT_TRUE(std::regex_search(data, m, line));
        const std::string digits = m[1].str();
        // Compares text with text: parsed numbers could agree although the digits differ.
        EXPECT_EQ(ReadCsv(ReadWhole(dir / ("csv/" + name + "_1-1.csv"))).header.at("Acquisition Time (s)"), digits);
        // Live time and real time are the same digits, parted by a space.
        EXPECT_EQ(ReadSpe(ReadWhole(dir / ("spe/" + name + "_1-1.spe")))["MEAS_TIM"].at(0), digits + " " + digits);
        const ExportOutcome o = Export("n42", name, "1/1", dir / (name + ".n42"));
        ASSERT_EQ(o.Error, 0) << o.Text;
        ExpectValidN42(o);
        EXPECT_EQ(XmlElement(ReadWhole(o.Files[0]), "RealTimeDuration"), "PT" + digits + "S");
    }
    EXPECT_EQ(ExportMfntTime(7.303000000000003), "7.303");
    EXPECT_EQ(ExportMfntTime(1.5e-7), "0.00000015");  // the data file's 1.5E-07, as a plain decimal
}

// SPE is ASCII: the documented replacements, one per character.
TEST_F(ExportTest, SpeHoldsOnlyAsciiAndFolderFileNamesOneUnderscorePerCharacter) {
    struct Row {
        const char* name;
        const char* specId;  // the $SPEC_ID line for "1/2"
        const char* file;    // the folder export's file for "1/2"
    };
    // Both the micro sign and the Greek mu become "u", a tab becomes a space, and what has no
    // replacement becomes "?". In file names "Net \xC2\xB5" gives one underscore for the space and
    // one for the sign, and the third parts the name from "1-2". A character of several bytes
    // still gives a single underscore.
    const std::vector<Row> rows = {
        {"Net \xC2\xB5", "Net u [Chain(1)] 1/2", "Net___1-2.spe"},
        {"Z\xC3\xA4hler \xCE\xBC", "Z?hler u [Chain(1)] 1/2", "Z_hler___1-2.spe"},
        {"\xE2\x82\xAC-rate \xF0\x9F\x98\x80", "?-rate ? [Chain(1)] 1/2", "_-rate___1-2.spe"},
        {"tab\there \xFF", "tab here ? [Chain(1)] 1/2", "tab_here___1-2.spe"},
    };
    SpectrumCase sc = Cases()[0];
    EnergyCalibration c = Calib(1, 0.5, 0);
    // The unit goes into the file as well, so it needs the same replacement as the name.
    c.Unit = "\xC2\xB5s";
    sc.calib = c;
    for (const Row& r : rows) Add(sc, r.name);
    const ExportOutcome o = Export("spe", "", "1/2", dir / "spe");
    ASSERT_EQ(o.Error, 0) << o.Text;
    ASSERT_EQ(o.Files.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].specId);
        EXPECT_EQ(std::filesystem::path(o.Files[i]).filename().string(), rows[i].file);
        const std::string text = ReadWhole(o.Files[i]);
        for (const char ch : text) {
            const auto u = static_cast<unsigned char>(ch);
            // Printable ASCII plus the two line end characters; a tab or the delete character
            // would fail as well.
            ASSERT_TRUE(u < 0x7F && (u >= 0x20 || ch == '\r' || ch == '\n')) << "byte " << int(u);
        }
        auto spe = ReadSpe(text);
        EXPECT_EQ(spe["SPEC_ID"], std::vector<std::string>{rows[i].specId});
        ASSERT_EQ(spe["MCA_CAL"].size(), 2u);
        // Takes the text after the last space, which is the unit "us" in place of its micro sign.
        EXPECT_EQ(spe["MCA_CAL"][1].substr(spe["MCA_CAL"][1].rfind(' ') + 1), "us");
    }
}

// What the manual says a reader of each convention gets for a peak: a symmetric peak around event
// value 999 (display channel 1000, energy 500 keV under E = 0.5 keV per channel). Our files give
// each channel the energy of its middle; a reader that takes the coefficients at a channel's lower
// edge places the peak half a channel higher.
TEST_F(ExportTest, APeaksEnergyInEachFileUnderEachChannelConvention) {
    SpectrumCase sc{"peak",
                    8192,
                    {10, 10, 0, 0, 0, 0, 0},
                    [](int v) {
                        // Symmetric weights around 999, so the centroid is exactly 999 for "1/1",
                        // with no error from the shape of the peak.
                        const int w[] = {1, 4, 6, 4, 1};
                        return v >= 997 && v <= 1001 ? double(w[v - 997]) : 0.0;
                    },
                    Calib(0, 0.5, 0)};
    Add(sc, "peak");
    struct Row {
        const char* sel;
        double middle;     // what a reader of the middle convention gets (ours)
        double lowerEdge;  // what a reader of the lower-edge convention gets
    };
    // The same counts as selection 1/2 stand for the event values 1994 .. 2003 (two per channel):
    // index 999 holds the values 1998 and 1999, display channels 1999 and 2000, whose middle is
    // 999.75 keV; a channel there is 1 keV wide.
    for (const Row& r : {Row{"1/1", 500, 500.25}, Row{"1/2", 999.75, 1000.25}}) {
        // For "1/1" the coefficients are 0.5 and 0.5, so index 999 gives 0.5 + 499.5 = 500. For
        // "1/2" they are 0.75 and 1, giving 999.75. Half a channel more adds 0.25 and 0.5.
        SCOPED_TRACE(r.sel);
        ASSERT_EQ(Export("spe", "peak", r.sel, dir / "p.spe").Error, 0);
        ASSERT_EQ(Export("n42", "peak", r.sel, dir / "p.n42").Error, 0);
        ASSERT_EQ(Export("csv", "peak", r.sel, dir / "p.csv").Error, 0);
        auto spe = ReadSpe(ReadWhole(dir / "p.spe"));
        std::vector<double> counts;
        // Starts at 1 because the first line of the block is the channel range, not a count.
        for (std::size_t k = 1; k < spe["DATA"].size(); ++k) counts.push_back(std::stod(spe["DATA"][k]));
        double sum = 0, moment = 0;
        for (std::size_t x = 0; x < counts.size(); ++x) sum += counts[x], moment += counts[x] * double(x);
        const double centroid = moment / sum;  // the bin index, each bin standing at its index
        // Two terms are enough because this calibration has no quadratic part.
        const auto energy = [](const std::vector<double>& a, double x) { return a[0] + a[1] * x; };
        for (const char* block : {"ENER_FIT", "MCA_CAL"}) {
            // The last line of either block holds the coefficients: it is the only line of one and
            // the second line of the other.
            const std::vector<std::string> f = Split(spe[block].back(), ' ');
            const std::vector<double> a = {std::stod(f[0]), std::stod(f[1])};
            ExpectNear(energy(a, centroid), r.middle, std::string(block) + " middle");
            ExpectNear(energy(a, centroid + 0.5), r.lowerEdge, std::string(block) + " lower edge");
        }
        std::istringstream n42(XmlElement(ReadWhole(dir / "p.n42"), "CoefficientValues"));
        std::vector<double> a(3);
        n42 >> a[0] >> a[1] >> a[2];
        ExpectNear(energy(a, centroid), r.middle, "N42 middle");
        ExpectNear(energy(a, centroid + 0.5), r.lowerEdge, "N42 lower edge");
        // CSV names each channel's energy: the centroid over that column is the middle reading.
        const CsvFile csv = ReadCsv(ReadWhole(dir / "p.csv"));
        double e = 0;
        for (const auto& row : csv.rows) e += row[1] * row[2];
        // Divides by the sum taken from the SPE file, which works because both files hold the same
        // counts.
        ExpectNear(e / sum, r.middle, "CSV");
    }
}

TEST_F(ExportTest, MenuAsksForAFileOrAFolderAndReportsTheOutcome) {
    const int s = Add(Cases()[0], "USB_ADC_0001");
    t->Display.CurSpectrum = static_cast<std::int16_t>(s);
    // The menu exports what is displayed, so both the current spectrum and the selection must be
    // set; index 5 has a time in this case.
    t->Display.State.DataSel = 5;  // "3/4"

    // Cancelled: nothing written, nothing said.
    t.controls.SetText("Status", "before");
    // No answer is queued, so the dialog counts as cancelled, and -1 tells that apart from success
    // and from a real error.
    EXPECT_EQ(t->Export.ExportMfntExportChosen(*ExportFormatNamed("spe"), false, false).Error, -1);
    ASSERT_EQ(t.dialogs.fileRequests.size(), 1u);
    EXPECT_FALSE(t.dialogs.fileRequests[0].folder);
    EXPECT_EQ(t.dialogs.fileRequests[0].defaultExt, "spe");
    EXPECT_TRUE(t.dialogs.boxes.empty());
    EXPECT_EQ(t.controls.Text("Status"), "before");

    // The displayed spectrum and selection to a file.
    t.dialogs.fileAnswers.push_back(dir / "shown.spe");
    ExportOutcome o = t->Export.ExportMfntExportChosen(*ExportFormatNamed("spe"), false, false);
    ASSERT_EQ(o.Error, 0) << o.Text;
    EXPECT_EQ(ReadSpe(ReadWhole(dir / "shown.spe"))["SPEC_ID"],
              std::vector<std::string>{"USB_ADC_0001 [Chain(1)] 3/4"});
    // Success is reported in the status line and not in a box, which the box count at the end
    // confirms.
    EXPECT_EQ(t.controls.Text("Status"), o.Text);

    // All selections: a folder.
    t.dialogs.fileAnswers.push_back(dir / "all");
    o = t->Export.ExportMfntExportChosen(*ExportFormatNamed("csv"), false, true);
    ASSERT_EQ(o.Error, 0) << o.Text;
    EXPECT_TRUE(t.dialogs.fileRequests.back().folder);
    // One file for each acquired selection of the displayed spectrum.
    EXPECT_EQ(o.Files.size(), 2u);

    // N42 holds everything in one file.
    t.dialogs.fileAnswers.push_back(dir / "all.n42");
    o = t->Export.ExportMfntExportChosen(*ExportFormatNamed("n42"), true, true);
    ASSERT_EQ(o.Error, 0) << o.Text;
    EXPECT_FALSE(t.dialogs.fileRequests.back().folder);
    EXPECT_EQ(o.Files, std::vector<std::string>{dir / "all.n42"});
    ExpectValidN42(o);

    // A failure is a message box with what failed.
    t.dialogs.fileAnswers.push_back(dir / "missing/x.csv");
    o = t->Export.ExportMfntExportChosen(*ExportFormatNamed("csv"), false, false);
    EXPECT_EQ(o.Error, kErrPathNotFound);
    // The only box of the whole test: the cancelled and the successful exports before it added
    // none.
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].text, o.Text);
    EXPECT_EQ(t.dialogs.boxes[0].icon, MsgIcon::Error);
}

// What stands at a name, not following a link, and the type of a link's target.
std::string KindAt(const std::string& path) {
    // Describes a name by its file type and inode number, so two calls compare equal only if the
    // same thing still stands there. A regular file swapped for a new one of the same type would
    // normally show up by its inode.
    struct stat l {
    }, t{};
    if (::lstat(path.c_str(), &l) != 0) return "nothing";
    std::string kind = std::to_string(l.st_mode & S_IFMT) + "/" + std::to_string(l.st_ino);
    // Adds the type of the target for a link that can be followed; a dangling link is described by
    // its own part alone.
    if (S_ISLNK(l.st_mode) && ::stat(path.c_str(), &t) == 0) kind += ">" + std::to_string(t.st_mode & S_IFMT);
    return kind;
}

// One kind of thing that an export must refuse to write over, with the way to make it and the
// reason the refusal must give.
struct HostileTarget {
    const char* name;
    // Makes the thing at `target` (in the folder `dir`); the program `t` is there to open its log.
    std::function<void(TestProgram& t, const std::string& dir, const std::string& target)> make;
    const char* says;  // a part of the refusal
};
// Googletest finds this by the argument's type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const HostileTarget& h, std::ostream* os) { *os << h.name; }

// A data log open at `log`, as New File or Open DataLog leaves it.
void OpenLogAt(TestProgram& t, const std::string& log) {
    // The same log may be asked for again when a second link to it is made; opening it anew would
    // rewrite the file in the middle of the test.
    if (t->DataFile.DataLogPath == log) return;
    WriteWhole(log, "// " + log + "\r\n");
    t->DataFile.DataLogPath = log;
    // Taken after the file is written, since it identifies the existing file and not its path.
    // That lets the log be recognised under another name.
    t->DataFile.DataLogId = IdentityOfPath(log);
    ASSERT_TRUE(t->DataFile.DataLogId.known);
}

const HostileTarget kHostileTargets[] = {
    {"Fifo", [](TestProgram&, const std::string&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "it is a FIFO (named pipe), not a regular file"},
    {"LinkToFifo",
     [](TestProgram&, const std::string&, const std::string& p) {
         // The FIFO gets a name of its own beside the target, and the target is a link to it, so
         // the check has to look through the link.
         ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0600), 0);
         ASSERT_EQ(::symlink((p + ".fifo").c_str(), p.c_str()), 0);
     },
     "it is a FIFO (named pipe), not a regular file"},
    {"LinkToDevNull",
     [](TestProgram&, const std::string&, const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
     "it is a device, not a regular file"},
    {"Socket",
     [](TestProgram&, const std::string&, const std::string& p) {
         sockaddr_un addr{};
         // The address has room for a limited path, and one byte must stay zero to end it.
         ASSERT_LT(p.size(), sizeof addr.sun_path);
         addr.sun_family = AF_UNIX;
         p.copy(addr.sun_path, p.size());
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // Binding creates the socket's entry in the file system. It remains after the descriptor
         // is closed, so the target still exists during the export.
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
     },
     "it is a socket, not a regular file"},
    {"TheOpenDataLog", [](TestProgram& t, const std::string&, const std::string& p) { OpenLogAt(t, p); },
     "is the open data log, which an export never replaces"},
    {"AHardLinkToTheOpenDataLog",
     [](TestProgram& t, const std::string& d, const std::string& p) {
         // A second name for the same file, so comparing paths would not recognise the log.
         OpenLogAt(t, d + "/log.001");
         ASSERT_EQ(::link((d + "/log.001").c_str(), p.c_str()), 0);
     },
     "is the open data log, which an export never replaces"},
    {"ALinkToTheOpenDataLog",
     [](TestProgram& t, const std::string& d, const std::string& p) {
         // The name leads to the log through a link, so what counts is the file it reaches.
         OpenLogAt(t, d + "/log.001");
         ASSERT_EQ(::symlink((d + "/log.001").c_str(), p.c_str()), 0);
     },
     "is the open data log, which an export never replaces"},
};

class ExportTarget : public ExportTest, public ::testing::WithParamInterface<HostileTarget> {};

// Over the link with and without REPLACE, to one file and (the thing standing at one of the
// folder's names) to a folder: refused before anything is written, the thing left as it was.
TEST_P(ExportTarget, IsRefusedAndLeftAsItWas) {
    Add(Cases()[0], "USB_ADC_0001");
    // The blocked name in the folder belongs to this second spectrum. An export that checked names
    // one at a time while writing would already have written the first spectrum's files.
    Add(Cases()[1], "USB_ADC_0002");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    for (const bool toFolder : {false, true}) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(toFolder ? "folder" : "file") + (replace ? ", replace" : ""));
            const std::string target = toFolder ? dir / "folder/USB_ADC_0002_1-1.csv" : dir / "run.001";
            // Made once per target: the round with replace works on the very thing that the round
            // without it must have left alone.
            if (KindAt(target) == "nothing") GetParam().make(t, dir.Path(), target);
            const std::string before = KindAt(target);
            // The names in the folder, taken before and after to show that nothing was added or
            // removed.
            const auto listing = [&] {
                std::set<std::string> names;
                for (const auto& e : std::filesystem::directory_iterator(dir / "folder"))
                    names.insert(e.path().filename().string());
                return names;
            };
            const std::set<std::string> inFolder = listing();
            // The log's contents are kept for comparison, since the inode alone would not show
            // that its text had changed. It stays empty for the cases that open no log.
            const std::string log = t->DataFile.DataLogPath.empty() ? "" : ReadWhole(t->DataFile.DataLogPath);
            const ExportOutcome o = toFolder
                                        ? t->Export.ExportMfntExport("csv", "", "all", dir / "folder", replace)
                                        : t->Export.ExportMfntExport("csv", "USB_ADC_0002", "1/1", target, replace);
            // The same error with and without replace: permission to replace covers regular files,
            // not these.
            EXPECT_EQ(o.Error, kErrPathFileAccess) << o.Text;
            EXPECT_NE(o.Text.find(GetParam().says), std::string::npos) << o.Text;
            EXPECT_NE(o.Text.find(target), std::string::npos) << o.Text;
            EXPECT_TRUE(o.Files.empty());
            EXPECT_EQ(KindAt(target), before);
            if (!log.empty()) {
                EXPECT_EQ(ReadWhole(t->DataFile.DataLogPath), log);
            }
            // Nothing else of the folder export was written either.
            EXPECT_EQ(listing(), inFolder);
        }
    }
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ExportTarget, ::testing::ValuesIn(kHostileTargets),
                         [](const ::testing::TestParamInfo<HostileTarget>& p) { return std::string(p.param.name); });

TEST_F(ExportTest, AFileThatExistsIsReplacedOnlyWhenAskedAndNothingOfAFolderIsWrittenBeforeThat) {
    Add(Cases()[0], "USB_ADC_0001");
    Add(Cases()[1], "USB_ADC_0002");
    const std::string file = dir / "one.csv";
    WriteWhole(file, "mine");
    ExportOutcome o = t->Export.ExportMfntExport("csv", "USB_ADC_0001", "1/2", file, false);
    EXPECT_EQ(o.Error, kErrPathFileAccess);
    EXPECT_NE(o.Text.find(file + " exists"), std::string::npos) << o.Text;
    // A refusal must leave the user's text in place, not an emptied file.
    EXPECT_EQ(ReadWhole(file), "mine");
    o = t->Export.ExportMfntExport("csv", "USB_ADC_0001", "1/2", file, true);
    ASSERT_EQ(o.Error, 0) << o.Text;
    EXPECT_NE(ReadWhole(file), "mine");

    // In a folder: one file that exists stops the whole export before its first file.
    ASSERT_EQ(::mkdir((dir / "runs").c_str(), 0700), 0);
    WriteWhole(dir / "runs/USB_ADC_0002_1-1.csv", "mine");
    o = t->Export.ExportMfntExport("csv", "", "all", dir / "runs", false);
    EXPECT_EQ(o.Error, kErrPathFileAccess);
    // Counts the entries of the folder: the one put there by the test and none from the export,
    // although three of its four names were free.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "runs"), {}), 1);
    o = t->Export.ExportMfntExport("csv", "", "all", dir / "runs", true);
    ASSERT_EQ(o.Error, 0) << o.Text;
    // Each of the two spectra has two acquired selections.
    EXPECT_EQ(o.Files.size(), 4u);
    EXPECT_NE(ReadWhole(dir / "runs/USB_ADC_0002_1-1.csv"), "mine");
}

TEST_F(ExportTest, SaveDataAsNeverTakesThePlaceOfTheOpenDataLog) {
    Add(Cases()[0], "USB_ADC_0001");
    // Makes the file the program's open log before it is offered as the answer to the save dialog.
    OpenLogAt(t, dir / "run.001");
    const std::string log = ReadWhole(dir / "run.001");
    t.dialogs.fileAnswers.push_back(dir / "run.001");
    EXPECT_EQ(t->DataFile.OrvMfntSaveData(1), -1);
    EXPECT_EQ(ReadWhole(dir / "run.001"), log);
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    // The slash binds more tightly than the plus, so the full path is formed first and then joined
    // to the text.
    EXPECT_EQ(t.dialogs.boxes[0].text, "Error During Data Save.\n" + dir / "run.001" +
                                           "\n75\nit is a file the program has open; choose another name");
    // Open DataLog may start the same log afresh: that is what it is asked to do.
    t.dialogs.fileAnswers.push_back(dir / "run.001");
    // Opening an existing log asks a question, and Yes lets it start afresh. Both answers are
    // queued before the call.
    t.dialogs.answers.push_back(MsgResult::Yes);
    t->DataFile.OrvMsbrOpen();
    // The log holds its first line again, with its own path, so replacing it is still possible
    // where the user asks for that.
    EXPECT_EQ(ReadWhole(dir / "run.001"), "// " + dir / "run.001" + "\r\n");
}

}  // namespace
}  // namespace orv::test
