// Recording from the acquisition: the bytes of every read of every enabled module reach the file
// as the driver gave them, the file is named beside the data log, and a disk that cannot keep up
// or cannot be written is reported while counting goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "acquisition/AcqRig.h"
#include "listmode/ListModeFormat.h"
#include "listmode/ListModeM.h"
#include "listmode/Sinks.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using acqtest::ScriptedDriver;
using acqtest::SetUpModules;
using acqtest::Words;
using test::TempDir;

struct Recorded {
    ListHeader header;
    std::map<int, std::vector<std::uint8_t>> bytes;  // per module, in file order
    std::map<int, std::uint64_t> lost;
    std::vector<std::uint64_t> times;
    bool complete = false;
    ListTrailer trailer;
    std::string problem;
};

Recorded ReadList(std::string_view file) {
    MemoryListSource src(file);
    ListModeReader r(src);
    Recorded out;
    EXPECT_TRUE(r.ReadHeader()) << r.Problem();
    out.header = r.Header();
    std::vector<ListChunk> chunks;
    while (r.NextBlock(chunks)) {
        for (const ListChunk& k : chunks) {
            if (k.Kind == ChunkKind::Gap) {
                out.lost[k.Module] += k.Size;
                continue;
            }
            out.bytes[k.Module].insert(out.bytes[k.Module].end(), k.Bytes, k.Bytes + k.Size);
            out.times.push_back(k.Micros);
        }
    }
    out.complete = r.Complete();
    out.trailer = r.Trailer();
    out.problem = r.Problem();
    return out;
}

class Recording : public ::testing::Test {
protected:
    ScriptedDriver driver;
    test::TestProgram p{&driver};
    OrvCore& core = *p;
    TempDir dir;

    void SetUp() override {
        driver.recordReads = false;
        // Two single modules on chain 1 and an MP pair on chain 2, one module disabled.
        SetUpModules(core,
                     {{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 1, 2, 0, 0}, {"USB_ADC_3", 2, 1, 1}, {"USB_ADC_4", 2, 2, 1}});
        for (int m = 0; m < 4; ++m)
            p.controls.ListAdd("OrvGphCmBx", "USB_ADC_" + std::to_string(m + 1) + " [Chain(x)]", m);
        core.DataFile.DataLogPath = dir / "datafile.001";
        core.ListMode.ListModeMsbrSetRecord(1);
        core.Acquire.AcquireMsbrBuildEventGroups();
        ASSERT_TRUE(acqtest::BuildGateSets(core, "E\r\nC 2\r\nP 2\r\nF 1, S 'Pair', B (2, 1, 100)\r\n"));
    }
    void Tick() {
        p.clock.Advance(0.166);
        core.Acquire.AcquireMsbrReadModules();
        core.Acquire.AcquireMsbrProcessData();
    }
    void Stop() {
        p.clock.autoAdvance = 0.01;
        core.Acquire.AcquireMsbrStop();
        p.clock.autoAdvance = 0;
    }
    static std::vector<std::uint8_t> Pairs(int count, int v1, int v2) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < count; ++i) {
            acqtest::PutWord(out, 1, v1 + i % 7);
            acqtest::PutWord(out, 2, v2 + i % 5);
        }
        return out;
    }
};

