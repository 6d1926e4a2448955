// Acquisition seen from outside: the installed OrvSim on a bench of timer and replaying modules,
// driven through orv-advise, judged by the data log alone. A timer module sends one event per
// 100 us from its start byte to its stop byte, so its counts tell how long a run really lasted;
// replayed bytes tell exactly which counts every spectrum must hold.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "E2eSupport.h"
#include "Sanitized.h"

namespace orv::e2e {
namespace {

constexpr double kTimerInterval = 100e-6;  // timer code 0

struct Module {
    std::string serial;
    int id = 1;
    int chain = 1;       // what the scan must find
    std::string behind;  // the module cabled behind this one
    std::string source = "replay";
    std::vector<std::uint8_t> replay;
    int resIndex = 8;  // 8 = 8192 channels
    int mp = 0;
};

std::string ListText(const Module& m) {
    return m.serial + " [Chain(" + std::to_string(m.chain) + ")/ID(" + std::to_string(m.id) + ")]";
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

class AcquisitionE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
    }

    // The bench, and a configuration that enables every module with its settings; `display` lines
    // go into the [Display] section as they are.
    void Write(const std::vector<Module>& modules, const std::string& display = "") {
        modules_ = modules;
        std::string bench = "# written by the acquisition end-to-end test\n";
        std::string cfg = "[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\n";
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const Module& m = modules[i];
            bench +=
                "[module]\nserial = " + m.serial + "\nid = " + std::to_string(m.id) + "\nsource = " + m.source + "\n";
            if (!m.behind.empty()) bench += "behind = " + m.behind + "\n";
            if (m.source == "replay") {
                WriteFile(sandbox_->CfgDir() / (m.serial + ".bin"), std::string(m.replay.begin(), m.replay.end()));
                bench += "replay = " + m.serial + ".bin\n";
            }
            const bool timer = m.serial.rfind("USB_TMR_", 0) == 0;
            cfg += "OrvModCfg(" + std::to_string(i) + ") = " + m.serial + ", " + std::to_string(m.chain) + ", " +
                   std::to_string(m.id) + ", " + std::to_string(m.resIndex) + ", 00, " + (timer ? "1" : "0") + ", " +
                   std::to_string(m.mp) + ", 1\n";
        }
        cfg += "\nOrvChain = 0\n\n[Display]\n\n" + display;
        WriteFile(sandbox_->CfgDir() / "OrvSim.bench", bench);
        WriteFile(sandbox_->CfgDir() / "OrvSim.cfg", WithCrLf(cfg));
        // No GateSets: the demonstration ones name modules these benches do not have.
        WriteFile(sandbox_->GstDir() / "OrvSim.gst", "\r\n");
    }

    // A real-time preset of `seconds` that saves the run, in the configuration Write made.
    void SetSavingRealTimePreset(const std::string& seconds) {
        const fs::path cfg = sandbox_->CfgDir() / "OrvSim.cfg";
        std::string text = ReadFile(cfg);
        const std::string mode = "DDE_Mode = 0\r\n";
        ASSERT_NE(text.find(mode), std::string::npos);
        text.insert(text.find(mode) + mode.size(), "Preset_Real_Time = " + seconds + "\r\nPreset_Save_Data = 1\r\n");
        WriteFile(cfg, text);
    }

    void Advise(OrvSimProcess& orv, const std::string& command, const std::string& want) {
        const CommandResult r = orv.Advise(command);
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.out << r.err;
        EXPECT_NE(r.out.find(want), std::string::npos) << command << ": " << r.out;
    }

    // New File, then Save Data: the blocks of the new numbered log file.
    DataLog NewFileAndSave(OrvSimProcess& orv) {
        const CommandResult next = orv.Advise("ADVISORY=7");
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        std::smatch m;
        std::string path;
        if (std::regex_search(next.out, m, std::regex("Data Logging File:  (\\S+)"))) path = m[1].str();
        EXPECT_FALSE(path.empty()) << next.out;
        Advise(orv, "ADVISORY=8", "Data Saved in " + path);
        std::string error;
        auto log = ParseDataLog(ReadFile(path), &error);
        EXPECT_TRUE(log) << path << ": " << error;
        return log ? *log : DataLog{};
    }

    // One run: Zero All Spectra, Start, `seconds`, Stop, and the saved log.
    DataLog Run(OrvSimProcess& orv, double seconds) {
        Advise(orv, "ADVISORY=3", "OK");
        Advise(orv, "ADVISORY=4", "OK Acquisition");
        Pause(seconds);
        Advise(orv, "ADVISORY=5", "Acquisition Stopped");
        return NewFileAndSave(orv);
    }

