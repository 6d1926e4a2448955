#pragma once
// The tests' scriptable driver: modules that are opened by serial number, record every call, fail
// on request and serve bytes from one of three places:
// - a queue per serial number that the test fills (`Queue`);
// - a fixed stream per serial number (`Stream`), read without allocating anything, for the tests that
//   count the program's allocations;
// - a source (`Attach`), a module of the test's own that makes its bytes as the clock runs, hears
//   every write and purge and can go away (an unplug).
// It also holds the device list the scan reads (`AddModule`): each listed device with the details
// the driver reports for it, possibly already open when listed, and, for a module, its answer to the
// identify command, forwarded in MP mode from the module cabled behind it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/FT_D2XXM.h"
#include "support/Fakes.h"

namespace orv::test {

// A module that makes its own bytes. The driver asks it for due bytes before it answers a queue
// status, passes it every write and purge, and fails every call on the module once it is gone.
class DriverSource {
public:
    virtual ~DriverSource() = default;
    // Appends the bytes due by now to the module's queue.
    virtual void Pull(std::deque<std::uint8_t>& queue) = 0;
    // The program wrote these bytes to the module; what the module sends in answer goes to `queue`.
    virtual void Written(const std::uint8_t* bytes, std::uint32_t length, std::deque<std::uint8_t>& queue) = 0;
    // The receive queue is about to be emptied by a purge (or by the module going away).
    virtual void Dropping(const std::deque<std::uint8_t>& queue) = 0;
    // A read handed out this many bytes from the front of the queue.
    virtual void Delivered(std::uint32_t count) = 0;
    // True once the module is gone; asked before every call on it.
    virtual bool Gone() = 0;
};

// One device of the driver's list: what FT_GetDeviceInfoDetail reports, and how it answers the
// identify command while the program has it open.
struct ListedDevice {
    std::string serial;
    std::string description = "DLP-USB245M";
    std::uint32_t usbId = 0x04036001;
    std::uint32_t flags = 0;
    std::uint32_t type = 5;
    std::uint32_t locId = 0;
    // Non-zero: the device is listed as open already (flag 1, this handle) until the program
    // closes that handle. Pick a value the driver does not hand out itself (those start at 100).
    FT_HANDLE listedHandle = 0;
    int id = 1;          // module ID 1..8
    std::string behind;  // serial of the module cabled behind this one
    // Replaces the identify answer {0, (id - 1) << 5}.
    std::optional<std::vector<std::uint8_t>> answer;
};

// Records every driver call as text ("OpenEx USB_ADC_1 1", "Write USB_ADC_1 0x95") and, when a
// status control is watched, every change of the status line between two calls ("status ...").
// Handles are 100 + the order of first opening, one per serial number for the driver's life.
// A failed Close still releases a handle the program opened (there is nothing else it could do with
// it); a listed device's own handle stays open.
class ScriptedDriver : public ID2xx {
public:
    std::vector<std::string> calls;
    // "Purge" fails every purge, "Purge USB_ADC_2" only that module's; "CreateDeviceInfoList" fails
    // the listing, "GetDeviceInfoDetail 3" the details of the fourth listed device.
    std::set<std::string> failing;
    std::map<std::string, std::deque<std::uint8_t>> queued;
    std::map<std::string, std::vector<std::uint8_t>> written;
    bool recordReads = true;
    IControls* statusWatch = nullptr;
    // Runs before every call is recorded, with the call's text (for bytes that arrive in time).
    std::function<void(const std::string&)> onCall;
    // The most a queue status reports for a fixed stream, so that reads end mid-event.
    std::uint32_t streamWaitingAtMost = 0xFFFFFFFFu;
    // The device list, in the driver's order.
    std::vector<ListedDevice> devices;
    std::string bindingProblem;  // what BindingProblem() says

    // Lists a module with ID `id` (location 0x100 + its place in the list), cabled in front of the
    // module `behind` if one is named. Open, it takes one command byte per write: bit 2 sets MP mode,
    // bit 3 asks for the identify answer. In MP mode it forwards the answer of the module behind it
    // when that one is open and in MP mode too, which then answers nothing on its own channel.
    ListedDevice& AddModule(const std::string& serial, int id, const std::string& behind = {}) {
        ListedDevice d;
        d.serial = serial;
        d.id = id;
        d.behind = behind;
        d.locId = 0x100 + static_cast<std::uint32_t>(devices.size());
        devices.push_back(d);
        return devices.back();
    }
    ListedDevice* Listed(const std::string& serial) {
        for (auto& d : devices)
            if (d.serial == serial) return &d;
        return nullptr;
    }
    int OpenCount() const { return static_cast<int>(open_.size()); }

