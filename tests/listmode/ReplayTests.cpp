// Replay of a list-mode file in the program: the recorded bytes reach the acquisition through the
// driver interface, are counted exactly as the recorded run's were (checked with the tests' own
// decoder), at the recorded pace or at once, and a damaged, cut or foreign file is reported.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

#include "acquisition/AcqRig.h"
#include "listmode/ListModeFormat.h"
#include "listmode/ListReplayDriver.h"
#include "listmode/ReplayM.h"
#include "support/ReferenceDecoder.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using acqtest::PutWord;
using acqtest::ScriptedDriver;
using acqtest::SetUpModules;
using test::ReferenceDecoder;
using test::TempDir;

// The program's clock, for a driver that must exist before the program does.
class LateClock final : public IClock {
public:
    IClock* to = nullptr;
    std::uint32_t TickCount() override { return to->TickCount(); }
    double TimeOfDay() override { return to->TimeOfDay(); }
    double MonotonicSeconds() override { return to->MonotonicSeconds(); }
    std::string DateText() override { return to->DateText(); }
    std::string TimeText() override { return to->TimeText(); }
};

struct Chunk {
    int module;
    std::uint64_t micros;
    std::vector<std::uint8_t> bytes;
    std::uint32_t gap = 0;  // a gap chunk of this many bytes instead
};

struct ListFile {
    std::string bytes;
    std::vector<std::size_t> blockEnds;  // offset after each block
};

ListModule Module(const std::string& serial, int chain, int id, int mp) {
    ListModule m;
    m.SerialNumber = serial;
    m.Chain = static_cast<std::int16_t>(chain);
    m.DevID = static_cast<std::int16_t>(id);
    m.MP = static_cast<std::int16_t>(mp);
    m.Enabled = 1;
    m.ResIndex = 8;
    return m;
}

// A recording of these blocks of chunks; with a trailer when `durationMicros` is given.
ListFile MakeList(const std::vector<ListModule>& modules, const std::vector<std::vector<Chunk>>& blocks,
                  std::optional<std::uint64_t> durationMicros) {
    ListHeader h;
    h.Modules = modules;
    ListFile f;
    EncodeListHeader(h, f.bytes);
    ListTrailer t;
    t.ModuleBytes.assign(modules.size(), 0);
    for (const auto& block : blocks) {
        std::string chunks;
        for (const Chunk& c : block) {
            const bool gap = c.gap > 0;
            const auto size = gap ? c.gap : static_cast<std::uint32_t>(c.bytes.size());
            EncodeChunkHeader(gap ? ChunkKind::Gap : ChunkKind::Data, static_cast<std::uint8_t>(c.module), c.micros,
                              size, chunks);
            if (!gap) chunks.append(c.bytes.begin(), c.bytes.end());
            ++t.Chunks;
            (gap ? t.BytesLost : t.BytesRecorded) += size;
            if (!gap) t.ModuleBytes[static_cast<std::size_t>(c.module)] += size;
        }
        std::string error;
        EXPECT_TRUE(EncodeListBlock(chunks, f.blockEnds.size(), 3, f.bytes, error)) << error;
        f.blockEnds.push_back(f.bytes.size());
    }
    if (durationMicros) {
        t.DurationMicros = *durationMicros;
        EncodeListTrailer(t, f.bytes);
    }
    return f;
}

std::vector<std::uint8_t> Words(int id, int first, int count, int step) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) PutWord(out, id, (first + i * step) % 8192);
    return out;
}

std::vector<std::uint8_t> Pairs(int count, int first) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) {
        PutWord(out, 1, (first + 13 * i) % 8192);
        PutWord(out, 2, (first + 7 * i) % 1000);
    }
    return out;
}