    static double Sum(const std::vector<double>& counts) {
        double s = 0;
        for (double c : counts) s += c;
        return s;
    }

    static void ExpectSameCounts(const LogBlock* b, const std::vector<double>& want, const std::string& what) {
        ASSERT_NE(b, nullptr) << what << ": no block in the data log";
        ASSERT_EQ(b->counts.size(), want.size()) << what;
        int shown = 0;
        for (std::size_t c = 0; c < want.size(); ++c)
            if (b->counts[c] != want[c] && shown++ < 5)
                ADD_FAILURE() << what << ": channel " << c << " holds " << b->counts[c] << ", the bytes give "
                              << want[c];
        EXPECT_EQ(Sum(b->counts), Sum(want)) << what << ": total counts";
        EXPECT_NE(Sum(want), 0) << what << ": the test data must put counts here";
    }

    std::unique_ptr<Sandbox> sandbox_;
    std::vector<Module> modules_;
};

Module Timer() {
    Module t;
    t.serial = "USB_TMR_0001";
    t.source = "timer";
    return t;
}

// The saved time of a run is the time from its start byte to its stop byte: the timer's counts
// say how long that was, to 0.1 ms. Runs shorter than the first rate update are saved too.
TEST_F(AcquisitionE2e, SavedTimeIsTheTrueLengthOfTheRun) {
    Write({Timer()});
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    for (double seconds : {0.2, 1.0, 3.0}) {
        const DataLog log = Run(orv, seconds);
        const LogBlock* b = log.Find(ListText(modules_[0]), "1/1");
        ASSERT_NE(b, nullptr) << "a run of " << seconds << " s has no block in the data log";
        const double counted = Sum(b->counts) * kTimerInterval;
        EXPECT_NEAR(b->seconds, counted, 0.010) << "a run of about " << seconds << " s";
        EXPECT_GE(counted, seconds) << "the run lasted at least as long as the test waited";
    }
    End(orv);
}

// A Save Data during the first second of a run holds the time acquired so far.
TEST_F(AcquisitionE2e, SaveDuringTheFirstSecondOfARunHoldsItsTime) {
    Write({Timer()});
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");
    Pause(0.4);
    const DataLog log = NewFileAndSave(orv);
    Advise(orv, "ADVISORY=5", "Acquisition Stopped");
    End(orv);
    const LogBlock* b = log.Find(ListText(modules_[0]), "1/1");
    ASSERT_NE(b, nullptr) << "the save during the run wrote no block";
    const double counted = Sum(b->counts) * kTimerInterval;
    EXPECT_GE(counted, 0.3);
    // The counts are those read by the last tick before the save; the time runs up to the save.
    EXPECT_GE(b->seconds, counted - 0.010);
    EXPECT_LE(b->seconds, counted + 0.4);
}

// Streams whose length is no multiple of 4 bytes: the last event still counts, in a single module
// and in the last word of a 3-module MP chain.
TEST_F(AcquisitionE2e, TheLastEventOfAStreamEndingOffAMultipleOfFourIsCounted) {
    Module single;
    single.serial = "USB_ADC_0001";
    single.chain = 2;
    for (int e = 0; e < 1001; ++e) PutWord(single.replay, 1, (e * 37) % 8192);
    ASSERT_EQ(single.replay.size() % 4, 2u);
    Module head, middle, last;
    head.serial = "USB_ADC_0002";
    head.behind = "USB_ADC_0003";
    head.mp = 1;
    middle.serial = "USB_ADC_0003";
    middle.id = 2;
    middle.behind = "USB_ADC_0004";
    middle.source = "silent";
    middle.mp = 1;
    last.serial = "USB_ADC_0004";
    last.id = 3;
    last.source = "silent";
    last.mp = 1;
    for (int e = 0; e < 1001; ++e)
        for (int id = 1; id <= 3; ++id) PutWord(head.replay, id, (e * 11 + id * 1000) % 8192);
    ASSERT_EQ(head.replay.size() % 4, 2u);
    Write({head, middle, last, single});

    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const DataLog log = Run(orv, 1.5);  // past the first rate update
    End(orv);

    Spectrum s;
    ReferenceDecoder d1({1});
    d1.Feed(single.replay.data(), single.replay.size(), [&](const std::array<int, 8>& v) { s.Add(v[0], 0, 8192); });
    ASSERT_EQ(d1.Good(), 1001u);
    ExpectSameCounts(log.Find(ListText(single), "1/1"), Slice(s, 0, 8192), "1,001 single words");

    std::array<Spectrum, 3> chain;
    ReferenceDecoder d3({1, 2, 3});
    d3.Feed(head.replay.data(), head.replay.size(), [&](const std::array<int, 8>& v) {
        for (int k = 0; k < 3; ++k) chain[static_cast<std::size_t>(k)].Add(v[static_cast<std::size_t>(k)], 0, 8192);
    });
    ASSERT_EQ(d3.Good(), 1001u);
    const Module* members[] = {&head, &middle, &last};
    for (std::size_t k = 0; k < 3; ++k)
        ExpectSameCounts(log.Find(ListText(*members[k]), "1/1"), Slice(chain[k], 0, 8192),
                         "word " + std::to_string(k + 1) + " of the MP chain");
}

