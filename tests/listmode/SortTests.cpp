// Offline sorting gives the spectra the program counted from the same bytes, through the same
// decoder and GateSet evaluation; with other GateSets it gives what those imply; and its data log
// is the one Save Data writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "acquisition/AcqRig.h"
#include "advisory/DataLogAppend.h"
#include "core/StringM.h"
#include "listmode/ListModeFormat.h"
#include "listmode/ListModeM.h"
#include "listmode/ListModeSort.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using acqtest::PutWord;
using acqtest::ScriptedDriver;
using acqtest::SetUpModules;
using acqtest::Words;
using test::TempDir;
namespace fs = std::filesystem;

constexpr const char* kRunGates =
    "E\r\nC 2\r\nP 2\r\nF 1, S 'Pair', B (2, 1, 100)\r\n"
    "F 2, S 'NotPeak', N, B (1, 'USB_ADC_3')\r\n";

// One recorded run: module 1 single on chain 1 (data selection 2/2), an MP pair on chain 2 whose
// first module's region of interest gates a GateSet, stray bytes and events split across reads.
class Sorting : public ::testing::Test {
protected:
    ScriptedDriver driver;
    test::TestProgram p{&driver};
    OrvCore& core = *p;
    TempDir dir;
    std::string list;
    std::vector<std::vector<int>> pairs;  // the values of every whole pair event sent
    std::vector<std::pair<double, std::vector<std::uint8_t>>> module0Reads;  // (time, bytes)

    void SetUp() override {
        driver.recordReads = false;
        SetUpModules(core, {{"USB_ADC_1", 1, 1}, {"USB_ADC_3", 2, 1, 1}, {"USB_ADC_4", 2, 2, 1}});
        for (int m = 0; m < 3; ++m)
            p.controls.ListAdd("OrvGphCmBx", core.ModCfg.Modules[static_cast<std::size_t>(m)].SerialNumber + " [Chain]",
                               m);
        SpectrumDef& d0 = core.Display.SpcDefs[0];
        d0.DataSel = 2;
        DisplayM::SelectionFor(2, d0.Length, d0.SelStart, d0.SelWidth, d0.SelDivisor);
        core.Display.SpcDefs[1].RoiLow = 30;
        core.Display.SpcDefs[1].RoiHigh = 60;
        core.DataFile.DataLogPath = dir / "datafile.001";
        core.ListMode.ListModeMsbrSetRecord(1);
        core.Acquire.AcquireMsbrBuildEventGroups();
        ASSERT_TRUE(acqtest::BuildGateSets(core, kRunGates));
        core.Acquire.AcquireMsbrStart();
        core.Orv.Running = -1;  // as the tick that confirms the start sets it
        for (int tick = 0; tick < 6; ++tick) {
            std::vector<std::uint8_t> a;
            for (int i = 0; i < 200; ++i) PutWord(a, 1, (tick * 977 + i * 37) % 8192);
            driver.Queue("USB_ADC_1", a);
            module0Reads.emplace_back(0.166 * (tick + 1), a);
            std::vector<std::uint8_t> b;
            if (tick == 2) b = {0x11, 0x00};  // stray bytes: the decoder slides over them
            for (int i = 0; i < 150; ++i) {
                const int v1 = (tick * 131 + i * 7) % 120, v2 = (i * 13 + tick) % 300;
                PutWord(b, 1, v1);
                PutWord(b, 2, v2);
                pairs.push_back({v1, v2});
            }
            if (tick == 4) {
                // Half an event: its second word comes with the next read, with the value 0.
                b.resize(b.size() - 2);
                pairs.back()[1] = 0;
            }
            if (tick == 5) {
                b.insert(b.begin(), {0x00, 0x20});
                // Two bytes more, so that the reads (whole multiples of 4 bytes) take every pair;
                // they stay the start of an event that never comes.
                b.insert(b.end(), {0x05, 0x00});
            }
            driver.Queue("USB_ADC_3", b);
            p.clock.Advance(0.166);
            core.Acquire.AcquireMsbrReadModules();
            core.Acquire.AcquireMsbrProcessData();
        }
        p.clock.autoAdvance = 0.01;
        core.Acquire.AcquireMsbrStop();
        p.clock.autoAdvance = 0;
        list = dir / "datafile.001.lst";
        ASSERT_TRUE(std::filesystem::exists(list));
    }

