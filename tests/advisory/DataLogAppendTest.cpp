// The data log holds whole sets only: an append that fails or is killed part way leaves the file
// as it was, and nothing is written through a path that no longer leads to the log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "advisory/DataLogAppend.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

// A set of blocks large enough to take many writes.
std::string MakeSet(std::size_t bytes) {
    std::string s;
    for (std::size_t i = 0; s.size() < bytes; ++i) s += std::to_string(i) + "\r\n";
    return s;
}

FileIdentity IdentityOfPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const FileIdentity id = IdentityOf(fd);
    if (fd >= 0) ::close(fd);
    return id;
}

// Writes at most `chunk` bytes per call, and fails or dies once `limit` bytes are written. It runs
// in the writing child, so it counts what that child wrote; async-signal-safe like the real calls.
class FaultyIo : public ILogFileIo {
public:
    enum class AtLimit { Fail, Die };
    std::size_t chunk = 4096;
    std::size_t limit = static_cast<std::size_t>(-1);
    AtLimit atLimit = AtLimit::Fail;
    int failWith = ENOSPC;
    int syncFailsWith = 0;

    ssize_t Write(int fd, const char* data, std::size_t size, off_t offset) override {
        if (written_ >= limit) {
            if (atLimit == AtLimit::Die) ::raise(SIGKILL);
            errno = failWith;
            return -1;
        }
        std::size_t n = size < chunk ? size : chunk;
        if (n > limit - written_) n = limit - written_;
        const ssize_t done = ::pwrite(fd, data, n, offset);
        if (done > 0) written_ += static_cast<std::size_t>(done);
        return done;
    }
    int Sync(int fd) override {
        if (syncFailsWith != 0) {
            errno = syncFailsWith;
            return -1;
        }
        return ::fsync(fd);
    }
    int Truncate(int fd, off_t size) override { return ::ftruncate(fd, size); }

private:
    std::size_t written_ = 0;
};

class DataLogAppend : public ::testing::Test {
protected:
    TempDir dir;
    const std::string log = dir / "datafile.001";
    const std::string head = "// " + log + "\r\n" + MakeSet(3000);
    const std::string set = MakeSet(200000);

    void SetUp() override { WriteWhole(log, head); }
};

TEST_F(DataLogAppend, AWholeSetIsAppendedAndFlushed) {
    FaultyIo io;
    io.chunk = 777;  // short writes are carried on, not taken as the end
    const AppendOutcome out = AppendWholeOrNothing(log, IdentityOfPath(log), set, io);
    EXPECT_EQ(out.error, 0) << out.reason;
    EXPECT_FALSE(out.refused);
    EXPECT_EQ(ReadWhole(log), head + set);
    const AppendOutcome again = AppendWholeOrNothing(log, IdentityOfPath(log), set, SystemLogFileIo());
    EXPECT_EQ(again.error, 0) << again.reason;
    EXPECT_EQ(ReadWhole(log), head + set + set);
}

// Whatever byte the writing stops at, by an error or by the writer's death, the file is byte for
// byte what it was.
TEST_F(DataLogAppend, AFailureAtAnyPointLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        std::size_t limit;
        FaultyIo::AtLimit atLimit;
        int failWith;
        int syncFailsWith;
    } cases[] = {
        {"disk full before the first byte", 0, FaultyIo::AtLimit::Fail, ENOSPC, 0},
        {"disk full after one byte", 1, FaultyIo::AtLimit::Fail, ENOSPC, 0},
        {"disk full half way", 100000, FaultyIo::AtLimit::Fail, ENOSPC, 0},
        {"file size limit one byte short", 199999, FaultyIo::AtLimit::Fail, EFBIG, 0},
        {"input/output error half way", 50001, FaultyIo::AtLimit::Fail, EIO, 0},
        {"the flush fails", static_cast<std::size_t>(-1), FaultyIo::AtLimit::Fail, 0, EIO},
        {"the writer dies half way", 100000, FaultyIo::AtLimit::Die, 0, 0},
        {"the writer dies before the last byte", set.size() - 1, FaultyIo::AtLimit::Die, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyIo io;
        io.limit = c.limit;
        io.atLimit = c.atLimit;
        io.failWith = c.failWith;
        io.syncFailsWith = c.syncFailsWith;
        const AppendOutcome out = AppendWholeOrNothing(log, IdentityOfPath(log), set, io);
        EXPECT_NE(out.error, 0);
        EXPECT_FALSE(out.refused);
        EXPECT_NE(out.reason.find("the file is as it was before"), std::string::npos) << out.reason;
        if (c.failWith != 0 && c.atLimit == FaultyIo::AtLimit::Fail) {
            EXPECT_EQ(out.error, c.failWith);
        }
        const std::string now = ReadWhole(log);
        EXPECT_EQ(now.size(), head.size());
        EXPECT_TRUE(now == head);
    }
}