// Two modules at the board's full throughput, the program suspended for 3 s in the middle of the
// run: the replayed bytes wait in the driver (a full driver queue holds the replay back), and
// afterwards every event is counted; nothing is dropped inside the program.
TEST_F(AcquisitionE2e, AThreeSecondStallAtFullRateLosesNothing) {
    constexpr int kEvents = 3000000;  // 6 MB each: 6 s of the board's throughput
    Module a, b;
    a.serial = "USB_ADC_0001";
    b.serial = "USB_ADC_0002";
    b.id = 2;
    b.chain = 2;
    for (int e = 0; e < kEvents; ++e) {
        PutWord(a.replay, 1, (e * 7) % 8192);
        PutWord(b.replay, 2, (e / 3) % 8192);
    }
    Write({a, b});
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");
    Pause(1.0);
    ASSERT_EQ(::kill(orv.Pid(), SIGSTOP), 0);
    Pause(3.0);
    ASSERT_EQ(::kill(orv.Pid(), SIGCONT), 0);
    // The run goes on until the program itself says it has counted every event of both replays
    // (a slow sanitizer build takes longer; the time a run needs is not the test's business).
    const auto counted = [&] {
        LinkClient link;
        if (!link.Connect(sandbox_->AdvisorySocket()) || !link.Send("STATUS\n")) return 0.0;
        const std::string status = link.ReadLine(10).value_or("");
        double least = 1e300;
        for (const std::string& serial : {a.serial, b.serial}) {
            const std::size_t at = status.find("\"serial\":\"" + serial + "\"");
            const std::size_t key = at == std::string::npos ? at : status.find("\"events\":", at);
            least = std::min(least, key == std::string::npos ? 0.0 : std::atof(status.c_str() + key + 9));
        }
        return least;
    };
    for (double waited = 0; waited < 120 && counted() < kEvents; waited += 0.25) Pause(0.25);
    Advise(orv, "ADVISORY=5", "Acquisition Stopped");
    const DataLog log = NewFileAndSave(orv);
    End(orv);

    for (const Module* m : {&a, &b}) {
        const LogBlock* block = log.Find(ListText(*m), "1/1");
        ASSERT_NE(block, nullptr) << m->serial;
        Spectrum s;
        ReferenceDecoder d({m->id});
        d.Feed(m->replay.data(), m->replay.size(), [&](const std::array<int, 8>& v) { s.Add(v[0], 0, 8192); });
        ASSERT_EQ(d.Good(), static_cast<std::uint64_t>(kEvents));
        ExpectSameCounts(block, Slice(s, 0, 8192), m->serial + ": every event of the replay, none twice");
    }
}

// A 128-channel spectrum acquiring in "2/2" (not displayed) saves the counts it acquired: the block
// comes from where acquisition put them.
TEST_F(AcquisitionE2e, ABlockOfASpectrumShorterThan256ChannelsHoldsItsCounts) {
    Module shown, small;
    shown.serial = "USB_ADC_0001";
    for (int e = 0; e < 500; ++e) PutWord(shown.replay, 1, e % 8192);
    small.serial = "USB_ADC_0002";
    small.id = 2;
    small.chain = 2;
    small.resIndex = 2;  // 128 channels
    for (int e = 0; e < 3001; ++e) PutWord(small.replay, 2, (e * 13) % 128);
    Write({shown, small},
          "DspCfg = USB_ADC_0002, 128, 8, 05, 2, 2, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0001\n"
          "\nDspGraph = USB_ADC_0001\n");
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const DataLog log = Run(orv, 1.5);  // past the first rate update
    End(orv);

    Spectrum s;
    ReferenceDecoder d({2});
    d.Feed(small.replay.data(), small.replay.size(), [&](const std::array<int, 8>& v) { s.Add(v[0], 2, 128); });
    const LogBlock* b = log.Find(ListText(small), "2/2");
    ASSERT_NE(b, nullptr) << "no \"2/2\" block for the 128-channel spectrum";
    EXPECT_EQ(b->length, 64);
    EXPECT_GT(b->seconds, 0);
    ExpectSameCounts(b, Slice(s, 2, 128), "the 128-channel spectrum's \"2/2\"");
    EXPECT_EQ(Sum(b->counts), 3001) << "every event had a value below 128, so all of them are in the block";
}

