#pragma once
// The program's log: one leveled record of what it did and of every failure it reported, for
// whoever looks after an unattended run. Every area writes through ILog (Services::log); the real
// log (core/FileLog.h) goes to standard error and to a size-capped file, and keeps its last lines
// for the link's LOG request.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class LogLevel { Error, Warning, Info };

// "error", "warning", "info".
const char* LogLevelName(LogLevel level);

struct LogEntry {
    std::string time;  // local time, "yyyy-mm-dd hh:mm:ss.mmm"
    LogLevel level = LogLevel::Info;
    std::string area;  // "acquisition", "advisory", "shell" ...
    std::string text;  // one line: line breaks are written as blanks
};

// "<time> <level> <area>: <text>", the line as the file holds it (without its line end).
std::string LogLineText(const LogEntry& entry);

class ILog {
public:
    virtual ~ILog() = default;
    // Thread-safe: the acquisition may write from a thread of its own.
    virtual void Write(LogLevel level, std::string_view area, std::string_view text) = 0;
    // The last `count` entries kept, oldest first (fewer when fewer were written).
    virtual std::vector<LogEntry> Last(std::size_t count) = 0;

    void Error(std::string_view area, std::string_view text) { Write(LogLevel::Error, area, text); }
    void Warning(std::string_view area, std::string_view text) { Write(LogLevel::Warning, area, text); }
    void Info(std::string_view area, std::string_view text) { Write(LogLevel::Info, area, text); }
};

}  // namespace orv
