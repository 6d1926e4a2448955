// The installed OrvSim and its settings files, seen from outside: files it cannot read are left as
// they were, an installation the user may not write keeps the user's settings in the user's own
// folder, and a shutdown by SIGTERM never waits for an answer.
//
// The tests run as root here, and root reads a file of mode 000 and writes into a folder of mode
// 555. So "cannot read" is the program run as another user (through setpriv) on files of mode 600,
// and a FIFO and a file beyond the size limit in the place of the default files; "may not write"
// is the immutable attribute on the installation's settings folders, which holds for root too (the
// tests skip where the file system or the process cannot do this).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

constexpr double kReadySeconds = 120;  // start-up includes the scan's pause; sanitizer builds are slow
// A shutdown that waits for nobody ends well within this; one stuck in a box never does.
constexpr double kEndSeconds = 60;
constexpr std::size_t kLimit = 16u * 1024u * 1024u;

bool SetImmutable(const fs::path& p, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// The installation's settings folders made unwritable for the life of the object (declared after
// the sandbox, so that it is undone before the sandbox is removed).
class LockedInstallation {
public:
    explicit LockedInstallation(const Sandbox& s) : folders_{s.CfgDir(), s.GstDir()} {
        locked_ = true;
        for (const auto& f : folders_) locked_ = SetImmutable(f, true) && locked_;
    }
    ~LockedInstallation() {
        for (const auto& f : folders_) SetImmutable(f, false);
    }
    bool Locked() const { return locked_; }

private:
    std::vector<fs::path> folders_;
    bool locked_ = false;
};

std::string Entries(const fs::path& folder) {
    std::string out;
    for (const auto& e : fs::directory_iterator(folder)) out += e.path().filename().string() + " ";
    return out;
}

// Waits until the program's standard error holds `text`; false when it ended or the time ran out.
bool WaitForLog(OrvSimProcess& p, const std::string& text, double seconds) {
    const double end = NowSeconds() + seconds;
    while (NowSeconds() < end) {
        if (p.Log().find(text) != std::string::npos) return true;
        if (!p.Running()) return p.Log().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class SettingsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_ = std::make_unique<Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string log;
        ASSERT_TRUE(sandbox_->Install(&log)) << log;
    }
    fs::path Cfg() const { return sandbox_->CfgDir() / "OrvSim.cfg"; }
    fs::path Gst() const { return sandbox_->GstDir() / "OrvSim.gst"; }
    fs::path UserFolder() const { return sandbox_->Home() / ".config" / "OrvSim"; }
    fs::path Report() const { return sandbox_->Home() / ".local" / "state" / "OrvSim" / "OrvSim-shutdown.txt"; }
    std::unique_ptr<Sandbox> sandbox_;
};

TEST_F(SettingsE2e, DefaultFilesThatCannotBeReadAreNamedAtStartAndUntouchedAfterTheRun) {
    fs::remove(Cfg());
    ASSERT_EQ(::mkfifo(Cfg().c_str(), 0644), 0);  // opened for reading, it would wait for a writer
    std::string big = WithCrLf("Gated = A (1, 'USB_ADC_0001')\n");
    big += std::string(kLimit + 1 - big.size(), ';');
    WriteFile(Gst(), big);

    OrvSimProcess orv(*sandbox_, "unreadable.log");
    ASSERT_TRUE(orv.Start());
    ASSERT_TRUE(WaitForLog(orv, "could not be read", kReadySeconds)) << orv.Log();
    const std::string log = orv.Log();
    EXPECT_NE(log.find("The configuration file could not be read: " + Cfg().string() +
                       ": it is a FIFO (named pipe), not a regular file"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The default GateSet file could not be read: " + Gst().string() + ": it is larger than 1 MB"),
              std::string::npos)
        << log;
    // The box is not waited for: the program runs on until the end comes from outside.
    ASSERT_TRUE(orv.Terminate(kEndSeconds).has_value()) << orv.Log();

    struct stat st {};
    ASSERT_EQ(::lstat(Cfg().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the configuration was replaced";
    EXPECT_TRUE(ReadFile(Gst()) == big) << "the GateSet file was changed";
    EXPECT_EQ(Entries(sandbox_->CfgDir()).find("OrvSim.cfg."), std::string::npos) << Entries(sandbox_->CfgDir());
    EXPECT_EQ(Entries(sandbox_->GstDir()).find("OrvSim.gst."), std::string::npos) << Entries(sandbox_->GstDir());
    EXPECT_EQ(orv.Log().find("Error Saving"), std::string::npos) << orv.Log();
}

// The case of a user who may not read the files: the program runs as "nobody" (through setpriv),
// in folders that user may write, on default files owned by root with mode 600.
TEST_F(SettingsE2e, DefaultFilesTheUserMayNotReadAreNamedAtStartAndUntouchedAfterTheRun) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    // The program runs as nobody from inside the sandbox, so every folder above it must let others pass
    // (a private TMPDIR does not).
    for (fs::path up = sandbox_->Root().parent_path(); !up.empty(); up = up.parent_path()) {
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << up << " does not let another user pass; set TMPDIR to a folder others may enter";
        if (up == up.root_path()) break;
    }
    const std::string cfg = WithCrLf("[Orv]\n\nDDE_Mode = 0\nDataLog_Path = /srv/lab/run.000\n");
    const std::string gst = WithCrLf("' 77 bytes of GateSets\nGated = A (1, 'USB_ADC_0001')\n");
    WriteFile(Cfg(), cfg);
    WriteFile(Gst(), gst);
    for (const fs::path& f : {Cfg(), Gst()}) {
        ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    }
    // What the user may enter and write: the sandbox's own folders and the two settings folders.
    ASSERT_EQ(::chmod(sandbox_->Root().c_str(), 0711), 0);
    for (const fs::path& top : {sandbox_->Home(), sandbox_->Root() / "run", sandbox_->Root() / "tmp"}) {
        ASSERT_EQ(::chown(top.c_str(), kNobody, kNobody), 0);
        for (const auto& e : fs::recursive_directory_iterator(top)) ::lchown(e.path().c_str(), kNobody, kNobody);
    }
    for (const fs::path& f : {sandbox_->CfgDir(), sandbox_->GstDir()})
        ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
    WriteFile(sandbox_->Bin() / "OrvSimAsNobody",
              "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --pdeathsig KILL "
              "\"$(dirname \"$0\")/OrvSim\" \"$@\"\n");
    fs::permissions(sandbox_->Bin() / "OrvSimAsNobody", fs::perms::owner_all | fs::perms::group_read |
                                                            fs::perms::group_exec | fs::perms::others_read |
                                                            fs::perms::others_exec);

    OrvSimProcess orv(*sandbox_, "nobody.log", "OrvSimAsNobody", {});
    ASSERT_TRUE(orv.Start());
    ASSERT_TRUE(WaitForLog(orv, "could not be read", kReadySeconds)) << orv.Log();
    EXPECT_NE(orv.Log().find("The configuration file could not be read: " + Cfg().string() + ": Permission denied"),
              std::string::npos)
        << orv.Log();
    EXPECT_NE(orv.Log().find("The default GateSet file could not be read: " + Gst().string() + ": Permission denied"),
              std::string::npos)
        << orv.Log();
    ASSERT_TRUE(orv.Terminate(kEndSeconds).has_value()) << orv.Log();
    EXPECT_EQ(ReadFile(Cfg()), cfg);
    EXPECT_EQ(ReadFile(Gst()), gst);
    for (const fs::path& f : {Cfg(), Gst()}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << f << " was replaced";
    }
    EXPECT_EQ(Entries(sandbox_->CfgDir()).find("OrvSim.cfg."), std::string::npos) << Entries(sandbox_->CfgDir());
    EXPECT_EQ(Entries(sandbox_->GstDir()).find("OrvSim.gst."), std::string::npos) << Entries(sandbox_->GstDir());
}

TEST_F(SettingsE2e, AnUnwritableInstallationKeepsTheUsersSettingsAcrossRuns) {
    const std::string defaults = WithCrLf("[Orv]\n\nDDE_Mode = 0\nDataLog_Path = /srv/from-installation.000\n");
    const std::string gateSets = WithCrLf("Gated = A (1, 'USB_ADC_0001')\n");
    WriteFile(Cfg(), defaults);
    WriteFile(Gst(), gateSets);
    LockedInstallation lock(*sandbox_);
    if (!lock.Locked()) GTEST_SKIP() << "the immutable attribute is not available here";

    // First run: the user has no settings yet; the installation's are the defaults, and shutdown
    // keeps them in the user's own folder.
    {
        OrvSimProcess orv(*sandbox_, "first.log");
        ASSERT_TRUE(orv.Start());
        ASSERT_TRUE(orv.WaitReady(kReadySeconds)) << orv.Log();
        ASSERT_EQ(orv.Terminate(kEndSeconds), 0) << orv.Log();
        EXPECT_EQ(orv.Log().find("Error Saving"), std::string::npos) << orv.Log();
    }
    const std::string first = ReadFile(UserFolder() / "OrvSim.cfg");
    EXPECT_NE(first.find("DataLog_Path = /srv/from-installation.000\r\n"), std::string::npos) << first;
    EXPECT_NE(ReadFile(UserFolder() / "OrvSim.gst").find("Gated = A (1, 'USB_ADC_0001')"), std::string::npos);

    // The user changes a setting; a temporary of an interrupted save lies beside it.
    std::string mine = first;
    mine.replace(mine.find("/srv/from-installation.000"), 26, "/srv/mine.000");
    WriteFile(UserFolder() / "OrvSim.cfg", mine);
    const fs::path stale = UserFolder() / "OrvSim.cfg.q7Rk2Z";
    WriteFile(stale, "[Windows]\r\n");
    struct utimbuf old {};
    old.actime = old.modtime = std::time(nullptr) - 3600;
    ::utime(stale.c_str(), &old);
    {
        OrvSimProcess orv(*sandbox_, "second.log");
        ASSERT_TRUE(orv.Start());
        ASSERT_TRUE(orv.WaitReady(kReadySeconds)) << orv.Log();
        ASSERT_EQ(orv.Terminate(kEndSeconds), 0) << orv.Log();
    }
    const std::string second = ReadFile(UserFolder() / "OrvSim.cfg");
    EXPECT_NE(second.find("DataLog_Path = /srv/mine.000\r\n"), std::string::npos) << second;
    EXPECT_FALSE(fs::exists(stale));
    // The installation stays as it was.
    EXPECT_EQ(ReadFile(Cfg()), defaults);
    EXPECT_EQ(ReadFile(Gst()), gateSets);
}

TEST_F(SettingsE2e, ASigtermShutdownNeverWaitsAndTheNextStartShowsWhatFailed) {
    LockedInstallation lock(*sandbox_);
    if (!lock.Locked()) GTEST_SKIP() << "the immutable attribute is not available here";
    // Nowhere to keep the settings: the user's configuration folder cannot be made either.
    WriteFile(sandbox_->Home() / ".config", "not a folder");
    {
        OrvSimProcess orv(*sandbox_, "signalled.log");
        ASSERT_TRUE(orv.Start());
        ASSERT_TRUE(orv.WaitReady(kReadySeconds)) << orv.Log();
        const double start = NowSeconds();
        ASSERT_TRUE(orv.Terminate(kEndSeconds).has_value()) << "the shutdown waited: " << orv.Log();
        EXPECT_LT(NowSeconds() - start, 20.0);
        const std::string expected =
            "ConfigMSbrSave: Error Saving Configuration File. " + (UserFolder() / "OrvSim.cfg").string() + " 76";
        EXPECT_NE(orv.Log().find(expected), std::string::npos) << orv.Log();
        EXPECT_NE(ReadFile(Report()).find(expected), std::string::npos) << ReadFile(Report());
        EXPECT_NE(ReadFile(Report()).find("GtBldrMfntSave: Error Saving GateSet File. "), std::string::npos);
    }
    fs::remove(sandbox_->Home() / ".config");
    OrvSimProcess orv(*sandbox_, "next.log");
    ASSERT_TRUE(orv.Start());
    ASSERT_TRUE(WaitForLog(orv, "The last shutdown, started from outside the program, could not finish its work",
                           kReadySeconds))
        << orv.Log();
    EXPECT_NE(orv.Log().find("Error Saving Configuration File."), std::string::npos) << orv.Log();
    // A script sees the same in STATUS.
    ASSERT_TRUE(orv.WaitReady(kReadySeconds)) << orv.Log();
    const CommandResult status = orv.Advise("status");
    EXPECT_NE(status.out.find("\"notices\":[\"The last shutdown, started from outside the program, could not finish "
                              "its work: ConfigMSbrSave: Error Saving Configuration File. "),
              std::string::npos)
        << status.out;
    ASSERT_TRUE(orv.Terminate(kEndSeconds).has_value());
    EXPECT_FALSE(fs::exists(Report())) << "shown once";
}

// The installed tree moved to a folder whose path is longer than 255 characters (and reached
// through a short symbolic link, which the program resolves): the link, the configuration and a
// relative data-log path all work from the whole path.
TEST_F(SettingsE2e, ALongProgramPathAndARelativeDataLogPathWork) {
    const fs::path deep = sandbox_->Root() / std::string(120, 'p') / std::string(120, 'q') / "lab";
    ASSERT_GT((deep / "bin" / "OrvSim").string().size(), 255u);
    fs::create_directories(deep.parent_path());
    fs::rename(sandbox_->Prefix(), deep);
    fs::create_directory_symlink(deep, sandbox_->Prefix());
    const fs::path bin = deep / "bin";
    WriteFile(bin / "OrvSimCfg" / "OrvSim.cfg", WithCrLf("[Orv]\n\nDDE_Mode = 0\nDataLog_Path = Data/run.000\n"));
    fs::create_directories(bin / "Data");

    OrvSimProcess orv(*sandbox_, "deep.log");
    ASSERT_TRUE(orv.Start());
    ASSERT_TRUE(orv.WaitReady(kReadySeconds)) << orv.Log();
    const CommandResult next = orv.Advise("ADVISORY=7");
    EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("Data Logging File:  " + (bin / "Data" / "run.").string()), std::string::npos) << next.out;
    ASSERT_EQ(orv.Terminate(kEndSeconds), 0) << orv.Log();
    EXPECT_NE(ReadFile(bin / "OrvSimCfg" / "OrvSim.cfg").find("DataLog_Path = " + (bin / "Data" / "run.000").string()),
              std::string::npos);
}

}  // namespace
}  // namespace orv::e2e
