/*
 * Answers the ID2xx calls from a vector of scripted devices, so that a scan runs without hardware
 * and a test can make chosen calls fail. A device is described by its index, opened by its serial
 * number and then addressed by the handle it got. A written command byte with the identify bit set
 * puts the answer into the device's queue, which FT_GetQueueStatus counts and FT_Read empties.
 * What gets queued depends on which devices are open and in MP mode at that moment, so the order
 * of opens and writes matters.
 */
#pragma once
// A scripted in-memory USB bus: devices in driver list order, each answering the identify command
// with its module ID and, in MP mode, forwarding the answer of the module cabled behind it.
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/FT_D2XXM.h"

namespace orv::test {

struct FakeDevice {
    std::string serial;
    std::string description = "DLP-USB245M";
    std::uint32_t usbId = 0x04036001;
    std::uint32_t flags = 0;
    std::uint32_t type = 5;
    std::uint32_t locId = 0;
    FT_HANDLE listedHandle = 0;  // non-zero: the device is already open in the list
    // The close then reports an error and keeps listedHandle, so FT_OpenEx goes on refusing the
    // device.
    bool listedCloseFails = false;
    int id = 1;                                       // module ID 1..8
    std::string behind;                               // serial of the module cabled behind this one
    // An empty vector makes a device that stays silent; no value at all gives the two bytes built
    // from id.
    std::optional<std::vector<std::uint8_t>> answer;  // replaces the identify answer
    bool openFails = false;
    // Unlike listedCloseFails, this closes the device all the same and only the status reports an
    // error.
    bool closeFails = false;

    // State while open.
    FT_HANDLE handle = 0;
    bool mp = false;
    std::deque<std::uint8_t> queue;
    // Neither opening nor closing clears this, so it also holds the bytes of earlier openings.
    std::vector<std::uint8_t> commands;  // every command byte written
};

class FakeBus : public ID2xx {
public:
    std::vector<FakeDevice> devices;
    bool listFails = false;
    std::vector<std::uint32_t> detailFails;  // device indices whose detail query fails
    std::string problem;
    int opens = 0;