std::vector<std::uint8_t> Part(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

class Replay : public ::testing::Test {
protected:
    ScriptedDriver real;
    LateClock clockRef;
    ListReplayDriver replay{real, clockRef};
    test::TestProgram p{&replay};
    OrvCore& core = *p;
    TempDir dir;

    // Chain 1: a single module; chain 2: an MP pair (the head's stream carries both words).
    const std::vector<ListModule> recorded = {Module("USB_ADC_1", 1, 1, 0), Module("USB_ADC_3", 2, 1, 1),
                                              Module("USB_ADC_4", 2, 2, 1), Module("USB_ADC_9", 3, 1, 0)};
    std::vector<std::uint8_t> single = Words(1, 5, 3000, 3);
    std::vector<std::uint8_t> pairs = Pairs(2000, 40);
    std::vector<std::uint8_t> stranger = Words(1, 700, 100, 1);

    void SetUp() override {
        clockRef.to = &p.clock;
        core.Replay.Driver = &replay;
        SetUpModules(core, {{"USB_ADC_1", 1, 1}, {"USB_ADC_3", 2, 1, 1}, {"USB_ADC_4", 2, 2, 1}});
        // A stray byte in the single module's stream: the decoder resynchronises on replay too.
        single.insert(single.begin() + 1001, 0x00);
    }

    // The run: reads split inside events and spread over 2 s, a gap, and a module the table lacks.
    ListFile Run(bool withTrailer = true) {
        const std::size_t s = single.size(), q = pairs.size();
        return MakeList(recorded,
                        {{{0, 1000, Part(single, 0, 1001)}, {1, 2000, Part(pairs, 0, 3333)}, {3, 2500, stranger}},
                         {{0, 800'000, Part(single, 1001, 4000)}, {1, 900'000, Part(pairs, 3333, q / 2)}},
                         {{2, 1'000'000, {}, 96}, {0, 1'500'000, Part(single, 4000, s)}},
                         {{1, 2'000'000, Part(pairs, q / 2, q)}}},
                        withTrailer ? std::optional<std::uint64_t>(2'500'000) : std::nullopt);
    }
    std::string Write(const std::string& bytes, const std::string& name = "run.lst") {
        const std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void Tick() {
        p.clock.Advance(0.166);
        p.clock.autoAdvance = core.Orv.Running == -1 ? 0.001 : 0;  // the stop's drain wait
        core.Orv.OrvMsbrTimerTick();
        p.clock.autoAdvance = 0;
    }
    // Ticks until the replay is over; the seconds it took.
    double TickToEnd() {
        const double begin = p.clock.seconds;
        for (int i = 0; i < 400 && core.Replay.Active(); ++i) Tick();
        EXPECT_FALSE(core.Replay.Active()) << Status();
        return p.clock.seconds - begin;
    }
    std::string Status() { return p.controls.Text("Status"); }
    double Total(int spectrum) {
        double sum = 0;
        for (int c = 0; c < kChannels; ++c) sum += core.Display.Data(spectrum)[c];
        return sum;
    }
    // Spectra of these bytes by the tests' own decoder: spectrum 0 from the single module,
    // 1 and 2 from the pair's words.
    std::map<int, std::vector<double>> Expected(const std::vector<std::uint8_t>& s,
                                                const std::vector<std::uint8_t>& q) {
        std::map<int, std::vector<double>> out;
        for (int k = 0; k < 3; ++k) out[k].assign(kChannels, 0.0);
        ReferenceDecoder one({1});
        one.Feed(s.data(), s.size(), [&](const std::array<int, 8>& v) { out[0][v[0]] += 1; });
        ReferenceDecoder two({1, 2});
        two.Feed(q.data(), q.size(), [&](const std::array<int, 8>& v) {
            out[1][v[0]] += 1;
            out[2][v[1]] += 1;
        });
        return out;
    }
    void ExpectSpectra(const std::map<int, std::vector<double>>& want) {
        for (const auto& [s, counts] : want) {
            int differing = 0;
            for (int c = 0; c < kChannels; ++c) differing += core.Display.Data(s)[c] != counts[c];
            EXPECT_EQ(differing, 0) << "spectrum " << s;
            EXPECT_GT(Total(s), 0) << "spectrum " << s;
        }
    }
};

TEST_F(Replay, TheRecordedBytesGiveTheRecordedSpectraAtEitherSpeed) {
    struct Case {
        bool fast;
        double minSeconds, maxSeconds;  // how long the replay lasts
    };
    for (const Case c : {Case{false, 2.5, 3.6}, Case{true, 0.1, 1.5}}) {
        SCOPED_TRACE(c.fast ? "as fast as possible" : "at the recorded speed");
        core.Display.ZeroAllSpectra();
        const std::string path = Write(Run().bytes);
        const double begin = p.clock.seconds;
        ASSERT_EQ(core.Replay.ReplayMfntBegin(path, c.fast), "");
        EXPECT_NE(Status().find("Not In The Module Table, Not Replayed: USB_ADC_9"), std::string::npos) << Status();
        if (!c.fast) {
            // The spectra grow as the run did: after a second only the chunks of the first second.
            for (int i = 0; i < 7; ++i) Tick();
            EXPECT_EQ(core.Orv.Running, -1);
            EXPECT_GT(Total(0), 0);
            EXPECT_LT(Total(0), 2999);
        }
        TickToEnd();
        const double took = p.clock.seconds - begin;
        EXPECT_GE(took, c.minSeconds);
        EXPECT_LE(took, c.maxSeconds);
        EXPECT_EQ(core.Orv.Running, 0);
        ExpectSpectra(Expected(single, pairs));
        EXPECT_EQ(Status().rfind("Replay Of " + path + " Finished: ", 0), 0u) << Status();
        EXPECT_NE(Status().find("96 Bytes Were Not Recorded (Gaps)"), std::string::npos) << Status();
        EXPECT_NE(Status().find(std::to_string(stranger.size()) + " Bytes Of Modules Not Replayed (USB_ADC_9)"),
                  std::string::npos)
            << Status();
        EXPECT_FALSE(replay.Loaded());
    }
}

// A recording cut by a crash is replayed up to its last whole block and the end says so; a file
// that is not a recording, or is cut inside its header, starts nothing.
TEST_F(Replay, ACutOrForeignFileIsReportedAndWhatIsWholeIsReplayed) {
    const ListFile run = Run(false);
    const std::size_t cutInBlock3 = (run.blockEnds[1] + run.blockEnds[2]) / 2;
    struct Case {
        std::string name;
        std::string bytes;
        bool starts;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"inside the third block", run.bytes.substr(0, cutInBlock3), true, "The File Is Cut Short Or Damaged"},
        {"inside the header", run.bytes.substr(0, 30), false, "is not a readable list-mode file"},
        {"not a recording", "datafile text, not a list-mode file\n", false, "is not a readable list-mode file"},
        {"no file", "", false, "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.Display.ZeroAllSpectra();
        const std::string path = c.name == "no file" ? dir / "missing.lst" : Write(c.bytes, "cut.lst");
        const std::string problem = core.Replay.ReplayMfntBegin(path, true);
        EXPECT_EQ(problem.empty(), c.starts) << problem;
        if (c.starts) TickToEnd();
        EXPECT_NE(Status().find(c.says), std::string::npos) << Status();
        EXPECT_EQ(core.Orv.Running, 0);
        EXPECT_FALSE(replay.Loaded());
        if (!c.starts) {
            EXPECT_EQ(Status().rfind("Replay Not Started: ", 0), 0u) << Status();
            EXPECT_EQ(Total(0), 0);
            continue;
        }
        // Blocks 1 and 2 are whole: their bytes, and only theirs, are counted.
        EXPECT_NE(Status().find("recovered 2 whole blocks"), std::string::npos) << Status();
        ExpectSpectra(Expected(Part(single, 0, 4000), Part(pairs, 0, pairs.size() / 2)));
    }
}

TEST_F(Replay, TheOperatorsStopEndsItAndTheNextStartTalksToTheModulesAgain) {
    ASSERT_EQ(core.Replay.ReplayMfntBegin(Write(Run().bytes), false), "");
    for (int i = 0; i < 7; ++i) Tick();
    ASSERT_EQ(core.Orv.Running, -1);
    // Nothing of the replay reached the real driver.
    EXPECT_TRUE(real.Calls("OpenEx").empty());
    core.Advisory.OrvMsbrDispatchAdvisory(-2);
    Tick();
    Tick();
    EXPECT_FALSE(core.Replay.Active());
    EXPECT_EQ(Status().rfind("Replay Of " + dir / "run.lst" + " Stopped At ", 0), 0u) << Status();
    const double partial = Total(0);
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 2999);

    // An ordinary run afterwards opens the modules on the real driver and counts their bytes.
    core.Display.ZeroAllSpectra();
    core.Advisory.OrvMsbrDispatchAdvisory(-1);
    Tick();
    real.Queue("USB_ADC_1", Words(1, 100, 10, 1));
    Tick();
    EXPECT_EQ(real.Calls("OpenEx").size(), 3u);
    EXPECT_EQ(Total(0), 10);
}

TEST_F(Replay, TheLinkBeginsAReplayOrSaysWhyNot) {
    const std::string path = Write(Run().bytes);
    struct Case {
        std::string command;
        int result;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{{"REPLAY=", -1, "needs the path of a list-mode file"},
                                           {"REPLAYFAST=" + dir / "none.lst", -1, "cannot be opened"},
                                           {"replayfast = " + path, 1, "As Fast As Possible"},
                                           {"REPLAY=" + path, -1, "stop the acquisition first"}}) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(core.ListMode.ListModeMfntLinkExecute(c.command), c.result);
        EXPECT_NE(Status().find(c.says), std::string::npos) << Status();
    }
    TickToEnd();
    ExpectSpectra(Expected(single, pairs));
}

