// orv-sort as a user runs it: its exit codes and messages for each kind of trouble, and a file
// cut short sorted up to what it holds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "listmode/ListModeFormat.h"
#include "listmode/ListModeWriter.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using test::TempDir;

// Runs the orv-sort program through the shell and checks its exit code, its printed text and the
// logs it writes. Recordings are built in memory with the list-mode encoders, written to a
// temporary directory, sometimes after being doubled or cut, and handed to the program by path.
// The last test leaves orv-sort out: it writes a file with ListModeWriter and reads it back with
// the Python example taken from the format page. Expected numbers such as 20 bytes, 2 s or 0.001 s
// follow from the constants in the recording builder, so changing those means changing the
// expectations too.
struct SortRun {
    int code = -1;
    std::string output;  // stdout and stderr
};

// The shell splits `args` into words, so a path containing a space would arrive as several
// arguments. The code stays -1, which no case expects, if the command cannot be started or does
// not exit normally.
SortRun OrvSort(const std::string& args) {
    SortRun r;
    const std::string command = std::string(ORV_SORT_EXE) + " " + args + " 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A recording of one single module (chain 1, ID 1) with `events` events of value 100, one block.
std::string Recording(int events, bool trailer) {
    ListHeader h;
    ListModule m;
    m.Chain = 1;
    m.DevID = 1;
    m.Enabled = 1;
    m.SerialNumber = "USB_ADC_1";
    m.ListText = "USB_ADC_1 [Chain(1)/ID(1)]";
    h.Modules = {m};
    h.GateSetText = "E\r\nC 1\r\nP 1\r\nF 1, S 'Low', B (1, 1, 200)\r\n";
    std::string file;
    EncodeListHeader(h, file);
    std::string chunks;
    std::string bytes;
    // Each event is one little-endian word, 0x0064: value 100, with the upper bits zero for ID 1.
    // The braced list keeps the zero byte, which a C string literal would end at.
    for (int i = 0; i < events; ++i) bytes += std::string{'\x64', '\x00'};
    // The chunk names its module by index in the header's list, 0 here, not by its ID. Its time of
    // 1000 microseconds becomes the acquisition time 0.001 when no trailer follows.
    EncodeChunkHeader(ChunkKind::Data, 0, 1000, static_cast<std::uint32_t>(bytes.size()), chunks);
    chunks += bytes;
    std::string error;
    // The block is numbered 0, which the doubled-block test expects to see in the damage message.
    EncodeListBlock(chunks, 0, 1, file, error);
    if (trailer) {
        ListTrailer t;
        // Two seconds, which the sorted log shows as "Acquisition Time = 2".
        t.DurationMicros = 2'000'000;
        t.Chunks = 1;
        t.BytesRecorded = bytes.size();
        t.ModuleBytes = {bytes.size()};
        EncodeListTrailer(t, file);
    }
    return file;
}

TEST(OrvSortCli, EachKindOfTroubleHasItsExitCodeAndMessage) {
    TempDir dir;
    test::WriteWhole(dir / "run.lst", Recording(10, true));
    test::WriteWhole(dir / "text.lst", "hello\n");
    // The F 2 line is the fourth, the line number the error message has to give.
    test::WriteWhole(dir / "bad.gst", "E\r\nC 1\r\nP 1\r\nF 2, S 'X'\r\n");
    test::WriteWhole(dir / "taken.log", "keep me");
    const std::string run = dir / "run.lst";
    // In the arguments `/` binds tighter than `+`, so each path is joined to the directory before
    // the text is concatenated. Every successful case names a log of its own, because an output
    // file that already exists is refused with code 3.
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"", 1, "usage: orv-sort FILE.lst"},
        {run + " " + run, 1, "one list-mode file per run"},
        {run + " --bogus", 1, "unknown option --bogus"},
        {run + " --from", 1, "--from needs a value"},
        {run + " --from soon", 1, "--from wants seconds since the start of the run"},
        {run + " --from 5 --to 2", 1, "--to must lie after --from"},
        {dir / "none.lst", 2, "cannot open " + dir / "none.lst" + ": No such file or directory"},
        {dir / "text.lst", 2, "not a list-mode file"},
        {run + " --gatesets " + dir / "none.gst", 2, "cannot read the GateSet file"},
        {run + " --gatesets " + dir / "bad.gst", 2, "GateSet Error in Definition Line 4"},
        {run + " --out " + dir / "taken.log", 3, "cannot write " + dir / "taken.log" + ": File exists"},
        {run + " --jobs 0", 1, "--jobs wants a number of threads from 1 to 64, not \"0\""},
        {run + " --jobs 4 --out " + dir / "four.log", 0, "events 10, framing error episodes 0"},
        {run + " --out " + dir / "ok.log", 0, "events 10, framing error episodes 0"},
        // The recorded GateSet's own counters (value 100 lies in its window 1..200).
        {run + " --out " + dir / "gs.log", 0, "GateSet Low                              #1   tested"},
        {run + " --jobs 2 --out " + dir / "gs2.log", 0, "tested 10, accepted 10 (100.00 %)"},
    };
    for (const Case& c : cases) {
        const SortRun r = OrvSort(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    // The exit code alone would not show whether the refused run had emptied or overwritten the
    // existing file.
    EXPECT_EQ(test::ReadWhole(dir / "taken.log"), "keep me");
    const std::string log = test::ReadWhole(dir / "ok.log");
    // Searching backwards from position 0 can match only at the start, so this checks that the log
    // opens with its own path.
    EXPECT_EQ(log.rfind("// " + dir / "ok.log" + "\r\n", 0), 0u) << log.substr(0, 200);
    EXPECT_NE(log.find("*   Acquisition Time = 2\r\n"), std::string::npos);
    // No GateSet file was given for this run, so the name Low can only come from the text recorded
    // in the header.
    EXPECT_NE(log.find("_Low 1/1\r\n"), std::string::npos);
}

// A GateSet file is 8-bit text, as the program's own; the sorted log is too. A block doubled in
// the file is counted once and the file called damaged, with the block's offset.
TEST(OrvSortCli, EightBitGateSetFilesAndADoubledBlock) {
    TempDir dir;
    const std::string whole = Recording(10, true);
    test::WriteWhole(dir / "run.lst", whole);
    // The bytes E9 and B5 are not valid UTF-8 here, so a conversion on the way to the log would
    // change them and fail the comparison below.
    test::WriteWhole(dir / "cafe.gst", "E\r\nC 1\r\nP 1\r\nF 1, S 'Caf\xE9 \xB5', B (1, 1, 200)\r\n");
    SortRun r = OrvSort(dir / "run.lst" + " --gatesets " + dir / "cafe.gst" + " --out " + dir / "cafe.log");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(": complete: "), std::string::npos) << r.output;
    EXPECT_NE(test::ReadWhole(dir / "cafe.log").find("\r\n_Caf\xE9 \xB5 1/1\r\n"), std::string::npos);

    // With a single block in the recording, the bytes between the two markers are exactly that
    // block.
    const std::size_t block = whole.find("BLCK"), trailer = whole.find("TRLR");
    test::WriteWhole(dir / "doubled.lst",
                     whole.substr(0, trailer) + whole.substr(block, trailer - block) + whole.substr(trailer));
    r = OrvSort(dir / "doubled.lst" + " --out " + dir / "doubled.log");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(": damaged: 1 whole blocks read (20 bytes of module data) up to byte "), std::string::npos)
        << r.output;
    // The second copy starts where the trailer stood in the original, so that offset is the one to
    // be reported.
    EXPECT_NE(r.output.find("the block at byte " + std::to_string(trailer) + " is block 0, after block 0"),
              std::string::npos)
        << r.output;
    // Ten events, not twenty: the repeated block adds nothing, and the exit code is still 0.
    EXPECT_NE(r.output.find("events 10,"), std::string::npos) << r.output;
}

