// The installed OrvSim run the way an unattended measurement runs it: started by a script or a
// service, with nobody at the screen. The link answers at once whatever start-up finds, start-up
// notices are listed in STATUS, the command line is checked before any window system is opened,
// --headless runs a whole measurement without a display, a signal during start-up keeps the
// operator's settings, and the log keeps the previous start's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

constexpr double kReadySeconds = 120;
constexpr double kEndSeconds = 60;
// A script that starts the program and asks for its state at once gets an answer within this.
constexpr double kFirstAnswerSeconds = 5;

class UnattendedE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
    }
    fs::path Cfg() const { return sandbox_->CfgDir() / "OrvSim.cfg"; }
    fs::path LogFile() const { return sandbox_->Home() / ".local" / "state" / "OrvSim" / "OrvSim.log"; }

    // The sandbox's environment without a display of any kind: a program that opened the window
    // system here would fail to start.
    std::vector<std::string> NoDisplay() const {
        std::vector<std::string> env;
        for (const std::string& e : sandbox_->Environment()) {
            if (e.rfind("QT_QPA_PLATFORM=", 0) != 0 && e.rfind("DISPLAY=", 0) != 0 &&
                e.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(e);
        }
        env.push_back("QT_QPA_PLATFORM=xcb");
        return env;
    }

    std::unique_ptr<Sandbox> sandbox_;
};

