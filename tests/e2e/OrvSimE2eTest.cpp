// The installed OrvSim driven from outside only: a bench of replayed bytes and a configuration
// written into the installed tree, the program started offscreen, commands through orv-advise,
// the end through SIGTERM. What the data log must hold is worked out here from the bytes, by a
// decoder of our own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

constexpr double kAcquireSeconds = 3.0;  // long enough for a rate update to add acquisition time

// One module of the bench and how the configuration sets it up.
struct BenchModule {
    std::string serial;
    int id;
    int chain;           // what the scan must find
    std::string behind;  // serial of the module cabled behind it
    int resIndex;        // 8 = 8192 channels
    int mp;
    int length;  // spectrum length for the resolution
    int dataSel;
    std::vector<std::uint8_t> replay;  // empty: silent
};

std::string ListText(const BenchModule& m) {
    return m.serial + " [Chain(" + std::to_string(m.chain) + ")/ID(" + std::to_string(m.id) + ")]";
}

// Stray bytes: 0xFF carries ID bits 7 (module 8); the word after it has a low byte whose top bits
// are not the module's own, so a window that starts on the stray byte cannot pass as an event.
std::vector<std::uint8_t> MakeStream(int id, int events, int strayEvery, std::uint32_t seed, std::vector<int>& values) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    const int ownBits = (id - 1) << 5;
    for (int e = 0; e < events; ++e) {
        int v = static_cast<int>(rng() % 8192);
        if (e == 0) v = 0;
        if (e == 1) v = 8191;
        if (e % 7 == 3) v = 1332;  // a channel that must collect many counts
        const bool stray = strayEvery > 0 && e % strayEvery == 0;
        if (stray)
            while (((v & 0xFF) & 0xE0) == ownBits) v = (v + 37) % 8192;
        if (stray) out.push_back(0xFF);
        values.push_back(v);
        PutWord(out, id, v);
    }
    while (out.size() % 4) out.push_back(0xFF);  // the reader takes whole multiples of 4 bytes
    return out;
}

// An MP chain of IDs 1 and 2: pairs whose second value sweeps 0..999 so that gates select part of
// them, with a few damaged events in between.
std::vector<std::uint8_t> MakeMpStream(int events, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    // Around a damaged event the low bytes are 0xFF (ID bits 7), so that no window starting inside
    // the damage can pass for an event: each such event costs exactly one run of bad windows.
    auto guard = [](int v) { return (v & 0x1F00) | 0xFF; };
    for (int e = 0; e < events; ++e) {
        int v1 = static_cast<int>(rng() % 8192);
        int v2 = static_cast<int>(rng() % 1000);
        const bool stray = e % 250 == 125;
        const bool wrong = e % 500 == 260;
        if (stray || wrong) {
            v1 = guard(v1);
            v2 = guard(v2);
            if (v2 >= 1000) v2 = 0xFF;
        }
        if (e % 500 == 261) v1 = guard(v1);
        if (stray) out.push_back(0x00);  // a stray byte: resynchronisation
        PutWord(out, 1, v1);
        PutWord(out, wrong ? 3 : 2, v2);  // a word of the wrong module in second place
    }
    while (out.size() % 4) out.push_back(0xFF);
    return out;
}

const char* kGateSets =
    "' GateSets of the end-to-end test\n"
    "E\n"
    "C 2\n"
    "P 2\n"
    "F 1, S 'GateHi', B (2, 101, 200)\n"
    "F 2, S 'GateNeg', N, B (1, 1, 1000)\n"
    "F 1, S 'GateRoi', B (2, 'USB_ADC_0004')\n"
    "C 1\n"
    "P 1\n"
    "F 1, S 'GateLow', B (1, 11, 20)\n";
// The region of interest of USB_ADC_0004 (1-based channels in its "1/1" selection).
constexpr int kRoiLow = 301, kRoiHigh = 400;

