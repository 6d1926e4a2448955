/*
 * Collects facts about the running Linux system and turns them into label and value texts. The
 * query class only fetches raw text or numbers from uname, sysinfo and /proc; free functions parse
 * that text and others word the results, so both kinds work without the real system. Rows ties
 * them together through the current query object and stores nothing between calls. A query that
 * fails yields zero or empty text, so its row still appears.
 */
#include "config/SysinfoM.h"

#include <dlfcn.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/StringM.h"

namespace orv {

namespace {

// Read to the end of the stream, because files under /proc commonly report a size of 0. A file
// that cannot be opened gives empty text, for which the parsers return 0.
std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Input event codes of the function keys. F13 and up are left out: keyboard drivers announce them
// whether or not the keys exist, so counting them would overstate what the operator has.
constexpr int kKeyA = 30;
constexpr int kKeyF1 = 59;
constexpr int kKeyF11 = 87;
constexpr int kKeyF12 = 88;

}  // namespace

std::string LinuxSysQuery::SystemFolder() { return "/usr"; }

std::string LinuxSysQuery::LibraryFolder() {
    // Where the C library this program runs with was loaded from.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&::getpid), &info) != 0 && info.dli_fname) return Folder(info.dli_fname);
    return {};
}

OsVersion LinuxSysQuery::Version() {
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return SysinfoMfntParseRelease(u.sysname, u.release);
}

int LinuxSysQuery::ProcessorType() {
    struct utsname u {};
    if (::uname(&u) != 0) return 0;
    return SysinfoMfntProcessorTypeOf(u.machine);
}

int LinuxSysQuery::ProcessorCount() {
    const int n = SysinfoMfntCountProcessors(ReadText("/proc/cpuinfo"));
    // The layout of /proc/cpuinfo depends on the processor family. When no line matches, the
    // number of processors online is used instead.
    if (n > 0) return n;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 0;
}

std::uint64_t LinuxSysQuery::TotalMemoryBytes() {
    struct sysinfo s {};
    if (::sysinfo(&s) != 0) return 0;
    // totalram counts units of mem_unit bytes. It is widened before the multiplication so that the
    // product cannot overflow a 32-bit long.
    return static_cast<std::uint64_t>(s.totalram) * s.mem_unit;
}

std::uint64_t LinuxSysQuery::AvailableMemoryBytes() {
    // What the kernel estimates can be had without swapping, caches included; "free" alone would
    // understate it on any machine that has run for a while.
    const std::uint64_t available = SysinfoMfntAvailableBytes(ReadText("/proc/meminfo"));
    if (available > 0) return available;
    struct sysinfo s {};
    if (::sysinfo(&s) != 0) return 0;
    return static_cast<std::uint64_t>(s.freeram) * s.mem_unit;
}

int LinuxSysQuery::KeyboardType() {
    int type = 0, keys = 0;
    SysinfoMfntKeyboard(ReadText("/proc/bus/input/devices"), type, keys);
    return type;
}

int LinuxSysQuery::FunctionKeys() {
    int type = 0, keys = 0;
    SysinfoMfntKeyboard(ReadText("/proc/bus/input/devices"), type, keys);
    return keys;
}

// Takes up to three numbers separated by dots and stops at the first thing that does not fit:
// "5.15.0-91-generic" gives 5, 15 and 0. Parts not reached stay 0, so "6.1" has build 0.
OsVersion SysinfoMfntParseRelease(const std::string& sysname, const std::string& release) {
    OsVersion v;
    v.platform = sysname.empty() ? std::string() : sysname + "   ";
    long* parts[] = {&v.major, &v.minor, &v.build};
    const char* p = release.c_str();
    for (long* part : parts) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // strtol leaves end at the start when it finds no digits, which tells a missing number
        // from a real 0.
        if (end == p) break;
        *part = n;
        p = end;
        if (*p != '.') break;
        ++p;
    }
    return v;
}

int SysinfoMfntProcessorTypeOf(const std::string& machine) {
    if (machine == "x86_64") return 8664;
    if (machine == "i386") return 386;
    if (machine == "i486") return 486;
    if (machine == "i586" || machine == "i686") return 586;
    return 0;
}

int SysinfoMfntCountProcessors(const std::string& cpuinfo) {
    int n = 0;
    std::istringstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("processor", 0) == 0) {
            const auto colon = line.find(':');
            // Only blanks may stand between the word and the colon, so "processor : 0" counts and
            // "processor model : x" does not. The line starts with the nine letters of
            // "processor", so colon is at least 9 and the subtraction cannot wrap.
            if (colon != std::string::npos && Trim(std::string_view(line).substr(9, colon - 9)).empty()) ++n;
        }
    }
    return n;
}

std::uint64_t SysinfoMfntAvailableBytes(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            // 13 is the length of "MemAvailable:". strtoull skips the blanks after it and stops
            // before the unit, so "MemAvailable:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
            const unsigned long long kb = std::strtoull(line.c_str() + 13, nullptr, 10);
            return static_cast<std::uint64_t>(kb) * 1024u;
        }
    }
    return 0;
}