    void Queue(const std::string& serial, const std::vector<std::uint8_t>& bytes) {
        auto& q = queued[serial];
        q.insert(q.end(), bytes.begin(), bytes.end());
    }
    // Gives the module a fixed stream of bytes. Its reads and queue statuses are neither recorded
    // nor failed, and allocate nothing, so that a test counts only the program's allocations.
    void Stream(const std::string& serial, std::vector<std::uint8_t> bytes) {
        streams_[serial] = FixedStream{std::move(bytes), 0};
    }
    // Makes `source` the module's bytes (the driver does not own it).
    void Attach(const std::string& serial, DriverSource* source) { sources_[serial] = source; }
    bool IsOpen(const std::string& serial) const {
        const auto it = handles_.find(serial);
        return it != handles_.end() && open_.count(it->second);
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        Log("CreateDeviceInfoList");
        if (failing.count("CreateDeviceInfoList")) return FT_OTHER_ERROR;
        *count = static_cast<std::uint32_t>(devices.size());
        return FT_OK;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override {
        Log("GetDeviceInfoDetail " + std::to_string(index));
        if (index >= devices.size()) return FT_DEVICE_NOT_FOUND;
        if (failing.count("GetDeviceInfoDetail") || failing.count("GetDeviceInfoDetail " + std::to_string(index)))
            return FT_OTHER_ERROR;
        const ListedDevice& d = devices[index];
        *flags = d.flags | (d.listedHandle ? 1u : 0u);
        *type = d.type;
        *id = d.usbId;
        *locId = d.locId;
        CopyText(serialNumber, d.serial, kSerialBufferSize);
        CopyText(description, d.description, kDescriptionBufferSize);
        *handle = d.listedHandle;
        return FT_OK;
    }
    FT_STATUS FT_OpenEx(const char* serial, std::uint32_t flags, FT_HANDLE* handle) override {
        Log("OpenEx " + std::string(serial) + " " + std::to_string(flags));
        if (Fails("OpenEx", serial) || SourceGone(serial)) {
            *handle = 0;
            return FT_DEVICE_NOT_FOUND;
        }
        // A device opens once, by serial number; one listed as open elsewhere does not open at all.
        const ListedDevice* listed = Listed(serial);
        if (flags != FT_OPEN_BY_SERIAL_NUMBER || IsOpen(serial) || (listed && listed->listedHandle != 0)) {
            *handle = 0;
            return FT_DEVICE_NOT_OPENED;
        }
        auto it = handles_.find(serial);
        if (it == handles_.end()) {
            it = handles_.emplace(serial, 100 + handles_.size()).first;
            const auto s = streams_.find(serial);
            if (s != streams_.end()) byHandle_[it->second] = &s->second;
        }
        open_.insert(it->second);
        *handle = it->second;
        if (listed) Reset(serial);
        return FT_OK;
    }
    FT_STATUS FT_Close(FT_HANDLE h) override {
        if (ListedDevice* d = ListedOpenAs(h)) {
            Log("Close " + d->serial);
            if (Fails("Close", d->serial)) return FT_IO_ERROR;
            d->listedHandle = 0;
            return FT_OK;
        }
        const std::string s = Serial(h);
        Log("Close " + s);
        if (!open_.count(h)) return FT_INVALID_HANDLE;
        open_.erase(h);
        if (Listed(s)) Reset(s);
        if (SourceGone(s)) return FT_INVALID_HANDLE;
        return Fails("Close", s) ? FT_IO_ERROR : FT_OK;
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t rd, std::uint32_t wr) override {
        const std::string s = Serial(h);
        Log("SetTimeouts " + s + " " + std::to_string(rd) + " " + std::to_string(wr));
        return Result("SetTimeouts", h, s);
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms) override {
        const std::string s = Serial(h);
        Log("SetLatencyTimer " + s + " " + std::to_string(ms));
        return Result("SetLatencyTimer", h, s);
    }
    FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) override {
        const std::string s = Serial(h);
        Log("Purge " + s + " " + std::to_string(mask));
        const FT_STATUS r = Result("Purge", h, s);
        if (r == FT_OK && (mask & FT_PURGE_RX)) {
            auto& q = queued[s];
            if (DriverSource* src = SourceOf(s)) src->Dropping(q);
            q.clear();
        }
        return r;
    }
    FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t length, std::uint32_t* done) override {
        const std::string s = Serial(h);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        std::string text = "Write " + s;
        char hex[8];
        for (std::uint32_t i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, " 0x%02X", b[i]);
            text += hex;
        }
        Log(text);
        FT_STATUS r = Result("Write", h, s);
        ListedDevice* listed = Listed(s);
        if (r == FT_OK && listed && length != 1) r = FT_INVALID_PARAMETER;
        if (r == FT_OK) {
            written[s].insert(written[s].end(), b, b + length);
            if (DriverSource* src = SourceOf(s)) src->Written(b, length, queued[s]);
            if (listed) Command(*listed, b[0]);
            *done = length;
        }
        return r;
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        if (FixedStream* f = StreamOf(h)) {
            const std::size_t n = std::min<std::size_t>(length, f->bytes.size() - f->at);
            std::memcpy(buffer, f->bytes.data() + f->at, n);
            f->at += n;
            *returned = static_cast<std::uint32_t>(n);
            return FT_OK;
        }
        const std::string s = Serial(h);
        if (recordReads) Log("Read " + s + " " + std::to_string(length));
        const FT_STATUS r = Result("Read", h, s);
        if (r != FT_OK) return r;
        auto& q = queued[s];
        const std::uint32_t n = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(q.size()));
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::copy(q.begin(), q.begin() + n, out);
        q.erase(q.begin(), q.begin() + n);
        if (DriverSource* src = SourceOf(s)) src->Delivered(n);
        *returned = n;
        return FT_OK;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* waiting) override {
        if (FixedStream* f = StreamOf(h)) {
            *waiting = static_cast<std::uint32_t>(std::min<std::size_t>(f->bytes.size() - f->at, streamWaitingAtMost));
            return FT_OK;
        }
        const std::string s = Serial(h);
        if (recordReads) Log("QueueStatus " + s);
        const FT_STATUS r = Result("QueueStatus", h, s);
        if (r != FT_OK) return r;
        auto& q = queued[s];
        if (DriverSource* src = SourceOf(s)) src->Pull(q);
        *waiting = static_cast<std::uint32_t>(q.size());
        return FT_OK;
    }
    std::string BindingProblem() override { return bindingProblem; }

