// Settings files: where they live, what may stand in their place, and that a file the program could
// not read is never written over.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <memory>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "config/ConfigM.h"
#include "config/SettingsM.h"
#include "shell/GuardedDialogs.h"
#include "support/Fakes.h"

namespace orv {
namespace {

using test::ReadWhole;
using test::WriteWhole;

namespace fs = std::filesystem;
using test::TestProgram;

// Puts access and modification time one hour back, so the entry passes for a leftover and not for
// a save under way. Call it after the last write, because writing sets the modification time to
// the present again.
void MakeOld(const fs::path& p) {
    struct utimbuf t {};
    t.actime = t.modtime = std::time(nullptr) - 3600;
    ::utime(p.c_str(), &t);
}

// Sets or clears the immutable attribute: such a folder cannot be written even by root, which is
// how these tests make an installation the user may not write to. False when the file system or
// the process cannot do it.
bool SetImmutable(const fs::path& p, bool on) {
    // O_DIRECTORY makes the open fail for a missing path or anything but a folder, so those cases
    // come back as false. A read-only descriptor is enough for both ioctl calls.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // FS_IOC_SETFLAGS replaces the whole set of flags, so the present ones are fetched first
        // and only this bit is changed. With 0x80000 set, switching on gives 0x80010 and switching
        // off gives 0x80000 again.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Gives each test a scratch installation of its own: the two settings folders beside the
// executable's path, and a home folder for the per-user files. Tests compare files on disk before,
// during and after a TestProgram that is given Exe() as its place.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>();
        ASSERT_FALSE(temp_->Path().empty());
        dir_ = temp_->Path();
        fs::create_directory(dir_ / "OrvCfg");
        fs::create_directory(dir_ / "OrvGst");
        fs::create_directory(dir_ / "home");
    }
    void TearDown() override {
        // This has to come before temp_ is released, as entries of an immutable folder cannot be
        // deleted, not even by root. The result is ignored on purpose: some tests remove OrvCfg,
        // and SetImmutable then just returns false.
        for (const char* f : {"OrvCfg", "OrvGst"}) SetImmutable(dir_ / f, false);
        temp_.reset();
    }
    // Nothing is created at this path. It only tells the program under test which folder it lives
    // in, and from that follow the places Cfg() and Gst() name.
    std::string Exe() const { return (dir_ / "Orv").string(); }
    fs::path Cfg() const { return dir_ / "OrvCfg" / "Orv.cfg"; }
    fs::path Gst() const { return dir_ / "OrvGst" / "Orv.gst"; }
    // SetUp creates home but not .config, so a program that saves here has to make the missing
    // folders itself. The path takes effect only in tests that assign it to system.userConfig
    // before start-up.
    fs::path UserBase() const { return dir_ / "home" / ".config"; }
    fs::path UserCfg() const { return UserBase() / "Orv" / "Orv.cfg"; }
    fs::path UserGst() const { return UserBase() / "Orv" / "Orv.gst"; }
    // Makes both folders beside the executable unwritable; skips the test where that is impossible.
    void LockInstallation() {
        // GTEST_SKIP returns from this helper only, so a caller has to check IsSkipped() and
        // return itself. If the first folder was locked and the second could not be, the first
        // stays immutable until TearDown clears it.
        if (!SetImmutable(dir_ / "OrvCfg", true) || !SetImmutable(dir_ / "OrvGst", true)) {
            GTEST_SKIP() << "the immutable attribute is not available here";
        }
    }
    // Owns the folder on disk. TearDown resets it explicitly so that the deletion comes after the
    // immutable attribute is cleared.
    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
};

// ------------------------------------------------------------------ what may stand in a file's place

struct SpecialCase {
    const char* name;
    // Puts the case's object at the given path, or leaves nothing there. An ASSERT that fails
    // inside it ends only this function, not the test that called it.
    std::function<void(const fs::path&)> make;
    SettingsFileRead::Status status;
    // Compared for equality, so it is the whole wording; it is empty for the Missing and Read
    // cases.
    const char* reason;
};
void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

// Takes the folders from Settings and the cases from WithParamInterface. TestWithParam would bring
// in a second ::testing::Test base beside the one Settings already has.
class SpecialFiles : public Settings, public ::testing::WithParamInterface<SpecialCase> {};

// Each case is read with a limit of 16 bytes, which keeps the two cases around the limit tiny.
// Status and reason are both compared, so a refusal for the wrong cause fails as well.
TEST_P(SpecialFiles, AreReadOrRefusedWithoutWaiting) {
    const fs::path p = dir_ / "OrvCfg" / "x.cfg";
    GetParam().make(p);
    // A plain blocking open of a FIFO for reading waits for a writer, and /dev/zero has no end.
    // Two seconds are far more than a refusal needs, yet the check can only fail if the call
    // returns at all; a reader that blocks would hang the test here.
    const auto start = std::chrono::steady_clock::now();
    const SettingsFileRead r = SettingsMfntReadFile(p, 16);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.reason, GetParam().reason);
    // Only the AtTheLimit case gets here, and its content is exactly the 16 bytes allowed, so a
    // reader that cut off the last byte would be noticed.
    if (r.status == SettingsFileRead::Status::Read) {
        EXPECT_EQ(r.bytes, "0123456789abcdef");
    }
}