class OrvSimE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
        std::vector<int> ignored;
        modules_ = {
            {"USB_ADC_0001", 1, 1, "", 8, 0, 8192, 0, MakeStream(1, 3000, 0, 11, ignored)},
            {"USB_ADC_0003", 1, 2, "USB_ADC_0004", 8, 1, 8192, 0, MakeMpStream(2500, 12)},
            {"USB_ADC_0004", 2, 2, "", 8, 1, 8192, 0, {}},
            {"USB_ADC_0002", 3, 3, "", 7, 0, 4096, 2, MakeStream(3, 2000, 97, 13, ignored)},
        };
        WriteBench();
        WriteConfig();
    }

    void WriteBench() {
        std::string bench = "# written by the end-to-end test\n";
        for (const auto& m : modules_) {
            bench += "[module]\nserial = " + m.serial + "\nid = " + std::to_string(m.id) + "\n";
            if (!m.behind.empty()) bench += "behind = " + m.behind + "\n";
            if (m.replay.empty()) {
                bench += "source = silent\n";
            } else {
                const std::string file = m.serial + ".bin";
                WriteFile(sandbox_->CfgDir() / file, std::string(m.replay.begin(), m.replay.end()));
                bench += "source = replay\nreplay = " + file + "\n";
            }
        }
        WriteFile(sandbox_->CfgDir() / "OrvSim.bench", bench);
    }

    void WriteConfig() {
        std::string cfg = "[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\n";
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            const auto& m = modules_[i];
            cfg += "OrvModCfg(" + std::to_string(i) + ") = " + m.serial + ", " + std::to_string(m.chain) + ", " +
                   std::to_string(m.id) + ", " + std::to_string(m.resIndex) + ", 00, 0, " + std::to_string(m.mp) +
                   ", 1\n";
        }
        cfg += "\nOrvChain = 0\n\n[Display]\n\n";
        cfg += "DspCfg = USB_ADC_0002, 4096, 12, 05, 2, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0001\n";
        cfg += "DspCfg = USB_ADC_0004, 8192, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, " +
               std::to_string(kRoiLow) + ", " + std::to_string(kRoiHigh) + "\n";
        // Shown at start-up, so that its data selection "2/2" is the live one.
        cfg += "\nDspGraph = " + displayed_ + "\n";
        WriteFile(CfgPath(), WithCrLf(cfg));
    }

    fs::path CfgPath() const { return sandbox_->CfgDir() / "OrvSim.cfg"; }
    fs::path GstPath() const { return sandbox_->GstDir() / "OrvSim.gst"; }

    // The spectra the bench's bytes imply, keyed by list text; gate spectra too when `gated`.
    std::map<std::string, Spectrum> Expected(bool gated) const {
        std::map<std::string, Spectrum> out;
        const BenchModule& a = modules_[0];
        const BenchModule& head = modules_[1];
        const BenchModule& second = modules_[2];
        const BenchModule& d = modules_[3];
        Spectrum& sa = out[ListText(a)];
        Spectrum& sHead = out[ListText(head)];
        Spectrum& sSecond = out[ListText(second)];
        Spectrum& sd = out[ListText(d)];
        Spectrum gateHi, gateNeg, gateRoi, gateLow;
        ReferenceDecoder da({1});
        da.Feed(a.replay.data(), a.replay.size(), [&](const std::array<int, 8>& v) {
            sa.Add(v[0], a.dataSel, a.length);
            if (v[0] >= 10 && v[0] <= 19) gateLow.Add(v[0], 0, 8192);
        });
        ReferenceDecoder dmp({1, 2});
        dmp.Feed(head.replay.data(), head.replay.size(), [&](const std::array<int, 8>& v) {
            sHead.Add(v[0], head.dataSel, head.length);
            sSecond.Add(v[1], second.dataSel, second.length);
            if (v[1] >= 100 && v[1] <= 199) gateHi.Add(v[0], 0, 8192);
            if (v[0] <= 999) gateNeg.Add(v[1], 0, 8192, -1);
            if (v[1] >= kRoiLow - 1 && v[1] <= kRoiHigh - 1) gateRoi.Add(v[0], 0, 8192);
        });
        ReferenceDecoder dd({3});
        dd.Feed(d.replay.data(), d.replay.size(),
                [&](const std::array<int, 8>& v) { sd.Add(v[0], d.dataSel, d.length); });
        // The streams are what they were made to be: every event intact but the damaged ones.
        EXPECT_EQ(da.Good(), 3000u);
        EXPECT_EQ(dmp.Good(), 2500u - 5u);
        EXPECT_EQ(dmp.Episodes(), 15u);
        EXPECT_EQ(dd.Good(), 2000u);
        EXPECT_EQ(dd.Episodes(), 21u);
        if (gated) {
            out["GateHi"] = gateHi;
            out["GateNeg"] = gateNeg;
            out["GateRoi"] = gateRoi;
            out["GateLow"] = gateLow;
        }
        return out;
    }

    // One acquisition through the link: Start, a few seconds, Stop, New File, Save Data. Returns
    // the data-log path and the bounds within which the acquisition time must lie.
    struct Run {
        fs::path log;
        double minSeconds = 0, maxSeconds = 0;
    };
    Run Acquire(OrvSimProcess& orv) {
        Run run;
        const double t0 = NowSeconds();
        const CommandResult start = orv.Advise("ADVISORY=4");
        const double t1 = NowSeconds();
        EXPECT_EQ(start.exitCode, 0) << start.out << start.err;
        EXPECT_EQ(start.out.rfind("OK Acquisition", 0), 0u) << "the Start did not start acquisition: " << start.out;
        while (NowSeconds() - t1 < kAcquireSeconds) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double t2 = NowSeconds();
        const CommandResult stop = orv.Advise("ADVISORY=5");
        const double t3 = NowSeconds();
        EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
        EXPECT_NE(stop.out.find("Acquisition Stopped"), std::string::npos) << stop.out;
        // Acquisition time grows by whole rate intervals of about a second, measured while running:
        // at most the time from the Start request to the Stop reply, and short of the time between
        // the two replies by less than about one interval.
        run.maxSeconds = t3 - t0 + 0.05;
        run.minSeconds = t2 - t1 - 1.6;
        const CommandResult next = orv.Advise("ADVISORY=7");
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        std::smatch m;
        const std::regex opened("Data Logging File:  (\\S+)");
        if (std::regex_search(next.out, m, opened)) run.log = m[1].str();
        EXPECT_FALSE(run.log.empty()) << next.out;
        const CommandResult save = orv.Advise("ADVISORY=8");
        EXPECT_EQ(save.exitCode, 0) << save.out << save.err;
        EXPECT_NE(save.out.find("Data Saved in " + run.log.string()), std::string::npos) << save.out;
        return run;
    }

    // The data log holds one block per acquired spectrum, in the data selection it was acquired in,
    // with exactly the expected counts and the same plausible acquisition time.
    // The "Acquisition Time" text of a data log's blocks (one run: one time), as written.
    static std::string TimeText(const fs::path& log) {
        const std::string text = ReadFile(log);
        const std::string key = "*   Acquisition Time = ";
        const std::size_t at = text.find(key);
        if (at == std::string::npos) return "(no block in " + log.string() + ")";
        return text.substr(at + key.size(), text.find("\r\n", at) - at - key.size());
    }

    void CheckLog(const Run& run, const std::map<std::string, Spectrum>& expected, bool gated) {
        std::string error;
        const auto log = ParseDataLog(ReadFile(run.log), &error);
        ASSERT_TRUE(log) << run.log << ": " << error;
        EXPECT_EQ(log->path, run.log.string());
        std::vector<std::string> want;
        for (const auto& m : modules_) want.push_back(ListText(m) + " " + SelectionLabel(m.dataSel));
        if (gated)
            for (const char* g : {"GateHi", "GateNeg", "GateRoi", "GateLow"}) want.push_back(std::string(g) + " 1/1");
        std::vector<std::string> got;
        for (const auto& b : log->blocks) got.push_back(b.listText + " " + b.selection);
        // Module spectra in list order (chain, then ID); GateSet spectra after them.
        std::vector<std::string> gotModules(got.begin(), got.begin() + std::min(got.size(), modules_.size()));
        std::vector<std::string> wantModules(want.begin(), want.begin() + modules_.size());
        EXPECT_EQ(gotModules, wantModules);
        EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
                  std::multiset<std::string>(want.begin(), want.end()));

        for (const auto& m : modules_) {
            const LogBlock* b = log->Find(ListText(m), SelectionLabel(m.dataSel));
            if (!b) continue;
            const int n = m.dataSel == 0 ? m.length : m.dataSel <= 2 ? m.length / 2 : m.length / 4;
            EXPECT_EQ(b->length, n) << b->listText;
            const auto wantCounts = Slice(expected.at(ListText(m)), m.dataSel, m.length);
            ExpectSameCounts(b->counts, wantCounts, b->listText);
        }
        if (gated) {
            for (const char* g : {"GateHi", "GateNeg", "GateRoi", "GateLow"}) {
                const LogBlock* b = log->Find(g, "1/1");
                if (!b) continue;
                EXPECT_EQ(b->length, 8192);
                ExpectSameCounts(b->counts, Slice(expected.at(g), 0, 8192), g);
            }
        }
        ASSERT_FALSE(log->blocks.empty());
        const double t = log->blocks.front().seconds;
        EXPECT_GT(t, 0);
        EXPECT_LE(t, run.maxSeconds);
        EXPECT_GE(t, run.minSeconds);
        for (const auto& b : log->blocks) EXPECT_DOUBLE_EQ(b.seconds, t) << b.listText << ": one acquisition, one time";
    }

    static void ExpectSameCounts(const std::vector<double>& got, const std::vector<double>& want,
                                 const std::string& what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        double sumGot = 0, sumWant = 0;
        int shown = 0;
        for (std::size_t c = 0; c < got.size(); ++c) {
            sumGot += got[c];
            sumWant += want[c];
            if (got[c] != want[c] && shown++ < 5)
                ADD_FAILURE() << what << ": channel " << c << " holds " << got[c] << ", the bytes give " << want[c];
        }
        EXPECT_EQ(sumGot, sumWant) << what << ": total counts";
        EXPECT_NE(sumWant, 0) << what << ": the test data must put counts here";
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::vector<BenchModule> modules_;
    std::string displayed_ = "USB_ADC_0002";
};