    // Sorts the recording (or `file` when given) with `options`.
    std::unique_ptr<ListModeSorter> Sort(const SortOptions& options, std::string* summary = nullptr,
                                         const std::string* file = nullptr) {
        const std::string bytes = file ? *file : test::ReadWhole(list);
        MemoryListSource src(bytes);
        ListModeReader reader(src);
        EXPECT_TRUE(reader.ReadHeader()) << reader.Problem();
        auto sorter = std::make_unique<ListModeSorter>();
        std::string error;
        EXPECT_TRUE(sorter->Prepare(reader.Header(), options, error)) << error;
        std::vector<ListChunk> chunks;
        while (reader.NextBlock(chunks))
            for (const ListChunk& k : chunks) sorter->Feed(k);
        sorter->Finish(static_cast<double>(reader.Complete() ? reader.Trailer().DurationMicros : reader.LastMicros()) /
                       1e6);
        if (summary) *summary = reader.Summary();
        return sorter;
    }
    // The recording again with every chunk in a block of its own, and `extra` (encoded chunks) in
    // one block more before the trailer.
    std::string SmallBlocks(const std::string& extra = {}) {
        std::string file;
        MemoryListSource src(test::ReadWhole(list));
        ListModeReader reader(src);
        EXPECT_TRUE(reader.ReadHeader());
        EncodeListHeader(reader.Header(), file);
        std::vector<ListChunk> chunks;
        std::string error;
        std::uint64_t blockNumber = 0;
        while (reader.NextBlock(chunks)) {
            for (const ListChunk& k : chunks) {
                std::string one;
                EncodeChunkHeader(k.Kind, k.Module, k.Micros, k.Size, one);
                if (k.Kind == ChunkKind::Data) one.append(reinterpret_cast<const char*>(k.Bytes), k.Size);
                EXPECT_TRUE(EncodeListBlock(one, blockNumber++, 1, file, error)) << error;
            }
        }
        EXPECT_TRUE(reader.Complete()) << reader.Problem();
        if (!extra.empty()) {
            EXPECT_TRUE(EncodeListBlock(extra, blockNumber++, 1, file, error)) << error;
        }
        EncodeListTrailer(reader.Trailer(), file);
        return file;
    }
    // Everything a sort of `file` on `jobs` threads reports: the reader's counts and summary,
    // the sort's, and every spectrum.
    struct Outcome {
        std::string reader;
        std::uint64_t blocks = 0, dataBytes = 0, lostBytes = 0, goodOffset = 0, sorted = 0, lost = 0;
        bool complete = false;
        double seconds = 0;
        std::vector<double> spectra;
        bool operator==(const Outcome&) const = default;
    };
    static Outcome SortOn(const std::string& file, int jobs) {
        MemoryListSource src(file);
        ListModeReader reader(src);
        EXPECT_TRUE(reader.ReadHeader()) << reader.Problem();
        std::string error;
        auto sorter = SortListFile(reader, SortOptions{}, jobs, error);
        Outcome o;
        EXPECT_TRUE(sorter) << error;
        if (!sorter) return o;
        o.reader = reader.Summary();
        o.blocks = reader.Blocks();
        o.dataBytes = reader.DataBytes();
        o.lostBytes = reader.LostBytes();
        o.goodOffset = reader.GoodOffset();
        o.complete = reader.Complete();
        const SortSummary s = sorter->Summary();
        o.sorted = s.BytesSorted;
        o.lost = s.BytesLost;
        o.seconds = s.AcquisitionSeconds;
        const SpectrumCounts& d = sorter->Counts();
        o.spectra.assign(d.SpcData.begin(), d.SpcData.begin() + (d.LastSpectrum + 1) * kChannels);
        return o;
    }
    static void ExpectSame(const Outcome& one, const Outcome& many, const std::string& what) {
        EXPECT_EQ(many.reader, one.reader) << what;
        EXPECT_EQ(many.blocks, one.blocks) << what;
        EXPECT_EQ(many.dataBytes, one.dataBytes) << what;
        EXPECT_EQ(many.lostBytes, one.lostBytes) << what;
        EXPECT_EQ(many.goodOffset, one.goodOffset) << what;
        EXPECT_EQ(many.complete, one.complete) << what;
        EXPECT_EQ(many.sorted, one.sorted) << what;
        EXPECT_EQ(many.lost, one.lost) << what;
        EXPECT_EQ(many.seconds, one.seconds) << what;
        ASSERT_EQ(many.spectra.size(), one.spectra.size()) << what;
        for (std::size_t i = 0; i < one.spectra.size(); ++i)
            ASSERT_EQ(many.spectra[i], one.spectra[i])
                << what << ", spectrum " << i / kChannels << " channel " << i % kChannels;
    }
    static const double* Spectrum(OrvCore& c, const std::string& name) {
        for (int s = 0; s <= c.Display.LastSpectrum; ++s)
            if (c.Display.SpcNames[static_cast<std::size_t>(s)] == name) return c.Display.Data(s);
        return nullptr;
    }
    static const double* Spectrum(const ListModeSorter& sorted, const std::string& name) {
        const SpectrumCounts& c = sorted.Counts();
        for (int s = 0; s <= c.LastSpectrum && static_cast<std::size_t>(s) < sorted.Names().size(); ++s)
            if (sorted.Names()[static_cast<std::size_t>(s)] == name) return c.Data(s);
        return nullptr;
    }
};

TEST_F(Sorting, TheRecordedGateSetsGiveTheSpectraTheProgramCounted) {
    auto sorter = Sort({});
    const ListModeSorter& sorted = *sorter;
    for (const char* name : {"USB_ADC_1", "USB_ADC_3", "USB_ADC_4", "Pair", "NotPeak"}) {
        const double* a = Spectrum(core, name);
        const double* b = Spectrum(sorted, name);
        ASSERT_TRUE(a && b) << name;
        double total = 0;
        for (int ch = 0; ch < kChannels; ++ch) {
            ASSERT_EQ(a[ch], b[ch]) << name << " channel " << ch;
            total += std::abs(a[ch]);
        }
        EXPECT_GT(total, 0) << name << ": the comparison must have something to compare";
    }
    // The framing errors the program saw, episode for episode.
    ASSERT_EQ(sorted.Groups().LastEventGroup, core.Acquire.LastEventGroup);
    for (int g = 0; g <= core.Acquire.LastEventGroup; ++g)
        EXPECT_EQ(sorted.Groups().EventGroups[static_cast<std::size_t>(g)].ErrorEpisodes,
                  core.Acquire.EventGroups[static_cast<std::size_t>(g)].ErrorEpisodes);
    EXPECT_GE(core.Acquire.EventGroups[1].ErrorEpisodes, 1);
    const SortSummary s = sorter->Summary();
    ASSERT_EQ(s.GateSets.size(), 2u);
    EXPECT_EQ(s.GateSets[0].Spectrum, "Pair");
    EXPECT_EQ(s.GateSets[0].Accepted, core.Display.SpcEventTotal[3]);
}