void SysinfoMfntKeyboard(const std::string& devices, int& type, int& keys) {
    type = 0;
    keys = 0;
    // A device's block is evaluated at the blank line after it. The added line ends make sure that
    // the last block gets one.
    std::istringstream in(devices + "\n\n");
    std::string line;
    bool kbd = false;
    std::string bitmap;
    // Evaluates the block just read and clears its state, so that a handler or bitmap does not
    // carry over to the next device. Several blank lines in a row do no harm, as the bitmap is
    // empty by then.
    auto finish = [&] {
        if (kbd && !bitmap.empty()) {
            // Hexadecimal words of the machine's long, most significant first.
            std::vector<unsigned long long> words;
            std::istringstream w(bitmap);
            std::string word;
            while (w >> word) words.insert(words.begin(), std::strtoull(word.c_str(), nullptr, 16));
            const int bits = static_cast<int>(sizeof(long) * 8);
            auto has = [&](int code) {
                // Each new word goes in front, so words[0] ends up holding the lowest codes. With
                // 64-bit words F11, code 87, is bit 23 of words[1]. A code beyond the last word
                // counts as not present.
                const std::size_t i = static_cast<std::size_t>(code / bits);
                return i < words.size() && ((words[i] >> (code % bits)) & 1u) != 0;
            };
            // Other devices, such as power buttons, can also have the "kbd" handler; requiring the
            // letter A leaves out those without letter keys.
            if (has(kKeyA)) {
                int n = 0;
                // F1 to F10 have the consecutive codes 59 to 68; F11 and F12 lie apart and are
                // added singly.
                for (int k = kKeyF1; k < kKeyF1 + 10; ++k) n += has(k);
                n += has(kKeyF11) + has(kKeyF12);
                // type and keys change together, so both describe the same device. On a tie the
                // first one found stays.
                if (n > keys) {
                    keys = n;
                    type = has(kKeyF11) && has(kKeyF12) ? 4 : 0;
                }
            }
        }
        kbd = false;
        bitmap.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            finish();
        } else if (line.rfind("H: Handlers=", 0) == 0) {
            std::istringstream h(line.substr(12));
            std::string handler;
            while (h >> handler) kbd = kbd || handler == "kbd";
        } else if (line.rfind("B: KEY=", 0) == 0) {
            bitmap = line.substr(7);
        }
    }
}

std::string SysinfoMfntProcessorName(int type) {
    switch (type) {
        case 386: return "386 Class";
        case 486: return "486 Class";
        case 586: return "Pentium Class";
        case 4000: return "MIPS R4000";
        case 8664: return "AMD x86/64";
        case 21064: return "Alpha 21064";
        default: return {};
    }
}

std::string SysinfoMfntKeyboardName(int type) {
    switch (type) {
        case 1: return "PC 83 key keyboard";
        case 3: return "AT 84 key keyboard";
        case 4: return "Enhanced 101 or 102 key keyboard";
        default: return "Special keyboard";
    }
}

std::string SysinfoMfntMegabytes(std::uint32_t high, std::uint32_t low) {
    // Computed in double, since high * 2^32 does not fit in 32 bits: high 1 and low 0 give
    // 4294967296 / 1048576 = 4096.
    const double bytes = static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
    return FormatNumber(bytes / 1048576.0, "###,###,##0") + " MB";
}

std::string SysinfoMfntVersionText(const OsVersion& v) {
    // Only the low 16 bits of the build are shown, so 70000 would appear as 4464. Linux 5.15.0
    // reads "Linux   [5.15 Build 0]".
    return v.platform + "[" + IntText(v.major) + "." + IntText(v.minor) + " Build " + IntText(v.build & 0xFFFF) + "]";
}

SysinfoM::SysinfoM(const SysinfoMDeps& deps) : core_(deps) {}

std::vector<std::pair<std::string, std::string>> SysinfoM::Rows() {
    ISysQuery& q = *query_;
    auto mb = [](std::uint64_t bytes) {
        // The shift and the narrowing cast split the count into the two 32-bit halves that the
        // formatter puts together again.
        return SysinfoMfntMegabytes(static_cast<std::uint32_t>(bytes >> 32), static_cast<std::uint32_t>(bytes));
    };
    auto cut = [](std::string s) {
        // The classic queries filled 255-character buffers.
        if (s.size() > 255) s.resize(255);
        return s;
    };
    return {
        {"WinDIR:", cut(q.SystemFolder())},
        {"SysDir:", cut(q.LibraryFolder())},
        {"EXEName:", SysinfoMfntExeName(core_.svc.system)},
        {"WinVer:", SysinfoMfntVersionText(q.Version())},
        {"Processor:", SysinfoMfntProcessorName(q.ProcessorType())},
        {"Cores:", IntText(q.ProcessorCount())},
        {"PhysMem:", mb(q.TotalMemoryBytes())},
        {"FreeMem: ", mb(q.AvailableMemoryBytes())},
        {"KBType:", SysinfoMfntKeyboardName(q.KeyboardType())},
        {"FKeys:", IntText(q.FunctionKeys())},
    };
}

// No values are passed along: the window calls Rows itself when it paints.
void SysinfoM::Fill() { core_.svc.controls.Repaint("SysInfoF"); }

}  // namespace orv