TEST_F(OrvSimE2e, ReplayedBytesGiveExactlyTheirCountsInTheDataLog) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const Run run = Acquire(orv);
    End(orv);
    CheckLog(run, Expected(false), false);
    EXPECT_EQ(run.log.parent_path(), sandbox_->DataDir()) << "the numbered log starts in the user's Data folder";
    EXPECT_EQ(run.log.filename(), "datafile.001");
}

// A data selection read from the configuration decides where the events of that spectrum go, also
// when the spectrum is not the one displayed: the data file labels the block with the selection and
// takes its channels from there.
// A spectrum that is never displayed acquires in the data selection its configuration line names.
TEST_F(OrvSimE2e, DataSelectionFromTheConfigurationHoldsForSpectraNotDisplayed) {
    displayed_ = "USB_ADC_0001";
    WriteConfig();
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const Run run = Acquire(orv);
    End(orv);
    CheckLog(run, Expected(false), false);
}

TEST_F(OrvSimE2e, GateSetFileFillsGatedSpectraWithExactlyTheSelectedEvents) {
    WriteFile(GstPath(), WithCrLf(kGateSets));
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const Run run = Acquire(orv);
    End(orv);
    CheckLog(run, Expected(true), true);
}

// The configuration written at shutdown brings the settings back: the second run acquires with the
// same module settings (the MP chain is decoded as one group, the 4096-channel module fills "2/2"),
// the same display settings (data selections, the region a gate uses) and the same GateSets, and
// writes the same settings again.
TEST_F(OrvSimE2e, RestartAfterSigtermRestoresModuleAndDisplaySettings) {
    WriteFile(GstPath(), WithCrLf(kGateSets));
    const auto expected = Expected(true);
    {
        OrvSimProcess orv(*sandbox_, "run1.log");
        StartReady(orv);
        const Run run = Acquire(orv);
        End(orv);
        CheckLog(run, expected, true);
    }
    const std::string cfg1 = ReadFile(CfgPath());
    const auto modules1 = ConfigLines(cfg1, "OrvModCfg(");
    const auto display1 = ConfigLines(cfg1, "DspCfg");
    for (const auto& m : modules_) {
        ASSERT_TRUE(modules1.count(m.serial)) << cfg1;
        const auto& v = modules1.at(m.serial);
        ASSERT_EQ(v.size(), 7u) << m.serial;
        EXPECT_EQ(v[2], std::to_string(m.resIndex)) << m.serial;
        EXPECT_EQ(v[5], std::to_string(m.mp)) << m.serial;
        EXPECT_EQ(v[6], "1") << m.serial << " stays enabled";
    }
    ASSERT_TRUE(display1.count("USB_ADC_0002")) << cfg1;
    EXPECT_EQ(display1.at("USB_ADC_0002")[3], "2") << "data selection 2/2";
    ASSERT_TRUE(display1.count("USB_ADC_0004")) << cfg1;
    EXPECT_EQ(display1.at("USB_ADC_0004")[13], "0" + std::to_string(kRoiLow));
    EXPECT_EQ(display1.at("USB_ADC_0004")[14], "0" + std::to_string(kRoiHigh));
    EXPECT_NE(ReadFile(GstPath()).find("F 1, S 'GateRoi', B (2, 'USB_ADC_0004')"), std::string::npos);
    {
        OrvSimProcess orv(*sandbox_, "run2.log");
        StartReady(orv);
        const Run run = Acquire(orv);
        End(orv);
        EXPECT_EQ(run.log.filename(), "datafile.002") << "New File moves on to a file that did not exist";
        CheckLog(run, expected, true);
    }
    const std::string cfg2 = ReadFile(CfgPath());
    EXPECT_EQ(ConfigLines(cfg2, "OrvModCfg("), modules1);
    EXPECT_EQ(ConfigLines(cfg2, "DspCfg"), display1);
}

