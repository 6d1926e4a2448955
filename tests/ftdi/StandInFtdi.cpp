// A stand-in for libftdi1, built by the tests as libftdi1.so.2 in a folder of its own: it exports the
// entry points the program's binding uses and plays the modules behind them from a script, so that
// the binding is tested without hardware. The modules answer as the program expects of real ones:
// the identify answer (its ID code in bits 7..5 of the second byte), the answers of modules cabled
// behind one in MP mode forwarded through it, and after the start byte a byte stream replayed from
// a file or handed in by a test.
//
// Script: one line per module or fault, words "key=value":
//   module serial=USB_ADC_0001 id=1 [description=DLP-USB245M] [product=0x6001] [behind=<serial>]
//          [stream=<file>] [answer=00,21] [open_error=-4] [strings_error=1] [unplug_after=<bytes>]
//          [chunk=<bytes per read>] [close_error=1]
//   fault new            ftdi_new returns NULL
//   fault find_all       listing fails as libusb's device list would
//   fault write          every write fails
// The script comes from StandInFtdi_Load, or from the file named by ORV_STANDIN_FTDI_SCRIPT at the
// first call. Every call the binding makes is logged (StandInFtdi_Log).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Module {
    std::string serial;
    std::string description = "DLP-USB245M";
    int product = 0x6001;
    int id = 1;
    std::string behind;
    std::vector<std::uint8_t> stream;
    std::size_t streamPos = 0;
    std::vector<std::uint8_t> answer;  // empty: the module's own ID answer
    bool hasAnswer = false;
    int openError = 0;
    bool stringsError = false;
    bool closeError = false;
    long long unplugAfter = -1;  // stream bytes after which the module is gone
    std::size_t chunk = 1024;    // at most this many stream bytes per read
    bool mp = false;
    bool running = false;
    bool open = false;
    bool gone = false;
    std::deque<std::uint8_t> queue;  // bytes the chip holds for the host
};

}  // namespace

// The binding only touches the leading members; the rest is the stand-in's own.
struct ftdi_context {
    void* usb_ctx = nullptr;
    void* usb_dev = nullptr;
    int usb_read_timeout = 5000;
    int usb_write_timeout = 5000;
    Module* module = nullptr;
    const char* error = "";
};
struct ftdi_device_list {
    ftdi_device_list* next;
    void* dev;
};
struct ftdi_version_info {
    int major;
    int minor;
    int micro;
    const char* version_str;
    const char* snapshot_str;
};

namespace {

struct State {
    std::mutex m;
    bool loaded = false;
    std::vector<Module> modules;
    bool failNew = false;
    bool failFindAll = false;
    bool failWrite = false;
    std::string log;
    std::string lastError;
};

State& S() {
    static State s;
    return s;
}

void Log(State& s, const std::string& line) { s.log += line + "\n"; }

std::string Hex2(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02X", v & 0xFF);
    return t;
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool Parse(State& s, const std::string& text, std::string& error) {
    std::vector<Module> modules;
    bool failNew = false, failFindAll = false, failWrite = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') continue;
        if (kind == "fault") {
            std::string what;
            words >> what;
            if (what == "new") failNew = true;
            else if (what == "find_all") failFindAll = true;
            else if (what == "write") failWrite = true;
            else {
                error = "line " + std::to_string(number) + ": unknown fault " + what;
                return false;
            }
            continue;
        }
        if (kind != "module") {
            error = "line " + std::to_string(number) + ": unknown line " + kind;
            return false;
        }
        Module m;
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            const std::string key = word.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "serial") m.serial = value;
            else if (key == "id") m.id = std::atoi(value.c_str());
            else if (key == "description") m.description = value;
            else if (key == "product") m.product = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
            else if (key == "behind") m.behind = value;
            else if (key == "open_error") m.openError = std::atoi(value.c_str());
            else if (key == "strings_error") m.stringsError = value == "1";
            else if (key == "close_error") m.closeError = value == "1";
            else if (key == "unplug_after") m.unplugAfter = std::atoll(value.c_str());
            else if (key == "chunk") m.chunk = static_cast<std::size_t>(std::atoll(value.c_str()));
            else if (key == "answer") {
                m.hasAnswer = true;
                std::istringstream bytes(value);
                std::string b;
                while (std::getline(bytes, b, ','))
                    m.answer.push_back(static_cast<std::uint8_t>(std::strtol(b.c_str(), nullptr, 16)));
            } else if (key == "stream") {
                if (!ReadFileBytes(value, m.stream)) {
                    error = "line " + std::to_string(number) + ": cannot read " + value;
                    return false;
                }
            } else {
                error = "line " + std::to_string(number) + ": unknown key " + key;
                return false;
            }
        }
        if (m.chunk == 0) m.chunk = 1;
        modules.push_back(std::move(m));
    }
    s.modules = std::move(modules);
    s.failNew = failNew;
    s.failFindAll = failFindAll;
    s.failWrite = failWrite;
    s.log.clear();
    s.loaded = true;
    return true;
}

