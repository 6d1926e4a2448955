// The vendor USB driver library, bound by name at the first call. Its ten entry points are declared
// here from what the program passes and relies on; no vendor header is used. The library is looked up
// lazily so that a machine without it still starts: every call then fails and BindingProblem() says why.
#include "core/FT_D2XXM.h"

#include "D2xxLoad.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace orv {
namespace {

// The library's C interface: 32-bit status and counts, opaque pointer handles.
extern "C" {
using CHandle = void*;
using PFN_CreateDeviceInfoList = std::uint32_t (*)(std::uint32_t* numDevices);
using PFN_GetDeviceInfoDetail = std::uint32_t (*)(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                                  std::uint32_t* id, std::uint32_t* locId, void* serialNumber,
                                                  void* description, CHandle* handle);
using PFN_OpenEx = std::uint32_t (*)(void* arg, std::uint32_t flags, CHandle* handle);
using PFN_Close = std::uint32_t (*)(CHandle handle);
using PFN_SetTimeouts = std::uint32_t (*)(CHandle handle, std::uint32_t readTimeout, std::uint32_t writeTimeout);
using PFN_SetLatencyTimer = std::uint32_t (*)(CHandle handle, unsigned char latency);
using PFN_Purge = std::uint32_t (*)(CHandle handle, std::uint32_t mask);
using PFN_Write = std::uint32_t (*)(CHandle handle, void* buffer, std::uint32_t length, std::uint32_t* written);
using PFN_Read = std::uint32_t (*)(CHandle handle, void* buffer, std::uint32_t length, std::uint32_t* returned);
using PFN_GetQueueStatus = std::uint32_t (*)(CHandle handle, std::uint32_t* bytesWaiting);
// Not one of the ten: only names the version in the device report, and may be missing.
using PFN_GetLibraryVersion = std::uint32_t (*)(std::uint32_t* version);
}

struct EntryPoints {
    PFN_CreateDeviceInfoList createDeviceInfoList = nullptr;
    PFN_GetDeviceInfoDetail getDeviceInfoDetail = nullptr;
    PFN_OpenEx openEx = nullptr;
    PFN_Close close = nullptr;
    PFN_SetTimeouts setTimeouts = nullptr;
    PFN_SetLatencyTimer setLatencyTimer = nullptr;
    PFN_Purge purge = nullptr;
    PFN_Write write = nullptr;
    PFN_Read read = nullptr;
    PFN_GetQueueStatus getQueueStatus = nullptr;
};

// Returned by every call while the library is not bound.
constexpr FT_STATUS kNotBound = FT_OTHER_ERROR;

CHandle ToC(FT_HANDLE h) { return reinterpret_cast<CHandle>(h); }
FT_HANDLE FromC(CHandle h) { return reinterpret_cast<FT_HANDLE>(h); }

class D2xxLibrary final : public ID2xx {
public:
    explicit D2xxLibrary(std::string libraryName) : libraryName_(std::move(libraryName)) {}

    // The library is deliberately never dlclose()d: the vendor driver runs threads of its own that
    // must not lose their code under them, and the binding lives as long as the program anyway.
    ~D2xxLibrary() override = default;

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        const EntryPoints* e = Bind();
        return e ? e->createDeviceInfoList(count) : kNotBound;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override {
        const EntryPoints* e = Bind();
        if (!e) return kNotBound;
        CHandle h = nullptr;
        const FT_STATUS st = e->getDeviceInfoDetail(index, flags, type, id, locId, serialNumber, description, &h);
        if (handle) *handle = FromC(h);
        return st;
    }
    FT_STATUS FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) override {
        const EntryPoints* e = Bind();
        if (!e) return kNotBound;
        CHandle h = nullptr;
        // The library takes the serial as an untyped pointer and only reads it.
        const FT_STATUS st = e->openEx(const_cast<char*>(serialNumber), flags, &h);
        if (handle) *handle = st == FT_OK ? FromC(h) : 0;
        return st;
    }
    FT_STATUS FT_Close(FT_HANDLE handle) override {
        const EntryPoints* e = Bind();
        return e ? e->close(ToC(handle)) : kNotBound;
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override {
        const EntryPoints* e = Bind();
        return e ? e->setTimeouts(ToC(handle), readTimeoutMs, writeTimeoutMs) : kNotBound;
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) override {
        const EntryPoints* e = Bind();
        return e ? e->setLatencyTimer(ToC(handle), latencyMs) : kNotBound;
    }
    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override {
        const EntryPoints* e = Bind();
        return e ? e->purge(ToC(handle), mask) : kNotBound;
    }
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
        const EntryPoints* e = Bind();
        if (!e) return kNotBound;
        return e->write(ToC(handle), const_cast<void*>(buffer), length, written);
    }
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        const EntryPoints* e = Bind();
        return e ? e->read(ToC(handle), buffer, length, returned) : kNotBound;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) override {
        const EntryPoints* e = Bind();
        return e ? e->getQueueStatus(ToC(handle), bytesWaiting) : kNotBound;
    }

    std::string BindingProblem() override {
        Bind();
        return problem_;
    }

    std::string BindingName() override {
        if (!Bind()) return {};
        std::string name = "D2XX " + libraryName_;
        std::uint32_t v = 0;
        // The version word is 0x00MMmmbb, written by the vendor as MM.mm.bb in hexadecimal.
        if (getLibraryVersion_ && getLibraryVersion_(&v) == FT_OK) {
            char text[16];
            std::snprintf(text, sizeof text, " %X.%02X.%02X", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
            name += text;
        }
        return name;
    }

private:
    // Binds once, on the first call of any operation; nullptr when the library is unusable.
    const EntryPoints* Bind() {
        std::call_once(bindOnce_, [this] { BindNow(); });
        return bound_ ? &entries_ : nullptr;
    }

    void BindNow() {
        DriverLibraryLoader lib(libraryName_);
        EntryPoints e;
        const bool all = lib.Open() && lib.Resolve("FT_CreateDeviceInfoList", e.createDeviceInfoList) &&
                         lib.Resolve("FT_GetDeviceInfoDetail", e.getDeviceInfoDetail) &&
                         lib.Resolve("FT_OpenEx", e.openEx) && lib.Resolve("FT_Close", e.close) &&
                         lib.Resolve("FT_SetTimeouts", e.setTimeouts) &&
                         lib.Resolve("FT_SetLatencyTimer", e.setLatencyTimer) && lib.Resolve("FT_Purge", e.purge) &&
                         lib.Resolve("FT_Write", e.write) && lib.Resolve("FT_Read", e.read) &&
                         lib.Resolve("FT_GetQueueStatus", e.getQueueStatus);
        problem_ = lib.Problem();
        // A library without every entry point is not used at all (and stays loaded, as above).
        if (!all) return;
        getLibraryVersion_ = lib.Optional<PFN_GetLibraryVersion>("FT_GetLibraryVersion");
        entries_ = e;
        bound_ = true;
    }

    std::string libraryName_;
    std::once_flag bindOnce_;
    bool bound_ = false;
    EntryPoints entries_;
    PFN_GetLibraryVersion getLibraryVersion_ = nullptr;
    std::string problem_;
};

}  // namespace

std::unique_ptr<ID2xx> MakeD2xxLibrary(const std::string& libraryName) {
    return std::make_unique<D2xxLibrary>(libraryName);
}

}  // namespace orv
