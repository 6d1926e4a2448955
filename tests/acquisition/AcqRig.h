#pragma once
// Test rig of the acquisition engine: a scripted driver that records the driver calls in order and
// serves queued bytes, and helpers that fill the module table, the rings and the spectrum table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/Fakes.h"

namespace orv::acqtest {

// Records every driver call as text ("OpenEx USB_ADC_1 1", "Write USB_ADC_1 0x95") and, when a
// status control is watched, every change of the status line between two calls ("status ...").
// Handles are 100 + the order of first opening; bytes are queued per serial number.
class ScriptedDriver : public ID2xx {
public:
    std::vector<std::string> calls;
    std::set<std::string> failing;  // "Purge" fails every purge, "Purge USB_ADC_2" only that module's
    std::map<std::string, std::deque<std::uint8_t>> queued;
    std::map<std::string, std::vector<std::uint8_t>> written;
    bool recordReads = true;
    IControls* statusWatch = nullptr;
    // Runs before every call is recorded, with the call's text (for bytes that arrive in time).
    std::function<void(const std::string&)> onCall;

    void Queue(const std::string& serial, const std::vector<std::uint8_t>& bytes) {
        auto& q = queued[serial];
        q.insert(q.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        *count = 0;
        return FT_OK;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                     char*, char*, FT_HANDLE*) override {
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS FT_OpenEx(const char* serial, std::uint32_t flags, FT_HANDLE* handle) override {
        Log("OpenEx " + std::string(serial) + " " + std::to_string(flags));
        if (Fails("OpenEx", serial)) {
            *handle = 0;
            return FT_DEVICE_NOT_FOUND;
        }
        auto it = handles_.find(serial);
        if (it == handles_.end()) it = handles_.emplace(serial, 100 + handles_.size()).first;
        open_.insert(it->second);
        *handle = it->second;
        return FT_OK;
    }
    FT_STATUS FT_Close(FT_HANDLE h) override {
        const std::string s = Serial(h);
        Log("Close " + s);
        if (!open_.count(h) || Fails("Close", s)) return FT_INVALID_HANDLE;
        open_.erase(h);
        return FT_OK;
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
        if (r == FT_OK && (mask & FT_PURGE_RX)) queued[s].clear();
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
        const FT_STATUS r = Result("Write", h, s);
        if (r == FT_OK) {
            written[s].insert(written[s].end(), b, b + length);
            *done = length;
        }
        return r;
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        const std::string s = Serial(h);
        if (recordReads) Log("Read " + s + " " + std::to_string(length));
        const FT_STATUS r = Result("Read", h, s);
        if (r != FT_OK) return r;
        auto& q = queued[s];
        const std::uint32_t n = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(q.size()));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = q[i];
        q.erase(q.begin(), q.begin() + n);
        *returned = n;
        return FT_OK;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* waiting) override {
        const std::string s = Serial(h);
        if (recordReads) Log("QueueStatus " + s);
        const FT_STATUS r = Result("QueueStatus", h, s);
        if (r != FT_OK) return r;
        *waiting = static_cast<std::uint32_t>(queued[s].size());
        return FT_OK;
    }

private:
    std::map<std::string, FT_HANDLE> handles_;
    std::set<FT_HANDLE> open_;
    std::string lastStatus_;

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
    FT_STATUS Result(const std::string& op, FT_HANDLE h, const std::string& s) const {
        if (!open_.count(h)) return FT_INVALID_HANDLE;
        return Fails(op, s) ? FT_IO_ERROR : FT_OK;
    }
    std::string Serial(FT_HANDLE h) const {
        for (const auto& [s, handle] : handles_)
            if (handle == h) return s;
        return "#" + std::to_string(h);
    }
};

struct ModuleSpec {
    std::string serial;
    int chain = 1;
    int id = 1;
    int mp = 0;
    int enabled = 1;
    int tmrModule = 0;
    int tmrCode = 0;
};

// Fills the module table, its rings and one spectrum per module, as the scan and the spectrum
// table would.
inline void SetUpModules(OrvCore& core, const std::vector<ModuleSpec>& specs) {
    OrvModCfgM& mc = core.ModCfg;
    const std::size_t n = specs.size();
    mc.Modules.assign(std::max<std::size_t>(n, 1), ModuleRecord{});
    mc.LastModule = static_cast<std::int16_t>(n) - 1;
    mc.ChainCount = 0;
    mc.MaxModuleID = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ModuleRecord& r = mc.Modules[i];
        r.SerialNumber = specs[i].serial;
        r.Description = "DLP-USB245M";
        r.ID = kModuleUsbId;
        r.Chain = static_cast<std::int16_t>(specs[i].chain);
        r.DevID = static_cast<std::int16_t>(specs[i].id);
        r.MP = static_cast<std::int16_t>(specs[i].mp);
        r.Enabled = static_cast<std::int16_t>(specs[i].enabled);
        r.TmrModule = static_cast<std::int16_t>(specs[i].tmrModule);
        r.TmrCode = static_cast<std::int16_t>(specs[i].tmrCode);
        r.ResIndex = 8;
        mc.ChainCount = std::max<std::int16_t>(mc.ChainCount, r.Chain);
        mc.MaxModuleID = std::max<std::int16_t>(mc.MaxModuleID, r.DevID);
    }
    mc.ModuleRing.assign(std::max<std::size_t>(n, 1) * kRingSize, 0);
    mc.RingWrite.assign(std::max<std::size_t>(n, 1), 0);
    mc.RingRead.assign(std::max<std::size_t>(n, 1), 0);

