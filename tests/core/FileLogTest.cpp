// The program's log: its lines, the file of this start beside the one of the start before, the
// size cap, the lines kept for the link, and writers on several threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "core/FileLog.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Drives FileLog and compares its two outputs: the entries kept in memory, fetched with Last, and
// the text on disk, fetched with Read. QuietLog fixes the time stamp and keeps entries off
// standard error, so file contents can be compared as whole strings. A new program start is played
// by letting one log go out of scope and calling Open on the same path with another. Open returns
// an empty string on success and otherwise the reason, and the log accepts entries before it,
// after it and when it has failed.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using test::TempDir;

// A log that stamps every entry with the same time, so that whole lines can be compared.
struct QuietLog {
    explicit QuietLog(std::size_t cap = FileLog::kMaxFileBytes) : log(false, cap) {
        log.now = [] { return std::string("T"); };
    }
    FileLog log;
    // Gives tests the short form log->Info(...); the wrapped object itself is log.log.
    FileLog* operator->() { return &log; }
};

TEST(FileLog, EachEntryIsOneLineWithTimeLevelAreaAndText) {
    QuietLog log;
    log->Error("acquisition", "module USB_ADC_0002 (chain 2, ID 1): FT_Write() failed with FT_IO_ERROR (4)");
    // The inner break becomes one blank, but the trailing "\r\n" has to vanish without leaving
    // any, or the exact comparison below fails.
    log->Warning("config", "two\nlines\r\n");
    log->Info("shell", "ready");
    const std::vector<LogEntry> last = log->Last(10);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(LogLineText(last[0]),
              "T error acquisition: module USB_ADC_0002 (chain 2, ID 1): FT_Write() failed with FT_IO_ERROR (4)");
    EXPECT_EQ(LogLineText(last[1]), "T warning config: two lines") << "line breaks become blanks";
    EXPECT_EQ(LogLineText(last[2]), "T info shell: ready");
    EXPECT_EQ(log->Last(1).front().text, "ready") << "the newest last";
    EXPECT_TRUE(log->Last(0).empty());
}

TEST(FileLog, TimeStampsAreLocalTimeToTheMillisecond) {
    FileLog log(false);
    log.Info("shell", "x");
    const std::string t = log.Last(1).front().time;
    // Date, blank and time with milliseconds make 10 + 1 + 12 = 23 characters, which puts the
    // separators at the fixed positions checked below.
    ASSERT_EQ(t.size(), 23u) << t;
    for (std::size_t i : {4u, 7u}) EXPECT_EQ(t[i], '-') << t;
    EXPECT_EQ(t[10], ' ') << t;
    for (std::size_t i : {13u, 16u}) EXPECT_EQ(t[i], ':') << t;
    EXPECT_EQ(t[19], '.') << t;
}

TEST(FileLog, OnlyTheNewestEntriesAreKeptAndLongTextsAreCut) {
    QuietLog log;
    // Five entries too many push out "0" to "4", so the oldest one left is "5". Asking for more
    // than is kept returns just what is there.
    for (std::size_t i = 0; i < FileLog::kKeptEntries + 5; ++i) log->Info("a", std::to_string(i));
    const std::vector<LogEntry> all = log->Last(FileLog::kKeptEntries + 100);
    ASSERT_EQ(all.size(), FileLog::kKeptEntries);
    EXPECT_EQ(all.front().text, "5");
    EXPECT_EQ(all.back().text, std::to_string(FileLog::kKeptEntries + 4));
    log->Info("a", std::string(100000, 'x'));
    EXPECT_LT(log->Last(1).front().text.size(), 5000u);
}

