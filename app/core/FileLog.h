#pragma once
// The real log: every entry goes to standard error at once, is kept in memory (the last
// kKeptEntries, for the link's LOG request) and, once a file is open, appended to it.
//
// The file is <state folder>/<AppName>/<AppName>.log. Opening it moves the log of the previous
// start to <AppName>.log.1 (replacing an older one), so the logs of this start and of the one
// before are kept. A file that reaches kMaxFileBytes is moved to .log.1 in the same way and a new
// one begun, so the two never hold more than twice that.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/Log.h"

namespace orv {

class FileLog final : public ILog {
public:
    static constexpr std::size_t kKeptEntries = 2000;
    static constexpr std::size_t kMaxFileBytes = 4u * 1024u * 1024u;

    // `toStderr`: false for a log that only keeps its entries (tests, tools).
    explicit FileLog(bool toStderr = true, std::size_t maxFileBytes = kMaxFileBytes);
    ~FileLog() override;
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    // Opens `path` as the log file (its folder is made for the user alone when missing) after
    // moving an earlier file of that name to path + ".1"; the entries written so far are written
    // to it first. Empty when it is open, else why not ("<path>: <system's words>").
    std::string Open(const std::string& path);
    std::string Path() const;

    void Write(LogLevel level, std::string_view area, std::string_view text) override;
    std::vector<LogEntry> Last(std::size_t count) override;

    // The local time stamp of an entry; replaceable for tests.
    std::function<std::string()> now;

private:
    void Append(const std::string& line);  // with mutex_ held
    void Rotate();                         // with mutex_ held

    mutable std::mutex mutex_;
    bool toStderr_;
    std::size_t maxFileBytes_;
    std::deque<LogEntry> kept_;
    std::string path_;
    int fd_ = -1;
    std::size_t fileBytes_ = 0;
};

// The current local time as "yyyy-mm-dd hh:mm:ss.mmm".
std::string LocalTimeStamp();

}  // namespace orv