    // The spectrum table's own growth: one module spectrum per module, named after it.
    DisplayM& d = core.Display;
    d.SetSpectrumCount(static_cast<int>(n) - 1);
    for (std::size_t i = 0; i < n; ++i) d.SpcNames[i] = specs[i].serial;
    d.CurSpectrum = n > 0 ? 0 : -1;
}

// Appends one more (GateSet) spectrum row.
inline int AddSpectrumRow(OrvCore& core, const std::string& name) { return core.Display.FindOrAddSpectrum(name); }

// Builds the GateSets of `text` (the GateSet editor's text) as the Start advisory does; true when
// every line was accepted.
inline bool BuildGateSets(OrvCore& core, const std::string& text) {
    core.svc.controls.SetText(kGtStTxtBox, text);
    return core.GtBldr.GtBldrMfntBuild() == -1;
}

// Puts one event group into the table by hand, as the group builder would make it.
inline EventGroup& AddGroup(OrvCore& core, int module, const std::vector<int>& ids, const std::vector<int>& spectra) {
    AcquireM& a = core.Acquire;
    ++a.LastEventGroup;
    a.EventGroups.resize(static_cast<std::size_t>(a.LastEventGroup) + 1);
    EventGroup& g = a.EventGroups.back();
    g = EventGroup{};
    g.GroupModule = static_cast<std::int16_t>(module);
    g.GroupChain = core.ModCfg.Modules[static_cast<std::size_t>(module)].Chain;
    g.WordCount = static_cast<std::int16_t>(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        g.WordIDs[k] = static_cast<std::int16_t>(ids[k]);
        g.WordSpectra[k] = static_cast<std::int16_t>(spectra[k]);
    }
    return g;
}

// Appends bytes to module m's ring as the reader would (the ring must have room).
inline void RingPut(OrvCore& core, int m, const std::vector<std::uint8_t>& bytes) {
    OrvModCfgM& mc = core.ModCfg;
    std::uint32_t& w = mc.RingWrite[static_cast<std::size_t>(m)];
    for (std::uint8_t b : bytes) {
        mc.Ring(m)[w] = b;
        w = (w + 1) % kRingSize;
    }
}

// The two bytes of an event word, low byte first.
inline void PutWord(std::vector<std::uint8_t>& out, int id, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(((id - 1) << 5) | ((value >> 8) & 0x1F)));
}

// Opens every module of the table in the driver, as the start would, so that it can be read.
inline void OpenAll(OrvCore& core) {
    for (int m = 0; m <= core.ModCfg.LastModule; ++m) {
        ModuleRecord& r = core.ModCfg.Modules[static_cast<std::size_t>(m)];
        core.svc.driver.FT_OpenEx(r.SerialNumber.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &r.Handle);
    }
}

inline std::vector<std::uint8_t> Words(int id, int value, int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) PutWord(out, id, value);
    return out;
}

inline double Channel(OrvCore& core, int spectrum, int channel) { return core.Display.Data(spectrum)[channel]; }

inline double SpectrumSum(OrvCore& core, int spectrum) {
    double sum = 0;
    const double* d = core.Display.Data(spectrum);
    for (int c = 0; c < kChannels; ++c) sum += d[c];
    return sum;
}

}  // namespace orv::acqtest