TEST_F(OrvSimE2e, SecondInstanceEndsAtOnceAndLeavesTheFirstUndisturbed) {
    OrvSimProcess first(*sandbox_, "first.log");
    StartReady(first);
    const CommandResult start = first.Advise("ADVISORY=4");
    ASSERT_EQ(start.exitCode, 0) << start.out << start.err;
    const std::string cfgBefore = ReadFile(CfgPath());

    OrvSimProcess second(*sandbox_, "second.log");
    const double t0 = NowSeconds();
    ASSERT_TRUE(second.Start());
    const auto code = second.WaitExit(60);
    const double took = NowSeconds() - t0;
    ASSERT_TRUE(code.has_value()) << "the second instance kept running:\n" << second.Log();
    EXPECT_EQ(*code, 0) << second.Log();
    // A start-up that got as far as the module scan pauses 3 s there; ending sooner means the
    // second instance stopped before scanning, showing a window or reading any setting.
    EXPECT_LT(took, 3.0) << "the second instance took " << took << " s to end";
    EXPECT_EQ(ReadFile(CfgPath()), cfgBefore) << "the second instance must not write the configuration";

    EXPECT_TRUE(first.Running());
    while (NowSeconds() - t0 < kAcquireSeconds) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const CommandResult stop = first.Advise("ADVISORY=5");
    EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
    const CommandResult next = first.Advise("ADVISORY=7");
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    const CommandResult save = first.Advise("ADVISORY=8");
    EXPECT_EQ(save.exitCode, 0) << save.out << save.err;
    End(first);
    std::string error;
    const auto log = ParseDataLog(ReadFile(sandbox_->DataDir() / "datafile.001"), &error);
    ASSERT_TRUE(log) << error;
    const auto expected = Expected(false);
    for (const auto& m : modules_) {
        const LogBlock* b = log->Find(ListText(m), SelectionLabel(m.dataSel));
        ASSERT_NE(b, nullptr) << ListText(m);
        ExpectSameCounts(b->counts, Slice(expected.at(ListText(m)), m.dataSel, m.length), b->listText);
    }
}

