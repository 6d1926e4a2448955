// The three file writers: what survives a failure, the permissions a file ends up with, and the
// numbers a failure is reported with.
#include "core/FileIo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "TempDir.h"
#include "core/Errors.h"

namespace orv {
namespace {

using test::ReadWhole;
using test::TempDir;
using test::WriteWhole;

int ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return int(st.st_mode & 07777);
}

// Gives 0 when the write throws nothing; an exception other than OrvError passes through and fails
// the test.
int NumberOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const OrvError& e) {
        return e.Number();
    }
    return 0;
}

// Counts direct entries, folders included, so a temporary file left behind raises the number.
std::size_t FilesIn(const std::string& folder) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Sets the umask, which belongs to the whole process, and puts the old one back at the end of the
// scope, also when an ASSERT leaves the test early.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    const std::string path = dir / "settings.cfg";
    WriteWhole(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Under 022 a newly created file would get 0644, so 0640 afterwards shows that the old file's
    // mode was carried over.
    UmaskScope mask(022);
    ReplaceFile(path, "new text");
    EXPECT_EQ(ReadWhole(path), "new text");
    EXPECT_EQ(ModeOf(path), 0640);
    EXPECT_EQ(FilesIn(dir.Path()), 1u) << "the temporary file is left behind";
}

TEST(ReplaceFile, ANewFileGetsWhatTheUmaskAllows) {
    TempDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        UmaskScope scope(mask);
        // Each mask needs its own file name, since a file that already exists would keep its mode.
        // The expected modes are 0644, 0600 and 0664.
        const std::string path = dir / ("new" + std::to_string(mask));
        ReplaceFile(path, "x");
        EXPECT_EQ(ModeOf(path), int(0666 & ~mask)) << "umask " << std::oct << mask;
    }
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNothingElse) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    WriteWhole(dir / "keep", "old");
    struct Case {
        std::string path;
        int number;
    };
    // keep/below fails because keep is a file, not a folder. The three-character name holds a NUL,
    // where a C path would end and leave just "a".
    const Case cases[] = {
        {dir / "missing/file", kErrPathNotFound},
        {dir / "folder", kErrPathFileAccess},  // a folder is never replaced by a file
        {dir / "keep/below", kErrPathNotFound},
        {"", kErrBadFileName},
        {std::string("a\0b", 3), kErrBadFileName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberOf([&] { ReplaceFile(c.path, "new"); }), c.number) << c.path;
    }
    EXPECT_EQ(ReadWhole(dir / "keep"), "old");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_EQ(FilesIn(dir.Path()), 2u);
    EXPECT_EQ(FilesIn(dir / "folder"), 0u);
}

TEST(AppendFile, AddsToTheEndAndCreatesAFileThatHasGone) {
    TempDir dir;
    const std::string path = dir / "log.000";
    AppendFile(path, "one\r\n");
    AppendFile(path, "two\r\n");
    EXPECT_EQ(ReadWhole(path), "one\r\ntwo\r\n");
    // With the file removed between calls, the next append must open the path again; a handle kept
    // open would write to the deleted file.
    std::filesystem::remove(path);
    AppendFile(path, "three\r\n");
    EXPECT_EQ(ReadWhole(path), "three\r\n");
}

TEST(AppendFile, AFullDiskIsReportedAsSuch) {
    // On Linux /dev/full can be opened but fails writes with ENOSPC, which stands in for a full
    // disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(NumberOf([] { AppendFile("/dev/full", "x"); }), kErrDiskFull);
}

TEST(CreateNewFile, NeverTouchesAFileThatExists) {
    TempDir dir;
    const std::string path = dir / "data.001";
    EXPECT_TRUE(CreateNewFile(path, "first"));
    EXPECT_FALSE(CreateNewFile(path, "second"));
    EXPECT_EQ(ReadWhole(path), "first");
    // False means that the file exists; a missing folder is thrown as an error instead.
    EXPECT_EQ(NumberOf([&] { CreateNewFile(dir / "missing/data.002", "x"); }), kErrPathNotFound);
}

}  // namespace
}  // namespace orv