// The limit is inclusive: 16 bytes are read, 17 are refused. A missing parent folder counts as a
// missing file, not as an unreadable one, which matters because a missing file may be created
// later while an unreadable one is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialFiles,
    ::testing::Values(SpecialCase{"Missing", [](const fs::path&) {}, SettingsFileRead::Status::Missing, ""},
                      SpecialCase{"FolderMissing", [](const fs::path& p) { fs::remove_all(p.parent_path()); },
                                  SettingsFileRead::Status::Missing, ""},
                      SpecialCase{"AtTheLimit", [](const fs::path& p) { WriteWhole(p, "0123456789abcdef"); },
                                  SettingsFileRead::Status::Read, ""},
                      SpecialCase{"OneByteOver", [](const fs::path& p) { WriteWhole(p, "0123456789abcdefg"); },
                                  SettingsFileRead::Status::Unreadable, "it is larger than 16 bytes"},
                      SpecialCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                                  SettingsFileRead::Status::Unreadable,
                                  "it is a FIFO (named pipe), not a regular file"},
                      SpecialCase{"DevZero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                                  SettingsFileRead::Status::Unreadable, "it is a device, not a regular file"},
                      SpecialCase{"Folder", [](const fs::path& p) { fs::create_directory(p); },
                                  SettingsFileRead::Status::Unreadable, "it is a folder, not a file"}),
    [](const ::testing::TestParamInfo<SpecialCase>& param) { return std::string(param.param.name); });

// Calls the reader without a limit, so the default one applies. The same file is tried one byte
// above the limit and then, cut by that byte, exactly at it.
TEST_F(Settings, TheSizeLimitIsSixteenMegabytes) {
    const fs::path p = dir_ / "OrvCfg" / "big.cfg";
    WriteWhole(p, std::string(kMaxSettingsFileBytes + 1, 'x'));
    const SettingsFileRead r = SettingsMfntReadFile(p.string());
    EXPECT_EQ(r.status, SettingsFileRead::Status::Unreadable);
    EXPECT_EQ(r.reason, "it is larger than 16 MB");
    fs::resize_file(p, kMaxSettingsFileBytes);
    EXPECT_EQ(SettingsMfntReadFile(p.string()).status, SettingsFileRead::Status::Read);
}

