// The three file writers: what survives a failure, the permissions a file ends up with, and the
// numbers a failure is reported with.
#include "core/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "TempDir.h"
#include "core/Errors.h"

namespace orv {
namespace {

using test::ReadWhole;
using test::TempDir;
using test::WriteWhole;

// Runs the writers and readers on real files in a temporary folder and then inspects what is on
// disk. NumberOf reduces a write to its error number, while ModeOf, FilesIn and KindAt give the
// picture to compare before and after. The entries of kHostile feed the fixture HostileName, whose
// SetUp puts one of them at a name and records its kind before the test body tries to read or
// replace it. Elapsed time is checked as well where a FIFO may be involved, because a blocking
// open of one waits for the other end.
int ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky. After a failed stat the zeroed struct makes this 0.
    return int(st.st_mode & 07777);
}

int NumberOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const OrvError& e) {
        // Other exception types are not caught here and fail the calling test; 0 is left to mean
        // that nothing was thrown.
        return e.Number();
    }
    return 0;
}

std::size_t FilesIn(const std::string& folder) {
    // A default-constructed iterator is the end of the listing. Subfolders count as one entry and
    // are not entered, and hidden names count too, so a stray temporary file shows up.
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The umask belongs to the whole process. Restoring it in the destructor keeps it from leaking
// into later tests, also when an ASSERT leaves the test early.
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
    // 0640 is chosen to differ from the 0644 that a new file would get under the umask of 022 set
    // below, so kept permissions can be told from fresh ones.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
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
        // The mask is written in decimal, giving new18, new63 and new2. Each round needs a fresh
        // name, as an existing file would keep its mode. The expected modes are 0644, 0600 and
        // 0664.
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
    // "keep" is a regular file, so a path below it counts as a missing folder. The explicit length
    // 3 keeps the NUL inside the last name; without it the string would end after "a".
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
    // The two entries are "keep" and "folder"; a leftover temporary file would make three. The
    // next check looks for one inside the folder.
    EXPECT_EQ(FilesIn(dir.Path()), 2u);
    EXPECT_EQ(FilesIn(dir / "folder"), 0u);
}

TEST(AppendFile, AddsToTheEndAndCreatesAFileThatHasGone) {
    TempDir dir;
    const std::string path = dir / "log.000";
    AppendFile(path, "one\r\n");
    AppendFile(path, "two\r\n");
    EXPECT_EQ(ReadWhole(path), "one\r\ntwo\r\n");
    std::filesystem::remove(path);
    AppendFile(path, "three\r\n");
    EXPECT_EQ(ReadWhole(path), "three\r\n");
}

TEST(AppendFile, AFullDiskIsReportedAsSuch) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // On Linux this device opens normally and fails writes with ENOSPC. It is a character device,
    // so AppendFile cannot refuse everything that is not a regular file, though it does refuse a
    // FIFO.
    EXPECT_EQ(NumberOf([] { AppendFile("/dev/full", "x"); }), kErrDiskFull);
}

TEST(CreateNewFile, NeverTouchesAFileThatExists) {
    TempDir dir;
    const std::string path = dir / "data.001";
    EXPECT_TRUE(CreateNewFile(path, "first"));
    // An existing file is an ordinary false, which lets a caller try another name; a missing
    // folder is an exception.
    EXPECT_FALSE(CreateNewFile(path, "second"));
    EXPECT_EQ(ReadWhole(path), "first");
    EXPECT_EQ(NumberOf([&] { CreateNewFile(dir / "missing/data.002", "x"); }), kErrPathNotFound);
}

// ------------------------------------------------------------------ what may stand at a name

// Makes something other than a regular file at `path`; returns false when this machine cannot.
using Maker = std::function<bool(const std::string& path)>;