private:
    struct FixedStream {
        std::vector<std::uint8_t> bytes;
        std::size_t at = 0;
    };
    std::map<std::string, FT_HANDLE> handles_;
    std::set<FT_HANDLE> open_;
    std::string lastStatus_;
    std::map<std::string, FixedStream> streams_;
    std::map<FT_HANDLE, FixedStream*> byHandle_;
    std::map<std::string, DriverSource*> sources_;
    std::set<std::string> gone_;
    std::set<std::string> mp_;  // listed modules open in MP mode

    void Log(const std::string& call) {
        if (onCall) onCall(call);
        if (statusWatch) {
            const std::string now = statusWatch->Text("Status");
            if (now != lastStatus_) {
                calls.push_back("status " + now);
                lastStatus_ = now;
            }
        }
        calls.push_back(call);
    }
    bool Fails(const std::string& op, const std::string& serial) const {
        return failing.count(op) || failing.count(op + " " + serial);
    }
    FT_STATUS Result(const std::string& op, FT_HANDLE h, const std::string& s) {
        if (!open_.count(h)) return FT_INVALID_HANDLE;
        if (SourceGone(s)) return FT_IO_ERROR;
        return Fails(op, s) ? FT_IO_ERROR : FT_OK;
    }
    // An open module's fixed stream, found without allocating.
    FixedStream* StreamOf(FT_HANDLE h) {
        if (byHandle_.empty() || !open_.count(h)) return nullptr;
        const auto it = byHandle_.find(h);
        return it == byHandle_.end() ? nullptr : it->second;
    }
    DriverSource* SourceOf(const std::string& serial) const {
        const auto it = sources_.find(serial);
        return it == sources_.end() ? nullptr : it->second;
    }
    // True once the module's source has gone; what it still had queued is dropped then, once.
    bool SourceGone(const std::string& serial) {
        if (gone_.count(serial)) return true;
        DriverSource* src = SourceOf(serial);
        if (!src || !src->Gone()) return false;
        auto& q = queued[serial];
        src->Dropping(q);
        q.clear();
        gone_.insert(serial);
        return true;
    }
    static void CopyText(char* out, const std::string& text, int size) {
        const std::size_t n = std::min(text.size(), std::size_t(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    ListedDevice* ListedOpenAs(FT_HANDLE h) {
        if (h == 0) return nullptr;
        for (auto& d : devices)
            if (d.listedHandle == h) return &d;
        return nullptr;
    }
    // A listed module's receive buffer and mode do not outlive its handle.
    void Reset(const std::string& serial) {
        mp_.erase(serial);
        queued[serial].clear();
    }
    std::vector<std::uint8_t> OwnAnswer(const ListedDevice& d) const {
        if (d.answer) return *d.answer;
        return {0, static_cast<std::uint8_t>((d.id - 1) << 5)};
    }
    bool OpenInMp(const std::string& serial) const { return IsOpen(serial) && mp_.count(serial); }
    void Command(ListedDevice& d, std::uint8_t cmd) {
        if (cmd & 4) mp_.insert(d.serial);
        else mp_.erase(d.serial);
        if (!(cmd & 8)) return;
        const bool mp = mp_.count(d.serial) != 0;
        // A module in MP mode behind one in MP mode answers through it, not on its own channel.
        for (const auto& up : devices)
            if (mp && !d.serial.empty() && up.behind == d.serial && OpenInMp(up.serial)) return;
        auto& q = queued[d.serial];
        for (auto b : OwnAnswer(d)) q.push_back(b);
        if (!mp || d.behind.empty()) return;
        if (const ListedDevice* next = Listed(d.behind); next && OpenInMp(next->serial))
            for (auto b : OwnAnswer(*next)) q.push_back(b);
    }
    std::string Serial(FT_HANDLE h) const {
        for (const auto& [s, handle] : handles_)
            if (handle == h) return s;
        return "#" + std::to_string(h);
    }
};

}  // namespace orv::test