// Called under the lock at every entry: the script of the environment, once, when none was loaded.
State& Ready() {
    State& s = S();
    if (!s.loaded) {
        s.loaded = true;
        if (const char* path = std::getenv("ORV_STANDIN_FTDI_SCRIPT")) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            if (!Parse(s, text.str(), error)) std::fprintf(stderr, "stand-in libftdi1: %s\n", error.c_str());
        }
    }
    return s;
}

Module* BySerial(State& s, const std::string& serial) {
    for (Module& m : s.modules)
        if (m.serial == serial) return &m;
    return nullptr;
}
Module* Upstream(State& s, const Module& m) {
    for (Module& u : s.modules)
        if (!u.behind.empty() && u.behind == m.serial) return &u;
    return nullptr;
}
// Where a module's bytes reach the host: through every module in MP mode in front of it.
Module& Route(State& s, Module& m) {
    Module* at = &m;
    for (int hops = 0; hops < 8; ++hops) {
        Module* up = Upstream(s, *at);
        if (!up || !up->mp) break;
        at = up;
    }
    return *at;
}

void Command(State& s, Module& m, std::uint8_t byte) {
    m.mp = (byte & 4) != 0;
    m.running = (byte & 1) != 0;
    if (byte & 8) {
        std::vector<std::uint8_t> answer =
            m.hasAnswer ? m.answer : std::vector<std::uint8_t>{0, static_cast<std::uint8_t>((m.id - 1) << 5)};
        Module& to = Route(s, m);
        to.queue.insert(to.queue.end(), answer.begin(), answer.end());
    }
}

// Moves the next part of a running module's stream into the queue of the module it reaches the
// host through.
[[maybe_unused]] void Stream(State& s, Module& m) {
    if (!m.running || m.gone) return;
    std::size_t n = std::min(m.chunk, m.stream.size() - m.streamPos);
    if (m.unplugAfter >= 0) {
        const auto left =
            static_cast<std::size_t>(std::max<long long>(0, m.unplugAfter - static_cast<long long>(m.streamPos)));
        if (left == 0) {
            m.gone = true;
            return;
        }
        n = std::min(n, left);
    }
    Module& to = Route(s, m);
    to.queue.insert(to.queue.end(), m.stream.begin() + static_cast<long>(m.streamPos),
                    m.stream.begin() + static_cast<long>(m.streamPos + n));
    m.streamPos += n;
}

}  // namespace

// ---------------------------------------------------------------- control, for the tests

STANDIN_EXPORT int StandInFtdi_Load(const char* script) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    std::string error;
    if (!Parse(s, script ? script : "", error)) {
        s.lastError = error;
        return -1;
    }
    return 0;
}
STANDIN_EXPORT const char* StandInFtdi_LastError() { return S().lastError.c_str(); }

// The calls made since the script was loaded, one a line; the copy stays valid until the next call.
STANDIN_EXPORT const char* StandInFtdi_Log() {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    static thread_local std::string copy;
    copy = s.log;
    return copy.c_str();
}

STANDIN_EXPORT void StandInFtdi_ClearLog() {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    s.log.clear();
}

STANDIN_EXPORT int StandInFtdi_SetStream(const char* serial, const unsigned char* bytes, std::size_t n) {
    State& s = Ready();
    std::lock_guard<std::mutex> l(s.m);
    Module* m = BySerial(s, serial);
    if (!m) return -1;
    m->stream.assign(bytes, bytes + n);
    m->streamPos = 0;
    return 0;
}

// Bytes a module still holds: of its stream not yet sent, plus what waits in its chip for the host.
STANDIN_EXPORT long long StandInFtdi_Pending(const char* serial) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Module* m = BySerial(s, serial);
    if (!m) return -1;
    return static_cast<long long>(m->stream.size() - m->streamPos + m->queue.size());
}

// Puts bytes into a module's chip as if it had sent them (for the purge and queue tests).
STANDIN_EXPORT int StandInFtdi_Send(const char* serial, const unsigned char* bytes, std::size_t n) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Module* m = BySerial(s, serial);
    if (!m) return -1;
    m->queue.insert(m->queue.end(), bytes, bytes + n);
    return 0;
}

// ---------------------------------------------------------------- the library's entry points

STANDIN_EXPORT ftdi_context* ftdi_new() {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Ready();
    if (s.failNew) return nullptr;
    return new ftdi_context();
}

STANDIN_EXPORT void ftdi_free(ftdi_context* ctx) { delete ctx; }

STANDIN_EXPORT int ftdi_usb_find_all(ftdi_context* ctx, ftdi_device_list** list, int vendor, int product) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    *list = nullptr;
    if (s.failFindAll) {
        ctx->error = "libusb_get_device_list() failed";
        return -5;
    }
    int n = 0;
    ftdi_device_list** tail = list;
    for (Module& m : s.modules) {
        if (vendor != 0x0403 || m.product != product || m.gone) continue;
        *tail = new ftdi_device_list{nullptr, &m};
        tail = &(*tail)->next;
        ++n;
    }
    return n;
}

STANDIN_EXPORT void ftdi_list_free(ftdi_device_list** list) {
    for (ftdi_device_list* at = *list; at;) {
        ftdi_device_list* next = at->next;
        delete at;
        at = next;
    }
    *list = nullptr;
}