TEST(FileLog, TheFileHoldsThisStartAndTheStartBeforeIsKeptBesideIt) {
    TempDir dir;
    // Neither "state" nor "OrvSim" exists yet; Open has to create both.
    const fs::path path = fs::path(dir.Path()) / "state" / "OrvSim" / "OrvSim.log";
    {
        QuietLog first;
        // This entry is held in memory until Open writes it out, ahead of later ones, so messages
        // from early in a start still reach the file.
        first->Info("shell", "written before the file was opened");
        ASSERT_EQ(first->Open(path.string()), "");
        first->Info("shell", "first start");
        EXPECT_EQ(first->Path(), path.string());
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder made for the user alone";
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string firstText = Read(path);
    EXPECT_EQ(firstText, "T info shell: written before the file was opened\nT info shell: first start\n");
    {
        QuietLog second;
        // Open moves the existing file to ".1" before it starts a new one, which is why the first
        // start's text is expected there.
        ASSERT_EQ(second->Open(path.string()), "");
        second->Error("advisory", "second start");
    }
    EXPECT_EQ(Read(path.string() + ".1"), firstText);
    EXPECT_EQ(Read(path), "T error advisory: second start\n");
    {
        QuietLog third;
        // Even a start that logs nothing moves the files on: the first start's text is gone and
        // the current file is empty.
        ASSERT_EQ(third->Open(path.string()), "");
    }
    EXPECT_EQ(Read(path.string() + ".1"), "T error advisory: second start\n") << "only the start before is kept";
    EXPECT_EQ(Read(path), "");
}

TEST(FileLog, AFileAtItsCapIsMovedAsideSoTheTwoStayBounded) {
    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "x.log";
    constexpr std::size_t kCap = 1000;
    QuietLog log(kCap);
    ASSERT_EQ(log->Open(path.string()), "");
    // The lines are 20 to 22 bytes long and come to 4290 bytes, so a cap of 1000 forces several
    // moves. Each move replaces the previous ".1", and the earliest lines are lost by design.
    for (int i = 0; i < 200; ++i) log->Info("area", "line " + std::to_string(i));
    EXPECT_LE(fs::file_size(path), kCap);
    EXPECT_LE(fs::file_size(path.string() + ".1"), kCap);
    const std::string now = Read(path);
    EXPECT_NE(now.find("T info area: line 199\n"), std::string::npos) << now;
    EXPECT_EQ(now.find("line 0\n"), std::string::npos);
    // Whole lines on both sides of the move.
    EXPECT_EQ(now.rfind("T info area: line ", 0), 0u) << now;
    const std::string before = Read(path.string() + ".1");
    EXPECT_EQ(before.back(), '\n');
    EXPECT_EQ(before.rfind("T info area: line ", 0), 0u) << before;
}

TEST(FileLog, AFileThatCannotBeOpenedIsSaidAndTheLogGoesOn) {
    TempDir dir;
    const fs::path target = fs::path(dir.Path()) / "elsewhere.txt";
    { std::ofstream(target) << "someone's file\n"; }
    struct Case {
        const char* what;
        fs::path path;
        const char* reason;
    } cases[] = {
        {"a folder where the state folder belongs", fs::path(dir.Path()) / "plain" / "sub" / "x.log",
         "Not a directory"},
        {"a folder in the log's place", fs::path(dir.Path()) / "isdir", "it is a folder, not a file"},
    };
    { std::ofstream(fs::path(dir.Path()) / "plain") << "a file\n"; }
    // The table above holds only paths, so the obstacles can be made after it, as long as they
    // exist before the loop calls Open.
    fs::create_directories(fs::path(dir.Path()) / "isdir" / "child");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuietLog log;
        const std::string why = log->Open(c.path.string());
        EXPECT_EQ(why.rfind(c.path.string() + ": ", 0), 0u) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // An empty path tells a caller that no file is in use, while the entries stay available
        // through Last.
        EXPECT_EQ(log->Path(), "");
        log->Info("a", "still kept");
        EXPECT_EQ(log->Last(1).front().text, "still kept");
    }
    // A link put in the log's place is moved aside with the old log, never written through.
    const fs::path linked = fs::path(dir.Path()) / "linked.log";
    fs::create_symlink(target, linked);
    QuietLog log;
    // Renaming acts on the link and not on its target, so the link ends up at ".1" and a regular
    // file is created in its place.
    ASSERT_EQ(log->Open(linked.string()), "");
    log->Info("a", "mine");
    EXPECT_EQ(Read(target), "someone's file\n");
    EXPECT_TRUE(fs::is_symlink(linked.string() + ".1"));
    EXPECT_FALSE(fs::is_symlink(linked));
}

TEST(FileLog, EntriesGoToStandardError) {
    // Built directly because QuietLog passes false here, which would leave nothing to capture.
    FileLog log(true);
    log.now = [] { return std::string("T"); };
    testing::internal::CaptureStderr();
    log.Warning("modules", "No USB devices were found: libftdi1.so.2 not found");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "T warning modules: No USB devices were found: libftdi1.so.2 not found\n");
}

TEST(FileLog, WritersOnSeveralThreadsLoseNoLineAndMixNone) {
    TempDir dir;
    const fs::path path = fs::path(dir.Path()) / "t.log";
    QuietLog log;
    ASSERT_EQ(log->Open(path.string()), "");
    // This makes 2000 lines of at most 15 bytes, about 30 KB. Only the current file is read back,
    // so the default cap must stay above that, or lines moved to ".1" would seem lost.
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&log, t] {
            std::string area(1, 't');
            area += std::to_string(t);
            for (int i = 0; i < kLines; ++i) log.log.Info(area, std::to_string(i));
        });
    // All writers must have finished before the file is read, and before the log they refer to
    // goes out of scope.
    for (std::thread& w : writers) w.join();
    std::istringstream lines(Read(path));
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.insert(line);
    // Area and number make each line unique, so the set merges none of them and a lost line lowers
    // the count.
    EXPECT_EQ(seen.size(), std::size_t(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(seen.count("T info t" + std::to_string(t) + ": " + std::to_string(kLines - 1))) << t;
    // Memory keeps the newest entries up to its limit, so the expected count is the smaller of
    // that limit and 2000.
    EXPECT_EQ(log->Last(FileLog::kKeptEntries).size(), std::min<std::size_t>(FileLog::kKeptEntries, kThreads * kLines));
}

}  // namespace
}  // namespace orv
