// Failed steps of the installed OrvSim, driven from outside: a Start that starts nothing, a New
// File that cannot write its file, a Save Data on a full disk or through a link put in place of
// the log, and the program killed while it saves. Each failed step is answered FAILED with its
// reason (orv-advise exits 6), and the data log holds whole sets only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <regex>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

constexpr int kFailedExit = 6;
// A module that leaves the bus this long after the program started: long enough for the scan
// at start-up to find it even in a slow sanitizer build.
constexpr double kUnplugSeconds = 20;

std::vector<std::uint8_t> Words(int id, int events, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    for (int e = 0; e < events; ++e) PutWord(out, id, static_cast<int>(rng() % 8192));
    return out;
}

struct Module {
    std::string serial;
    int id;
    bool enabled;
    std::string extra;  // further bench lines
    int events;         // replayed words; 0: silent
};

class FailuresE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
    }

    // A bench of single modules (each its own chain) and a configuration that enables some.
    void Write(const std::vector<Module>& modules) {
        std::string bench = "# written by the failures test\n";
        std::string cfg = "[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\n";
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const Module& m = modules[i];
            bench += "[module]\nserial = " + m.serial + "\nid = " + std::to_string(m.id) + "\n" + m.extra;
            if (m.events > 0) {
                const auto bytes = Words(m.id, m.events, static_cast<std::uint32_t>(i + 1));
                WriteFile(sandbox_->CfgDir() / (m.serial + ".bin"), std::string(bytes.begin(), bytes.end()));
                bench += "source = replay\nreplay = " + m.serial + ".bin\n";
            } else {
                bench += "source = silent\n";
            }
            cfg += "OrvModCfg(" + std::to_string(i) + ") = " + m.serial + ", " + std::to_string(i + 1) + ", " +
                   std::to_string(m.id) + ", 8, 00, 0, 0, " + (m.enabled ? "1" : "0") + "\n";
        }
        cfg += "\nOrvChain = 0\n";
        WriteFile(sandbox_->CfgDir() / "OrvSim.bench", bench);
        WriteFile(sandbox_->CfgDir() / "OrvSim.cfg", WithCrLf(cfg));
    }

    // Start, a moment of acquisition, Stop, New File, Save Data; returns the log's path.
    fs::path AcquireAndSave(OrvSimProcess& orv) {
        const CommandResult start = orv.Advise("ADVISORY=4");
        EXPECT_EQ(start.exitCode, 0) << start.out << start.err;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const CommandResult stop = orv.Advise("ADVISORY=5");
        EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
        const CommandResult next = orv.Advise("ADVISORY=7");
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        std::smatch m;
        fs::path log;
        if (std::regex_search(next.out, m, std::regex("Data Logging File:  (\\S+)"))) log = m[1].str();
        EXPECT_FALSE(log.empty()) << next.out;
        const CommandResult save = orv.Advise("ADVISORY=8");
        EXPECT_EQ(save.exitCode, 0) << save.out << save.err;
        EXPECT_EQ(save.out.rfind("OK Advisory 8    Data Saved in " + log.string(), 0), 0u) << save.out;
        return log;
    }

    static bool LimitFileSize(pid_t pid, rlim_t bytes) {
        rlimit limit{};
        if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
        limit.rlim_cur = bytes;
        return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }

    std::unique_ptr<Sandbox> sandbox_;
};

