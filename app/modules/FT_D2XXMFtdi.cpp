// The open-source USB binding: the ten driver operations translated onto libftdi1 (which sits on
// libusb), bound by name at the first call like the vendor library, so that the program starts and
// says why where it is missing. The few entry points and the two records used are declared here from
// the library's public documentation; no header of it is used.
//
// What libftdi does not have, the binding keeps itself:
// - A queue status. Each open device gets a reader thread that reads the chip in chunks into a
//   read-ahead buffer of the binding's own (at most kReadAheadBytes, as a driver queue). A queue
//   status is the number of bytes in that buffer, and a read takes bytes from it, waiting until the
//   asked length is there or the read time-out has run out, and returns what arrived meanwhile.
//   When the buffer is full the thread stops reading, so the chip's FIFO fills and the board itself
//   holds back, as behind the vendor driver: no byte the chip handed over is dropped here.
// - A read time-out: the thread's own USB reads use a short time-out of their own so that a close
//   never waits long for it; FT_SetTimeouts' read time-out is the one the caller's read waits.
// - Handles: small numbers of our own, never reused, so that a stale or repeated close fails
//   instead of touching freed memory.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "D2xxLoad.h"
#include "core/FT_D2XXM.h"

namespace orv {
namespace {

// ---------------------------------------------------------------- the library's C interface

extern "C" {
// The context's leading members are public and have stood unchanged through libftdi1's releases;
// only the two USB time-outs are touched. The rest of the record is the library's own.
struct FtdiContextHead {
    void* usbContext;
    void* usbDeviceHandle;
    int usbReadTimeout;
    int usbWriteTimeout;
};
struct FtdiDeviceList {
    FtdiDeviceList* next;
    void* dev;  // a libusb device, only handed back to the library
};
struct FtdiVersionInfo {
    int major;
    int minor;
    int micro;
    const char* versionText;
    const char* snapshotText;
};
using PFN_New = FtdiContextHead* (*)();
using PFN_Free = void (*)(FtdiContextHead*);
using PFN_FindAll = int (*)(FtdiContextHead*, FtdiDeviceList** list, int vendor, int product);
using PFN_ListFree = void (*)(FtdiDeviceList** list);
using PFN_GetStrings = int (*)(FtdiContextHead*, void* dev, char* manufacturer, int manufacturerLength,
                               char* description, int descriptionLength, char* serial, int serialLength);
using PFN_OpenDesc = int (*)(FtdiContextHead*, int vendor, int product, const char* description, const char* serial);
using PFN_Close = int (*)(FtdiContextHead*);
using PFN_SetLatency = int (*)(FtdiContextHead*, unsigned char latency);
using PFN_Flush = int (*)(FtdiContextHead*);
using PFN_Write = int (*)(FtdiContextHead*, const unsigned char* buffer, int size);
using PFN_Read = int (*)(FtdiContextHead*, unsigned char* buffer, int size);
using PFN_ErrorText = const char* (*)(FtdiContextHead*);
using PFN_Version = FtdiVersionInfo (*)();
}

struct EntryPoints {
    PFN_New newContext = nullptr;
    PFN_Free freeContext = nullptr;
    PFN_FindAll findAll = nullptr;
    PFN_ListFree listFree = nullptr;
    PFN_GetStrings getStrings = nullptr;
    PFN_OpenDesc openDesc = nullptr;
    PFN_Close close = nullptr;
    PFN_SetLatency setLatency = nullptr;
    // Receive and transmit side flushes: ftdi_tciflush / ftdi_tcoflush where the library has them;
    // older releases only have the purge pair, whose sides are not reliably named, so there each
    // bit of a purge empties both sides (the program always purges both anyway).
    PFN_Flush flushReceive = nullptr;
    PFN_Flush flushTransmit = nullptr;
    bool flushBothForEither = false;
    PFN_Write write = nullptr;
    PFN_Read read = nullptr;
    PFN_ErrorText errorText = nullptr;
    PFN_Version version = nullptr;
};

constexpr int kVendor = 0x0403;
// The product words of the FTDI chips libftdi knows by default; a device of each is listed with
// its own word, as the vendor driver lists every FTDI device.
constexpr int kProducts[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
// libftdi's "device not found" from an open: try the next product word.
constexpr int kOpenNotFound = -3;
// libusb's time-out, as ftdi_read_data hands it on: nothing arrived, not a failure.
constexpr int kUsbTimeout = -7;
// A latency libftdi refuses before touching the device.
constexpr int kLatencyOutOfRange = -1;
// The vendor driver's device type for "unknown": libftdi tells the chip type only of an open device.
constexpr std::uint32_t kTypeUnknown = 3;
constexpr std::uint32_t kFlagOpened = 1;

constexpr std::size_t kReadAheadBytes = 1u << 20;
// One chip read at a time: small enough that bytes reach the buffer a few milliseconds after the
// chip handed them over even at the board's full rate.
constexpr int kChunkBytes = 4096;
// The reader thread's own USB time-out, and its pause after a read that brought nothing (the chip
// itself answers an empty read only after its latency time, so this pause only guards a library
// that answers at once).
constexpr int kThreadUsbTimeoutMs = 100;
constexpr auto kIdlePause = std::chrono::microseconds(250);
// Read and write time-out until FT_SetTimeouts is called (the library's own default).
constexpr std::uint32_t kDefaultTimeoutMs = 5000;

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// One open device: the library's context, the read-ahead buffer and its reader thread.
struct Device {
    FtdiContextHead* ctx = nullptr;
    std::string serial;
    std::thread reader;
    // Held by the thread around each chip read and by a receive purge, so that bytes read before
    // a purge are never delivered after it.
    std::mutex usbRead;
    std::mutex m;  // everything below
    std::condition_variable arrived;
    std::condition_variable room;
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(kReadAheadBytes);
    std::size_t head = 0;  // first byte waiting
    std::size_t size = 0;  // bytes waiting
    bool stop = false;
    bool failed = false;  // the chip could not be read any more (unplugged)
    std::string failure;
    std::uint32_t readTimeoutMs = kDefaultTimeoutMs;

    void Put(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (head + size) % kReadAheadBytes;
            const std::size_t part = std::min(n - done, kReadAheadBytes - at);
            std::memcpy(ring.data() + at, bytes + done, part);
            size += part;
            done += part;
        }
    }
    std::size_t Take(std::uint8_t* out, std::size_t n) {
        n = std::min(n, size);
        for (std::size_t done = 0; done < n;) {
            const std::size_t part = std::min(n - done, kReadAheadBytes - head);
            std::memcpy(out + done, ring.data() + head, part);
            head = (head + part) % kReadAheadBytes;
            size -= part;
            done += part;
        }
        return n;
    }
};

// One device of the last list, as FT_GetDeviceInfoDetail reports it.
struct Listed {
    bool ok = false;  // its strings could be read
    std::uint32_t id = 0;
    std::string serial;
    std::string description;
};

void CopyText(char* out, const std::string& text, int size) {
    if (!out) return;
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

class FtdiLibrary final : public ID2xx {
public:
    explicit FtdiLibrary(std::string libraryName) : libraryName_(std::move(libraryName)) {}

    // Open devices are closed (their threads ended); the library stays loaded, as the vendor
    // binding's does, for libusb may keep threads of its own.
    ~FtdiLibrary() override {
        std::map<FT_HANDLE, std::shared_ptr<Device>> open;
        {
            std::lock_guard<std::mutex> l(devicesMutex_);
            open.swap(devices_);
        }
        for (auto& [h, d] : open) CloseDevice(*d);
        if (listContext_) entries_.freeContext(listContext_);
    }

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        const EntryPoints* e = Bind();
        if (!e) return FT_OTHER_ERROR;
        std::lock_guard<std::mutex> l(listMutex_);
        listed_.clear();
        if (!listContext_) listContext_ = e->newContext();
        if (!listContext_) {
            SetProblem("USB driver library " + libraryName_ + " could not start libusb (ftdi_new failed)");
            return FT_OTHER_ERROR;
        }
        std::vector<Listed> found;
        for (int product : kProducts) {
            FtdiDeviceList* list = nullptr;
            const int n = e->findAll(listContext_, &list, kVendor, product);
            if (n < 0) {
                SetProblem("USB driver library " + libraryName_ +
                           " could not list the USB devices: " + Text(e->errorText(listContext_)));
                if (list) e->listFree(&list);
                return FT_IO_ERROR;
            }
            for (FtdiDeviceList* at = list; at; at = at->next) {
                Listed item;
                item.id = (std::uint32_t(kVendor) << 16) | std::uint32_t(product);
                char description[kDescriptionBufferSize] = {};
                char serial[kSerialBufferSize] = {};
                item.ok = e->getStrings(listContext_, at->dev, nullptr, 0, description, sizeof description, serial,
                                        sizeof serial) >= 0;
                description[sizeof description - 1] = 0;
                serial[sizeof serial - 1] = 0;
                item.description = description;
                item.serial = serial;
                found.push_back(std::move(item));
            }
            if (list) e->listFree(&list);
        }
        SetProblem({});
        listed_ = std::move(found);
        if (count) *count = static_cast<std::uint32_t>(listed_.size());
        return FT_OK;
    }

    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override {
        if (!Bind()) return FT_OTHER_ERROR;
        Listed item;
        {
            std::lock_guard<std::mutex> l(listMutex_);
            if (index >= listed_.size()) return FT_DEVICE_NOT_FOUND;
            item = listed_[index];
        }
        if (!item.ok) return FT_IO_ERROR;
        // A device that this binding holds open is listed as open, with its handle.
        const FT_HANDLE open = OpenHandleOf(item.serial);
        if (flags) *flags = open != 0 ? kFlagOpened : 0;
        if (type) *type = kTypeUnknown;
        if (id) *id = item.id;
        // libftdi gives no location word.
        if (locId) *locId = 0;
        CopyText(serialNumber, item.serial, kSerialBufferSize);
        CopyText(description, item.description, kDescriptionBufferSize);
        if (handle) *handle = open;
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) override {
        if (handle) *handle = 0;
        const EntryPoints* e = Bind();
        if (!e) return FT_OTHER_ERROR;
        if (flags != FT_OPEN_BY_SERIAL_NUMBER || !serialNumber || !handle) return FT_INVALID_PARAMETER;
        FtdiContextHead* ctx = e->newContext();
        if (!ctx) return FT_OTHER_ERROR;
        int rc = kOpenNotFound;
        for (int product : kProducts) {
            rc = e->openDesc(ctx, kVendor, product, nullptr, serialNumber);
            if (rc != kOpenNotFound) break;
        }
        if (rc != 0) {
            {
                std::lock_guard<std::mutex> l(problemMutex_);
                openProblem_ = "USB driver library " + libraryName_ + " could not open " + serialNumber + ": " +
                               Text(e->errorText(ctx)) + " (" + std::to_string(rc) + ")";
            }
            e->freeContext(ctx);
            return rc == kOpenNotFound ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
        }
        {
            std::lock_guard<std::mutex> l(problemMutex_);
            openProblem_.clear();
        }
        ctx->usbReadTimeout = kThreadUsbTimeoutMs;
        ctx->usbWriteTimeout = static_cast<int>(kDefaultTimeoutMs);
        auto d = std::make_shared<Device>();
        d->ctx = ctx;
        d->serial = serialNumber;
        d->reader = std::thread([this, dev = d.get()] { ReadAhead(*dev); });
        std::lock_guard<std::mutex> l(devicesMutex_);
        const FT_HANDLE h = nextHandle_++;
        devices_[h] = std::move(d);
        *handle = h;
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override {
        if (!Bind()) return FT_OTHER_ERROR;
        std::shared_ptr<Device> d;
        {
            std::lock_guard<std::mutex> l(devicesMutex_);
            const auto it = devices_.find(handle);
            if (it == devices_.end()) return FT_INVALID_HANDLE;
            d = std::move(it->second);
            devices_.erase(it);
        }
        return CloseDevice(*d) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override {
        if (!Bind()) return FT_OTHER_ERROR;
        const std::shared_ptr<Device> d = Find(handle);
        if (!d) return FT_INVALID_HANDLE;
        std::lock_guard<std::mutex> l(d->m);
        d->readTimeoutMs = readTimeoutMs;
        // The write time-out is the library's own, used by every write; a write of one command byte
        // at the program's 100 or 1000 ms is far inside an int.
        d->ctx->usbWriteTimeout = static_cast<int>(std::min<std::uint32_t>(writeTimeoutMs, 0x7FFFFFFF));
        return FT_OK;
    }

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) override {
        const EntryPoints* e = Bind();
        if (!e) return FT_OTHER_ERROR;
        const std::shared_ptr<Device> d = Find(handle);
        if (!d) return FT_INVALID_HANDLE;
        const int rc = e->setLatency(d->ctx, latencyMs);
        if (rc == 0) return FT_OK;
        return rc == kLatencyOutOfRange ? FT_INVALID_PARAMETER : FT_IO_ERROR;
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override {
        const EntryPoints* e = Bind();
        if (!e) return FT_OTHER_ERROR;
        const std::shared_ptr<Device> d = Find(handle);
        if (!d) return FT_INVALID_HANDLE;
        if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
        const bool rx = (mask & FT_PURGE_RX) != 0 || (e->flushBothForEither && mask != 0);
        const bool tx = (mask & FT_PURGE_TX) != 0 || (e->flushBothForEither && mask != 0);
        bool ok = true;
        if (rx) {
            // The thread finishes the chip read it is in (its bytes are discarded with the rest)
            // and starts the next one only after the chip was emptied too.
            std::lock_guard<std::mutex> u(d->usbRead);
            ok = e->flushReceive(d->ctx) == 0;
            std::lock_guard<std::mutex> l(d->m);
            d->head = 0;
            d->size = 0;
            d->room.notify_all();
        }
        if (tx && e->flushTransmit(d->ctx) != 0) ok = false;
        return ok ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
        if (written) *written = 0;
        const EntryPoints* e = Bind();
        if (!e) return FT_OTHER_ERROR;
        const std::shared_ptr<Device> d = Find(handle);
        if (!d) return FT_INVALID_HANDLE;
        if ((!buffer && length > 0) || length > 0x7FFFFFFFu) return FT_INVALID_PARAMETER;
        // Writing and the thread's reading use different ends of the device and different parts of
        // the library's context, so a write does not wait for a read in progress.
        const int rc = e->write(d->ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(length));
        if (rc < 0) return FT_IO_ERROR;
        if (written) *written = static_cast<std::uint32_t>(rc);
        return FT_OK;
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        if (returned) *returned = 0;
        if (!Bind()) return FT_OTHER_ERROR;
        const std::shared_ptr<Device> d = Find(handle);
        if (!d) return FT_INVALID_HANDLE;
        if ((!buffer && length > 0) || !returned) return FT_INVALID_PARAMETER;
        std::unique_lock<std::mutex> l(d->m);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d->readTimeoutMs);
        d->arrived.wait_until(l, deadline, [&] { return d->size >= length || d->failed; });
        const std::size_t n = d->Take(static_cast<std::uint8_t*>(buffer), length);
        if (n > 0) d->room.notify_all();
        // What arrived before the device was lost is still delivered; after that, the loss.
        if (n == 0 && d->failed && length > 0) return FT_IO_ERROR;
        *returned = static_cast<std::uint32_t>(n);
        return FT_OK;
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) override {
        if (bytesWaiting) *bytesWaiting = 0;
        if (!Bind()) return FT_OTHER_ERROR;
        const std::shared_ptr<Device> d = Find(handle);
        if (!d) return FT_INVALID_HANDLE;
        if (!bytesWaiting) return FT_INVALID_PARAMETER;
        std::lock_guard<std::mutex> l(d->m);
        if (d->size == 0 && d->failed) return FT_IO_ERROR;
        *bytesWaiting = static_cast<std::uint32_t>(d->size);
        return FT_OK;
    }

    std::string BindingProblem() override {
        Bind();
        std::lock_guard<std::mutex> l(problemMutex_);
        return problem_;
    }

    std::string OpenProblem() override {
        std::lock_guard<std::mutex> l(problemMutex_);
        return openProblem_;
    }

    std::string BindingName() override {
        const EntryPoints* e = Bind();
        if (!e) return {};
        const FtdiVersionInfo v = e->version();
        std::string name = "libftdi1";
        // Appended piece by piece: the "const char* + string" form trips g++ 12's false
        // -Wrestrict report at -O3.
        name += ' ';
        if (v.versionText && *v.versionText) {
            name += v.versionText;
        } else {
            name += std::to_string(v.major);
            name += '.';
            name += std::to_string(v.minor);
        }
        return name;
    }

private:
    const EntryPoints* Bind() {
        std::call_once(bindOnce_, [this] { BindNow(); });
        return bound_ ? &entries_ : nullptr;
    }

    void BindNow() {
        DriverLibraryLoader lib(libraryName_);
        EntryPoints e;
        bool all = lib.Open() && lib.Resolve("ftdi_new", e.newContext) && lib.Resolve("ftdi_free", e.freeContext) &&
                   lib.Resolve("ftdi_usb_find_all", e.findAll) && lib.Resolve("ftdi_list_free", e.listFree) &&
                   lib.Resolve("ftdi_usb_get_strings", e.getStrings) && lib.Resolve("ftdi_usb_open_desc", e.openDesc) &&
                   lib.Resolve("ftdi_usb_close", e.close) && lib.Resolve("ftdi_set_latency_timer", e.setLatency) &&
                   lib.Resolve("ftdi_write_data", e.write) && lib.Resolve("ftdi_read_data", e.read) &&
                   lib.Resolve("ftdi_get_error_string", e.errorText) &&
                   lib.Resolve("ftdi_get_library_version", e.version);
        if (all) {
            e.flushReceive = lib.Optional<PFN_Flush>("ftdi_tciflush");
            e.flushTransmit = lib.Optional<PFN_Flush>("ftdi_tcoflush");
            if (!e.flushReceive || !e.flushTransmit) {
                all = lib.Resolve("ftdi_usb_purge_rx_buffer", e.flushReceive) &&
                      lib.Resolve("ftdi_usb_purge_tx_buffer", e.flushTransmit);
                e.flushBothForEither = true;
            }
        }
        if (!lib.Problem().empty()) SetProblem(lib.Problem());
        if (!all) return;
        entries_ = e;
        bound_ = true;
    }

    void SetProblem(std::string text) {
        std::lock_guard<std::mutex> l(problemMutex_);
        problem_ = std::move(text);
    }

    std::shared_ptr<Device> Find(FT_HANDLE h) {
        std::lock_guard<std::mutex> l(devicesMutex_);
        const auto it = devices_.find(h);
        return it == devices_.end() ? nullptr : it->second;
    }

    FT_HANDLE OpenHandleOf(const std::string& serial) {
        std::lock_guard<std::mutex> l(devicesMutex_);
        for (const auto& [h, d] : devices_)
            if (d->serial == serial) return h;
        return 0;
    }

    // The reader thread of one device (see the top of this file).
    void ReadAhead(Device& d) {
        std::vector<std::uint8_t> chunk(kChunkBytes);
        for (;;) {
            std::size_t room = 0;
            {
                std::unique_lock<std::mutex> l(d.m);
                d.room.wait(l, [&] { return d.stop || d.size < kReadAheadBytes; });
                if (d.stop) return;
                room = std::min<std::size_t>(kReadAheadBytes - d.size, kChunkBytes);
            }
            int rc = 0;
            {
                std::lock_guard<std::mutex> u(d.usbRead);
                rc = entries_.read(d.ctx, chunk.data(), static_cast<int>(room));
                if (rc > 0) {
                    std::lock_guard<std::mutex> l(d.m);
                    d.Put(chunk.data(), std::min<std::size_t>(std::size_t(rc), room));
                    d.arrived.notify_all();
                } else if (rc < 0 && rc != kUsbTimeout) {
                    std::lock_guard<std::mutex> l(d.m);
                    d.failed = true;
                    d.failure = Text(entries_.errorText(d.ctx));
                    d.arrived.notify_all();
                    return;
                }
            }
            if (rc <= 0) std::this_thread::sleep_for(kIdlePause);
        }
    }

    // Ends the thread, closes the device and frees its context; false when the library's close failed.
    bool CloseDevice(Device& d) {
        {
            std::lock_guard<std::mutex> l(d.m);
            d.stop = true;
            d.room.notify_all();
        }
        if (d.reader.joinable()) d.reader.join();
        const bool ok = entries_.close(d.ctx) == 0;
        entries_.freeContext(d.ctx);
        d.ctx = nullptr;
        return ok;
    }

    std::string libraryName_;
    std::once_flag bindOnce_;
    bool bound_ = false;
    EntryPoints entries_;
    std::mutex problemMutex_;
    std::string problem_;
    std::string openProblem_;

    std::mutex listMutex_;
    FtdiContextHead* listContext_ = nullptr;
    std::vector<Listed> listed_;

    std::mutex devicesMutex_;
    std::map<FT_HANDLE, std::shared_ptr<Device>> devices_;
    FT_HANDLE nextHandle_ = 1;
};

}  // namespace

std::unique_ptr<ID2xx> MakeFtdiLibrary(const std::string& libraryName) {
    return std::make_unique<FtdiLibrary>(libraryName);
}

}  // namespace orv