// A run recorded in list mode is sorted again by orv-sort into exactly the spectra the replayed
// bytes imply: with the run's own settings, and with GateSets the run did not have (gated on the
// region of interest the run's configuration gave); and the recording, made the bench's source,
// gives the program the same spectra once more.
TEST_F(OrvSimE2e, ListModeRecordingSortedByOrvSortGivesTheSpectraOfTheBytes) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const CommandResult on = orv.Advise("LISTMODE=1");
    EXPECT_EQ(on.exitCode, 0) << on.out << on.err;
    EXPECT_EQ(on.out.rfind("OK List Mode Recording On", 0), 0u) << on.out;
    const Run run = Acquire(orv);
    End(orv);
    CheckLog(run, Expected(false), false);

    // No data log was open at the Start: the recording opened datafile.001 and lies beside it.
    const fs::path list = sandbox_->DataDir() / "datafile.001.lst";
    ASSERT_TRUE(fs::exists(list)) << orv.Log();
    const auto sort = [&](const std::vector<std::string>& extra, const fs::path& out) {
        std::vector<std::string> argv = {(sandbox_->Bin() / "orv-sort").string(), list.string(), "--out", out.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const CommandResult r = RunCommand(argv, sandbox_->Environment(), 120);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(": complete: "), std::string::npos) << r.out;
        Run sorted = run;
        sorted.log = out;
        return std::make_pair(sorted, r.out);
    };
    const auto [plain, plainOut] = sort({}, sandbox_->Root() / "sorted.log");
    CheckLog(plain, Expected(false), false);
    // The sorted spectra have the time the run's own Save Data wrote, digit for digit (not the
    // recording's duration, which goes on to the end of the stop's drain).
    EXPECT_EQ(TimeText(plain.log), TimeText(run.log));
    // The summary counts what the streams hold: the MP chain's damaged events as error episodes.
    EXPECT_NE(plainOut.find("events 2495, framing error episodes 15"), std::string::npos) << plainOut;

    const fs::path gst = sandbox_->Root() / "late.gst";
    WriteFile(gst, WithCrLf(kGateSets));
    const auto [gated, gatedOut] = sort({"--gatesets", gst.string()}, sandbox_->Root() / "gated.log");
    CheckLog(gated, Expected(true), true);
    EXPECT_EQ(TimeText(gated.log), TimeText(run.log));
    EXPECT_NE(gatedOut.find("GateSet GateLow"), std::string::npos) << gatedOut;

    // The recording as the bench's source: each module sends what it recorded, and the program
    // counts the same spectra again.
    std::string bench = "# the modules replay the recorded run\n";
    for (const auto& m : modules_) {
        bench += "[module]\nserial = " + m.serial + "\nid = " + std::to_string(m.id) + "\n";
        if (!m.behind.empty()) bench += "behind = " + m.behind + "\n";
        bench += m.replay.empty() ? "source = silent\n" : "source = replay\nlistmode = " + list.string() + "\n";
    }
    WriteFile(sandbox_->CfgDir() / "OrvSim.bench", bench);
    OrvSimProcess again(*sandbox_, "orvsim-again.log");
    StartReady(again);
    const Run replayed = Acquire(again);
    End(again);
    CheckLog(replayed, Expected(false), false);

    // File -> Replay List Mode (here through the link): the recording fed into the program at the
    // recorded speed gives the same spectra, and about the same acquisition time, once more.
    OrvSimProcess inProgram(*sandbox_, "orvsim-replay.log");
    StartReady(inProgram);
    const double t0 = NowSeconds();
    const CommandResult begun = inProgram.Advise("REPLAY=" + list.string());
    EXPECT_EQ(begun.exitCode, 0) << begun.out << begun.err;
    EXPECT_NE(begun.out.find("Replaying " + list.string() + " At The Recorded Speed"), std::string::npos) << begun.out;
    std::string status;
    while (NowSeconds() - t0 < 60 && status.find("Replay Of ") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = inProgram.Advise("ADVISORY=").out;
    }
    const double t1 = NowSeconds();
    EXPECT_NE(status.find("Replay Of " + list.string() + " Finished: "), std::string::npos) << status;
    EXPECT_NE(status.find("; Acquisition Time As Recorded: " + TimeText(run.log) + " s"), std::string::npos) << status;
    Run fromFile;
    fromFile.minSeconds = run.minSeconds;
    fromFile.maxSeconds = t1 - t0 + 0.05;
    const CommandResult next = inProgram.Advise("ADVISORY=7");
    std::smatch m;
    const std::regex opened("Data Logging File:  (\\S+)");
    if (std::regex_search(next.out, m, opened)) fromFile.log = m[1].str();
    ASSERT_FALSE(fromFile.log.empty()) << next.out;
    const CommandResult save = inProgram.Advise("ADVISORY=8");
    EXPECT_NE(save.out.find("Data Saved in " + fromFile.log.string()), std::string::npos) << save.out;
    End(inProgram);
    CheckLog(fromFile, Expected(false), false);
    // The replayed spectra too have the recorded run's own time.
    EXPECT_EQ(TimeText(fromFile.log), TimeText(run.log));
}

}  // namespace
}  // namespace orv::e2e