TEST_F(Recording, EveryReadOfEveryEnabledModuleReachesTheFileAsTheDriverGaveIt) {
    core.Acquire.AcquireMsbrStart();
    std::map<int, std::vector<std::uint8_t>> sent;
    const auto send = [&](int m, std::vector<std::uint8_t> bytes) {
        driver.Queue("USB_ADC_" + std::to_string(m + 1), bytes);
        sent[m].insert(sent[m].end(), bytes.begin(), bytes.end());
    };
    // Stray bytes too: the recording is of the raw stream, before any framing.
    send(0, Words(1, 300, 40));
    send(2, Pairs(30, 10, 50));
    Tick();
    send(0, {0x55, 0x21, 0x00, 0x01});
    send(2, Pairs(70000 / 4, 20, 90));  // more than one full-sized read
    Tick();
    driver.Queue("USB_ADC_2", Words(2, 5, 8));  // disabled: never read, never recorded
    send(0, Words(1, 7, 2));                    // arrives before the stop and is drained
    Stop();

    const std::string path = dir / "datafile.001.lst";
    ASSERT_TRUE(std::filesystem::exists(path));
    const Recorded r = ReadList(test::ReadWhole(path));
    ASSERT_TRUE(r.complete) << r.problem;
    EXPECT_EQ(r.bytes, sent);
    EXPECT_TRUE(r.lost.empty());
    ASSERT_EQ(r.header.Modules.size(), 4u);
    EXPECT_EQ(r.header.Modules[1].SerialNumber, "USB_ADC_2");
    EXPECT_EQ(r.header.Modules[1].Enabled, 0);
    EXPECT_EQ(r.header.Modules[3].MP, 1);
    EXPECT_EQ(r.header.Modules[2].ListText, "USB_ADC_3 [Chain(x)]");
    EXPECT_EQ(r.header.GateSetText, "E\r\nC 2\r\nP 2\r\nF 1, S 'Pair', B (2, 1, 100)\r\n");
    ASSERT_GE(r.header.Spectra.size(), 5u);
    EXPECT_EQ(r.header.Spectra[4].Name, "Pair");
    // Time stamps: microseconds since the start on the monotonic clock, one tick apart.
    ASSERT_GE(r.times.size(), 4u);
    EXPECT_EQ(r.times[0], 166000u);
    EXPECT_EQ(r.times[2], 332000u);
    EXPECT_TRUE(std::is_sorted(r.times.begin(), r.times.end()));
    EXPECT_EQ(r.trailer.ModuleBytes, (std::vector<std::uint64_t>{sent[0].size(), 0, sent[2].size(), 0}));
    EXPECT_GE(r.trailer.DurationMicros, 332000u);
    // Counting is what it is without recording.
    EXPECT_EQ(acqtest::Channel(core, 0, 300), 40);
    EXPECT_EQ(core.Display.SpcEventTotal[4], 30 + 70000 / 4);
}

TEST_F(Recording, EachRunGetsAFileOfItsOwnBesideTheDataLog) {
    for (const char* name : {"datafile.001.lst", "datafile.001-2.lst", "datafile.001-3.lst"}) {
        core.Acquire.AcquireMsbrStart();
        driver.Queue("USB_ADC_1", Words(1, 1, 2));
        Tick();
        Stop();
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        EXPECT_EQ(core.ListMode.ListModePath(), dir / name);
    }
    // Without a data log the next numbered one is opened, as Save Data would.
    core.DataFile.DataLogPath.clear();
    core.DataFile.DefaultDataLogPath = dir / "log.000";
    core.Acquire.AcquireMsbrStart();
    Stop();
    EXPECT_EQ(core.DataFile.DataLogPath, dir / "log.001");
    EXPECT_TRUE(std::filesystem::exists(dir / "log.001.lst"));
    // Unchecked, nothing is recorded.
    core.ListMode.ListModeMsbrSetRecord(0);
    core.Acquire.AcquireMsbrStart();
    EXPECT_FALSE(core.ListMode.Recording());
    Stop();
    EXPECT_FALSE(std::filesystem::exists(dir / "log.001-2.lst"));
}

TEST_F(Recording, AFileThatCannotBeCreatedIsReportedAndCountingGoesOn) {
    core.DataFile.DataLogPath = dir / "gone/datafile.001";
    core.Acquire.AcquireMsbrStart();
    p.controls.SetText("Status", "Acquisition Running");
    driver.Queue("USB_ADC_1", Words(1, 9, 10));
    Tick();
    EXPECT_EQ(p.controls.Text("Status"), "List Mode Not Recorded: Cannot Create " + dir / "gone/datafile.001.lst" +
                                             " (No such file or directory)");
    EXPECT_EQ(acqtest::Channel(core, 0, 9), 10);
    Stop();
}

TEST_F(Recording, AFileThatCannotBeCreatedIsReportedAtTheStopOfARunWithoutReads) {
    core.DataFile.DataLogPath = dir / "gone/datafile.001";
    core.Acquire.AcquireMsbrStart();
    Tick();
    Stop();
    EXPECT_EQ(p.controls.Text("Status"), "Acquisition Stopped; List Mode Not Recorded: Cannot Create " +
                                             dir / "gone/datafile.001.lst" + " (No such file or directory)");
}