// Root reads a file of mode 000, so the reader runs as another user in a child process.
TEST_F(Settings, AFileTheUserMayNotReadIsUnreadableWithTheSystemsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const fs::path p = dir_ / "OrvCfg" / "Orv.cfg";
    // The file gets mode 000 while the two folders above it are opened to 0755. The other user can
    // then reach the file, and the refusal comes from the file itself and not from a folder on the
    // way.
    WriteWhole(p, "[Orv]\r\n");
    ::chmod(p.c_str(), 0);
    ::chmod(dir_.c_str(), 0755);
    ::chmod((dir_ / "OrvCfg").c_str(), 0755);
    // The change of user cannot be undone by the process that makes it, so it happens in a child
    // and the test process stays root for its cleanup.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code alone: 0 for the expected refusal, 1 for any other
    // result, 2 if the user could not be changed. It leaves with _exit, which keeps it from
    // running on into the test runner and from flushing output buffers copied from the parent.
    if (pid == 0) {
        // The group has to change first, as giving up root with setuid also takes away the right
        // to call setgid.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const SettingsFileRead r = SettingsMfntReadFile(p.string());
        ::_exit(r.status == SettingsFileRead::Status::Unreadable && r.reason == "Permission denied" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only for a child that ended normally, so a child killed by a
    // signal has to be caught here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ------------------------------------------------------------------ files that could not be read

struct BlockerCase {
    const char* name;
    // Called twice per test, once for each default file, so it may not depend on which of the two
    // it is given.
    std::function<void(const fs::path&)> make;
    const char* reason;
    const char* gstReason = nullptr;  // the GateSet file's, when it differs (its own size bound)
};
void PrintTo(const BlockerCase& c, std::ostream* os) { *os << c.name; }

// Runs the whole program, from start-up to shutdown, with the same kind of obstacle in the place
// of both default files.
class UnreadableDefaults : public Settings, public ::testing::WithParamInterface<BlockerCase> {};

// Through start-up and shutdown: both default files stand as they were, one box names both, and
// the status line says so.
TEST_P(UnreadableDefaults, AreReportedOnceAndNeverOverwritten) {
    GetParam().make(Cfg());
    GetParam().make(Gst());
    // Yields the content of a regular file and "?" for anything else, since reading a FIFO here
    // would block and a folder has no content. The entry's type is therefore compared separately,
    // through symlink_status, which does not follow links.
    const auto before = [](const fs::path& p) { return fs::is_regular_file(p) ? ReadWhole(p) : std::string("?"); };
    const std::string cfgBefore = before(Cfg()), gstBefore = before(Gst());
    const fs::file_type cfgType = fs::symlink_status(Cfg()).type(), gstType = fs::symlink_status(Gst()).type();
    {
        // The inner block ends the program before the files are compared, so anything its
        // destruction might do to them is covered too.
        TestProgram t(nullptr, Exe());
        t->Orv.OrvMsbrStartUp();
        ASSERT_EQ(t.dialogs.boxes.size(), 1u);
        // A reference into the vector of boxes, so it is used only before FormUnload, where a
        // further box could move the elements.
        const auto& box = t.dialogs.boxes[0];
        EXPECT_EQ(box.title, "ORV Settings");
        EXPECT_NE(box.text.find("configuration file could not be read:\n" + Cfg().string() + ": " + GetParam().reason),
                  std::string::npos)
            << box.text;
        // The GateSet file has a smaller bound. In the Oversized case both files hold the same
        // bytes, yet this one is reported as larger than 1 MB and the configuration file as larger
        // than 16 MB.
        EXPECT_NE(box.text.find("default GateSet file could not be read:\n" + Gst().string() + ": " +
                                (GetParam().gstReason ? GetParam().gstReason : GetParam().reason)),
                  std::string::npos)
            << box.text;
        EXPECT_NE(t.controls.Text("Status").find(Cfg().string()), std::string::npos);
        EXPECT_NE(t.controls.Text("Status").find(Gst().string()), std::string::npos);
        EXPECT_TRUE(box.notice) << "start-up goes on while the box stands";
        const std::vector<std::string> warnings = t.log.Texts(LogLevel::Warning);
        // One warning for each file, the configuration first. The indexes below rely on that
        // order.
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(warnings[0], "The configuration file could not be read: " + Cfg().string() + ": " +
                                   GetParam().reason +
                                   "; the program runs on default settings and leaves it as it is at shutdown");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the result is 0 or npos. The wording after the reason is left open here, unlike
        // that of the first warning.
        EXPECT_EQ(warnings[1].rfind("The default GateSet file could not be read: " + Gst().string() + ": " +
                                        (GetParam().gstReason ? GetParam().gstReason : GetParam().reason),
                                    0),
                  0u)
            << warnings[1];
        EXPECT_EQ(t->Orv.Notices, warnings) << "the link's STATUS lists the same";
        t->Orv.FormUnload();
        EXPECT_EQ(t.dialogs.boxes.size(), 1u) << "shutdown wrote nothing, so nothing failed";
    }
    // Type first, then content: a FIFO or folder that had been replaced by a regular file would
    // show up in the type.
    EXPECT_EQ(fs::symlink_status(Cfg()).type(), cfgType);
    EXPECT_EQ(fs::symlink_status(Gst()).type(), gstType);
    EXPECT_EQ(before(Cfg()), cfgBefore);
    EXPECT_EQ(before(Gst()), gstBefore);
    for (const char* folder : {"OrvCfg", "OrvGst"}) {
        // The obstacle itself is the one entry expected. A temporary that a save had begun and
        // left behind would make it two.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / folder)) ++entries;
        EXPECT_EQ(entries, 1) << folder << ": no temporary left";
    }
}

// The oversized file is 7 bytes of section header and line end plus the full 16 MB of semicolons,
// so it is 7 bytes too large even for the higher of the two bounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableDefaults,
    ::testing::Values(
        BlockerCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                    "it is a FIFO (named pipe), not a regular file"},
        BlockerCase{"Folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
        BlockerCase{"Oversized",
                    [](const fs::path& p) { WriteWhole(p, "[Orv]\r\n" + std::string(kMaxSettingsFileBytes, ';')); },
                    "it is larger than 16 MB", "it is larger than 1 MB"}),
    [](const ::testing::TestParamInfo<BlockerCase>& param) { return std::string(param.param.name); });

// A GateSet file opened from the editor goes through the same reader: a FIFO or a device chosen in
// the dialog is refused at once with the access error, never read for ever.
TEST_F(Settings, OpeningAGateSetFileThatIsNoRegularFileFailsAtOnce) {
    const fs::path fifo = dir_ / "colleague.gst";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The two choices cover the two ways to hang: a FIFO without a writer blocks, and /dev/zero
    // delivers bytes without end.
    for (const auto& [chosen, why] : {std::pair{fifo.string(), "it is a FIFO (named pipe), not a regular file"},
                                      std::pair{std::string("/dev/zero"), "it is a device, not a regular file"}}) {
        // A new program for each choice, so the number of boxes starts at zero each time.
        TestProgram t(nullptr, Exe());
        // The answer has to be queued before the command runs, because the fake dialog replies
        // from this list at once.
        t.dialogs.fileAnswers.push_back(chosen);
        t->GtBldr.GtBldrMsbrOpenGtSt();
        ASSERT_EQ(t.dialogs.boxes.size(), 1u) << chosen;
        // The box holds the heading, the chosen path, the number of the access error and the
        // reader's reason, each on its own line.
        EXPECT_EQ(t.dialogs.boxes[0].text, "Error During GateSet File Open.\n" + chosen + "\n75\n" + why);
    }
}

// The counterpart of the unreadable files: a missing file leaves both problem texts empty, and
// shutdown is then free to create it.
TEST_F(Settings, AMissingDefaultFileIsNoProblemAndIsWrittenAtShutdown) {
    {
        TestProgram t(nullptr, Exe());
        t->Orv.OrvMsbrStartUp();
        EXPECT_TRUE(t.dialogs.boxes.empty());
        EXPECT_TRUE(t->Config.LoadProblem.empty());
        EXPECT_TRUE(t->GtBldr.DefaultLoadProblem.empty());
        // Puts a recognizable definition into the editor after start-up, so that the saved GateSet
        // file can be traced back to it.
        t.controls.SetText("GtStTxtBox", "Gated = A (1, 'USB_ADC_0001')\r\n");
        t->Orv.FormUnload();
        EXPECT_TRUE(t.dialogs.boxes.empty());
    }
    EXPECT_EQ(ReadWhole(Cfg()).rfind("[Windows]\r\n", 0), 0u);
    EXPECT_NE(ReadWhole(Gst()).find("Gated = A (1, 'USB_ADC_0001')"), std::string::npos);
}

// ------------------------------------------------------------------ leftovers and modes

TEST_F(Settings, StaleTemporariesOfThisProgramGoAtStartUpAndNothingElse) {
    // The file writer's temporaries, and those of earlier versions (six letters or digits).
    const std::vector<fs::path> stale = {dir_ / "OrvCfg" / "Orv.cfg.tmp4242_0", dir_ / "OrvGst" / "Orv.gst.tmp17_3",
                                         dir_ / "OrvCfg" / "Orv.cfg.AbC123", dir_ / "OrvGst" / "Orv.gst.zZ9x0Q"};
    // Each name here differs from the patterns in one respect or is too young. All but the young
    // one are aged as well, so it is the name and not the age that has to save them.
    const std::vector<fs::path> kept = {
        dir_ / "OrvCfg" / "Orv.cfg.tmp4242",  // not the pattern: no attempt number
        dir_ / "OrvCfg" / "Orv.cfg.tmpx_1",
        dir_ / "OrvCfg" / "Orv.cfg.Fresh1",  // a save of a moment ago may still be under way
        dir_ / "OrvCfg" / "Orv.cfg.AbC12",   // not the pattern: five characters
        dir_ / "OrvCfg" / "Orv.cfg.AbC1234",  dir_ / "OrvCfg" / "Orv.cfg.Ab-123",
        dir_ / "OrvCfg" / "Other.cfg.AbC123", dir_ / "OrvCfg" / "Orv.bench",
    };
    for (const auto& p : stale) {
        WriteWhole(p, "half");
        MakeOld(p);
    }
    for (const auto& p : kept) {
        WriteWhole(p, "keep");
        // Orv.cfg.Fresh1 does fit the six-character pattern and keeps its present time, so its age
        // is the only thing that protects it.
        if (p.filename() != "Orv.cfg.Fresh1") MakeOld(p);
    }
    // Name and age would both qualify this entry for removal; only its being a folder keeps it.
    const fs::path staleFolder = dir_ / "OrvCfg" / "Orv.cfg.Dir123";
    fs::create_directory(staleFolder);
    MakeOld(staleFolder);

    TestProgram t(nullptr, Exe());
    t->Orv.OrvMsbrStartUp();
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(staleFolder)) << "only files are removed";
}

// A program killed during a save and started again at once: its temporary is only seconds old,
// but the process that made it is gone, so it goes too; one of a process that still runs stays.
TEST_F(Settings, AFreshTemporaryOfAProcessThatEndedGoesAtStartUp) {
    // Yields a process number that surely belonged to a process which has ended. The child has to
    // be waited for, since until then it stays a zombie and its number still counts as taken.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const fs::path gone = dir_ / "OrvCfg" / ("Orv.cfg.tmp" + std::to_string(child) + "_0");
    const fs::path goneGst = dir_ / "OrvGst" / ("Orv.gst.tmp" + std::to_string(child) + "_1");
    // The test's parent process serves as the one still running. None of the three files is aged,
    // so only the process number in the name can tell them apart.
    const fs::path live = dir_ / "OrvCfg" / ("Orv.cfg.tmp" + std::to_string(::getppid()) + "_0");
    for (const auto& p : {gone, goneGst, live}) WriteWhole(p, "half");
    TestProgram t(nullptr, Exe());
    t->Orv.OrvMsbrStartUp();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(goneGst));
    EXPECT_TRUE(fs::exists(live)) << "a save of a running process may still be under way";
}

