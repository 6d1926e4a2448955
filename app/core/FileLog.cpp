/*
 * Turns each entry into one line and passes it, under a single mutex, to standard error, a bounded
 * queue in memory and an append-only file. Entries written while no file is open live only in the
 * queue, and Open replays them so that the new file starts with them. File output goes through
 * Append, which calls Rotate first when a line would pass the size cap. Both expect the caller to
 * hold mutex_, which is not recursive. An fd_ of -1 means no file, and Append then drops the
 * bytes.
 */
#include "core/FileLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace orv {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "error";
        case LogLevel::Warning: return "warning";
        case LogLevel::Info: return "info";
    }
    return "info";
}

std::string LogLineText(const LogEntry& entry) {
    return entry.time + " " + LogLevelName(entry.level) + " " + entry.area + ": " + entry.text;
}

std::string LocalTimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return text;
}

namespace {

// A line of the log stays readable; a longer text (a pasted file, say) is cut.
constexpr std::size_t kMaxEntryBytes = 4000;

// The folders of `path` that are missing, made for the user alone; errno of a failure, or 0.
int MakeFolderOf(const std::string& path) {
    // Works from the root down, since mkdir makes one level only: for "/a/b/x.log" the folder is
    // "/a/b", and the recursive call makes "/a" first. A bare name, or one directly under the
    // root, ends the recursion.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    const std::string folder = path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (const int err = MakeFolderOf(folder); err != 0) return err;
    // EEXIST counts as success: another process may have made the folder since the stat above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

void WriteFully(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A short write goes on from where it stopped and an interrupted one is repeated; any
        // other error drops the rest without telling the caller.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Cut after the trailing blanks are gone, so a 5000-byte text ends as 4000 bytes plus " ...".
    if (line.size() > kMaxEntryBytes) line = line.substr(0, kMaxEntryBytes) + " ...";
    return line;
}

}  // namespace

FileLog::FileLog(bool toStderr, std::size_t maxFileBytes)
    : now(LocalTimeStamp), toStderr_(toStderr), maxFileBytes_(maxFileBytes) {}

FileLog::~FileLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FileLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Each failure return below leaves path_ empty and fd_ at -1, so Path() names no file while
    // entries are still kept in memory.
    path_.clear();
    if (const int err = MakeFolderOf(path); err != 0) return path + ": " + std::strerror(err);
    // The previous start's log stays beside this one's; a folder of that name is left alone.
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return path + ": it is a folder, not a file";
    // ENOENT is the first start, with no earlier log to move.
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0 && errno != ENOENT)
        return path + ": " + std::strerror(errno);
    // Never through a link someone put in its place.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return path + ": " + std::strerror(errno);
    // O_NONBLOCK kept the open from waiting on a FIFO; asking the descriptor, not the name, checks
    // the very file that was opened.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return path + ": not a regular file";
    }
    fd_ = fd;
    path_ = path;
    fileBytes_ = 0;
    // Needs fd_ set and fileBytes_ at 0: Append then writes the whole replay without rotating,
    // even if it exceeds the cap.
    std::string earlier;
    for (const LogEntry& e : kept_) earlier += LogLineText(e) + "\n";
    Append(earlier);
    return {};
}

std::string FileLog::Path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void FileLog::Write(LogLevel level, std::string_view area, std::string_view text) {
    LogEntry entry{now ? now() : LocalTimeStamp(), level, std::string(area), OneLine(text)};
    // Formatted before the lock is taken and before entry is moved into kept_.
    const std::string line = LogLineText(entry) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    if (toStderr_) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    kept_.push_back(std::move(entry));
    while (kept_.size() > kKeptEntries) kept_.pop_front();
    Append(line);
}

std::vector<LogEntry> FileLog::Last(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = std::min(count, kept_.size());
    return std::vector<LogEntry>(kept_.end() - static_cast<std::ptrdiff_t>(n), kept_.end());
}

void FileLog::Append(const std::string& bytes) {
    if (fd_ < 0 || bytes.empty()) return;
    // With a cap of 100 and 90 bytes held, a 20-byte line rotates first. An empty file takes even
    // an oversized line, since rotating would gain nothing.
    if (fileBytes_ > 0 && fileBytes_ + bytes.size() > maxFileBytes_) Rotate();
    // Rotate may have failed to open a new file.
    if (fd_ < 0) return;
    WriteFully(fd_, bytes);
    fileBytes_ += bytes.size();
}

void FileLog::Rotate() {
    ::close(fd_);
    fd_ = -1;
    if (::rename(path_.c_str(), (path_ + ".1").c_str()) != 0) {
        // The file cannot be moved aside: it is begun again rather than allowed to grow.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } else {
        // The rename has just freed the name, so O_EXCL makes the open fail if something else has
        // appeared there. fd_ is then -1, and file output stops until the next Open.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    }
    fileBytes_ = 0;
}

}  // namespace orv