TEST_F(Sorting, AGateSetTheRunDidNotHaveFillsWhatTheEventsImply) {
    SortOptions o;
    o.GateSetText = "E\r\nC 2\r\nP 2\r\nF 2, S 'Late', B (1, 11, 50)\r\n";
    auto sorter = Sort(o);
    std::vector<double> want(kChannels, 0.0);
    double accepted = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i][0] >= 10 && pairs[i][0] <= 49) {
            want[static_cast<std::size_t>(pairs[i][1])] += 1;
            accepted += 1;
        }
    }
    const double* got = Spectrum(*sorter, "Late");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<double>(got, got + kChannels), want);
    EXPECT_EQ(Spectrum(*sorter, "Pair"), nullptr);
    ASSERT_EQ(sorter->Summary().GateSets.size(), 1u);
    EXPECT_EQ(sorter->Summary().GateSets[0].Accepted, accepted);
    // A GateSet line the builder rejects is an error, not an empty result.
    o.GateSetText = "E\r\nC 2\r\nP 2\r\nF 3, S 'Bad'\r\n";
    MemoryListSource src(test::ReadWhole(list));
    ListModeReader reader(src);
    ASSERT_TRUE(reader.ReadHeader());
    ListModeSorter bad;
    std::string error;
    EXPECT_FALSE(bad.Prepare(reader.Header(), o, error));
    EXPECT_EQ(error, "GateSet Error: GateSet Error in Definition Line 4 :  F 3, S 'Bad'");
}