    // The reference points into the vector and may dangle after the next Add, so finish setting up
    // one device before adding another.
    FakeDevice& Add(const std::string& serial, int id, const std::string& behind = {}) {
        FakeDevice d;
        d.serial = serial;
        d.id = id;
        d.behind = behind;
        d.locId = 0x100 + static_cast<std::uint32_t>(devices.size());
        devices.push_back(d);
        return devices.back();
    }
    FakeDevice* BySerial(const std::string& s) {
        for (auto& d : devices)
            if (d.serial == s) return &d;
        return nullptr;
    }
    // Counts the devices opened through FT_OpenEx; one that has only a listedHandle does not
    // count.
    int OpenCount() const {
        int n = 0;
        for (const auto& d : devices) n += d.handle != 0;
        return n;
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        if (listFails) return FT_OTHER_ERROR;
        *count = static_cast<std::uint32_t>(devices.size());
        return FT_OK;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override {
        if (index >= devices.size()) return FT_DEVICE_NOT_FOUND;
        for (auto f : detailFails)
            if (f == index) return FT_OTHER_ERROR;
        const FakeDevice& d = devices[index];
        *flags = d.flags | (d.listedHandle ? 1u : 0u);
        *type = d.type;
        *id = d.usbId;
        *locId = d.locId;
        Copy(serialNumber, d.serial, kSerialBufferSize);
        Copy(description, d.description, kDescriptionBufferSize);
        *handle = d.listedHandle;
        return FT_OK;
    }
    FT_STATUS FT_OpenEx(const char* serial, std::uint32_t flags, FT_HANDLE* handle) override {
        FakeDevice* d = BySerial(serial);
        // A device that is open already, here or in the list, must first be closed through the
        // handle it has.
        if (!d || flags != FT_OPEN_BY_SERIAL_NUMBER || d->openFails || d->handle != 0 || d->listedHandle != 0)
            return FT_DEVICE_NOT_OPENED;
        // The handle is 0x1000 plus the index, 0x1002 for the third device, so it cannot be 0,
        // which stands for closed.
        d->handle = 0x1000 + static_cast<FT_HANDLE>(d - devices.data());
        d->mp = false;
        d->queue.clear();
        *handle = d->handle;
        ++opens;
        return FT_OK;
    }
    FT_STATUS FT_Close(FT_HANDLE h) override {
        for (auto& d : devices) {
            if (h != 0 && d.listedHandle == h) {
                if (d.listedCloseFails) return FT_IO_ERROR;
                d.listedHandle = 0;
                return FT_OK;
            }
        }
        FakeDevice* d = ByHandle(h);
        if (!d) return FT_INVALID_HANDLE;
        d->handle = 0;
        d->mp = false;
        d->queue.clear();
        return d->closeFails ? FT_IO_ERROR : FT_OK;
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t, std::uint32_t) override {
        return ByHandle(h) ? FT_OK : FT_INVALID_HANDLE;
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t) override { return ByHandle(h) ? FT_OK : FT_INVALID_HANDLE; }
    FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t) override { return ByHandle(h) ? FT_OK : FT_INVALID_HANDLE; }
    FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
        FakeDevice* d = ByHandle(h);
        if (!d || length != 1) return FT_INVALID_HANDLE;
        const std::uint8_t cmd = *static_cast<const std::uint8_t*>(buffer);
        d->commands.push_back(cmd);
        // Each command sets or clears MP mode, and does so before Identify looks at it: 12 turns
        // it on and identifies, 8 turns it off and identifies.
        d->mp = (cmd & 4) != 0;
        if (cmd & 8) Identify(*d);
        *written = 1;
        return FT_OK;
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        FakeDevice* d = ByHandle(h);
        if (!d) return FT_INVALID_HANDLE;
        std::uint32_t n = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Nothing waits here: asking for 4 bytes with 2 queued gives 2 and FT_OK, so the caller
        // has to check the returned count.
        while (n < length && !d->queue.empty()) {
            out[n++] = d->queue.front();
            d->queue.pop_front();
        }
        *returned = n;
        return FT_OK;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* waiting) override {
        FakeDevice* d = ByHandle(h);
        if (!d) return FT_INVALID_HANDLE;
        *waiting = static_cast<std::uint32_t>(d->queue.size());
        return FT_OK;
    }
    std::string BindingProblem() override { return problem; }

private:
    static void Copy(char* out, const std::string& text, int size) {
        const std::size_t n = std::min(text.size(), std::size_t(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    FakeDevice* ByHandle(FT_HANDLE h) {
        if (h == 0) return nullptr;
        for (auto& d : devices)
            if (d.handle == h) return &d;
        return nullptr;
    }
    std::vector<std::uint8_t> OwnAnswer(const FakeDevice& d) const {
        if (d.answer) return *d.answer;
        // The ID less 1 sits in the top three bits: ID 3 gives 2 << 5 = 0x40, ID 8 gives 0xE0.
        return {0, static_cast<std::uint8_t>((d.id - 1) << 5)};
    }
    FakeDevice* Upstream(const FakeDevice& d) {
        // An empty serial is ruled out because it would match every module that has nothing behind
        // it.
        for (auto& u : devices)
            if (!d.serial.empty() && u.behind == d.serial) return &u;
        return nullptr;
    }
    void Identify(FakeDevice& d) {
        // A module in MP mode behind one in MP mode answers through it, not on its own channel.
        if (FakeDevice* up = Upstream(d); up && d.mp && up->handle != 0 && up->mp) return;
        for (auto b : OwnAnswer(d)) d.queue.push_back(b);
        if (!d.mp || d.behind.empty()) return;
        FakeDevice* next = BySerial(d.behind);
        // The module behind must already be open and in MP mode, so it has to be commanded first.
        // Only its own answer is added, not that of a third module: IDs 1 and 2 queue 0, 0x00, 0,
        // 0x20.
        if (next && next->handle != 0 && next->mp)
            for (auto b : OwnAnswer(*next)) d.queue.push_back(b);
    }
};

}  // namespace orv::test