TEST_F(Recording, ADiskThatCannotKeepUpIsReportedAndTheGapMarked) {
    test::StallingSink disk;
    core.ListMode.OpenSink = [&](const std::string&, std::string&) {
        return std::make_unique<test::ForwardingSink>(disk);
    };
    core.ListMode.QueueBytes = 64 * 1024;
    core.Acquire.AcquireMsbrStart();
    disk.Stall(true);
    // 40 000 events of module 1 in one tick: more than the queue holds while the disk stalls.
    driver.Queue("USB_ADC_1", Words(1, 42, 40000));
    Tick();
    EXPECT_NE(p.controls.Text("Status").find("List Mode Disk Too Slow: "), std::string::npos)
        << p.controls.Text("Status");
    EXPECT_NE(p.controls.Text("Status").find("Bytes Not Recorded (Marked In The File); Counting Goes On"),
              std::string::npos);
    EXPECT_EQ(acqtest::Channel(core, 0, 42), 40000);  // every event still counted
    disk.Stall(false);
    Stop();
    EXPECT_NE(p.controls.Text("Status").find("Acquisition Stopped; List Mode File "), std::string::npos);
    EXPECT_NE(p.controls.Text("Status").find("(Marked As Gaps)"), std::string::npos);
    const Recorded r = ReadList(disk.bytes);
    ASSERT_TRUE(r.complete) << r.problem;
    // What the file holds and what it marks as lost add up to what the driver delivered.
    const std::uint64_t held = r.bytes.count(0) ? r.bytes.at(0).size() : 0;
    ASSERT_EQ(r.lost.count(0), 1u);
    EXPECT_GT(r.lost.at(0), 0u);
    EXPECT_EQ(held + r.lost.at(0), 80000u);
    EXPECT_EQ(r.trailer.BytesLost, r.lost.at(0));
}

// A disk that fills up during the run: the Stop's message (and so the link's STATUS, which shows
// the status line) carries the final figure, everything the file lacks.
TEST_F(Recording, AFullDiskIsReportedAtTheStopWithEveryByteTheFileLacks) {
    test::StallingSink disk;
    core.ListMode.OpenSink = [&](const std::string&, std::string&) {
        return std::make_unique<test::ForwardingSink>(disk);
    };
    core.ListMode.QueueBytes = 8u << 20;  // the queue holds it all: only the disk loses bytes
    core.Acquire.AcquireMsbrStart();
    disk.FailAfter(150 * 1024);  // fails at the first block, which closes at about 1 MiB
    const auto figure = [](const std::string& text, const std::string& before) -> std::uint64_t {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex(before + "([0-9,]+) Bytes Not Recorded"))) return 0;
        std::string digits = m[1].str();
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        return std::stoull(digits);
    };
    std::uint64_t fed = 0, shown = 0;
    std::uint32_t x = 1;
    for (int tick = 0; tick < 30; ++tick) {
        // Values that compress little, as real events do.
        std::vector<std::uint8_t> words;
        for (int i = 0; i < 40000; ++i) {
            x = x * 1103515245u + 12345u;
            acqtest::PutWord(words, 1, static_cast<int>((x >> 16) % 8192));
        }
        driver.Queue("USB_ADC_1", words);
        fed += 80000;
        Tick();
        // The writer thread finds a filled buffer within milliseconds: let it fail meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = std::max(shown, figure(p.controls.Text("Status"), "Recording Failed: No space left on device, "));
        p.clock.Advance(1.0);  // the next report may come
    }
    EXPECT_GT(shown, 0u) << p.controls.Text("Status");
    Stop();
    const std::string status = p.controls.Text("Status");
    const std::uint64_t final = figure(status, "Incomplete: No space left on device, ");
    ASSERT_GT(final, 0u) << status;
    EXPECT_NE(status.find("Acquisition Stopped; List Mode File "), std::string::npos) << status;
    EXPECT_GE(final, shown);
    // What the file holds readably and what the Stop says it lacks add up to what the driver gave.
    const Recorded r = ReadList(disk.Snapshot());
    EXPECT_FALSE(r.complete);
    const std::uint64_t held = r.bytes.count(0) ? r.bytes.at(0).size() : 0;
    EXPECT_EQ(held + final, fed) << status;
}

