// Files and requests made to hurt, against the installed OrvSim: a FIFO at the next data-log
// name, an export to a FIFO or to the open data log, a replay of a FIFO, a bench that is a FIFO or
// a link to /dev/zero, a bench of 100,000 modules, and a thousand idle connections. In every case
// the program answers STATUS within 5 s, nothing that is not its own is replaced, and SIGTERM ends
// it with 0.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

constexpr double kAnswerSeconds = 5;

class HostileFilesE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
        fs::create_directories(sandbox_->DataDir());
        std::vector<std::uint8_t> replay;
        for (int e = 0; e < 2000; ++e) PutWord(replay, 1, (e * 37) % 8192);
        WriteFile(sandbox_->CfgDir() / "USB_ADC_0001.bin", std::string(replay.begin(), replay.end()));
        WriteFile(sandbox_->CfgDir() / "OrvSim.bench",
                  "[module]\nserial = USB_ADC_0001\nid = 1\nsource = replay\nreplay = USB_ADC_0001.bin\n");
        WriteFile(sandbox_->CfgDir() / "OrvSim.cfg",
                  WithCrLf("[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 8, 00, 0, 0, "
                           "1\n\nOrvChain = 1\n\n[Display]\n\n"));
        WriteFile(sandbox_->GstDir() / "OrvSim.gst", "\r\n");
    }

    CommandResult Client(const std::vector<std::string>& args, double timeout = 30) {
        std::vector<std::string> argv{(sandbox_->Bin() / "orv-advise").string(), "--service", "OrvSim"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, sandbox_->Environment(), timeout);
    }

    // STATUS is answered, and soon.
    void ExpectAnswers() {
        const CommandResult st = Client({"status"}, kAnswerSeconds);
        EXPECT_FALSE(st.timedOut) << "STATUS unanswered";
        EXPECT_EQ(st.exitCode, 0) << st.out << st.err;
        EXPECT_EQ(st.out.rfind("{\"ok\":true", 0), 0u) << st.out;
    }

    static bool IsFifo(const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

    std::unique_ptr<Sandbox> sandbox_;
};

TEST_F(HostileFilesE2e, AFifoAtTheNextDataLogNameIsPassedOverAndNoExportReplacesIt) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const fs::path fifo = sandbox_->DataDir() / "datafile.001";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CommandResult next = orv.Advise("ADVISORY=7", kAnswerSeconds);
    EXPECT_FALSE(next.timedOut) << "New File hangs on the FIFO";
    const fs::path log = sandbox_->DataDir() / "datafile.002";
    EXPECT_EQ(next.out, "OK Advisory 7    Data Logging File:  " + log.string() + "\n") << next.err;
    ExpectAnswers();
    EXPECT_EQ(orv.Advise("ADVISORY=4").exitCode, 0);
    EXPECT_EQ(orv.Advise("ADVISORY=5").exitCode, 0);
    EXPECT_EQ(orv.Advise("ADVISORY=8").exitCode, 0);
    const std::string saved = ReadFile(log);

    // An export to the FIFO, with or without --replace, is refused at once; so is one to the open log.
    for (const bool replace : {false, true}) {
        std::vector<std::string> args{"export"};
        if (replace) args.push_back("--replace");
        const CommandResult toFifo = Client(
            [&] {
                auto a = args;
                a.insert(a.end(), {"csv", fifo.string(), "USB_ADC_0001", "1/1"});
                return a;
            }(),
            kAnswerSeconds);
        EXPECT_FALSE(toFifo.timedOut);
        EXPECT_EQ(toFifo.exitCode, 4) << toFifo.out << toFifo.err;
        EXPECT_NE(toFifo.out.find("it is a FIFO (named pipe), not a regular file"), std::string::npos) << toFifo.out;
        const CommandResult toLog = Client(
            [&] {
                auto a = args;
                a.insert(a.end(), {"n42", log.string()});
                return a;
            }(),
            kAnswerSeconds);
        EXPECT_EQ(toLog.exitCode, 4) << toLog.out << toLog.err;
        EXPECT_NE(toLog.out.find("is the open data log, which an export never replaces"), std::string::npos)
            << toLog.out;
    }
    EXPECT_TRUE(IsFifo(fifo)) << "the FIFO was replaced";
    EXPECT_EQ(ReadFile(log), saved) << "the data log was replaced";

    // A file that exists is replaced only on request.
    const fs::path csv = sandbox_->DataDir() / "adc1.csv";
    WriteFile(csv, "mine");
    EXPECT_EQ(Client({"export", "csv", csv.string(), "USB_ADC_0001", "1/1"}).exitCode, 4);
    EXPECT_EQ(ReadFile(csv), "mine");
    const CommandResult replaced = Client({"export", "--replace", "csv", csv.string(), "USB_ADC_0001", "1/1"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.out << replaced.err;
    EXPECT_NE(ReadFile(csv), "mine");
    End(orv, kAnswerSeconds + 25);
}

TEST_F(HostileFilesE2e, AReplayOfAFifoOrADeviceIsRefusedAtOnce) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const fs::path fifo = sandbox_->Root() / "recording.lst";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = sandbox_->Root() / "zero.lst";
    fs::create_symlink("/dev/zero", zero);
    for (const auto& [path, says] : {std::pair{fifo, "it is a FIFO (named pipe), not a regular file"},
                                     std::pair{zero, "it is a device, not a regular file"}}) {
        const CommandResult r = orv.Advise("REPLAY=" + path.string(), kAnswerSeconds);
        EXPECT_FALSE(r.timedOut) << "REPLAY hangs on " << path;
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out << r.err;
        ExpectAnswers();
    }
    EXPECT_TRUE(IsFifo(fifo));
    End(orv, kAnswerSeconds + 25);
}