// A run that a real-time preset ends lands in the data log by itself, with the time it really
// lasted (the timer module's counts tell it) and that time the preset's, to a tick at worst.
TEST_F(AcquisitionE2e, APresetEndedRunIsInTheDataLogWithItsExactTime) {
    Write({Timer()});
    const fs::path cfg = sandbox_->CfgDir() / "OrvSim.cfg";
    ASSERT_NO_FATAL_FAILURE(SetSavingRealTimePreset("1.5"));
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");

    // Nobody stops the run: the preset does, and the save puts it into the first numbered log.
    const fs::path path = sandbox_->DataDir() / "datafile.001";
    std::optional<DataLog> log;
    std::string error;
    for (double waited = 0; waited < 30 && !(log && !log->blocks.empty()); waited += 0.1) {
        Pause(0.1);
        if (fs::exists(path)) log = ParseDataLog(ReadFile(path), &error);
    }
    ASSERT_TRUE(log && !log->blocks.empty()) << path << ": " << error << "\n" << orv.Log();
    const CommandResult stop = orv.Advise("ADVISORY=5");
    EXPECT_EQ(stop.exitCode, 4) << "the run had ended already: " << stop.out;
    End(orv);

    const LogBlock* b = log->Find(ListText(modules_[0]), "1/1");
    ASSERT_NE(b, nullptr);
    const double counted = Sum(b->counts) * kTimerInterval;
    EXPECT_NEAR(b->seconds, counted, 0.010) << "the saved time is the time the run lasted";
    EXPECT_GE(b->seconds, 1.5);
    // The tick that finds it due comes when it falls due; what is left is that tick's own reading
    // (slow in a sanitizer build on a busy machine).
    EXPECT_LT(b->seconds, 1.5 + 0.166) << "within one tick of the preset";
    EXPECT_NE(ReadFile(cfg).find("Preset_Real_Time = 1.5\r\n"), std::string::npos) << "the preset is kept";
}

// How late the stop bytes of a real-time preset may go out: 5 ms, more in a sanitizer build.
constexpr double kPresetSlack = test::kPresetSlackSeconds;

// Eight modules at the link's full rate, and a Wait advisory nobody answers from the first second
// on: the window waits for the operator, the counting does not. The real-time preset ends the run
// on time during the Wait and saves it; every byte every module sent is in its spectrum.
TEST_F(AcquisitionE2e, AnUnansweredWaitHoldsNoCountBackAndThePresetEndsTheRunOnTime) {
    constexpr int kEvents = 1200000;  // 2.4 MB each: 2.4 s of the link, all inside the 3 s preset
    std::vector<Module> modules(8);
    for (int i = 0; i < 8; ++i) {
        Module& m = modules[static_cast<std::size_t>(i)];
        m.serial = "USB_ADC_000" + std::to_string(i + 1);
        m.chain = i + 1;
        for (int e = 0; e < kEvents; ++e) PutWord(m.replay, 1, (e * (2 * i + 3) + i * 577) % 8192);
    }
    Write(modules);
    ASSERT_NO_FATAL_FAILURE(SetSavingRealTimePreset("3"));

    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");
    Pause(1.0);
    LinkClient waiting;
    ASSERT_TRUE(waiting.Connect(sandbox_->AdvisorySocket()));
    ASSERT_TRUE(waiting.Send("EXECUTE OrvF ADVISORY=9\n"));

    const fs::path path = sandbox_->DataDir() / "datafile.001";
    std::optional<DataLog> log;
    std::string error;
    for (double waited = 0; waited < 60 && !(log && log->blocks.size() >= 8); waited += 0.1) {
        Pause(0.1);
        if (fs::exists(path)) log = ParseDataLog(ReadFile(path), &error);
    }
    ASSERT_TRUE(log && log->blocks.size() >= 8) << path << ": " << error << "\n" << orv.Log();
    EXPECT_FALSE(waiting.ReadLine(0.5)) << "the Wait is still waiting for the operator";
    End(orv);

    for (const Module& m : modules) {
        const LogBlock* block = log->Find(ListText(m), "1/1");
        ASSERT_NE(block, nullptr) << m.serial;
        EXPECT_GE(block->seconds, 3.0) << m.serial;
        EXPECT_LE(block->seconds, 3.0 + kPresetSlack) << m.serial << ": the preset ends the run on time";
        Spectrum s;
        ReferenceDecoder d({m.id});
        d.Feed(m.replay.data(), m.replay.size(), [&](const std::array<int, 8>& v) { s.Add(v[0], 0, 8192); });
        ASSERT_EQ(d.Good(), static_cast<std::uint64_t>(kEvents));
        ExpectSameCounts(block, Slice(s, 0, 8192), m.serial + ": every byte it sent");
    }
}