// The real kernel refusing a write past the file-size limit, as a full disk would.
TEST_F(DataLogAppend, TheFileSizeLimitLeavesTheFileAsItWas) {
    AppendOutcome out;
    {
        test::FileSizeLimit cap(head.size() + set.size() / 2);
        ASSERT_TRUE(cap.Active());
        out = AppendWholeOrNothing(log, IdentityOfPath(log), set, SystemLogFileIo());
    }
    EXPECT_EQ(out.error, EFBIG) << out.reason;
    EXPECT_TRUE(ReadWhole(log) == head);
}

// The program killed while its writer is part way through the set: the writer finishes on its
// own, and the log ends with the whole set. Readers that take a shared lock wait for it.
TEST_F(DataLogAppend, KillingTheProgramMidWriteStillLeavesAWholeSet) {
    for (int killAfterChunks : {1, 2, 10, 40}) {
        SCOPED_TRACE(killAfterChunks);
        WriteWhole(log, head);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const FileIdentity id = IdentityOfPath(log);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // A slow disk: every chunk takes a while, and each one is reported to the test.
            class SlowIo : public ILogFileIo {
            public:
                explicit SlowIo(int fd) : fd_(fd) {}
                ssize_t Write(int fd, const char* data, std::size_t size, off_t offset) override {
                    const timespec pause{0, 2'000'000};
                    ::nanosleep(&pause, nullptr);
                    const ssize_t n = ::pwrite(fd, data, size < 4096 ? size : 4096, offset);
                    const char tick = 1;
                    [[maybe_unused]] const ssize_t w = ::write(fd_, &tick, 1);
                    return n;
                }
                int Sync(int fd) override { return ::fsync(fd); }
                int Truncate(int fd, off_t size) override { return ::ftruncate(fd, size); }

            private:
                int fd_;
            } slow(progress[1]);
            ::close(progress[0]);
            const AppendOutcome out = AppendWholeOrNothing(log, id, set, slow);
            ::_exit(out.error == 0 ? 0 : 1);
        }
        ::close(progress[1]);
        int seen = 0;
        char tick = 0;
        while (seen < killAfterChunks && ::read(progress[0], &tick, 1) == 1) ++seen;
        ASSERT_EQ(seen, killAfterChunks);
        ASSERT_EQ(::kill(program, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended before it was killed";
        const int reader = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(::flock(reader, LOCK_SH), 0);
        const std::string now = ReadWhole(log);
        ::close(reader);
        // The writer went on after the program's death and wrote every chunk; it has ended once
        // no report can come any more.
        while (::read(progress[0], &tick, 1) == 1) ++seen;
        ::close(progress[0]);
        EXPECT_EQ(static_cast<std::size_t>(seen), (set.size() + 4095) / 4096);
        EXPECT_EQ(now.size(), head.size() + set.size());
        EXPECT_TRUE(now == head + set);
    }
}

// Only the file that was created is written: a link or another file put at its path is refused
// and left untouched, and so is the log itself.
TEST_F(DataLogAppend, APathThatNoLongerLeadsToTheLogIsRefused) {
    const std::string victim = dir / "victim";
    const std::string moved = dir / "moved";
    struct Case {
        const char* what;
        void (*swap)(const std::string& log, const std::string& victim, const std::string& moved);
    } cases[] = {
        {"a symbolic link to another file",
         [](const std::string& l, const std::string& v, const std::string& m) {
             ASSERT_EQ(::rename(l.c_str(), m.c_str()), 0);
             ASSERT_EQ(::symlink(v.c_str(), l.c_str()), 0);
         }},
        {"a symbolic link to the log itself",
         [](const std::string& l, const std::string&, const std::string& m) {
             ASSERT_EQ(::rename(l.c_str(), m.c_str()), 0);
             ASSERT_EQ(::symlink(m.c_str(), l.c_str()), 0);
         }},
        {"another file renamed over it",
         [](const std::string& l, const std::string& v, const std::string& m) {
             ASSERT_EQ(::link(l.c_str(), m.c_str()), 0);
             ASSERT_EQ(::link(v.c_str(), (l + ".new").c_str()), 0);
             ASSERT_EQ(::rename((l + ".new").c_str(), l.c_str()), 0);
         }},
        {"a named pipe",
         [](const std::string& l, const std::string&, const std::string& m) {
             ASSERT_EQ(::rename(l.c_str(), m.c_str()), 0);
             ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(log.c_str());
        ::unlink(moved.c_str());
        WriteWhole(log, head);
        WriteWhole(victim, "someone else's\r\n");
        const FileIdentity id = IdentityOfPath(log);
        c.swap(log, victim, moved);
        const AppendOutcome out = AppendWholeOrNothing(log, id, set, SystemLogFileIo());
        EXPECT_TRUE(out.refused);
        EXPECT_NE(out.error, 0);
        EXPECT_FALSE(out.reason.empty());
        EXPECT_EQ(ReadWhole(victim), "someone else's\r\n");
        EXPECT_TRUE(ReadWhole(moved) == head);
    }
    // A log that is gone is an error, not a new file.
    ::unlink(log.c_str());
    const AppendOutcome gone = AppendWholeOrNothing(log, FileIdentity{true, 1, 1}, set, SystemLogFileIo());
    EXPECT_EQ(gone.error, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace orv::test