TEST_F(Settings, ANewConfigurationFileRespectsTheUmask) {
    // With 027 a file created with mode 0666 ends up as 0666 & ~027 = 0640, while a temporary kept
    // at 0600 or a forced 0644 would both fail. The umask belongs to the whole process, so the old
    // one is put back before any check can end the test.
    const mode_t previous = ::umask(027);
    {
        TestProgram t(nullptr, Exe());
        t->Config.ConfigMSbrLoad();
        t->Config.ConfigMSbrSave();
    }
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(Cfg().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ------------------------------------------------------------------ wide screens

TEST_F(Settings, TheConfigurationWrittenOnAWideScreenReadsBackWhole) {
    // Declared outside the block because the second program's file is compared with it at the end.
    std::string written;
    {
        TestProgram t(nullptr, Exe());
        t.screen.widthPixels = 3440;
        t.screen.heightPixels = 2880;
        t->Orv.OrvMsbrStartUp();
        // Right half of the screen: beyond 32,767 twips.
        t.controls.SetGeometry("OrvF", {36000, 1500, 12000, 9000});
        // Here both coordinates are beyond 32,767, so left and top are each tried with a value
        // that does not fit into 16 bits.
        t.controls.SetGeometry("HelpF", {50000, 40000, 9000, 7000});
        t.controls.SetVisible("HelpF", true);
        // Changes a setting that stands after the window lines in the file. If reading stopped at
        // a large coordinate, this value would be lost in the second run.
        t->Advisory.OrvMsbrSetDdeMode(1);
        t->Orv.FormUnload();
        written = ReadWhole(Cfg());
    }
    // The file's order is not that of the geometry, which is left, top, width, height. A line
    // gives top before left and height before width: {50000, 40000, 9000, 7000} becomes 40000,
    // 50000, 7000, 9000 after the leading 1. OrvF has only top and left.
    EXPECT_NE(written.find("OrvF = 1, 1500, 36000\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("HelpF = 1, 40000, 50000, 7000, 9000\r\n"), std::string::npos) << written;
    TestProgram t(nullptr, Exe());
    // The second program gets the same screen, so the stored positions are as valid for it as they
    // were for the first.
    t.screen.widthPixels = 3440;
    t.screen.heightPixels = 2880;
    t->Orv.OrvMsbrStartUp();
    EXPECT_EQ(t.controls.Geometry("OrvF").left, 36000);
    EXPECT_EQ(t.controls.Geometry("HelpF").left, 50000);
    EXPECT_EQ(t.controls.Geometry("HelpF").top, 40000);
    EXPECT_TRUE(t.controls.Visible("HelpF"));
    EXPECT_EQ(t->Advisory.DdeNoWait, 1) << "the lines after the window lines were read";
    t->Orv.FormUnload();
    // Loading and saving without a change has to give the same bytes, so no value may drift or be
    // clipped on the way.
    EXPECT_EQ(ReadWhole(Cfg()), written);
}

// ------------------------------------------------------------------ display lines

void OneModule(TestProgram& t) {
    // Replaces the module list by a single module whose serial number is the name used in the
    // display lines. LastModule is the index of the last entry, hence 0 for one module.
    ModuleRecord r;
    r.SerialNumber = "USB_ADC_0001";
    t->ModCfg.Modules = {r};
    t->ModCfg.LastModule = 0;
}

struct DisplayCase {
    const char* name;
    // Without the name, so that the test can put the same values behind a known and an unknown
    // one.
    const char* values;  // the 15 values after the name
    bool accepted;
};
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayLines : public ::testing::TestWithParam<DisplayCase> {};

// Applies the same values twice, for the module's own spectrum and for the name Other. An accepted
// line changes entry 0 and appends entry 1; a refused one does neither.
TEST_P(DisplayLines, WithAValueOutOfRangeAreIgnoredAsAWhole) {
    TestProgram t;
    OneModule(t);
    t->Display.InitSpectrumTable();
    // A copy and not a reference, because ApplyText changes the entry it is compared with.
    const SpectrumDef fresh = t->Display.SpcDefs[0];
    t->Config.ApplyText(std::string("[Display]\r\nDspCfg = USB_ADC_0001, ") + GetParam().values +
                        "\r\nDspCfg = Other, " + GetParam().values + "\r\n");
    const SpectrumDef& d = t->Display.SpcDefs[0];
    if (GetParam().accepted) {
        // This works only while an accepted case uses a length other than the one a fresh table
        // has. Keep to that when adding cases.
        EXPECT_NE(d.Length, fresh.Length);
        EXPECT_EQ(t->Display.LastSpectrum, 1);
    } else {
        // The fields checked come from different positions in the line, to catch values stored
        // before the bad one was met. In Strip3 the 13th value is wrong, and the valid length 4096
        // at the front still may not be taken over.
        EXPECT_EQ(d.Length, fresh.Length);
        EXPECT_EQ(d.ZoomExp, fresh.ZoomExp);
        EXPECT_EQ(d.ScaleStep, fresh.ScaleStep);
        EXPECT_EQ(d.OvlScroll, fresh.OvlScroll);
        EXPECT_EQ(d.RoiHigh, fresh.RoiHigh);
        EXPECT_EQ(t->Display.LastSpectrum, 0) << "no spectrum appended for a refused line";
    }
}

// Every refused case has exactly one value out of range, so the refusal can be laid to it. Most
// stand right beside an accepted edge: 25 and 26 for the scale step, 8192 and 8193 for the cursor,
// 2000 and 2001 for the scroll, 0.010 and 0.009 for the factor. Length 1000 lies between accepted
// lengths, so a mere range check would let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayLines,
    ::testing::Values(
        DisplayCase{"EdgesOfEveryRange", "32, 0, 25, 6, 6, 1, 8191, 8192, 2000, 100.000, 1, 1, 1, -5, 30000", true},
        DisplayCase{"LowEdges", "4096, 13, 00, 0, 0, 0, 0000, 0000, 0000, 000.010, 0, 0, 0, 0001, 0001", true},
        DisplayCase{"LengthTooLarge", "30000, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0009", false},
        DisplayCase{"LengthNegative", "-5, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 0009", false},
        DisplayCase{"LengthNotAResolution", "1000, 13, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 0001, 9",
                    false},
        DisplayCase{"ZoomBeyondTheChannels", "4096, 14, 05, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"ScaleStep26", "4096, 12, 26, 0, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"DataSelection7", "4096, 12, 05, 7, 0, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"OverlaySelectionNegative", "4096, 12, 05, 0, -1, 0, 0000, 0000, 1000, 001.000, 0, 0, 0, 1, 9",
                    false},
        DisplayCase{"OverlayBox2", "4096, 12, 05, 0, 0, 2, 0000, 0000, 1000, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"ViewOffsetNegative", "4096, 12, 05, 0, 0, 0, -1, 0000, 1000, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"CursorBeyondTheChannels", "4096, 12, 05, 0, 0, 0, 0, 8193, 1000, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"OverlayScroll2001", "4096, 12, 05, 0, 0, 0, 0, 0, 2001, 001.000, 0, 0, 0, 1, 9", false},
        DisplayCase{"OverlayFactorTooSmall", "4096, 12, 05, 0, 0, 0, 0, 0, 1000, 000.009, 0, 0, 0, 1, 9", false},
        DisplayCase{"OverlayFactorTooLarge", "4096, 12, 05, 0, 0, 0, 0, 0, 1000, 100.001, 0, 0, 0, 1, 9", false},
        DisplayCase{"LogScale2", "4096, 12, 05, 0, 0, 0, 0, 0, 1000, 001.000, 2, 0, 0, 1, 9", false},
        DisplayCase{"RolloverNegative", "4096, 12, 05, 0, 0, 0, 0, 0, 1000, 001.000, 0, -1, 0, 1, 9", false},
        DisplayCase{"Strip3", "4096, 12, 05, 0, 0, 0, 0, 0, 1000, 001.000, 0, 0, 3, 1, 9", false}),
    [](const ::testing::TestParamInfo<DisplayCase>& param) { return std::string(param.param.name); });

// Each spectrum costs three channel arrays whether or not anything fills it: a file full of
// display lines for unknown names must not make the program take gigabytes.
TEST(DisplayLineBound, AFileCanAppendOnlyABoundedNumberOfSpectra) {
    TestProgram t;
    OneModule(t);
    t->Display.InitSpectrumTable();
    // The module's own spectrum is already in the table, so the bound is counted from here and not
    // from zero.
    const int first = t->Display.LastSpectrum;
    std::string text = "[Display]\r\n";
    // The number of lines has to stay above kMaxSpectraFromFile, or the bound would not be
    // reached.
    for (int i = 0; i < 5000; ++i) {
        text += "DspCfg = Name" + std::to_string(i) + ", 8192, 13, 05, 0, 0, 0, 0, 0, 1000, 001.000, 0, 0, 0, 1, 1\r\n";
    }
    // Lines for spectra that exist still apply after the bound was reached.
    text += "DspCfg = Name3, 1024, 10, 05, 0, 0, 0, 0, 0, 1000, 001.000, 0, 0, 0, 1, 1\r\n";
    text += "DspCfg = USB_ADC_0001, 2048, 11, 05, 0, 0, 0, 0, 0, 1000, 001.000, 0, 0, 0, 1, 1\r\n";
    t->Config.ApplyText(text);
    EXPECT_EQ(t->Display.LastSpectrum, first + DisplayM::kMaxSpectraFromFile);
    // The first names in the file win: with a bound of N the table ends with Name0 to Name(N-1),
    // and later unknown names are dropped without disturbing those.
    EXPECT_EQ(t->Display.SpcNames.back(), "Name" + std::to_string(DisplayM::kMaxSpectraFromFile - 1));
    // Counts the elements of all three arrays times 8 bytes per double, in units of a million
    // bytes. The 100 allowed below thus correspond to 12.5 million values in total.
    const double megabytes =
        double(t->Display.SpcData.size() + t->Display.SpcRollData.size() + t->Display.SpcScaledData.size()) *
        sizeof(double) / 1e6;
    EXPECT_LT(megabytes, 100.0);
    // Name3 was appended with 8192 channels and then changed by its second line. The index is used
    // unchecked, so Name3 has to be among the names kept, which needs a bound of at least 4.
    EXPECT_EQ(t->Display.SpcDefs[std::size_t(t->Display.FindSpectrum("Name3"))].Length, 1024);
    EXPECT_EQ(t->Display.SpcDefs[0].Length, 2048);
    // A second reading (Initialize USB Devices) has the same room again.
    t->Display.InitSpectrumTable();
    t->Config.ApplyText("[Display]\r\nDspCfg = Again, 8192, 13, 05, 0, 0, 0, 0, 0, 1000, 001.000, 0, 0, 0, 1, 1\r\n");
    EXPECT_GE(t->Display.FindSpectrum("Again"), 0);
}

// ------------------------------------------------------------------ an installation the user may not write

TEST_F(Settings, AnUnwritableInstallationKeepsTheUsersSettingsInTheirOwnFolder) {
    // The installation's defaults: DDE NoWait and one GateSet.
    WriteWhole(Cfg(), "[Orv]\r\nDDE_Mode = 1\r\n");
    // Both defaults have to be written before the lock, since no entry can be created in an
    // immutable folder.
    WriteWhole(Gst(), "Gated = A (1, 'USB_ADC_0001')\r\n");
    LockInstallation();
    // The skip ended only the helper. Without this return the test would go on against folders
    // that can still be written.
    if (IsSkipped()) return;
    {
        TestProgram t(nullptr, Exe());
        // Has to be set before start-up, which decides between the program's folder and the
        // user's.
        t.system.userConfig = UserBase().string();
        t->Orv.OrvMsbrStartUp();
        EXPECT_EQ(t->Advisory.DdeNoWait, 1) << "the installation's file is read as the defaults";
        EXPECT_NE(t.controls.Text("GtStTxtBox").find("Gated"), std::string::npos);
        // Reading and saving part ways here: the values came from the installation's file, but the
        // path is already that of the user's file, which does not exist yet.
        EXPECT_EQ(t->Config.ConfigMfntPath(), UserCfg().string());
        // Both settings are changed away from the defaults, 1 to 0 and Gated to Mine, so a saved
        // file cannot be mistaken for a copy of the installation's.
        t->Advisory.OrvMsbrSetDdeMode(0);
        t.controls.SetText("GtStTxtBox", "Mine = A (1, 'USB_ADC_0001')\r\n");
        t->Orv.FormUnload();
        EXPECT_TRUE(t.dialogs.boxes.empty()) << (t.dialogs.boxes.empty() ? "" : t.dialogs.boxes[0].text);
    }
    EXPECT_NE(ReadWhole(UserCfg()).find("DDE_Mode = 0\r\n"), std::string::npos);
    EXPECT_NE(ReadWhole(UserGst()).find("Mine = "), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(UserCfg().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's own folder is private";
    // Only the folders are immutable, not the files in them, so writing into an existing file
    // would still succeed. That is why the contents are compared.
    EXPECT_EQ(ReadWhole(Cfg()), "[Orv]\r\nDDE_Mode = 1\r\n");
    EXPECT_EQ(ReadWhole(Gst()), "Gated = A (1, 'USB_ADC_0001')\r\n");

    // The next run reads the user's own files, not the defaults.
    TestProgram t(nullptr, Exe());
    t.system.userConfig = UserBase().string();
    t->Orv.OrvMsbrStartUp();
    // The installation's file still says 1, so a 0 shows that the user's file was taken instead.
    EXPECT_EQ(t->Advisory.DdeNoWait, 0);
    EXPECT_NE(t.controls.Text("GtStTxtBox").find("Mine = "), std::string::npos);
    EXPECT_EQ(t.controls.Text("GtStTxtBox").find("Gated"), std::string::npos);
}

TEST_F(Settings, AWritableInstallationKeepsItsSettingsBesideTheProgram) {
    fs::create_directories(UserCfg().parent_path());
    // The only configuration file at this point is the user's, and it holds 1. Were it read in
    // spite of the writable installation, DdeNoWait would be 1 below.
    WriteWhole(UserCfg(), "[Orv]\r\nDDE_Mode = 1\r\n");
    TestProgram t(nullptr, Exe());
    t.system.userConfig = UserBase().string();
    t->Orv.OrvMsbrStartUp();
    EXPECT_EQ(t->Advisory.DdeNoWait, 0) << "the user's folder is not read while the program's folder is writable";
    t->Orv.FormUnload();
    EXPECT_TRUE(fs::exists(Cfg()));
    EXPECT_TRUE(fs::exists(Gst()));
    EXPECT_FALSE(fs::exists(UserGst()));
    EXPECT_EQ(ReadWhole(UserCfg()), "[Orv]\r\nDDE_Mode = 1\r\n");
}

TEST_F(Settings, AnUnreadableUserFileIsReportedAndLeftAloneEvenWithReadableDefaults) {
    WriteWhole(Cfg(), "[Orv]\r\nDDE_Mode = 1\r\n");
    fs::create_directories(UserCfg());  // a folder where the user's file should be
    LockInstallation();
    if (IsSkipped()) return;
    TestProgram t(nullptr, Exe());
    t.system.userConfig = UserBase().string();
    t->Orv.OrvMsbrStartUp();
    // The problem text is the path and the reader's reason, joined by a colon.
    EXPECT_EQ(t->Config.LoadProblem, UserCfg().string() + ": it is a folder, not a file");
    EXPECT_EQ(t->Advisory.DdeNoWait, 0) << "not the installation's defaults either: the user has a file";
    t->Orv.FormUnload();
    // A folder still standing after shutdown shows that the save was left out.
    EXPECT_TRUE(fs::is_directory(UserCfg()));
}

// ------------------------------------------------------------------ a shutdown nobody can answer

TEST_F(Settings, ASignalledShutdownNeverWaitsAndTheNextStartShowsWhatFailed) {
    fs::remove_all(dir_ / "OrvCfg");  // the configuration cannot be saved
    const fs::path state = dir_ / "home" / ".local" / "state";
    const fs::path report = state / "Orv" / "Orv-shutdown.txt";
    {
        TestProgram t(nullptr, Exe());
        t.system.userState = state.string();
        // Wraps the fake dialogs and the log of t, so t has to outlive it, and core, which is
        // given its address, has to go first. The order of declaration sees to both.
        GuardedDialogs guarded(t.dialogs, t.log);
        // The same program, its boxes going through the guard as in the real one.
        auto core = std::make_unique<OrvCore>(t.Sharing({.dialogs = &guarded}));
        core->Orv.OrvMsbrStartUp();
        // Comes after start-up, whose boxes may still be shown, and before FormUnload, whose boxes
        // may not. From here on the guard answers by itself and records what it would have shown.
        guarded.BeginUnattended(core->Orv.OrvMfntShutdownReportPath());
        core->Orv.FormUnload();
        EXPECT_TRUE(t.dialogs.boxes.empty()) << "no box waited for the operator";
        // The box as it would have been shown, and before it what failed in the system's words.
        const std::vector<std::string> errors = t.log.Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], "The configuration could not be saved to " + Cfg().string() +
                                 ": error 76 (Path not found (No such file or directory))");
        EXPECT_EQ(errors[1], "ConfigMSbrSave: Error Saving Configuration File. " + Cfg().string() + " 76");
        // The answers given for an absent operator let the shutdown go on: No to a question, and
        // Ignore rather than Retry, as repeating a failing step with nobody there might have no
        // end.
        EXPECT_EQ(guarded.MessageBox("t", "q", MsgButtons::YesNo, MsgIcon::Question), MsgResult::No);
        EXPECT_EQ(guarded.MessageBox("t", "q", MsgButtons::AbortRetryIgnore, MsgIcon::Error), MsgResult::Ignore);
        // An empty result means that no file was chosen, and the underlying dialog is not even
        // asked, as the check of fileRequests below shows.
        EXPECT_FALSE(guarded.FileDialog(FileDialogRequest{}).has_value());
        guarded.Notice("Told", "nobody is there", MsgIcon::Warning);
        EXPECT_NE(t.log.Find("Told: nobody is there"), nullptr);
        EXPECT_TRUE(t.dialogs.boxes.empty());
        EXPECT_TRUE(t.dialogs.fileRequests.empty());
    }
    ASSERT_TRUE(fs::exists(report));
    // A prefix test, because the calls made on the guard after the failed save may have added
    // lines of their own.
    EXPECT_EQ(
        ReadWhole(report).rfind("ConfigMSbrSave: Error Saving Configuration File. " + Cfg().string() + " 76\n", 0), 0u);

    // The folder is put back so that the next start has a writable installation again and the one
    // box expected is about the last shutdown alone.
    fs::create_directory(dir_ / "OrvCfg");
    TestProgram t(nullptr, Exe());
    // The same state folder as in the first run, as this is where the report is looked for.
    t.system.userState = state.string();
    t->Orv.OrvMsbrStartUp();
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_NE(t.dialogs.boxes[0].text.find("The last shutdown, started from outside the program, could not finish"),
              std::string::npos);
    EXPECT_NE(t.dialogs.boxes[0].text.find("Error Saving Configuration File. " + Cfg().string()), std::string::npos);
    EXPECT_EQ(t.controls.Text("Status"), " Last Shutdown Failed: see " + report.string());
    EXPECT_FALSE(fs::exists(report)) << "shown once";
}

TEST_F(Settings, AnOrdinaryShutdownStillAsksTheOperator) {
    fs::remove_all(dir_ / "OrvCfg");
    TestProgram t(nullptr, Exe());
    // BeginUnattended is not called here, so the guard passes each box on to the fake dialogs and
    // returns their answer.
    GuardedDialogs guarded(t.dialogs, t.log);
    EXPECT_EQ(guarded.MessageBox("Title", "Text", MsgButtons::Ok, MsgIcon::Error), MsgResult::Ok);
    ASSERT_EQ(t.dialogs.boxes.size(), 1u);
    EXPECT_EQ(t.dialogs.boxes[0].text, "Text");
    // Shown, and on record as well.
    EXPECT_EQ(t.log.Texts(LogLevel::Error), std::vector<std::string>{"Title: Text"});
    // Queued so that the reply differs from the Ok of the first box; Retry coming back shows that
    // the guard hands on the operator's own answer.
    t.dialogs.answers.push_back(MsgResult::Retry);
    EXPECT_EQ(
        guarded.MessageBox("Trap", "Startup Error 53\n\rFile not found", MsgButtons::AbortRetryIgnore, MsgIcon::Error),
        MsgResult::Retry);
    // The list holds one entry only: the choice between several buttons is recorded, while the
    // plain Ok of the first box is not.
    EXPECT_EQ(t.log.Texts(LogLevel::Info), std::vector<std::string>{"Trap: the operator answered Retry"});
}

}  // namespace
}  // namespace orv
