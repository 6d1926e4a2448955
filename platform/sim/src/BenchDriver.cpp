// The simulated driver and the modules behind it.
//
// Each device is a module on its own USB board. What a module sends is produced from elapsed monotonic
// time, either lazily whenever the driver is called (Pacing::Calls: nothing runs between calls, and
// with a manual clock everything is deterministic) or by a thread of the driver's own that brings every
// running module up to the clock every few USB frames (Pacing::Thread: the caller's reads only take
// bytes, as from a real driver). Memory stays flat however long a module is left unread:
// - events happen at their own times (a seeded Poisson process, or a timer's fixed interval);
// - the board's USB link carries at most kUsbBytesPerSecond; an event waits in the board FIFO while the
//   link is busy and is lost (dead time) when the FIFO is already too full;
// - delivered bytes wait in the driver queue (kDriverQueueBytes); an event that finds it full is lost.
// While nothing overflows, the bytes a module delivers do not depend on how often it is polled.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "BenchPhysics.h"
#include "OrvSim/Bench.h"
#include "core/ModuleKinds.h"

namespace orv::sim {

Clock Clock::Steady() {
    return Clock{[] {
                     return std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch());
                 },
                 [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
}

namespace {

using namespace physics;
using Ns = std::int64_t;
constexpr Ns kSecond = 1'000'000'000;
constexpr Ns kByteNs = kSecond / static_cast<Ns>(kUsbBytesPerSecond);
constexpr Ns kFifoNs = static_cast<Ns>(kBoardFifoBytes) * kByteNs;
// How long a waiting read sleeps between looks at its device.
constexpr Ns kReadPollNs = 1'000'000;
// How often the bench thread brings its running modules up to the clock. The streams do not depend on
// it (every event keeps its own time); it sets how fresh the driver queue is, and its share of a core:
// with eight modules at full throughput (sim_bench) about 24 % at 1 ms, 21 % at 5 ms and 20 % at
// 10 ms, the rest being the events' generation itself. 5 ms keeps the queue within a few USB frames
// of the board, far below the 166 ms between the program's reads.
constexpr Ns kPassNs = 5'000'000;
// The most stream time one pass makes while it holds the lock. A build too slow to make the modules'
// data in real time (a sanitizer build at full throughput) falls behind in such steps and lets the
// callers in between them, instead of keeping them out for ever longer catch-ups.
constexpr Ns kMostPerPassNs = 4 * kPassNs;
// How long the bench thread lets go of the lock between the steps of a catch-up.
constexpr Ns kCatchUpBreakNs = 100'000;
constexpr Ns kNever = std::numeric_limits<Ns>::max();

// The command byte as the module kinds' table lays it out.
using orv::kCmdIdentify;
using orv::kCmdRun;
constexpr std::uint8_t kCmdMp = orv::kCmdMP;

// Interval of timer code 0..15: the module kinds' table.
constexpr const auto& kTimerIntervals = orv::kTimerIntervalNs;

constexpr std::uint32_t kOpenedFlag = 1;
constexpr FT_HANDLE kFirstHandle = 0x51A000;
constexpr FT_HANDLE kHandleStep = 0x40;

// A bounded byte queue: the driver's receive buffer of one device.
class ByteQueue {
public:
    std::size_t Size() const { return size_; }
    std::size_t Room() const { return kDriverQueueBytes - size_; }
    void Clear() {
        head_ = 0;
        size_ = 0;
    }
    // Caller checks Room() first.
    void Push(const std::uint8_t* p, std::size_t n) {
        if (n == 0) return;
        if (buf_.empty()) buf_.assign(kDriverQueueBytes, 0);
        const std::size_t tail = (head_ + size_) % kDriverQueueBytes;
        if (n <= kShortPush) {
            // An event's few bytes: a library call for each would cost more than the copy.
            std::uint8_t* q = buf_.data();
            for (std::size_t i = 0; i < n; ++i) q[(tail + i) % kDriverQueueBytes] = p[i];
            size_ += n;
            return;
        }
        const std::size_t first = std::min(n, kDriverQueueBytes - tail);
        std::memcpy(buf_.data() + tail, p, first);
        std::memcpy(buf_.data(), p + first, n - first);
        size_ += n;
    }
    std::size_t Pop(std::uint8_t* out, std::size_t n) {
        n = std::min(n, size_);
        if (n == 0) return 0;
        const std::size_t first = std::min(n, kDriverQueueBytes - head_);
        std::memcpy(out, buf_.data() + head_, first);
        std::memcpy(out + first, buf_.data(), n - first);
        head_ = (head_ + n) % kDriverQueueBytes;
        size_ -= n;
        return n;
    }

private:
    static constexpr std::size_t kShortPush = 32;
    static_assert((kDriverQueueBytes & (kDriverQueueBytes - 1)) == 0, "the wrap-around is a mask");
    std::vector<std::uint8_t> buf_;  // allocated at the first byte
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// An event that has happened and waits for the USB link.
struct PendingEvent {
    bool valid = false;
    Ns time = 0;
    std::uint8_t bytes[20] = {};
    std::size_t length = 0;
};

struct Device {
    DeviceSpec spec;
    std::uint32_t locId = 0;
    int upstream = -1;  // index of the device this one is cabled behind
    int behind = -1;    // index of the device cabled behind this one
    FT_HANDLE handle = 0;
    bool unplugged = false;
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    std::uint8_t latencyMs = 16;
    std::uint8_t command = 0;
    ByteQueue queue;
    Rng rng;
    double meanIntervalNs = 0;        // of a Poisson source
    ChannelTable spectrum;            // peaks source: the whole spectrum, background and peaks
    std::vector<double> pairWeights;  // running sums of the weights of the peaks that can pair

    // Run state, valid while the run bit is set.
    Ns runStart = 0;
    Ns wireFree = 0;   // when the USB link can take the next byte
    Ns nextEvent = 0;  // time of the next event not yet made
    std::uint64_t eventCount = 0;
    std::size_t replayPos = 0;
    PendingEvent pending;

    std::uint64_t delivered = 0;
    std::uint64_t lost = 0;

    bool Running() const { return (command & kCmdRun) != 0; }
    bool Mp() const { return (command & kCmdMp) != 0; }
    int TimerCode() const { return command >> 4; }
};

class BenchDriverImpl final : public BenchDriver {
public:
    BenchDriverImpl(Bench bench, Clock clock, std::string problem, Pacing pacing)
        : clock_(std::move(clock)), problem_(std::move(problem)), pacing_(pacing) {
        created_ = Now();
        madeUpTo_ = created_;
        std::map<std::string, int> bySerial;
        for (std::size_t i = 0; i < bench.devices.size(); ++i) {
            Device d;
            d.spec = std::move(bench.devices[i]);
            d.locId = d.spec.locId.value_or(static_cast<std::uint32_t>(0x1011 + 0x10 * i));
            d.rng = Rng(d.spec.seed);
            d.meanIntervalNs = static_cast<double>(kSecond) / d.spec.rate;
            if (d.spec.source == Source::Cascade) {
                // A detector without a gamma reads only the background.
                DeviceSpec background = d.spec;
                background.peaks.clear();
                d.spectrum = SpectrumTable(background);
            }
            if (d.spec.source == Source::Peaks) {
                d.spectrum = SpectrumTable(d.spec);
                const std::size_t n = std::min(d.spec.peaks.size(), static_cast<std::size_t>(d.spec.pairPeaks));
                double sum = 0;
                for (std::size_t k = 0; k < n; ++k) d.pairWeights.push_back(sum += d.spec.peaks[k].weight);
            }
            bySerial[d.spec.serial] = static_cast<int>(i);
            devices_.push_back(std::move(d));
        }
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            const auto it = bySerial.find(devices_[i].spec.behind);
            if (devices_[i].spec.behind.empty() || it == bySerial.end()) continue;
            devices_[i].behind = it->second;
            devices_[static_cast<std::size_t>(it->second)].upstream = static_cast<int>(i);
        }
        for (Device& d : devices_) {
            if (d.spec.alreadyOpen) d.handle = NewHandle();
        }
        if (pacing_ == Pacing::Thread) thread_ = std::thread([this] { Run(); });
    }

    ~BenchDriverImpl() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    BenchDriverImpl(const BenchDriverImpl&) = delete;
    BenchDriverImpl& operator=(const BenchDriverImpl&) = delete;

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!count) return FT_INVALID_PARAMETER;
        Update(Now());
        *count = CountPresent();
        return FT_OK;
    }

    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Update(Now());
        Device* d = PresentAt(index);
        if (!d) return FT_DEVICE_NOT_FOUND;
        if (flags) *flags = d->handle ? kOpenedFlag : 0;
        if (type) *type = d->spec.type;
        if (id) *id = d->spec.usbId;
        if (locId) *locId = d->locId;
        if (serialNumber) CopyText(serialNumber, d->spec.serial, kSerialBufferSize);
        if (description) CopyText(description, d->spec.description, kDescriptionBufferSize);
        if (handle) *handle = d->handle;
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!serialNumber || !handle) return FT_INVALID_PARAMETER;
        *handle = 0;
        if (flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
        const Ns now = Now();
        Update(now);
        Device* d = nullptr;
        for (Device& dev : devices_) {
            if (!dev.unplugged && dev.spec.serial == serialNumber) d = &dev;
        }
        if (!d) return FT_DEVICE_NOT_FOUND;
        if (d->spec.openFails || d->handle != 0) return FT_DEVICE_NOT_OPENED;
        d->handle = NewHandle();
        d->queue.Clear();
        d->readTimeoutMs = 0;
        d->writeTimeoutMs = 0;
        // A module keeps running while nobody has it open; what it sent meanwhile went nowhere.
        if (d->Running()) SkipTo(*d, now, false);
        *handle = d->handle;
        Changed();
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Update(Now());
        Device* d = ByHandle(handle, true);
        if (!d) return FT_INVALID_HANDLE;
        d->handle = 0;
        d->queue.Clear();
        Changed();
        return d->unplugged ? FT_IO_ERROR : FT_OK;
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Device* d = nullptr;
        if (const FT_STATUS st = Usable(handle, &d); st != FT_OK) return st;
        d->readTimeoutMs = readTimeoutMs;
        d->writeTimeoutMs = writeTimeoutMs;
        return FT_OK;
    }

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Device* d = nullptr;
        if (const FT_STATUS st = Usable(handle, &d); st != FT_OK) return st;
        d->latencyMs = latencyMs;
        return FT_OK;
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Device* d = nullptr;
        if (const FT_STATUS st = Usable(handle, &d); st != FT_OK) return st;
        // Writes are taken by the module at once, so only the receive side holds anything.
        if (mask & FT_PURGE_RX) d->queue.Clear();
        return FT_OK;
    }

    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (written) *written = 0;
        if (!buffer && length > 0) return FT_INVALID_PARAMETER;
        Device* d = nullptr;
        if (const FT_STATUS st = Usable(handle, &d); st != FT_OK) return st;
        const Ns now = Now();
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < length; ++i) Command(*d, bytes[i], now);
        if (written) *written = length;
        Changed();
        return FT_OK;
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (returned) *returned = 0;
        if (!returned || (!buffer && length > 0)) return FT_INVALID_PARAMETER;
        Device* d = nullptr;
        if (const FT_STATUS st = Usable(handle, &d, false); st != FT_OK) return st;
        const Ns deadline = Now() + static_cast<Ns>(d->readTimeoutMs) * 1'000'000;
        if (pacing_ == Pacing::Thread) return ReadFromThread(lock, handle, *d, buffer, length, returned, deadline);
        // Waits for the full length or the time-out, but gives up at once when nothing more can come.
        while (d->queue.Size() < length && MoreCanArrive(*d)) {
            const Ns now = Now();
            if (now >= deadline) break;
            clock_.sleep(std::chrono::nanoseconds(std::min(deadline - now, kReadPollNs)));
            Update(Now());
            if (d->unplugged) return FT_IO_ERROR;
        }
        *returned = static_cast<std::uint32_t>(d->queue.Pop(static_cast<std::uint8_t*>(buffer), length));
        return FT_OK;
    }

    // A read while the bench thread delivers: waits (without the lock) for the thread's passes until the
    // length is there, the time-out has run out or nothing more can come; another caller may close the
    // handle, stop the module or purge meanwhile, and the bench may unplug the device.
    FT_STATUS ReadFromThread(std::unique_lock<std::mutex>& lock, FT_HANDLE handle, Device& d, void* buffer,
                             std::uint32_t length, std::uint32_t* returned, Ns deadline) {
        while (d.queue.Size() < length && MoreCanArrive(d)) {
            const Ns now = Now();
            if (now >= deadline) break;
            moved_.wait_for(lock, std::chrono::nanoseconds(deadline - now));
            Unplug(Now());
            if (d.handle != handle) return FT_INVALID_HANDLE;
            if (d.unplugged) return FT_IO_ERROR;
        }
        *returned = static_cast<std::uint32_t>(d.queue.Pop(static_cast<std::uint8_t*>(buffer), length));
        return FT_OK;
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bytesWaiting) return FT_INVALID_PARAMETER;
        *bytesWaiting = 0;
        Device* d = nullptr;
        if (const FT_STATUS st = Usable(handle, &d, false); st != FT_OK) return st;
        *bytesWaiting = static_cast<std::uint32_t>(d->queue.Size());
        return FT_OK;
    }

    std::string BindingProblem() override { return problem_; }  // never changes

    std::uint32_t PresentDeviceCount() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return CountPresent();
    }

    std::uint64_t BytesDelivered(const std::string& serial) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Update(Now());
        const Device* d = BySerial(serial);
        return d ? d->delivered : 0;
    }

    std::uint64_t EventsLost(const std::string& serial) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Update(Now());
        const Device* d = BySerial(serial);
        return d ? d->lost : 0;
    }

