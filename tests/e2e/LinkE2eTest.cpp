// The advisory link and the single-instance check of the installed OrvSim, seen from outside: a
// client that half-closes, a client waiting when the program ends, and a single-instance folder
// that someone else could have placed a socket in. (The idle-connection timeout is shown by the
// link's own tests with a short timeout; the program keeps its minute and reads no setting for it.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

constexpr double kReadySeconds = 120;  // start-up includes the scan's 3 s pause; sanitizer builds are slow
constexpr double kEndSeconds = 60;

class LinkE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
    }
    std::unique_ptr<Sandbox> sandbox_;
};

TEST_F(LinkE2e, AClientThatHalfClosesGetsItsReplyAndThenTheLinkCloses) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    LinkClient client;
    ASSERT_TRUE(client.Connect(sandbox_->AdvisorySocket()));
    ASSERT_TRUE(client.Send("EXECUTE OrvF ADVISORY=7\n"));
    client.CloseSending();
    const auto reply = client.ReadLine(30);
    ASSERT_TRUE(reply.has_value()) << "no reply after the half-close:\n" << orv.Log();
    const fs::path log = sandbox_->DataDir() / "datafile.001";
    EXPECT_EQ(*reply, "OK Advisory 7    Data Logging File:  " + log.string());
    EXPECT_TRUE(fs::exists(log));
    EXPECT_TRUE(client.WaitClosed(30)) << "the link kept the connection open after its last reply";
    ASSERT_NO_FATAL_FAILURE(End(orv));
}

// A Wait advisory waits for the operator; the program is ended meanwhile (a logout's SIGTERM).
// The waiting client learns that Orv ended, and is never told that the Wait was done.
TEST_F(LinkE2e, AClientWaitingWhenOrvEndsIsToldSo) {
    OrvSimProcess orv(*sandbox_);
    StartReady(orv);
    LinkClient waiting;
    ASSERT_TRUE(waiting.Connect(sandbox_->AdvisorySocket()));
    ASSERT_TRUE(waiting.Send("EXECUTE OrvF ADVISORY=9\n"));
    // The Wait runs once another execute is refused as busy.
    bool busy = false;
    for (int i = 0; i < 100 && !busy; ++i) {
        const CommandResult other = orv.Advise("ADVISORY=3");
        busy = other.exitCode == 4 && other.out.find("Busy") != std::string::npos;
        if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(busy) << orv.Log();
    ASSERT_NO_FATAL_FAILURE(End(orv));
    EXPECT_EQ(waiting.ReadLine(10).value_or("<no reply>"), "ERR Orv ended before the advisory was executed");
    EXPECT_TRUE(waiting.WaitClosed(10));
}

// Started without a runtime folder (cron, ssh), the program keeps its single-instance socket in
// <tmp>/orv-<uid>. When that folder is open to others, someone else could pose as a running
// instance there: the program says so on standard error, starts nothing, and ends with a failure.
TEST_F(LinkE2e, AnUnsafeInstanceFolderIsRefusedWithTheReason) {
    const std::string usual = "/run/user/" + std::to_string(getuid());
    struct stat st {};
    if (::lstat(usual.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
        GTEST_SKIP() << usual << " serves as the runtime folder here";
    const fs::path folder = sandbox_->Root() / "tmp" / ("orv-" + std::to_string(getuid()));
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const fs::path cfg = sandbox_->CfgDir() / "OrvSim.cfg";
    const std::string cfgBefore = fs::exists(cfg) ? ReadFile(cfg) : std::string();

    OrvSimProcess orv(*sandbox_, "refused.log");
    orv.Unset("XDG_RUNTIME_DIR");
    ASSERT_TRUE(orv.Start());
    const std::string reason = folder.string() + " is open to other users";
    const double t0 = NowSeconds();
    while (orv.Log().find(reason) == std::string::npos && orv.Running() && NowSeconds() - t0 < kReadySeconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(orv.Log().find("Orv cannot tell whether it is already running, so it ends: "), std::string::npos)
        << orv.Log();
    EXPECT_NE(orv.Log().find(reason), std::string::npos) << orv.Log();
    // Its message box waits for OK; a termination signal ends it without running any shutdown.
    const auto code = orv.Running() ? orv.Terminate(kEndSeconds) : orv.WaitExit(kEndSeconds);
    ASSERT_TRUE(code.has_value()) << orv.Log();
    EXPECT_EQ(*code, 1) << orv.Log();
    EXPECT_EQ(fs::exists(cfg) ? ReadFile(cfg) : std::string(), cfgBefore) << "the refused program wrote settings";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        ADD_FAILURE() << "the refused program left " << entry.path() << " in the folder";
}

}  // namespace
}  // namespace orv::e2e