// How long the link may take to answer STATUS while a file write waits on the disk.
constexpr double kStatusSlack = test::kSanitized ? 0.25 : 0.05;

// The slowest STATUS answer over the link while the request `line` (on a connection of its own)
// has not been answered; its reply comes back in `*reply`. `meanwhile` runs once, after the first
// STATUS was answered.
double SlowestStatusWhileRequest(const Sandbox& sandbox, const std::string& line, std::string* reply,
                                 const std::function<void()>& meanwhile = {}) {
    LinkClient waiting, asking;
    EXPECT_TRUE(waiting.Connect(sandbox.AdvisorySocket()));
    EXPECT_TRUE(asking.Connect(sandbox.AdvisorySocket()));
    EXPECT_TRUE(waiting.Send(line));
    double slowest = 0;
    bool ran = false;
    for (const double end = NowSeconds() + 30; NowSeconds() < end;) {
        if (const std::optional<std::string> answer = waiting.ReadLine(0.02)) {
            *reply = *answer;
            return slowest;
        }
        const double t0 = NowSeconds();
        EXPECT_TRUE(asking.Send("STATUS\n"));
        const std::optional<std::string> status = asking.ReadLine(5.0);
        EXPECT_TRUE(status.has_value()) << "STATUS unanswered while " << line << " waits";
        slowest = std::max(slowest, NowSeconds() - t0);
        if (!ran && meanwhile) meanwhile();
        ran = true;
    }
    ADD_FAILURE() << line << " never answered";
    return slowest;
}

// The same while `busy`, a Wait-mode execute, has not been answered.
double SlowestStatusWhile(const Sandbox& sandbox, const std::string& busy, std::string* reply) {
    return SlowestStatusWhileRequest(sandbox, "EXECUTE OrvF " + busy + "\n", reply);
}

// The counts column of an exported CSV file without a calibration.
std::vector<double> CsvCounts(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<double> counts;
    bool header = false;
    for (std::string row; std::getline(file, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty() || row[0] == '#') continue;
        if (!header) {
            EXPECT_EQ(row, "channel,counts") << path;
            header = true;
            continue;
        }
        counts.push_back(std::stod(row.substr(row.find(',') + 1)));
    }
    return counts;
}