void ExpectFailed(const CommandResult& r, const std::string& start, const std::string& reason) {
    EXPECT_EQ(r.exitCode, kFailedExit) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("FAILED " + start, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
}

TEST_F(FailuresE2e, AStartThatStartsNothingIsAnsweredFailedWithTheReason) {
    // No module enabled.
    Write({{"USB_ADC_0001", 1, false, "", 2000}});
    {
        OrvSimProcess orv(*sandbox_, "disabled.log");
        StartReady(orv);
        ExpectFailed(orv.Advise("ADVISORY=4"), "No Enabled Devices", "No Enabled Devices");
        End(orv);
    }

    // An enabled module that has left the bus when Start opens it.
    Write({{"USB_ADC_0001", 1, true, "", 2000},
           {"USB_ADC_0002", 2, true, "unplug_after = " + std::to_string(kUnplugSeconds) + "\n", 0}});
    OrvSimProcess orv(*sandbox_, "unplugged.log");
    const double launched = NowSeconds();
    StartReady(orv);
    const double ready = NowSeconds();
    ASSERT_LT(ready - launched, kUnplugSeconds - 2) << "start-up took longer than the unplug time";
    // The bench was loaded at some moment before the program said it was ready, so counting the
    // unplug time from then is sure to be past it, however slowly a loaded machine started it.
    while (NowSeconds() - ready < kUnplugSeconds + 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const CommandResult start = orv.Advise("ADVISORY=4");
    ExpectFailed(start, "Acquisition Not Started: module USB_ADC_0002 (chain 2, ID 2) could not be opened",
                 "FT_DEVICE_NOT_FOUND");
    // Nothing runs: Stop is refused as disabled, and the next Start is tried again (and fails for
    // the same reason) rather than refused.
    const CommandResult stop = orv.Advise("ADVISORY=5");
    EXPECT_EQ(stop.exitCode, 4) << stop.out << stop.err;
    ExpectFailed(orv.Advise("ADVISORY=4"), "Acquisition Not Started: module USB_ADC_0002", "FT_DEVICE_NOT_FOUND");

    // The log holds the failed driver call with the module and the driver's status, over the link
    // and in the file, with the failed advisories after it.
    const std::string driverLine =
        "error acquisition: module USB_ADC_0002 (chain 2, ID 2): FT_OpenEx() failed with FT_DEVICE_NOT_FOUND (2)";
    const CommandResult log = orv.Advise("log");
    EXPECT_EQ(log.exitCode, 0) << log.out << log.err;
    EXPECT_NE(log.out.find(driverLine), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("error advisory: Advisory 1 (Start): Acquisition Not Started: module USB_ADC_0002"),
              std::string::npos)
        << log.out;
    EXPECT_NE(log.out.find("warning advisory: Refused [ADVISORY=5]: Disabled Advisory 2 ignored."), std::string::npos)
        << log.out;
    End(orv);
    const std::string file = ReadFile(sandbox_->Home() / ".local" / "state" / "OrvSim" / "OrvSim.log");
    EXPECT_NE(file.find(driverLine), std::string::npos) << file;
    EXPECT_NE(file.find("info shell: Shutdown done"), std::string::npos) << file;
}

TEST_F(FailuresE2e, ANewFileThatCannotBeWrittenIsAnsweredFailedAndLeavesNoFile) {
    Write({{"USB_ADC_0001", 1, true, "", 2000}});
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const fs::path first = sandbox_->DataDir() / "datafile.001";
    ASSERT_TRUE(LimitFileSize(orv.Pid(), 8));  // shorter than the file's first line
    ExpectFailed(orv.Advise("ADVISORY=7"), "Advisory 7    Failed To Open Data Logging File", first.string() + ": ");
    EXPECT_FALSE(fs::exists(first)) << "a failed New File leaves its file behind";
    ASSERT_TRUE(LimitFileSize(orv.Pid(), RLIM_INFINITY));

    // The same number once the file can be written; with nothing acquired, Save Data saves
    // nothing and says so.
    const CommandResult next = orv.Advise("ADVISORY=7");
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_EQ(next.out, "OK Advisory 7    Data Logging File:  " + first.string() + "\n");
    const std::string head = ReadFile(first);
    ExpectFailed(orv.Advise("ADVISORY=8"), "Advisory 8    Nothing Saved in " + first.string(), "no spectrum");
    EXPECT_EQ(ReadFile(first), head);
    End(orv);
}

TEST_F(FailuresE2e, AFullDiskLeavesTheLogByteIdentical) {
    Write({{"USB_ADC_0001", 1, true, "", 3000}, {"USB_ADC_0002", 2, true, "", 3000}});
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const fs::path log = AcquireAndSave(orv);
    const std::string before = ReadFile(log);
    ASSERT_FALSE(before.empty());
    // Room for a part of the next set only.
    ASSERT_TRUE(LimitFileSize(orv.Pid(), before.size() + 10000));
    ExpectFailed(orv.Advise("ADVISORY=8"), "Error During Data Save to " + log.string() + ", [File Closed]",
                 "the file is as it was before");
    EXPECT_EQ(fs::file_size(log), before.size());
    EXPECT_TRUE(ReadFile(log) == before) << "the log changed";
    ASSERT_TRUE(LimitFileSize(orv.Pid(), RLIM_INFINITY));

    // Logging stopped with the failure; the next Save Data starts the next numbered file.
    const CommandResult again = orv.Advise("ADVISORY=8");
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    const fs::path next = log.parent_path() / "datafile.002";
    EXPECT_EQ(again.out, "OK Advisory 8    Data Saved in " + next.string() + "\n");
    std::string error;
    const auto saved = ParseDataLog(ReadFile(next), &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->blocks.size(), 2u);
    End(orv);
}

TEST_F(FailuresE2e, ASymbolicLinkPutInPlaceOfTheLogIsRefused) {
    Write({{"USB_ADC_0001", 1, true, "", 2000}});
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    const fs::path log = AcquireAndSave(orv);
    const std::string before = ReadFile(log);
    const fs::path victim = sandbox_->Root() / "victim";
    WriteFile(victim, "someone else's file\n");
    fs::rename(log, log.string() + ".moved");
    fs::create_symlink(victim, log);
    ExpectFailed(orv.Advise("ADVISORY=8"), "Error During Data Save to " + log.string(), "symbolic link");
    EXPECT_EQ(ReadFile(victim), "someone else's file\n");
    EXPECT_TRUE(ReadFile(log.string() + ".moved") == before);
    End(orv);
}

// Sends one request on a connection of its own and does not wait for the reply.
bool SendOnly(const fs::path& socketPath, const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const std::string line = "EXECUTE OrvF " + command + "\n";
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // The connection is left open: the program is killed before it answers.
    return ok;
}

// SIGKILL at several moments of a Save Data: the log then holds its first line and whole sets,
// each the same as the others.
TEST_F(FailuresE2e, AKillDuringSaveDataLeavesWholeSetsOnly) {
    Write({{"USB_ADC_0001", 1, true, "", 3000},
           {"USB_ADC_0002", 2, true, "", 3000},
           {"USB_ADC_0003", 3, true, "", 3000},
           {"USB_ADC_0004", 4, true, "", 3000}});
    for (int delayMs : {0, 1, 3, 8}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into a Save Data");
        OrvSimProcess orv(*sandbox_, "kill" + std::to_string(delayMs) + ".log");
        StartReady(orv);
        const fs::path log = AcquireAndSave(orv);
        const std::string one = ReadFile(log);
        const std::size_t head = ("// " + log.string() + "\r\n").size();
        ASSERT_GT(one.size(), head);
        const std::string set = one.substr(head);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(orv.Advise("ADVISORY=8").exitCode, 0);
        ASSERT_TRUE(SendOnly(sandbox_->AdvisorySocket(), "ADVISORY=8"));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_EQ(::kill(orv.Pid(), SIGKILL), 0);
        const auto code = orv.WaitExit(30);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 128 + SIGKILL);
        // A writer still at work holds its lock on the log until the set is whole.
        const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        const std::string text = ReadFile(log);
        ::close(fd);
        const std::size_t sets = (text.size() - head) / set.size();
        EXPECT_EQ(text.size(), head + sets * set.size()) << "a torn set at the end of the log";
        EXPECT_TRUE(sets == 3 || sets == 4) << sets;
        for (std::size_t s = 0; s < sets; ++s)
            EXPECT_TRUE(text.compare(head + s * set.size(), set.size(), set) == 0) << "set " << s;
        std::string error;
        EXPECT_TRUE(ParseDataLog(text, &error)) << error;
    }
}

}  // namespace
}  // namespace orv::e2e