private:
    Ns Now() const { return clock_.now().count(); }

    std::uint32_t CountPresent() const {
        std::uint32_t n = 0;
        for (const Device& d : devices_) n += d.unplugged ? 0 : 1;
        return n;
    }

    // The bench thread: brings every running module up to the clock every kPassNs, wakes the
    // readers waiting for bytes, and sleeps while nothing runs (no CPU when idle) until a command, an
    // open or close, or a due unplug changes that.
    void Run() {
        pthread_setname_np(pthread_self(), "orvsim-bench");
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            const Ns now = Now();
            const bool producing = std::any_of(devices_.begin(), devices_.end(),
                                               [this](const Device& d) { return d.handle != 0 && Produces(d); });
            const Ns upTo = producing && now - madeUpTo_ > kMostPerPassNs ? madeUpTo_ + kMostPerPassNs : now;
            Update(upTo);
            moved_.notify_all();
            changed_ = false;
            const auto woken = [this] { return stopping_ || changed_; };
            if (upTo < now) {
                wake_.wait_for(lock, std::chrono::nanoseconds(kCatchUpBreakNs), woken);
                continue;
            }
            const Ns next = NextPass(now);
            if (next == kNever) wake_.wait(lock, woken);
            else wake_.wait_for(lock, std::chrono::nanoseconds(std::max<Ns>(next - now, 0)), woken);
        }
    }

    // When the bench thread must look again: at the next frame while a module delivers to an open
    // device, at the next unplug that is due, else never (until woken).
    Ns NextPass(Ns now) const {
        Ns next = kNever;
        for (const Device& d : devices_) {
            if (d.unplugged) continue;
            if (d.spec.unplugAfter) {
                const double at = static_cast<double>(created_) + *d.spec.unplugAfter * static_cast<double>(kSecond);
                next = std::min(next, at >= 9e18 ? kNever : static_cast<Ns>(std::ceil(at)));
            }
            if (d.handle != 0 && Produces(d)) next = std::min(next, now + kPassNs);
        }
        return next;
    }

    // Something the bench thread or a waiting reader depends on has changed.
    void Changed() {
        changed_ = true;
        wake_.notify_all();
        moved_.notify_all();
    }

    FT_HANDLE NewHandle() {
        const FT_HANDLE h = nextHandle_;
        nextHandle_ += kHandleStep;
        return h;
    }

    static void CopyText(char* out, const std::string& text, int size) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }

    Device* PresentAt(std::uint32_t index) {
        for (Device& d : devices_) {
            if (d.unplugged) continue;
            if (index == 0) return &d;
            --index;
        }
        return nullptr;
    }

    Device* BySerial(const std::string& serial) {
        for (Device& d : devices_) {
            if (d.spec.serial == serial) return &d;
        }
        return nullptr;
    }

    Device* ByHandle(FT_HANDLE handle, bool evenUnplugged) {
        if (handle == 0) return nullptr;
        for (Device& d : devices_) {
            if (d.handle == handle && (evenUnplugged || !d.unplugged)) return &d;
        }
        return nullptr;
    }

    // Brings the bench up to now and finds the open, plugged-in device of `handle`. With the bench
    // thread, `catchUp` false leaves the modules where the thread left them (at most a frame behind):
    // then the call only takes what is there, like a read from a real driver.
    FT_STATUS Usable(FT_HANDLE handle, Device** out, bool catchUp = true) {
        if (catchUp || pacing_ == Pacing::Calls) Update(Now());
        else Unplug(Now());
        Device* d = ByHandle(handle, true);
        if (!d) return FT_INVALID_HANDLE;
        if (d->unplugged) return FT_IO_ERROR;
        *out = d;
        return FT_OK;
    }

    bool Present(int index) const { return index >= 0 && !devices_[static_cast<std::size_t>(index)].unplugged; }

    // A module in MP mode behind a module in MP mode hands everything to that one and sends nothing itself.
    bool Forwarded(const Device& d) const {
        return d.Mp() && Present(d.upstream) && devices_[static_cast<std::size_t>(d.upstream)].Mp();
    }

    // The modules whose words one event of `head` carries: the head, then, while it is in MP mode, every
    // module behind it that is in MP mode too; in ascending ID order.
    struct Members {
        std::array<int, 8> index{};
        std::size_t count = 0;
    };
    int IdOf(int index) const { return devices_[static_cast<std::size_t>(index)].spec.id; }

    Members EventMembers(const Device& head) const {
        Members m;
        m.index[m.count++] = static_cast<int>(&head - devices_.data());
        if (head.Mp()) {
            for (int b = head.behind; Present(b) && devices_[static_cast<std::size_t>(b)].Mp() && m.count < 8;
                 b = devices_[static_cast<std::size_t>(b)].behind) {
                m.index[m.count++] = b;
            }
        }
        // Insertion sort: stable, and no allocation per event.
        for (std::size_t i = 1; i < m.count; ++i) {
            for (std::size_t j = i; j > 0 && IdOf(m.index[j]) < IdOf(m.index[j - 1]); --j) {
                std::swap(m.index[j], m.index[j - 1]);
            }
        }
        return m;
    }

    static void OwnAnswer(const Device& d, std::vector<std::uint8_t>& out) {
        const auto code = static_cast<std::uint8_t>((d.spec.id - 1) << 5);
        switch (d.spec.wrongId) {
            case WrongId::None: out.insert(out.end(), {0, code}); break;
            case WrongId::Silent: break;
            case WrongId::Short: out.push_back(0); break;
            case WrongId::Long: out.insert(out.end(), {0, code, 0}); break;
            case WrongId::LowBits: out.insert(out.end(), {0, static_cast<std::uint8_t>(code | 0x01)}); break;
        }
    }

    void Answer(const Device& d, std::vector<std::uint8_t>& out, int depth) const {
        OwnAnswer(d, out);
        if (depth < 8 && d.Mp() && Present(d.behind) && devices_[static_cast<std::size_t>(d.behind)].Mp()) {
            Answer(devices_[static_cast<std::size_t>(d.behind)], out, depth + 1);
        }
    }

    void Deliver(Device& d, const std::uint8_t* p, std::size_t n) {
        d.queue.Push(p, n);
        d.delivered += n;
    }

    void Command(Device& d, std::uint8_t byte, Ns now) {
        Update(now);
        const bool wasRunning = d.Running();
        d.command = byte;
        if (byte & kCmdIdentify) {
            std::vector<std::uint8_t> answer;
            if (!Forwarded(d)) Answer(d, answer, 0);
            if (d.queue.Room() >= answer.size()) Deliver(d, answer.data(), answer.size());
        }
        if (d.Running() && !wasRunning) {
            d.runStart = now;
            d.wireFree = now;
            d.eventCount = 0;
            d.replayPos = 0;
            d.pending = PendingEvent{};
            d.nextEvent = now + Interval(d);
        } else if (!d.Running()) {
            // What is still in the board FIFO at the stop never reaches the host.
            d.pending = PendingEvent{};
        }
    }

    Ns Interval(Device& d) {
        if (d.spec.source == Source::Timer) return kTimerIntervals[d.TimerCode()];
        // Poisson arrivals; at least 1 ns so that time always moves on.
        const double ns = Exponential(d.rng) * d.meanIntervalNs;
        return std::max<Ns>(1, static_cast<Ns>(std::min(ns, 1e15)));
    }

    // Moves the next event to `t` or later, without making the events in between; `lost` says whether
    // they count as lost by the module (they do not while it is closed, silent or handed over).
    void SkipTo(Device& d, Ns t, bool lost = true) {
        d.pending = PendingEvent{};
        d.wireFree = std::max(d.wireFree, t);
        if (d.nextEvent >= t) return;
        if (d.spec.source == Source::Timer) {
            const Ns iv = kTimerIntervals[d.TimerCode()];
            const Ns k = (t - d.nextEvent + iv - 1) / iv;
            d.nextEvent += k * iv;
            if (lost) d.lost += static_cast<std::uint64_t>(k);
        } else {
            if (lost)
                d.lost += static_cast<std::uint64_t>(
                    std::llround(static_cast<double>(t - d.nextEvent) / kSecond * d.spec.rate));
            d.nextEvent = t + Interval(d);
        }
    }

    static int PeakValue(Device& m, std::size_t k) {
        const Peak& p = m.spec.peaks[k];
        return ClampChannel(p.position + p.sigma * Gaussian(m.rng));
    }

    int MemberValue(Device& m, const Device& head, Ns t, int pair) {
        switch (m.spec.source) {
            case Source::Peaks:
                if (pair >= 0 && static_cast<std::size_t>(pair) < m.spec.peaks.size()) {
                    return PeakValue(m, static_cast<std::size_t>(pair));
                }
                return m.spectrum.Draw(m.rng);
            case Source::Timer:
                // A timer word carries how many of its intervals have passed since the start.
                return static_cast<int>(((t - head.runStart) / kTimerIntervals[m.TimerCode()]) % 8192);
            case Source::Cascade: return m.spectrum.Draw(m.rng);
            case Source::Replay:
            case Source::Silent: return 0;
        }
        return 0;
    }

    // The values of one decay of a cascade source's level scheme in the `count` detectors of its chain.
    void CascadeValues(Device& head, std::size_t count, int* values) {
        const std::vector<Peak>& lines = head.spec.peaks;
        for (std::size_t k = 0; k < count; ++k) values[k] = -1;
        const auto deposit = [&](const Peak& p) {
            if (Uniform(head.rng) < head.spec.efficiency)
                return ClampChannel(p.position + p.sigma * Gaussian(head.rng));
            return ClampChannel(Uniform(head.rng) * p.position * 2.0 / 3.0);
        };
        const auto detector = [&](std::size_t avoid) {
            if (count < 2) return std::size_t{0};
            for (;;) {
                const auto k = static_cast<std::size_t>(Uniform(head.rng) * static_cast<double>(count)) % count;
                if (k != avoid) return k;
            }
        };
        if (lines.size() >= 2 && (lines.size() == 2 || Uniform(head.rng) < head.spec.cascadeShare)) {
            const std::size_t a = detector(count);
            values[a] = deposit(lines[0]);
            // With one detector the second gamma is missed by it (it flies the other way).
            if (count >= 2) values[detector(a)] = deposit(lines[1]);
        } else if (!lines.empty()) {
            double total = 0;
            for (std::size_t k = 2; k < lines.size(); ++k) total += lines[k].weight;
            std::size_t pick = lines.size() == 1 ? 0 : 2;
            for (double x = Uniform(head.rng) * total; pick + 1 < lines.size() && x >= lines[pick].weight; ++pick)
                x -= lines[pick].weight;
            values[detector(count)] = deposit(lines[pick]);
        }
        for (std::size_t k = 0; k < count; ++k)
            if (values[k] < 0) values[k] = head.spectrum.Draw(head.rng);
    }

    void MakeEvent(Device& head) {
        PendingEvent& e = head.pending;
        e = PendingEvent{};
        e.valid = true;
        e.time = head.nextEvent;
        head.nextEvent += Interval(head);
        ++head.eventCount;

        const Members members = EventMembers(head);
        int pair = -1;
        if (members.count > 1 && head.spec.source == Source::Peaks && !head.spec.peaks.empty() &&
            Uniform(head.rng) < head.spec.coincidence) {
            pair = static_cast<int>(PickByWeight(head.pairWeights, Uniform(head.rng)));
        }
        int cascade[8];
        if (head.spec.source == Source::Cascade) CascadeValues(head, members.count, cascade);
        std::uint8_t* out = e.bytes;
        for (std::size_t k = 0; k < members.count; ++k) {
            Device& m = devices_[static_cast<std::size_t>(members.index[k])];
            const int value = head.spec.source == Source::Cascade ? cascade[k] : MemberValue(m, head, e.time, pair);
            const auto word = static_cast<std::uint16_t>(((m.spec.id - 1) << 13) | value);
            *out++ = static_cast<std::uint8_t>(word & 0xFF);
            *out++ = static_cast<std::uint8_t>(word >> 8);
        }
        e.length = static_cast<std::size_t>(out - e.bytes);
        if (head.spec.dropEvery && head.eventCount % head.spec.dropEvery == 0) {
            std::memmove(e.bytes, e.bytes + 1, e.length - 1);
            --e.length;
        }
        if (head.spec.strayEvery && head.eventCount % head.spec.strayEvery == 0) {
            e.bytes[e.length++] = static_cast<std::uint8_t>(head.rng() & 0xFF);
        }
    }

    bool Produces(const Device& d) const {
        if (!d.Running() || d.unplugged || Forwarded(d)) return false;
        switch (d.spec.source) {
            case Source::Peaks:
            case Source::Cascade:
            case Source::Timer: return true;
            case Source::Replay: return d.replayPos < d.spec.replayBytes.size();
            case Source::Silent: return false;
        }
        return false;
    }

    bool MoreCanArrive(const Device& d) const { return Produces(d); }

    void AdvanceReplay(Device& d, Ns now) {
        if (now <= d.wireFree) return;
        const auto credit = static_cast<std::size_t>((now - d.wireFree) / kByteNs);
        const std::size_t remaining = d.spec.replayBytes.size() - d.replayPos;
        const std::size_t n = std::min({credit, remaining, d.queue.Room()});
        Deliver(d, d.spec.replayBytes.data() + d.replayPos, n);
        d.replayPos += n;
        // A full driver queue holds the link back; the replay then goes on where it stopped, losing nothing.
        d.wireFree = n == credit ? d.wireFree + static_cast<Ns>(n) * kByteNs : now;
    }

    void AdvanceEvents(Device& d, Ns now) {
        for (;;) {
            if (!d.pending.valid) {
                if (d.nextEvent > now) return;
                MakeEvent(d);
            }
            PendingEvent& e = d.pending;
            const Ns start = std::max(e.time, d.wireFree);
            if (start - e.time > kFifoNs) {
                // The board FIFO is full: the event is lost, and so is every one until the link has room.
                ++d.lost;
                SkipTo(d, d.wireFree - kFifoNs);
                continue;
            }
            const Ns end = start + static_cast<Ns>(e.length) * kByteNs;
            if (end > now) return;
            if (d.queue.Room() < e.length) {
                ++d.lost;
                SkipTo(d, now);
                continue;
            }
            Deliver(d, e.bytes, e.length);
            d.wireFree = end;
            e.valid = false;
        }
    }

    void Advance(Device& d, Ns now) {
        if (!d.Running()) return;
        if (!Produces(d) || d.handle == 0) {
            // Nothing reaches the driver queue: the module is silent, finished, handed over, or not open.
            if (d.spec.source != Source::Replay) SkipTo(d, now, false);
            else d.wireFree = std::max(d.wireFree, now);
            return;
        }
        if (d.spec.source == Source::Replay) AdvanceReplay(d, now);
        else AdvanceEvents(d, now);
    }

    // Unplugs what is due.
    void Unplug(Ns now) {
        for (Device& d : devices_) {
            if (!d.unplugged && d.spec.unplugAfter &&
                static_cast<double>(now - created_) >= *d.spec.unplugAfter * static_cast<double>(kSecond)) {
                d.unplugged = true;
                d.queue.Clear();
                d.command = 0;
            }
        }
    }

    // Unplugs what is due, then lets every running module catch up with `now`.
    void Update(Ns now) {
        madeUpTo_ = std::max(madeUpTo_, now);
        Unplug(now);
        for (Device& d : devices_) {
            if (!d.unplugged) Advance(d, now);
        }
    }

    Clock clock_;
    const std::string problem_;
    const Pacing pacing_;
    Ns created_ = 0;
    Ns madeUpTo_ = 0;              // the latest time every module has been brought up to
    std::vector<Device> devices_;  // its size never changes, so a Device* stays valid across a wait
    FT_HANDLE nextHandle_ = kFirstHandle;

    // Every member above is guarded by mutex_ from the bench thread and the callers alike.
    std::mutex mutex_;
    std::condition_variable wake_;   // the bench thread waits here for its next pass
    std::condition_variable moved_;  // readers wait here for bytes, a stop, a close or an unplug
    bool changed_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts after everything it uses exists
};

}  // namespace

std::vector<double> ExpectedShares(const DeviceSpec& spec) { return SpectrumMass(spec); }

std::unique_ptr<BenchDriver> MakeDriver(Bench bench, Clock clock, Pacing pacing) {
    return std::make_unique<BenchDriverImpl>(std::move(bench), std::move(clock), std::string(), pacing);
}

std::unique_ptr<orv::ID2xx> MakeBenchDriver(const std::string& benchPath, std::string* problem, Clock clock,
                                            Pacing pacing) {
    std::error_code ec;
    std::string why;
    if (!benchPath.empty() && std::filesystem::exists(benchPath, ec)) {
        std::optional<Bench> b = LoadBenchFile(benchPath, &why);
        if (problem) *problem = why;
        if (!b) return std::make_unique<BenchDriverImpl>(Bench{}, std::move(clock), why, pacing);
        return std::make_unique<BenchDriverImpl>(std::move(*b), std::move(clock), std::string(), pacing);
    }
    if (problem) problem->clear();
    return std::make_unique<BenchDriverImpl>(DemoBench(), std::move(clock), std::string(), pacing);
}

}  // namespace orv::sim