TEST_F(HostileFilesE2e, ABenchThatIsAFifoADeviceOrTooLargeStillLetsTheProgramStart) {
    const fs::path bench = sandbox_->CfgDir() / "OrvSim.bench";
    std::string many;
    for (int m = 0; m < 100000; ++m)
        many += "[module]\nserial = M" + std::to_string(m) + "\nid = " + std::to_string(m % 8 + 1) + "\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(bench.c_str(), 0600), 0); },
         "cannot be read: it is a FIFO (named pipe), not a regular file."},
        {"dev zero", [&] { fs::create_symlink("/dev/zero", bench); },
         "cannot be read: it is a device, not a regular file."},
        {"100,000 modules", [&] { WriteFile(bench, many); }, "cannot be read: it is larger than 1 MB."},
        {"65 modules", [&] { WriteFile(bench, many.substr(0, many.find("[module]\nserial = M65\n"))); },
         "line 193: a bench holds at most 64 modules"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bench);
        c.make();
        OrvSimProcess orv(*sandbox_, "bench-" + std::to_string(n++) + ".log");
        StartReady(orv, 60);
        ExpectAnswers();
        const CommandResult st = Client({"status"});
        EXPECT_NE(st.out.find("\"modules\":[]"), std::string::npos) << st.out.substr(0, 300);
        End(orv, kAnswerSeconds + 25);
        EXPECT_NE(orv.Log().find("Bench file " + bench.string()), std::string::npos) << orv.Log();
        EXPECT_NE(orv.Log().find(c.says), std::string::npos) << orv.Log();
    }
}

// Peak resident memory of a running program, in kB; 0 when it cannot be read.
long PeakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// 40,000 target spectra once cost 4 GB at start-up: now the 513th is refused, and the program
// stays small. Its start-up box waits for the operator; SIGTERM still ends the program cleanly.
TEST_F(HostileFilesE2e, AGateSetFileOfFortyThousandTargetsIsRefusedAtTheBound) {
    std::string text = "E\r\nC 1\r\nP 1\r\n";
    for (int k = 0; k < 40000; ++k) text += "F 1, S 'T" + std::to_string(k) + "'\r\n";
    WriteFile(sandbox_->GstDir() / "OrvSim.gst", text);
    OrvSimProcess orv(*sandbox_, "targets.log");
    ASSERT_TRUE(orv.Start());
    // Long enough for start-up and the build to have run into the bound in a sanitizer build.
    long peak = 0;
    for (double t0 = NowSeconds(); NowSeconds() - t0 < 30 && orv.Running();) {
        peak = std::max(peak, PeakKb(orv.Pid()));
        ::usleep(200000);
    }
    ASSERT_TRUE(orv.Running()) << orv.Log();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 2L << 20) << "kB at start-up";
    End(orv, kAnswerSeconds + 25);
    const std::string saved = ReadFile(sandbox_->GstDir() / "OrvSim.gst");
    EXPECT_EQ(saved.size(), text.size() + 2) << "the editor text was cut or lost";
}

TEST_F(HostileFilesE2e, AThousandIdleConnectionsNeverLockAScriptOut) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t want = 1100;
    if (files.rlim_cur < want && files.rlim_max >= want) {
        files.rlim_cur = want;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    const int count = files.rlim_cur >= want ? 1000 : 200;
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    std::vector<std::unique_ptr<LinkClient>> idle;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<LinkClient>();
        if (!c->Connect(sandbox_->AdvisorySocket())) break;
        idle.push_back(std::move(c));
    }
    EXPECT_GE(idle.size(), 100u);
    // Every further client gets in at once, while the idle ones hold their connections open.
    for (int i = 0; i < 5; ++i) ExpectAnswers();
    const CommandResult zero = orv.Advise("ADVISORY=3", kAnswerSeconds);
    EXPECT_EQ(zero.exitCode, 0) << zero.out << zero.err;
    // The first ones gave way with a line that says why.
    EXPECT_EQ(idle.front()->ReadLine(kAnswerSeconds),
              "ERR connection closed to make room for another client (all places taken, this one idle longest)");
    idle.clear();
    End(orv, kAnswerSeconds + 25);
}

}  // namespace
}  // namespace orv::e2e