TEST_F(Sorting, ItsDataLogIsTheOneSaveDataWritesWithTheRunsTime) {
    auto sorter = Sort({});
    std::string error;
    const std::string out = dir / "sorted.log";
    ASSERT_TRUE(sorter->WriteDataLog(out, error)) << error;
    EXPECT_FALSE(sorter->WriteDataLog(out, error)) << "an existing file is never replaced";
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;

    // The program's own Save Data, with each acquired selection given the same time.
    // The run's time: from the start to the end of the stop's drain, as the trailer has it.
    const double seconds = sorter->Summary().AcquisitionSeconds;
    {
        MemoryListSource src(test::ReadWhole(list));
        ListModeReader reader(src);
        std::vector<ListChunk> chunks;
        while (reader.NextBlock(chunks)) {}
        ASSERT_TRUE(reader.Complete());
        EXPECT_EQ(seconds, static_cast<double>(reader.Trailer().DurationMicros) / 1e6);
        EXPECT_GT(seconds, 6 * 0.166 + 0.5);
    }
    for (int s = 0; s <= core.Display.LastSpectrum; ++s) {
        SpectrumDef& def = core.Display.SpcDefs[static_cast<std::size_t>(s)];
        def.SelTime.fill(0);
        def.SelTime[static_cast<std::size_t>(def.DataSel)] = seconds;
    }
    const std::string mine = dir / "program.log";
    test::WriteWhole(mine, "// " + out + "\r\n");
    core.DataFile.DataLogPath = mine;
    {
        // Save Data appends only to the file the log was created as.
        const int fd = ::open(mine.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        core.DataFile.DataLogId = IdentityOf(fd);
        ::close(fd);
    }
    ASSERT_EQ(core.DataFile.OrvMfntSave(), 0);
    const std::string sortedText = test::ReadWhole(out);
    EXPECT_EQ(sortedText, test::ReadWhole(mine));
    EXPECT_NE(sortedText.find("*   Data Selection   = 2/2\r\n"), std::string::npos);
    EXPECT_NE(sortedText.find("_Pair 1/1\r\n"), std::string::npos);
}

// The data log reaches the disk whole or not at all: a file the disk could not take whole is
// removed, so that the next try can write it, and nothing half written looks like a result.
TEST_F(Sorting, ADataLogTheDiskCannotHoldWholeIsNotLeftBehind) {
    auto sorter = Sort({});
    std::string error;
    const std::string out = dir / "full-disk.log";
    {
        test::FileSizeLimit cap(4096);
        ASSERT_TRUE(cap.Active());
        EXPECT_FALSE(sorter->WriteDataLog(out, error));
    }
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(out)) << "a torn data log was left behind";
    ASSERT_TRUE(sorter->WriteDataLog(out, error)) << error;
    const std::string text = test::ReadWhole(out);
    EXPECT_GT(text.size(), 4096u) << "the cap must have cut the first try short";
    EXPECT_EQ(text.rfind("// " + out + "\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << "the last block is whole";
}

TEST_F(Sorting, ATimeWindowSortsTheReadsInsideIt) {
    struct Case {
        double from, to;
    } cases[] = {{0, 1e9}, {0.2, 0.6}, {0.5, 0.51}, {0.9, 1e9}, {0, 0.1}};
    for (const Case& c : cases) {
        SortOptions o;
        o.From = c.from;
        o.To = c.to;
        auto sorter = Sort(o);
        double want = 0;
        for (const auto& [t, bytes] : module0Reads)
            if (t >= c.from && t < c.to) want += static_cast<double>(bytes.size() / 2);
        const double* got = Spectrum(*sorter, "USB_ADC_1");
        double sum = 0;
        for (int ch = 0; ch < kChannels; ++ch) sum += got[ch];
        EXPECT_EQ(sum, want) << c.from << ".." << c.to;
        const double run = std::max(0.0, std::min(c.to, sorter->Summary().AcquisitionSeconds + c.from) - c.from);
        EXPECT_NEAR(sorter->Summary().AcquisitionSeconds, run, 1e-9);
    }
}

// The sorted spectra hold the time the run's own spectra got (Start to the stop bytes), not the
// recording's duration, which goes on to the end of the stop's drain.
TEST_F(Sorting, TheSortedTimeIsTheRunsOwnAcquisitionTime) {
    MemoryListSource src(test::ReadWhole(list));
    ListModeReader reader(src);
    ASSERT_TRUE(reader.ReadHeader());
    std::vector<ListChunk> chunks;
    while (reader.NextBlock(chunks)) {}
    ASSERT_TRUE(reader.Complete()) << reader.Summary();
    const ListTrailer& t = reader.Trailer();
    ASSERT_TRUE(t.HasAcquisition);
    EXPECT_EQ(t.AcquisitionMicros, static_cast<std::uint64_t>(std::llround(core.Acquire.LastRunSeconds * 1e6)));
    EXPECT_GT(t.DurationMicros, t.AcquisitionMicros + 400'000) << "the drain's half second and more";
    MemoryListSource again(test::ReadWhole(list));
    ListModeReader sorting(again);
    ASSERT_TRUE(sorting.ReadHeader());
    std::string error;
    auto sorter = SortListFile(sorting, SortOptions{}, 1, error);
    ASSERT_TRUE(sorter) << error;
    const double run = core.Display.SpcDefs[0].SelTime[2];
    ASSERT_GT(run, 0);
    EXPECT_EQ(sorter->Summary().AcquisitionSeconds, static_cast<double>(t.AcquisitionMicros) / 1e6);
    EXPECT_EQ(GeneralNumber(sorter->Counts().SpcDefs[0].SelTime[2]), GeneralNumber(run));
}

TEST_F(Sorting, AFileCutShortIsSortedUpToItsLastWholeBlockAndSaysSo) {
    const std::string whole = test::ReadWhole(list);
    // The run is small: one block. Cut inside it and nothing but the header is left; add a second
    // block by hand to have something to recover.
    std::string two = whole.substr(0, whole.rfind("TRLR"));  // without the trailer
    std::string extra;
    std::vector<std::uint8_t> words = Words(1, 4100, 10);
    EncodeChunkHeader(ChunkKind::Data, 0, 2'000'000, static_cast<std::uint32_t>(words.size()), extra);
    extra.append(reinterpret_cast<const char*>(words.data()), words.size());
    std::string error;
    ASSERT_TRUE(EncodeListBlock(extra, 1, 1, two, error));  // after the recording's one block
    const std::size_t cut = two.size() - 3;
    std::string summary;
    const std::string shortFile = two.substr(0, cut);
    auto sorter = Sort({}, &summary, &shortFile);
    EXPECT_NE(summary.find("recovered 1 whole blocks"), std::string::npos) << summary;
    EXPECT_NE(summary.find("the file ends inside a block"), std::string::npos) << summary;
    // The first block's counts are all there, the cut block's are not.
    const double* a = Spectrum(core, "USB_ADC_1");
    const double* b = Spectrum(*sorter, "USB_ADC_1");
    for (int ch = 0; ch < kChannels; ++ch) ASSERT_EQ(a[ch], b[ch]) << ch;
    auto full = Sort({}, &summary, &two);
    EXPECT_EQ(Spectrum(*full, "USB_ADC_1")[4096 + 4100 / 2], a[4096 + 4100 / 2] + 10);  // selection 2/2
}

TEST_F(Sorting, AConfigurationFileReplacesTheRecordedModuleAndDisplaySettings) {
    SortOptions o;
    // Module 1 left out, the pair's first spectrum in selection 1/2 with a region of 1..10.
    o.ConfigText =
        "[OrvModCfg]\r\n"
        "OrvModCfg(0) = USB_ADC_1, 1, 1, 8, 00, 0, 0, 0\r\n"
        "[Display]\r\n"
        "DspCfg = USB_ADC_3, 8192, 13, 05, 1, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0010\r\n";
    auto sorter = Sort(o);
    const ListModeSorter& sorted = *sorter;
    EXPECT_EQ(sorted.Counts().SpcDefs[0].Active, 0);
    double module1 = 0;
    for (int ch = 0; ch < kChannels; ++ch) module1 += Spectrum(sorted, "USB_ADC_1")[ch];
    EXPECT_EQ(module1, 0) << "a module the configuration disables is not sorted";
    // The pair's first values, halved; the GateSet gated on its region (1..10 in 1/2: values 1..19).
    std::vector<double> want(kChannels, 0.0);
    std::vector<double> notPeak(kChannels, 0.0);
    for (const auto& e : pairs) {
        want[static_cast<std::size_t>(e[0] / 2)] += 1;
        if (e[0] >= 1 && e[0] <= 19) notPeak[static_cast<std::size_t>(e[1])] -= 1;
    }
    const double* head = Spectrum(sorted, "USB_ADC_3");
    EXPECT_EQ(std::vector<double>(head, head + kChannels), want);
    const double* gated = Spectrum(sorted, "NotPeak");
    EXPECT_EQ(std::vector<double>(gated, gated + kChannels), notPeak);
}

TEST_F(Sorting, SeveralThreadsGiveTheDataLogOfOne) {
    const auto sortWith = [&](int jobs, const SortOptions& o) {
        MemoryListSource src(test::ReadWhole(list));
        ListModeReader reader(src);
        EXPECT_TRUE(reader.ReadHeader());
        std::string error;
        auto sorter = SortListFile(reader, o, jobs, error);
        EXPECT_TRUE(sorter) << error;
        const std::string out = dir / ("jobs" + std::to_string(jobs) + (o.GateSetText ? "g" : ""));
        EXPECT_TRUE(sorter && sorter->WriteDataLog(out, error)) << error;
        std::string text = test::ReadWhole(out);
        return text.substr(text.find("\r\n"));  // all but the first line, which names the file
    };
    SortOptions gated;
    // A GateSet of the pair gated on the region of the single module (its recorded region: channel
    // 1 of selection 2/2, value 1): the two groups go to different threads, and the gate must
    // still see the region.
    gated.GateSetText = "E\r\nC 2\r\nP 2\r\nF 2, S 'Cross', B (1, 'USB_ADC_1')\r\n";
    for (const SortOptions& o : {SortOptions{}, gated}) {
        const std::string one = sortWith(1, o);
        EXPECT_NE(one.find(o.GateSetText ? "_Cross 1/1" : "_NotPeak 1/1"), std::string::npos);
        for (int jobs : {2, 3, 4, 8}) EXPECT_EQ(sortWith(jobs, o), one) << jobs << " threads";
    }
}

TEST_F(Sorting, ManySmallBlocksInFlightOnSeveralThreadsGiveTheSpectraOfOne) {
    // The recording again with every chunk in a block of its own: the reading thread runs blocks
    // ahead of the workers, and each worker must still see the bytes of the blocks it was given.
    const std::string file = SmallBlocks();
    const auto spectraWith = [&](int jobs) {
        MemoryListSource src(file);
        ListModeReader reader(src);
        EXPECT_TRUE(reader.ReadHeader());
        std::string error;
        auto sorter = SortListFile(reader, SortOptions{}, jobs, error);
        EXPECT_TRUE(sorter) << error;
        EXPECT_TRUE(reader.Complete()) << reader.Problem();
        EXPECT_GE(reader.Blocks(), 12u);
        std::vector<double> all;
        for (const char* name : {"USB_ADC_1", "USB_ADC_3", "USB_ADC_4", "NotPeak", "Pair"}) {
            const double* d = sorter ? Spectrum(*sorter, name) : nullptr;
            EXPECT_NE(d, nullptr) << name;
            if (d) all.insert(all.end(), d, d + kChannels);
        }
        return all;
    };
    const std::vector<double> one = spectraWith(1);
    double counted = 0;
    for (double v : one) counted += v;
    EXPECT_GT(counted, 1000);
    for (int jobs : {2, 3}) EXPECT_EQ(spectraWith(jobs), one) << jobs << " threads";
    // And the same as the recording in its original blocks.
    auto original = Sort(SortOptions{});
    EXPECT_EQ(std::vector<double>(Spectrum(*original, "USB_ADC_1"), Spectrum(*original, "USB_ADC_1") + kChannels),
              std::vector<double>(one.begin(), one.begin() + kChannels));
}

TEST_F(Sorting, EachGateSetCountsItsOwnEventsOnAnyNumberOfThreads) {
    SortOptions o;
    // Two GateSets of the pair fill one spectrum, a third is the single module's (another group,
    // so another thread).
    o.GateSetText =
        "E\r\nC 2\r\nP 2\r\nF 2, S 'Both', B (1, 11, 50)\r\nF 1, S 'Both', B (2, 101, 300)\r\n"
        "C 1\r\nP 1\r\nF 1, S 'Single', B (1, 1, 100)\r\n";
    std::uint64_t first = 0, second = 0, single = 0, singles = 0;
    for (const auto& v : pairs) {
        first += v[0] >= 10 && v[0] <= 49;
        second += v[1] >= 100 && v[1] <= 299;
    }
    for (int tick = 0; tick < 6; ++tick) {
        for (int i = 0; i < 200; ++i, ++singles) single += (tick * 977 + i * 37) % 8192 < 100;
    }
    const struct {
        int number;
        const char* spectrum;
        std::uint64_t tested, accepted;
    } want[] = {{1, "Both", pairs.size(), first}, {2, "Both", pairs.size(), second}, {3, "Single", singles, single}};
    ASSERT_GT(first * second * single, 0u) << "every GateSet must accept something for the check to mean anything";
    for (int jobs : {1, 2, 3}) {
        MemoryListSource src(test::ReadWhole(list));
        ListModeReader reader(src);
        ASSERT_TRUE(reader.ReadHeader());
        std::string error;
        auto sorter = SortListFile(reader, o, jobs, error);
        ASSERT_TRUE(sorter) << error;
        const SortSummary s = sorter->Summary();
        ASSERT_EQ(s.GateSets.size(), std::size(want)) << jobs << " threads";
        for (std::size_t k = 0; k < std::size(want); ++k) {
            EXPECT_EQ(s.GateSets[k].Number, want[k].number) << jobs << " threads";
            EXPECT_EQ(s.GateSets[k].Spectrum, want[k].spectrum) << jobs << " threads";
            EXPECT_EQ(s.GateSets[k].Tested, want[k].tested) << jobs << " threads, GateSet " << k + 1;
            EXPECT_EQ(s.GateSets[k].Accepted, want[k].accepted) << jobs << " threads, GateSet " << k + 1;
        }
    }
}

TEST_F(Sorting, ACutOrDamagedFileIsReportedAndSortedOnSeveralThreadsAsOnOne) {
    // Blocks are checked and decompressed ahead on helper threads: the reader must still stop at
    // the first block that fails, with the same report, counts and spectra as on one thread.
    const std::string file = SmallBlocks();
    const std::size_t headerEnd = file.find("BLCK");
    const std::size_t trailer = file.rfind("TRLR");
    ASSERT_NE(headerEnd, std::string::npos);
    std::vector<std::size_t> blocks;
    for (std::size_t at = file.find("BLCK"); at < trailer; at = file.find("BLCK", at + 4)) blocks.push_back(at);
    ASSERT_GE(blocks.size(), 12u);
    const std::size_t middle = blocks[blocks.size() / 2];
    struct Case {
        std::string name;
        std::string bytes;
        const char* problem;  // in the reader's summary
    };
    std::vector<Case> cases;
    cases.push_back({"whole", file, "complete"});
    cases.push_back({"no trailer", file.substr(0, trailer), "the file has no trailer"});
    cases.push_back({"cut in the trailer", file.substr(0, trailer + 6), "the file ends inside the trailer"});
    cases.push_back({"cut in a block header", file.substr(0, middle + 9), "the file ends inside a block header"});
    cases.push_back({"cut in a block", file.substr(0, middle + 20), "the file ends inside a block"});
    std::string crc = file;
    crc[middle + 16 + 3] = static_cast<char>(crc[middle + 16 + 3] ^ 0x40);  // inside the frame
    cases.push_back({"a damaged block", crc, "a block is damaged (CRC mismatch)"});
    std::string magic = file;
    magic[middle + 1] = 'X';
    cases.push_back({"a damaged block header", magic, "(no block starts there)"});
    // And cuts at bytes spread over the whole file, each block boundary near one of them.
    for (std::size_t k = 1; k < 12; ++k) {
        const std::size_t at = headerEnd + (file.size() - headerEnd) * k / 12 + k % 5;
        cases.push_back({"cut at byte " + std::to_string(at), file.substr(0, at), ""});
    }
    for (const Case& c : cases) {
        const Outcome one = SortOn(c.bytes, 1);
        EXPECT_NE(one.reader.find(c.problem), std::string::npos) << c.name << ": " << one.reader;
        for (int jobs : {2, 4})
            ExpectSame(one, SortOn(c.bytes, jobs), c.name + ", " + std::to_string(jobs) + " threads");
    }
}

TEST_F(Sorting, ReadsOfAModuleThatNoGroupDecodesAreCountedAndPassedOver) {
    // The pair's second module is read through the first: bytes recorded under its own number
    // (more than its ring holds) must neither stop the sort nor reach a spectrum.
    std::string extra;
    const std::vector<std::uint8_t> words = Words(2, 77, 4096);
    std::uint64_t bytes = 0;
    for (int k = 0; k < 160; ++k) {
        EncodeChunkHeader(ChunkKind::Data, 2, 1'000'000 + static_cast<std::uint64_t>(k),
                          static_cast<std::uint32_t>(words.size()), extra);
        extra.append(reinterpret_cast<const char*>(words.data()), words.size());
        bytes += words.size();
    }
    ASSERT_GT(bytes, std::uint64_t{kRingSize});
    const Outcome plain = SortOn(SmallBlocks(), 1);
    const Outcome one = SortOn(SmallBlocks(extra), 1);
    EXPECT_EQ(one.sorted, plain.sorted + bytes);
    EXPECT_EQ(one.spectra, plain.spectra);
    ExpectSame(one, SortOn(SmallBlocks(extra), 4), "4 threads");
}

TEST_F(Sorting, AMappedFileWhosePagesAreHandedBackAsItIsReadSortsAsTheBytesInMemory) {
    // Blocks of varied values, so that the file spans many pages and the pages behind the
    // reading are handed back while the helpers may still be reading frames there.
    std::string extra;
    std::uint32_t x = 12345;
    for (int k = 0; k < 24; ++k) {
        std::vector<std::uint8_t> words;
        for (int i = 0; i < 16384; ++i) {
            x = x * 1103515245u + 12345u;
            PutWord(words, 1, static_cast<int>((x >> 16) % 8192));
        }
        EncodeChunkHeader(ChunkKind::Data, 0, 1'000'000 + static_cast<std::uint64_t>(k),
                          static_cast<std::uint32_t>(words.size()), extra);
        extra.append(reinterpret_cast<const char*>(words.data()), words.size());
    }
    // The recording's chunks in blocks of their own, then `extra` in one block: well over the
    // pages kept behind.
    const std::string file = SmallBlocks(extra);
    const std::string path = dir / "mapped.lst";
    test::WriteWhole(path, file);
    ASSERT_GT(file.size(), 64u * 1024u);
    const Outcome inMemory = SortOn(file, 1);
    for (const std::size_t keepBehind : {std::size_t{0}, std::size_t{1} << 20}) {
        for (int jobs : {1, 3, 8}) {
            MappedListSource src(path, keepBehind);
            ASSERT_TRUE(src.Ok()) << src.Error();
            EXPECT_EQ(src.Size(), file.size());
            ListModeReader reader(src);
            ASSERT_TRUE(reader.ReadHeader()) << reader.Problem();
            std::string error;
            auto sorter = SortListFile(reader, SortOptions{}, jobs, error);
            ASSERT_TRUE(sorter) << error;
            EXPECT_EQ(reader.Summary(), inMemory.reader) << jobs << " threads";
            EXPECT_EQ(sorter->Summary().BytesSorted, inMemory.sorted) << jobs << " threads";
            const SpectrumCounts& d = sorter->Counts();
            EXPECT_EQ(std::vector<double>(d.SpcData.begin(), d.SpcData.begin() + (d.LastSpectrum + 1) * kChannels),
                      inMemory.spectra)
                << jobs << " threads, keeping " << keepBehind << " bytes behind";
        }
    }
    // What cannot be mapped says why (orv-sort then reads it as a stream).
    const struct {
        std::string path;
        const char* error;
    } cannot[] = {{dir / "missing.lst", "No such file or directory"}, {dir.Path(), "not a regular file"}};
    for (const auto& c : cannot) {
        MappedListSource src(c.path, 0);
        EXPECT_FALSE(src.Ok()) << c.path;
        EXPECT_EQ(src.Error(), c.error) << c.path;
    }
}

TEST(SortingJobs, TheDefaultIsTheProcessorsTheThreadMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(SortDefaultJobs(), std::min(CPU_COUNT(&all), 64));
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor: nothing narrower to set";
    // Narrowed to two of them (as taskset does), on a thread of its own so that the test's
    // other threads keep theirs.
    int narrowed = 0;
    std::thread([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c) {
            if (!CPU_ISSET(c, &all)) continue;
            CPU_SET(c, &two);
            ++n;
        }
        if (::sched_setaffinity(0, sizeof two, &two) == 0) narrowed = SortDefaultJobs();
    }).join();
    EXPECT_EQ(narrowed, 2);
}

TEST(SortingHeaders, AHeaderThatCannotBeSortedIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        ListHeader header;
        const char* error;
    };
    ListHeader none;
    ListHeader disabled;
    disabled.Modules.resize(1);
    disabled.Modules[0].SerialNumber = "USB_ADC_1";
    disabled.Modules[0].Chain = 1;
    disabled.Modules[0].DevID = 1;
    ListHeader many;
    many.Modules.resize(65);
    const Case cases[] = {
        {"no module", none, "the file lists no module"},
        {"none enabled", disabled, "no module of the file is enabled"},
        {"too many", many, "the file lists 65 modules, more than the 64 a bench can hold"},
    };
    for (const Case& c : cases) {
        ListModeSorter s;
        std::string error;
        EXPECT_FALSE(s.Prepare(c.header, {}, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// orv-sort fills the matrices of its GateSet text from the recording as the run would have, on any
// number of threads: cell by cell the recorded pairs.
TEST_F(Sorting, MatricesOfTheRecordingHoldItsPairsOnAnyNumberOfThreads) {
    SortOptions o;
    o.GateSetText =
        "E\r\nC 2\r\nP 2\r\nM 'All', X (1, 1024), Y (2, 256)\r\nM 'Gated', X (2, 512), Y (1, 512), "
        "B (1, 11, 50)\r\n";
    std::vector<std::uint32_t> all(1024 * 256, 0), gated(512 * 512, 0);
    for (const auto& v : pairs) {
        ++all[static_cast<std::size_t>(v[1] / 32) * 1024 + static_cast<std::size_t>(v[0] / 8)];
        if (v[0] >= 10 && v[0] <= 49)
            ++gated[static_cast<std::size_t>(v[0] / 16) * 512 + static_cast<std::size_t>(v[1] / 16)];
    }
    for (int jobs : {1, 2, 3}) {
        MemoryListSource src(test::ReadWhole(list));
        ListModeReader reader(src);
        ASSERT_TRUE(reader.ReadHeader());
        std::string error;
        auto sorter = SortListFile(reader, o, jobs, error);
        ASSERT_TRUE(sorter) << error;
        const std::vector<MatrixCounts>& m = sorter->Counts().Matrices;
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].Cells, all) << jobs << " threads";
        EXPECT_EQ(m[1].Cells, gated) << jobs << " threads";
        EXPECT_EQ(m[0].Events, pairs.size()) << jobs << " threads";
    }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The matrices go beside the data log in Save Data's companion layout, read here by their lengths
// alone: every record's cells are the sorted matrix's. Neither file is written when either place
// is taken, and a failed write says so.
TEST_F(Sorting, TheMatricesGoBesideTheDataLogAndNeitherFileReplacesAnother) {
    SortOptions o;
    o.GateSetText =
        "E\r\nC 2\r\nP 2\r\nM 'All', X (1, 1024), Y (2, 256)\r\nM 'Gated', X (2, 512), Y (1, 512), "
        "B (1, 11, 50)\r\n";
    MemoryListSource src(test::ReadWhole(list));
    ListModeReader reader(src);
    ASSERT_TRUE(reader.ReadHeader());
    std::string error;
    auto sorter = SortListFile(reader, o, 2, error);
    ASSERT_TRUE(sorter) << error;

    // A companion file already there: nothing is written, not even the log.
    const std::string taken = dir / "taken.log";
    test::WriteWhole(taken + ".mtx", "older");
    EXPECT_FALSE(sorter->WriteDataLog(taken, error));
    EXPECT_NE(error.find("taken.log.mtx"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(taken));
    EXPECT_EQ(test::ReadWhole(taken + ".mtx"), "older");

    const std::string out = dir / "run.log";
    ASSERT_TRUE(sorter->WriteDataLog(out, error)) << error;
    const std::string bytes = test::ReadWhole(out + ".mtx");
    ASSERT_EQ(bytes.compare(0, 8, "ORVMTX01"), 0);
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
        return v;
    };
    const std::vector<MatrixCounts>& want = sorter->Counts().Matrices;
    ASSERT_EQ(want.size(), 2u);
    std::size_t at = 8;
    for (const MatrixCounts& m : want) {
        ASSERT_EQ(bytes.compare(at, 4, "MTRX"), 0) << m.Def.Name;
        const std::size_t n = u32(at + 4);
        const std::string header = bytes.substr(at + 8, n);
        EXPECT_NE(header.find("\"name\":\"" + m.Def.Name + "\""), std::string::npos) << header;
        EXPECT_NE(header.find("\"data_log\":\"run.log\""), std::string::npos) << header;
        const std::size_t c = header.find("\"cells\":");
        ASSERT_NE(c, std::string::npos) << header;
        const std::size_t cells = std::stoul(header.substr(c + 8));
        std::vector<std::uint32_t> got(m.Cells.size(), 0);
        at += 8 + n;
        for (std::size_t k = 0; k < cells; ++k, at += 8) {
            const std::uint32_t xy = u32(at);
            const std::size_t x = xy & 0xFFFF, y = xy >> 16;
            ASSERT_LT(x, static_cast<std::size_t>(m.Def.XChannels));
            ASSERT_LT(y, static_cast<std::size_t>(m.Def.YChannels));
            got[y * static_cast<std::size_t>(m.Def.XChannels) + x] = u32(at + 4);
        }
        EXPECT_EQ(got, m.Cells) << m.Def.Name;
        EXPECT_GT(m.Events, 0u) << m.Def.Name;
    }
    EXPECT_EQ(at, bytes.size()) << "two records and nothing else";

    // Neither is replaced by a second sort to the same place.
    const std::string log = test::ReadWhole(out);
    EXPECT_FALSE(sorter->WriteDataLog(out, error));
    EXPECT_EQ(test::ReadWhole(out), log);
    EXPECT_EQ(test::ReadWhole(out + ".mtx"), bytes);
}

// Matrices of both groups, so that with four or more jobs each group's matrices are filled by a
// thread of its own (and on the calling thread or not): merged, they equal the matrices sorted on
// one thread cell by cell, and the single module's diagonal holds every one of its values.
TEST_F(Sorting, MatricesSortedOnSeveralThreadsEqualThoseSortedOnOne) {
    SortOptions o;
    o.GateSetText =
        "E\r\nC 1\r\nP 1\r\nM 'Diagonal', X (1, 1024), Y (1, 256)\r\n"
        "C 2\r\nP 2\r\nM 'All', X (1, 1024), Y (2, 256)\r\nM 'Gated', X (2, 512), Y (1, 512), B (1, 11, 50)\r\n";
    std::vector<std::uint32_t> diagonal(1024 * 256, 0);
    for (int tick = 0; tick < 6; ++tick) {
        for (int i = 0; i < 200; ++i) {
            const int v = (tick * 977 + i * 37) % 8192;
            ++diagonal[static_cast<std::size_t>(v / 32) * 1024 + static_cast<std::size_t>(v / 8)];
        }
    }
    const auto sortWith = [&](int jobs) {
        MemoryListSource src(test::ReadWhole(list));
        ListModeReader reader(src);
        EXPECT_TRUE(reader.ReadHeader());
        std::string error;
        auto sorter = SortListFile(reader, o, jobs, error);
        EXPECT_TRUE(sorter) << error;
        return sorter ? sorter->Counts().Matrices : std::vector<MatrixCounts>{};
    };
    const std::vector<MatrixCounts> one = sortWith(1);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].Cells, diagonal);
    EXPECT_EQ(one[1].Events, pairs.size());
    EXPECT_GT(one[2].Events, 0u);
    EXPECT_LT(one[2].Events, one[1].Events);
    for (int jobs : {2, 4, 5, 8}) {
        const std::vector<MatrixCounts> many = sortWith(jobs);
        ASSERT_EQ(many.size(), one.size()) << jobs << " threads";
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(many[i].Cells, one[i].Cells) << jobs << " threads, matrix " << one[i].Def.Name;
            EXPECT_EQ(many[i].Events, one[i].Events) << jobs << " threads, matrix " << one[i].Def.Name;
        }
    }
}

}  // namespace
}  // namespace orv