// The first answer of STATUS after the program was started, and how long it took; nothing when
// none came within `seconds`.
std::optional<std::string> FirstStatus(OrvSimProcess& orv, double started, double seconds, double* took) {
    while (NowSeconds() - started < seconds && orv.Running()) {
        const CommandResult r = orv.Advise("status", 2);
        if (r.exitCode == 0) {
            *took = NowSeconds() - started;
            return r.out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST_F(UnattendedE2e, WithABadSettingsFileTheLinkAnswersAtOnceAndListsTheNotice) {
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        const char* reason;
    } cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "it is a FIFO (named pipe), not a regular file"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "it is a device, not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Cfg());
        c.make(Cfg());
        const fs::file_type type = fs::symlink_status(Cfg()).type();
        OrvSimProcess orv(*sandbox_, std::string("bad-") + std::to_string(static_cast<int>(type)) + ".log");
        const double started = NowSeconds();
        ASSERT_TRUE(orv.Start());
        double took = 0;
        const std::optional<std::string> status = FirstStatus(orv, started, kReadySeconds, &took);
        ASSERT_TRUE(status.has_value()) << orv.Log();
        EXPECT_LT(took, kFirstAnswerSeconds) << "the link answered only after " << took << " s";
        // Start-up goes on behind the notice: it is told, never waited for.
        ASSERT_TRUE(orv.WaitReady(kReadySeconds)) << orv.Log();
        const std::string notice = "The configuration file could not be read: " + Cfg().string() + ": " + c.reason +
                                   "; the program runs on default settings and leaves it as it is at shutdown";
        const CommandResult ready = orv.Advise("status");
        EXPECT_NE(ready.out.find("\"notices\":[\"" + notice + "\"]"), std::string::npos) << ready.out;
        EXPECT_NE(ready.out.find("\"question\":null"), std::string::npos) << ready.out;
        EXPECT_NE(orv.Log().find("warning config: " + notice), std::string::npos) << orv.Log();
        End(orv);
        EXPECT_EQ(fs::symlink_status(Cfg()).type(), type) << "the settings file was replaced";
    }
}

TEST_F(UnattendedE2e, TheCommandLineIsCheckedBeforeAnyWindowSystemIsOpened) {
    const std::string exe = (sandbox_->Bin() / "OrvSim").string();
    const CommandResult bogus = RunCommand({exe, "--bogus"}, NoDisplay(), 60);
    EXPECT_EQ(bogus.exitCode, 2) << bogus.out << bogus.err;
    EXPECT_EQ(bogus.err.rfind("OrvSim: Unknown option 'bogus'.\nUsage: OrvSim [options]\n", 0), 0u) << bogus.err;
    EXPECT_NE(bogus.err.find("--headless"), std::string::npos) << bogus.err;
    EXPECT_TRUE(bogus.out.empty()) << bogus.out;

    const CommandResult stray = RunCommand({exe, "run.cfg"}, NoDisplay(), 60);
    EXPECT_EQ(stray.exitCode, 2) << stray.out << stray.err;
    EXPECT_EQ(stray.err.rfind("OrvSim: unexpected argument 'run.cfg'\n", 0), 0u) << stray.err;

    const CommandResult help = RunCommand({exe, "--help"}, NoDisplay(), 60);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: OrvSim [options]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.out.find("--usb"), std::string::npos) << "OrvSim has no USB driver to choose: " << help.out;

    const CommandResult version = RunCommand({exe, "--version"}, NoDisplay(), 60);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_TRUE(std::regex_match(version.out, std::regex("OrvSim [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

    // Orv knows --usb; a value that names no library is refused the same way.
    const std::string orvExe = (sandbox_->Bin() / "Orv").string();
    const CommandResult usb = RunCommand({orvExe, "--usb"}, NoDisplay(), 60);
    EXPECT_EQ(usb.exitCode, 2) << usb.out << usb.err;
    EXPECT_EQ(usb.err.rfind("Orv: Missing value after '--usb'.\n", 0), 0u) << usb.err;
    const CommandResult orvHelp = RunCommand({orvExe, "-h"}, NoDisplay(), 60);
    EXPECT_EQ(orvHelp.exitCode, 0) << orvHelp.err;
    EXPECT_NE(orvHelp.out.find("--usb=d2xx|ftdi"), std::string::npos) << orvHelp.out;
}

TEST_F(UnattendedE2e, AHeadlessProgramRunsAWholeMeasurementAndEndsCleanlyOnSigterm) {
    const std::string before = ReadFile(Cfg());
    {
        OrvSimProcess orv(*sandbox_, "headless.log");
        orv.Unset("QT_QPA_PLATFORM");
        orv.AddArgument("--headless");
        StartReady(orv, kReadySeconds);
        for (const char* step : {"ADVISORY=3", "ADVISORY=7", "ADVISORY=4"}) {
            const CommandResult r = orv.Advise(step);
            ASSERT_EQ(r.exitCode, 0) << step << ": " << r.out << r.err << orv.Log();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const CommandResult stop = orv.Advise("ADVISORY=5");
        ASSERT_EQ(stop.exitCode, 0) << stop.out << stop.err;
        const CommandResult save = orv.Advise("ADVISORY=8");
        ASSERT_EQ(save.exitCode, 0) << save.out << save.err;
        EXPECT_NE(save.out.find("Data Saved in "), std::string::npos) << save.out;
        const CommandResult log =
            RunCommand({(sandbox_->Bin() / "orv-advise").string(), "--service", "OrvSim", "log", "500"},
                       sandbox_->Environment(), 30);
        EXPECT_EQ(log.exitCode, 0) << log.err;
        for (const char* line : {"info advisory: Advisory 1 (Start): Acquisition Starting",
                                 "info advisory: Advisory 2 (Stop): Acquisition Stopped",
                                 "info advisory: Advisory 8 (Save Data): Advisory 8    Data Saved in "}) {
            EXPECT_NE(log.out.find(line), std::string::npos) << line << "\n" << log.out;
        }
        End(orv, kEndSeconds);
        EXPECT_EQ(orv.Log().find("ERROR"), std::string::npos) << orv.Log();
    }
    // Written at the end as closing the window writes it: the same settings, the enabled modules kept.
    const std::string after = ReadFile(Cfg());
    EXPECT_NE(after.find("[OrvModCfg]"), std::string::npos) << after;
    EXPECT_EQ(ConfigLines(after, "OrvModCfg("), ConfigLines(before, "OrvModCfg(")) << after;
    const std::string first = ReadFile(LogFile());
    EXPECT_NE(first.find("Data Saved in "), std::string::npos) << first;
    EXPECT_NE(first.find("info shell: Shutdown done"), std::string::npos) << first;

    // The next start keeps this start's log beside its own.
    OrvSimProcess again(*sandbox_, "again.log");
    StartReady(again, kReadySeconds);
    End(again, kEndSeconds);
    EXPECT_EQ(ReadFile(fs::path(LogFile().string() + ".1")), first);
    const std::string second = ReadFile(LogFile());
    EXPECT_EQ(second.find("Data Saved in "), std::string::npos) << second;
    EXPECT_NE(second.find("info shell: OrvSim is ready"), std::string::npos) << second;
}

// A service manager that stops the program while it is still starting (the scan takes three
// seconds): the shutdown waits for start-up, so that the settings it writes are the operator's,
// not the defaults start-up had not yet replaced.
TEST_F(UnattendedE2e, ASignalDuringStartUpKeepsTheOperatorsSettings) {
    WriteFile(Cfg(), ReadFile(Cfg()) + "\r\n[Orv]\r\n\r\nDataLog_Path = /srv/lab/mine.000\r\n");
    OrvSimProcess orv(*sandbox_, "early.log");
    ASSERT_TRUE(orv.Start());
    bool starting = false;
    const double started = NowSeconds();
    while (!starting && NowSeconds() - started < kReadySeconds && orv.Running()) {
        const CommandResult r = orv.Advise("status", 2);
        starting = r.exitCode == 0 && r.out.find("\"ready\":false") != std::string::npos;
        if (r.exitCode == 0 && !starting) break;
    }
    if (!starting) GTEST_SKIP() << "start-up was over before the link first answered";
    const auto code = orv.Terminate(kEndSeconds);
    ASSERT_TRUE(code.has_value()) << orv.Log();
    EXPECT_EQ(*code, 0) << orv.Log();
    EXPECT_NE(ReadFile(Cfg()).find("DataLog_Path = /srv/lab/mine.000\r\n"), std::string::npos) << ReadFile(Cfg());
    EXPECT_NE(orv.Log().find("Signal received during start-up: ending once start-up is done"), std::string::npos)
        << orv.Log();
}

}  // namespace
}  // namespace orv::e2e