// As fast as possible, no module holds more than its bound however large the recording.
TEST_F(Replay, AsFastAsPossibleEachModuleWaitsWithinItsBound) {
    std::vector<std::vector<Chunk>> blocks;
    const std::vector<std::uint8_t> read = Words(1, 0, 32768, 1);  // 64 KiB per driver read
    for (int b = 0; b < 12; ++b) {
        std::vector<Chunk> block;
        for (int k = 0; k < 16; ++k) block.push_back({0, static_cast<std::uint64_t>(b * 16 + k), read});
        blocks.push_back(block);
    }
    std::string error;
    ASSERT_TRUE(replay.Load(std::make_unique<MemoryListSource>(MakeList(recorded, blocks, 10).bytes), 0, true, error));
    FT_HANDLE h = 0;
    ASSERT_EQ(replay.FT_OpenEx("USB_ADC_1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    std::uint32_t written = 0;
    const std::uint8_t start = 1;
    ASSERT_EQ(replay.FT_Write(h, &start, 1, &written), FT_OK);
    std::uint64_t got = 0;
    std::vector<std::uint8_t> buffer(1u << 20);
    for (int i = 0; i < 100; ++i) {
        std::uint32_t waiting = 0;
        ASSERT_EQ(replay.FT_GetQueueStatus(h, &waiting), FT_OK);
        EXPECT_LE(waiting, ListReplayDriver::kFastQueueBytes);
        if (waiting == 0) break;
        std::uint32_t n = 0;
        ASSERT_EQ(replay.FT_Read(h, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &n), FT_OK);
        got += n;
    }
    EXPECT_TRUE(replay.Finished());
    EXPECT_EQ(got, 12u * 16u * read.size());
}

TEST_F(Replay, TheMenuAsksForTheFileAndTheSpeed) {
    const std::string path = Write(Run().bytes);
    // Cancelled: nothing happens.
    core.Replay.ReplayMsbrMenu();
    EXPECT_EQ(p.dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(p.dialogs.boxes.empty());
    EXPECT_TRUE(p.dialogs.questions.empty());
    EXPECT_FALSE(core.Replay.Active());
    for (const auto& [answer, says] :
         std::vector<std::pair<int, std::string>>{{0, " At The Recorded Speed"}, {1, " As Fast As Possible"}}) {
        SCOPED_TRACE(says);
        p.dialogs.boxes.clear();
        p.dialogs.questions.clear();
        p.dialogs.fileAnswers.push_back(path);
        p.dialogs.choices.push_back(answer);
        core.Replay.ReplayMsbrMenu();
        // Empty spectra: only the speed is asked, with a way back.
        ASSERT_EQ(p.dialogs.questions.size(), 1u);
        EXPECT_EQ(p.dialogs.questions[0].buttons,
                  (std::vector<std::string>{"Recorded Speed", "As Fast As Possible", "Cancel"}));
        EXPECT_EQ(Status(), "Replaying " + path + says + "; Not In The Module Table, Not Replayed: USB_ADC_9");
        // While it runs the menu only says to stop first.
        Tick();
        core.Replay.ReplayMsbrMenu();
        EXPECT_EQ(p.dialogs.boxes.back().text, "Stop the acquisition before replaying a list-mode file.");
        TickToEnd();
        // Empty again for the next pass (spectra with counts are asked about: the next test).
        core.Display.ZeroAllSpectra();
    }
    // Cancel at the speed: no replay.
    p.dialogs.fileAnswers.push_back(path);
    p.dialogs.choices.push_back(2);
    core.Replay.ReplayMsbrMenu();
    EXPECT_FALSE(core.Replay.Active());
    // A file that is not a recording: the box says why.
    p.dialogs.boxes.clear();
    p.dialogs.fileAnswers.push_back(Write("no recording", "text.lst"));
    p.dialogs.choices.push_back(1);
    core.Replay.ReplayMsbrMenu();
    ASSERT_EQ(p.dialogs.boxes.size(), 1u);
    EXPECT_EQ(p.dialogs.boxes[0].text.rfind("Replay Not Started: ", 0), 0u) << p.dialogs.boxes[0].text;
    EXPECT_FALSE(core.Replay.Active());
}

// Spectra that hold counts: the replay would add onto them, so the operator chooses to keep them,
// zero them first, or not replay.
TEST_F(Replay, CountsAlreadyShownAreKeptOrZeroedAsTheOperatorChooses) {
    const std::string path = Write(Run().bytes);
    struct Case {
        int choice;
        bool replays;
        double countAfter;
    } cases[] = {{2, false, 7}, {0, true, 7}, {1, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        core.Display.Data(0)[5] = 7;
        p.dialogs.questions.clear();
        p.dialogs.fileAnswers.push_back(path);
        p.dialogs.choices.push_back(c.choice);
        p.dialogs.choices.push_back(1);
        core.Replay.ReplayMsbrMenu();
        ASSERT_GE(p.dialogs.questions.size(), 1u);
        EXPECT_EQ(p.dialogs.questions[0].buttons, (std::vector<std::string>{"Keep", "Zero", "Cancel"}));
        EXPECT_EQ(p.dialogs.questions.size(), c.replays ? 2u : 1u);
        EXPECT_EQ(core.Replay.Active(), c.replays);
        EXPECT_EQ(core.Display.Data(0)[5], c.countAfter);
        p.dialogs.choices.clear();
        TickToEnd();
    }
}

}  // namespace
}  // namespace orv