STANDIN_EXPORT int ftdi_usb_get_strings(ftdi_context* ctx, void* dev, char* manufacturer, int mnfLength,
                                        char* description, int descLength, char* serial, int serialLength) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    auto* m = static_cast<Module*>(dev);
    if (m->stringsError) {
        ctx->error = "libusb_open() failed";
        return -4;
    }
    auto put = [](char* out, int len, const std::string& text) {
        if (!out || len <= 0) return;
        std::snprintf(out, static_cast<std::size_t>(len), "%s", text.c_str());
    };
    put(manufacturer, mnfLength, "FTDI");
    put(description, descLength, m->description);
    put(serial, serialLength, m->serial);
    return 0;
}

STANDIN_EXPORT int ftdi_usb_open_desc(ftdi_context* ctx, int vendor, int product, const char* description,
                                      const char* serial) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Log(s, "open " + std::string(serial ? serial : "(any)") + " " + Hex2(static_cast<unsigned>(product >> 8)) +
               Hex2(static_cast<unsigned>(product)).substr(2));
    for (Module& m : s.modules) {
        if (vendor != 0x0403 || m.product != product || m.gone) continue;
        if (serial && m.serial != serial) continue;
        if (description && m.description != description) continue;
        if (m.openError != 0) {
            ctx->error = "libusb_open() failed";
            return m.openError;
        }
        if (m.open) {
            ctx->error = "unable to claim usb device. Make sure the default FTDI driver is not in use";
            return -5;
        }
        m.open = true;
        ctx->module = &m;
        return 0;
    }
    ctx->error = "device not found";
    return -3;
}

STANDIN_EXPORT int ftdi_usb_close(ftdi_context* ctx) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    if (!ctx->module) return -3;
    Log(s, "close " + ctx->module->serial);
    const bool failed = ctx->module->closeError;
    ctx->module->open = false;
    ctx->module = nullptr;
    if (failed) ctx->error = "usb_release failed";
    return failed ? -1 : 0;
}

STANDIN_EXPORT int ftdi_set_latency_timer(ftdi_context* ctx, unsigned char latency) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    if (latency < 1) {
        ctx->error = "latency out of range. Only valid for 1-255";
        return -1;
    }
    Log(s, "latency " + ctx->module->serial + " " + std::to_string(latency));
    return ctx->module->gone ? -3 : 0;
}

// Releases before 1.5 have only the purge pair; the old-purge variant of the stand-in plays one.
#ifndef STANDIN_OLD_PURGE
STANDIN_EXPORT int ftdi_tciflush(ftdi_context* ctx) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Log(s, "flush-receive " + ctx->module->serial);
    ctx->module->queue.clear();
    return ctx->module->gone ? -2 : 0;
}

STANDIN_EXPORT int ftdi_tcoflush(ftdi_context* ctx) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Log(s, "flush-transmit " + ctx->module->serial);
    return ctx->module->gone ? -2 : 0;
}
#else
STANDIN_EXPORT int ftdi_usb_purge_rx_buffer(ftdi_context* ctx) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Log(s, "purge-rx " + ctx->module->serial);
    ctx->module->queue.clear();
    return 0;
}

STANDIN_EXPORT int ftdi_usb_purge_tx_buffer(ftdi_context* ctx) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Log(s, "purge-tx " + ctx->module->serial);
    return 0;
}
#endif

STANDIN_EXPORT int ftdi_write_data(ftdi_context* ctx, const unsigned char* buf, int size) {
    State& s = S();
    std::lock_guard<std::mutex> l(s.m);
    Module& m = *ctx->module;
    std::string line = "write " + m.serial;
    for (int i = 0; i < size; ++i) {
        line += ' ';
        line += Hex2(buf[i]);
    }
    Log(s, line + " timeout=" + std::to_string(ctx->usb_write_timeout));
    if (s.failWrite || m.gone) {
        ctx->error = "usb bulk write failed";
        return -1;
    }
    for (int i = 0; i < size; ++i) Command(s, m, buf[i]);
    return size;
}

#ifndef STANDIN_WITHOUT_READ
STANDIN_EXPORT int ftdi_read_data(ftdi_context* ctx, unsigned char* buf, int size) {
    State& s = S();
    {
        std::lock_guard<std::mutex> l(s.m);
        Module& m = *ctx->module;
        Stream(s, m);
        if (m.gone && m.queue.empty()) {
            ctx->error = "usb bulk read failed";
            return -666;
        }
        int n = 0;
        while (n < size && !m.queue.empty()) {
            buf[n++] = m.queue.front();
            m.queue.pop_front();
        }
        if (n > 0) return n;
    }
    // A chip with nothing to send answers only after its latency time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
#endif

STANDIN_EXPORT const char* ftdi_get_error_string(ftdi_context* ctx) { return ctx ? ctx->error : ""; }

STANDIN_EXPORT ftdi_version_info ftdi_get_library_version() { return {1, 5, 0, "1.5-standin", "v1.5-standin"}; }