TEST_F(Recording, TheCheckBoxTheMenuAndTheLinkShowOneSetting) {
    core.ListMode.ListModeMsbrSetRecord(0);
    struct Case {
        const char* command;
        int handled;  // 1 applied, -1 refused, 0 not a list-mode string
        int setting;
        const char* status;
    } cases[] = {
        {"LISTMODE=1", 1, 1, "List Mode Recording On"},
        {"  listmode = 0 ", 1, 0, "List Mode Recording Off"},
        {"LISTMODE=yes", -1, 0, "Bad List Mode Setting [LISTMODE=yes], Use LISTMODE=1 Or LISTMODE=0"},
        {"LISTMODE", -1, 0, "Bad List Mode Setting [LISTMODE], Use LISTMODE=1 Or LISTMODE=0"},
        {"ADVISORY=4", 0, 0, ""},
    };
    for (const Case& c : cases) {
        p.controls.SetText("Status", "");
        EXPECT_EQ(core.ListMode.ListModeMfntLinkExecute(c.command), c.handled) << c.command;
        EXPECT_EQ(core.ListMode.RecordListMode, c.setting) << c.command;
        EXPECT_EQ(p.controls.Value(kChkListMode), c.setting) << c.command;
        EXPECT_EQ(p.controls.Value(kMenuRecordListMode), c.setting) << c.command;
        EXPECT_EQ(p.controls.Text("Status"), c.status) << c.command;
    }
    // Over the link the setting is an immediate reply, not a queued advisory.
    int cancel = 0;
    EXPECT_EQ(core.Advisory.OrvMsbrLinkExecute("LISTMODE=1", cancel), LinkOutcome::Nothing);
    EXPECT_EQ(core.Advisory.OrvMsbrLinkExecute("LISTMODE=2", cancel), LinkOutcome::Refused);
    EXPECT_EQ(core.Advisory.PendingAdvisory, 0);
    core.Orv.Running = -1;
    EXPECT_EQ(core.ListMode.ListModeMfntLinkExecute("LISTMODE=0"), 1);
    EXPECT_EQ(p.controls.Text("Status"), "List Mode Recording Off From The Next Start");
}

// "Record List Mode" and the chosen file name live in the configuration's [Orv] section: written
// with the other settings, read back by the next start; a file from before them reads as off.
TEST_F(Recording, TheSettingAndTheChosenNameAreKeptInTheConfiguration) {
    struct Case {
        std::string lines;  // of the [Orv] section
        int record;
        std::string name;
    };
    const std::string name = dir / "runs/beam.lst";
    for (const Case& c :
         std::vector<Case>{{"DDE_Mode = 0\r\n", 0, ""},
                           {"Record_List_Mode = 1\r\nListMode_File = " + name + "\r\n", 1, name},
                           {"record_list_mode=0\r\nListMode_File =\r\n", 0, ""},
                           // relative to the program's folder
                           {"Record_List_Mode = 1\r\nListMode_File = beam.lst\r\n", 1, "/opt/lab/beam.lst"}}) {
        SCOPED_TRACE(c.lines);
        test::TestProgram fresh;
        fresh->Config.ApplyText("[Orv]\r\n\r\n" + c.lines);
        EXPECT_EQ(fresh->ListMode.RecordListMode, c.record);
        EXPECT_EQ(fresh.controls.Value(kChkListMode), c.record);
        EXPECT_EQ(fresh.controls.Value(kMenuRecordListMode), c.record);
        EXPECT_EQ(fresh->ListMode.ListModeFileName, c.name);
        // What the program writes, the next start reads back the same.
        test::TestProgram next;
        next->Config.ApplyText(fresh->Config.ComposeText());
        EXPECT_EQ(next->ListMode.RecordListMode, c.record);
        EXPECT_EQ(next->ListMode.ListModeFileName, c.name);
    }
}

TEST_F(Recording, AChosenNameIsNumberedPerRunAndTheDialogGoesBackToTheDataLogs) {
    p.dialogs.fileAnswers.push_back(dir / "beam.lst");
    core.ListMode.ListModeMsbrChooseFileName();
    ASSERT_EQ(p.dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(p.dialogs.fileRequests[0].save);
    EXPECT_EQ(core.ListMode.ListModeFileName, dir / "beam.lst");
    for (const char* file : {"beam.lst", "beam-2.lst"}) {
        core.Acquire.AcquireMsbrStart();
        driver.Queue("USB_ADC_1", Words(1, 1, 2));
        Tick();
        Stop();
        EXPECT_EQ(core.ListMode.ListModePath(), dir / file);
        EXPECT_TRUE(ReadList(test::ReadWhole(dir / file)).complete) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "datafile.001.lst"));
    // Cancelling the dialog keeps the name; "Yes" to the question names the files beside the data
    // log again.
    p.dialogs.answers.push_back(MsgResult::No);
    core.ListMode.ListModeMsbrChooseFileName();
    EXPECT_EQ(core.ListMode.ListModeFileName, dir / "beam.lst");
    p.dialogs.answers.push_back(MsgResult::Yes);
    core.ListMode.ListModeMsbrChooseFileName();
    EXPECT_EQ(core.ListMode.ListModeFileName, "");
    core.Acquire.AcquireMsbrStart();
    Stop();
    EXPECT_EQ(core.ListMode.ListModePath(), dir / "datafile.001.lst");
}

}  // namespace
}  // namespace orv