// A disk whose every flush takes 2 s (a slow network disk): New File and Save Data wait for it, and
// their Wait-mode replies come when they are done; meanwhile the link answers STATUS at once and the
// counting goes on, so the saved spectra hold every byte the modules sent.
TEST_F(AcquisitionE2e, ASlowDiskHoldsNeitherTheLinkNorTheCountingOnTime) {
    constexpr int kEvents = 1000000;  // 2 s of the link
    std::vector<Module> modules(2);
    for (int i = 0; i < 2; ++i) {
        Module& m = modules[static_cast<std::size_t>(i)];
        m.serial = "USB_ADC_000" + std::to_string(i + 1);
        m.chain = i + 1;
        for (int e = 0; e < kEvents; ++e) PutWord(m.replay, 1, (e * (5 + i)) % 8192);
    }
    Write(modules);
    OrvSimProcess orv(
        *sandbox_, "orvsim.log", "OrvSim",
        {"LD_PRELOAD=" ORV_SLOW_SYNC, "ORV_TEST_SYNC_DELAY_MS=2000", "ASAN_OPTIONS=verify_asan_link_order=0"});
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");
    Pause(0.3);
    std::string reply;
    const double t0 = NowSeconds();
    EXPECT_LT(SlowestStatusWhile(*sandbox_, "ADVISORY=7", &reply), kStatusSlack);
    EXPECT_GE(NowSeconds() - t0, 1.9) << "the New File's reply waited for its flush";
    EXPECT_EQ(reply.rfind("OK ", 0), 0u) << reply;
    Advise(orv, "ADVISORY=5", "Acquisition Stopped");
    EXPECT_LT(SlowestStatusWhile(*sandbox_, "ADVISORY=8", &reply), kStatusSlack);
    EXPECT_NE(reply.find("Data Saved in"), std::string::npos) << reply;
    const fs::path path = sandbox_->DataDir() / "datafile.001";
    std::string error;
    const std::optional<DataLog> log = ParseDataLog(ReadFile(path), &error);
    ASSERT_TRUE(log) << error;
    End(orv);
    for (const Module& m : modules) {
        const LogBlock* block = log->Find(ListText(m), "1/1");
        ASSERT_NE(block, nullptr) << m.serial;
        Spectrum s;
        ReferenceDecoder d({m.id});
        d.Feed(m.replay.data(), m.replay.size(), [&](const std::array<int, 8>& v) { s.Add(v[0], 0, 8192); });
        ExpectSameCounts(block, Slice(s, 0, 8192), m.serial + ": every byte it sent");
    }
}

// An export on a disk whose every flush takes 2 s: its reply comes when its file is written; meanwhile
// the link answers STATUS at once and a Zero All Spectra runs at once, and the file holds every
// channel of the counts of the moment the export was asked for, not the zeros that came after.
TEST_F(AcquisitionE2e, ASlowDiskHoldsUpNeitherTheLinkNorAnExportOfOneInstant) {
    constexpr int kEvents = 300000;
    Module m;
    m.serial = "USB_ADC_0001";
    for (int e = 0; e < kEvents; ++e) PutWord(m.replay, 1, (e * 7) % 8192);
    Write({m});
    OrvSimProcess orv(
        *sandbox_, "orvsim.log", "OrvSim",
        {"LD_PRELOAD=" ORV_SLOW_SYNC, "ORV_TEST_SYNC_DELAY_MS=2000", "ASAN_OPTIONS=verify_asan_link_order=0"});
    StartReady(orv);
    Advise(orv, "ADVISORY=4", "OK Acquisition");
    Pause(1.5);
    Advise(orv, "ADVISORY=5", "Acquisition Stopped");
    const fs::path exported = sandbox_->Root() / "exports" / "adc1.csv";
    fs::create_directories(exported.parent_path());

    LinkClient zeroing;
    ASSERT_TRUE(zeroing.Connect(sandbox_->AdvisorySocket()));
    std::optional<std::string> zeroed;
    double zeroedAt = -1;
    std::string reply;
    const double t0 = NowSeconds();
    const double slowest =
        SlowestStatusWhileRequest(*sandbox_, "EXPORT csv " + exported.string() + " USB_ADC_0001 1/1\n", &reply, [&] {
            zeroed = zeroing.Execute("ADVISORY=3", 5.0);
            zeroedAt = NowSeconds() - t0;
        });
    const double answeredAt = NowSeconds() - t0;
    EXPECT_LT(slowest, kStatusSlack);
    EXPECT_GE(answeredAt, 1.9) << "the export's reply waited for its flush";
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    ASSERT_TRUE(zeroed.has_value()) << "Zero All Spectra unanswered while the export was written";
    EXPECT_EQ(zeroed->rfind("OK ", 0), 0u) << *zeroed;
    EXPECT_LT(zeroedAt, 1.5) << "Zero All Spectra waited for the export's write";
    EXPECT_LT(zeroedAt, answeredAt) << "Zero All Spectra ran before the export was answered";
    End(orv);

    Spectrum s;
    ReferenceDecoder d({m.id});
    d.Feed(m.replay.data(), m.replay.size(), [&](const std::array<int, 8>& v) { s.Add(v[0], 0, 8192); });
    ASSERT_EQ(d.Good(), static_cast<std::uint64_t>(kEvents));
    const std::vector<double> want = Slice(s, 0, 8192);
    const std::vector<double> got = CsvCounts(exported);
    ASSERT_EQ(got.size(), want.size()) << "every channel in the exported file";
    EXPECT_EQ(got, want) << "the exported counts are those of the moment it was asked for";
}

}  // namespace
}  // namespace orv::e2e
