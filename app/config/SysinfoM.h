#pragma once
// The rows of the system information window, from the running system.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Services.h"

namespace orv {

// What the system information uses of the program.
struct SysinfoMDeps {
    Services svc;
};

struct OsVersion {
    std::string platform;  // the text in front of the bracket ("Linux   "), empty when unknown
    long major = 0;
    long minor = 0;
    long build = 0;
};

// The system queries behind the window; a test puts fixed values in their place.
class ISysQuery {
public:
    virtual ~ISysQuery() = default;
    // The folder the operating system is installed in ("WinDIR:").
    virtual std::string SystemFolder() = 0;
    // The folder of the system's shared libraries ("SysDir:").
    virtual std::string LibraryFolder() = 0;
    virtual OsVersion Version() = 0;
    // Processor type in the classic numbering (386, 486, 586, 8664 ...), 0 when it has none.
    virtual int ProcessorType() = 0;
    virtual int ProcessorCount() = 0;
    virtual std::uint64_t TotalMemoryBytes() = 0;
    virtual std::uint64_t AvailableMemoryBytes() = 0;
    // Keyboard type in the classic numbering (4 = enhanced 101/102 keys), 0 when unknown.
    virtual int KeyboardType() = 0;
    virtual int FunctionKeys() = 0;
};

// The queries on Linux: uname, sysinfo and /proc.
class LinuxSysQuery final : public ISysQuery {
public:
    std::string SystemFolder() override;
    std::string LibraryFolder() override;
    OsVersion Version() override;
    int ProcessorType() override;
    int ProcessorCount() override;
    std::uint64_t TotalMemoryBytes() override;
    std::uint64_t AvailableMemoryBytes() override;
    int KeyboardType() override;
    int FunctionKeys() override;
};

class SysinfoM {
public:
    explicit SysinfoM(const SysinfoMDeps& deps);

    // The queries the rows come from; the real system unless a test set its own.
    void SetQuery(ISysQuery* query) { query_ = query ? query : &linux_; }

    // Label and value of each row, queried afresh on every call (the window paints from this).
    std::vector<std::pair<std::string, std::string>> Rows();
    // Asks the system information window to paint itself again.
    void Fill();

private:
    SysinfoMDeps core_;
    LinuxSysQuery linux_;
    ISysQuery* query_ = &linux_;
};

// The fixed texts of the rows.
std::string SysinfoMfntProcessorName(int type);
std::string SysinfoMfntKeyboardName(int type);
// (high * 2^32 + low) / 2^20 in the format "###,##0" followed by " MB".
std::string SysinfoMfntMegabytes(std::uint32_t high, std::uint32_t low);
std::string SysinfoMfntVersionText(const OsVersion& v);

// What the parsers of the Linux queries make of their files' text (kept apart for tests).
OsVersion SysinfoMfntParseRelease(const std::string& sysname, const std::string& release);
int SysinfoMfntProcessorTypeOf(const std::string& machine);
int SysinfoMfntCountProcessors(const std::string& cpuinfo);
// MemAvailable of /proc/meminfo in bytes, 0 when absent.
std::uint64_t SysinfoMfntAvailableBytes(const std::string& meminfo);
// From /proc/bus/input/devices: the keyboard with the most function keys; type 4 when it has F11
// and F12 (the enhanced layout), 0 otherwise; keys = its count of F1..F12.
void SysinfoMfntKeyboard(const std::string& devices, int& type, int& keys);

}  // namespace orv