bool MakeFifo(const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }
bool MakeFolder(const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }
bool LinkTo(const std::string& target, const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; }
bool MakeSocket(const std::string& p) {
    sockaddr_un addr{};
    // A name that fills sun_path would leave no room for the terminating NUL, which comes from the
    // zeroed struct. A long temporary folder therefore leads to a skipped case.
    if (p.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    p.copy(addr.sun_path, p.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    // Closing the descriptor does not remove the name that bind created, so the socket stays in
    // the folder for the test.
    if (fd >= 0) ::close(fd);
    return ok;
}

// The name becomes part of the test's name and so may hold only letters, digits and underscores.
// The reason is compared as a whole string.
struct Hostile {
    const char* name;
    Maker make;
    const char* reason;  // what the readers say
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

const Hostile kHostile[] = {
    {"Fifo", MakeFifo, "it is a FIFO (named pipe), not a regular file"},
    {"LinkToFifo", [](const std::string& p) { return MakeFifo(p + ".fifo") && LinkTo(p + ".fifo", p); },
     "it is a FIFO (named pipe), not a regular file"},
    {"LinkToDevZero", [](const std::string& p) { return LinkTo("/dev/zero", p); },
     "it is a device, not a regular file"},
    {"LinkToDevNull", [](const std::string& p) { return LinkTo("/dev/null", p); },
     "it is a device, not a regular file"},
    {"Folder", MakeFolder, "it is a folder, not a file"},
    {"Socket", MakeSocket, "it is a socket, not a regular file"},
};

// The kind of what stands at `path` (not following a link) and, for a link, of its target.
std::string KindAt(const std::string& path) {
    struct stat l {
    }, t{};
    if (::lstat(path.c_str(), &l) != 0) return "nothing";
    std::string kind = std::to_string(l.st_mode & S_IFMT);
    // On Linux a link to a FIFO gives "40960>4096", so replacing either the link or its target by
    // another kind changes the string. A dangling link gives the first number alone.
    if (S_ISLNK(l.st_mode) && ::stat(path.c_str(), &t) == 0) kind += ">" + std::to_string(t.st_mode & S_IFMT);
    return kind;
}

class HostileName : public ::testing::TestWithParam<Hostile> {
protected:
    void SetUp() override {
        path_ = dir_ / "target";
        // Skipping in SetUp also keeps the test body from running, so the bodies can rely on path_
        // and kind_ being set.
        if (!GetParam().make(path_)) GTEST_SKIP() << "cannot make a " << GetParam().name << " here";
        kind_ = KindAt(path_);
    }
    TempDir dir_;
    std::string path_;
    std::string kind_;
};

TEST_P(HostileName, IsRefusedAtOnceByEveryReader) {
    const auto start = std::chrono::steady_clock::now();
    FileRead opened;
    const int fd = OpenForReading(path_, &opened);
    if (fd >= 0) ::close(fd);
    // The bound matters for /dev/zero, which has no end: a reader that let it through would still
    // stop.
    const FileRead whole = ReadWholeFile(path_, 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(fd, 0);
    for (const FileRead& r : {opened, whole}) {
        EXPECT_EQ(r.status, FileRead::Status::Unreadable);
        EXPECT_EQ(r.reason, GetParam().reason);
        EXPECT_TRUE(r.bytes.empty());
    }
    EXPECT_EQ(NotARegularFile(path_), GetParam().reason);
}

TEST_P(HostileName, IsNeverReplacedAndNothingIsLeftBeside) {
    // The count is taken here because the cases differ: a link to a FIFO has already put two
    // entries in the folder.
    const std::size_t before = FilesIn(dir_.Path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NumberOf([&] { ReplaceFile(path_, "exported\r\n"); }), kErrPathFileAccess);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(KindAt(path_), kind_) << "the thing at the name was replaced";
    EXPECT_EQ(FilesIn(dir_.Path()), before) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileName, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& p) { return std::string(p.param.name); });

TEST(AppendFile, NeverWaitsOnAFifoAndRefusesIt) {
    TempDir dir;
    const std::string path = dir / "log";
    ASSERT_TRUE(MakeFifo(path));
    const auto start = std::chrono::steady_clock::now();
    // With no reader, a non-blocking open for writing fails at once, whereas a blocking one would
    // hang the test.
    EXPECT_EQ(NumberOf([&] { AppendFile(path, "x"); }), kErrPathFileAccess);
    // With a reader at the other end the open succeeds at once; it is refused all the same.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(NumberOf([&] { AppendFile(path, "x"); }), kErrPathFileAccess);
    char c = 0;
    // With no writer left, read returns 0 for end of file; a positive result would mean that a
    // byte got through.
    EXPECT_LE(::read(reader, &c, 1), 0) << "the writer wrote into the FIFO";
    ::close(reader);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ReplaceFile, RefusesAFileItWasToldToKeepAlsoThroughAnotherName) {
    TempDir dir;
    const std::string log = dir / "datafile.001";
    WriteWhole(log, "// the log\r\n");
    const FileIdentity id = IdentityOfPath(log);
    ASSERT_TRUE(id.known);
    const std::string other = dir / "alias";
    // A hard link has a different path but the same inode, and the symbolic link resolves to it
    // too. Comparing paths would miss both; comparing identities does not.
    ASSERT_EQ(::link(log.c_str(), other.c_str()), 0);
    const std::string viaLink = dir / "vialink";
    ASSERT_TRUE(LinkTo(log, viaLink));
    for (const std::string& p : {log, other, viaLink}) {
        EXPECT_EQ(NumberOf([&] { ReplaceFile(p, "export", {id}); }), kErrPathFileAccess) << p;
    }
    EXPECT_EQ(ReadWhole(log), "// the log\r\n");
    // Without it, a regular file is replaced as ever.
    ReplaceFile(other, "export", {IdentityOfPath(dir / "nothing")});
    // The two names shared one inode until now. The new text under one and the old text under the
    // other show that the name was given a new file instead of the shared one being overwritten.
    EXPECT_EQ(ReadWhole(other), "export");
    EXPECT_EQ(ReadWhole(log), "// the log\r\n");
}

TEST(ReadWholeFile, ReadsAFileThatSaysItIsEmptyUpToTheBound) {
    // Files of /proc say size 0 and still hold text; /dev/zero behind a regular name cannot be had,
    // but a file that grows past the bound while read is refused all the same.
    const FileRead status = ReadWholeFile("/proc/self/status", 1u << 20);
    ASSERT_EQ(status.status, FileRead::Status::Read) << status.reason;
    EXPECT_NE(status.bytes.find("Name:"), std::string::npos);
    const FileRead small = ReadWholeFile("/proc/self/status", 16);
    EXPECT_EQ(small.status, FileRead::Status::Unreadable);
    EXPECT_EQ(small.reason, "it is larger than 16 bytes");
    // What was read before the bound was passed is dropped, so a caller cannot mistake a part for
    // the whole.
    EXPECT_TRUE(small.bytes.empty());
}

TEST(ReadWholeFile, ReadsARegularFileWholeThroughALinkAndSaysMissingForNothing) {
    TempDir dir;
    const std::string path = dir / "a.gst";
    WriteWhole(path, std::string(5000, 'g'));
    ASSERT_TRUE(LinkTo(path, dir / "b.gst"));
    for (const std::string& p : {path, dir / "b.gst"}) {
        // The bound is inclusive: 5000 bytes pass with a limit of 5000 and are refused with 4999
        // below.
        const FileRead r = ReadWholeFile(p, 5000);
        EXPECT_EQ(r.status, FileRead::Status::Read);
        EXPECT_EQ(r.bytes, std::string(5000, 'g'));
    }
    EXPECT_EQ(ReadWholeFile(path, 4999).reason, "it is larger than 4999 bytes");
    EXPECT_EQ(ReadWholeFile(dir / "none", 10).status, FileRead::Status::Missing);
    EXPECT_EQ(ReadWholeFile(dir / "none/x", 10).status, FileRead::Status::Missing);
    // The link itself exists, but its target does not, and the reader reports on the target.
    ASSERT_TRUE(LinkTo(dir / "none", dir / "dangling"));
    EXPECT_EQ(ReadWholeFile(dir / "dangling", 10).status, FileRead::Status::Missing);
}

}  // namespace
}  // namespace orv
