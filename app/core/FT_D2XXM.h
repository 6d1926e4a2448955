#pragma once
// The ten USB driver operations the program uses, behind one interface so that the real vendor
// library (bound by name at the first call), the simulated bench and test doubles are
// interchangeable. Every operation returns an FT_STATUS: 0 is success, anything else failure.
#include <cstdint>
#include <memory>
#include <string>

namespace orv {

using FT_STATUS = std::uint32_t;
// The vendor library hands out opaque pointers as handles; we keep them pointer-sized.
using FT_HANDLE = std::uintptr_t;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr std::uint32_t FT_PURGE_RX = 1;
inline constexpr std::uint32_t FT_PURGE_TX = 2;

// Buffer sizes the callers pass to FT_GetDeviceInfoDetail (texts end at the first NUL).
inline constexpr int kSerialBufferSize = 17;
inline constexpr int kDescriptionBufferSize = 65;

class ID2xx {
public:
    virtual ~ID2xx() = default;
    virtual FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) = 0;
    virtual FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                             std::uint32_t* id, std::uint32_t* locId, char* serialNumber,
                                             char* description, FT_HANDLE* handle) = 0;
    virtual FT_STATUS FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) = 0;
    virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) = 0;
    virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) = 0;
    virtual FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) = 0;
    virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) = 0;
    virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) = 0;
    virtual FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) = 0;

    // Empty when the driver is usable; otherwise a sentence for the device report saying why the
    // scan can find no devices (for example that the driver library was not found).
    virtual std::string BindingProblem() { return {}; }
};

// The real binding: dlopen()s `libraryName` at the first call and resolves every entry point.
// A missing library or entry point makes every call fail (the scan then finds no devices) and
// is described by BindingProblem().
std::unique_ptr<ID2xx> MakeD2xxLibrary(const std::string& libraryName = "libftd2xx.so");

}  // namespace orv