TEST(OrvSortCli, AFileCutShortIsSortedAsFarAsItGoesAndTheDefaultOutputIsBesideIt) {
    TempDir dir;
    const std::string whole = Recording(40, false);
    std::string cut = whole + whole.substr(whole.find("BLCK"));  // two blocks ...
    // The five bytes come off the second copy only. The first block stays whole with its 40 events
    // of 2 bytes, the 80 bytes expected below.
    cut.resize(cut.size() - 5);                                  // ... the second cut short
    test::WriteWhole(dir / "cut.lst", cut);
    const SortRun r = OrvSort(dir / "cut.lst");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("recovered 1 whole blocks (80 bytes of module data"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the file ends inside a block"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("events 40,"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "cut.sorted"));
    // No trailer: the time is that of the last read recovered.
    EXPECT_NE(test::ReadWhole(dir / "cut.sorted").find("*   Acquisition Time = 0.001\r\n"), std::string::npos);
}

// The reader example of the format page, run as it stands on the page, on a file the writer made.
TEST(OrvSortCli, ThePythonReaderOfTheFormatPageReadsARecording) {
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // A missing interpreter also gives a nonzero status, so the test is skipped in that case too.
    if (std::system((python + " -c 'import zstandard' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-zstandard is not installed";
    const std::string page = test::ReadWhole(ORV_LISTMODE_README);
    const std::size_t begin = page.find("```python\n");
    ASSERT_NE(begin, std::string::npos);
    // The opening fence with its newline is 10 characters long. Searching from just behind it
    // keeps the opening fence from being found as the closing one.
    const std::size_t end = page.find("```", begin + 10);
    ASSERT_NE(end, std::string::npos);
    TempDir dir;
    test::WriteWhole(dir / "reader.py", page.substr(begin + 10, end - begin - 10));
    {
        ListHeader h;
        h.Modules.resize(2);
        std::string error;
        // The writer owns the sink, and both are destroyed at the end of this inner scope, before
        // Python opens the file.
        ListModeWriter w(std::make_unique<FileListSink>(dir / "run.lst"), h);
        ASSERT_TRUE(w.Ok());
        std::string a = {'\x05', '\x00', '\x07', '\x20'};  // 5 (ID 1), 7 (ID 2)
        std::string b(3000, '\x00');
        // Only the low bytes are set, giving 1500 words that count 0, 1, 2 and so on up to 199 and
        // then start again.
        for (std::size_t i = 0; i < b.size(); i += 2) b[i] = static_cast<char>(i / 2 % 200);
        w.Record(0, 10, reinterpret_cast<const std::uint8_t*>(a.data()), 4);
        w.Record(1, 20, reinterpret_cast<const std::uint8_t*>(b.data()), 3000);
        // Module 0 is recorded on both sides of module 1, so the reader has to join its two
        // pieces: 4 + 4 = 8 bytes, values 5, 7, 5, 7.
        w.Record(0, 30, reinterpret_cast<const std::uint8_t*>(a.data()), 4);
        ASSERT_TRUE(w.Finish(40));
    }
    const SortRun r = [&] {
        SortRun out;
        std::FILE* p = ::popen((python + " " + dir / "reader.py" + " " + dir / "run.lst" + " 2>&1").c_str(), "r");
        std::array<char, 4096> buf;
        std::size_t n;
        while (p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.output.append(buf.data(), n);
        out.code = p ? WEXITSTATUS(::pclose(p)) : -1;
        return out;
    }();
    EXPECT_EQ(r.code, 0) << r.output;
    // The whole output is compared, stderr included, so even a warning from Python fails the test.
    // The word 0x2007 must appear as 7, with its ID bits removed.
    EXPECT_EQ(r.output,
              "module 0 8 bytes, first values [5, 7, 5, 7]\n"
              "module 1 3000 bytes, first values [0, 1, 2, 3, 4, 5, 6, 7]\n");
}

}  // namespace
}  // namespace orv
