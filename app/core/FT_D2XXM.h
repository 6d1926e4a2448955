#pragma once
// The ten USB driver operations the program uses, behind one interface so that the real vendor
// library (bound by name at the first call), the simulated bench and test doubles are
// interchangeable. Every operation returns an FT_STATUS: 0 is success, anything else failure.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// A status as the log names it: "FT_IO_ERROR (4)", "driver status 7".
inline std::string FtStatusText(FT_STATUS status) {
    const char* name = status == FT_OK                  ? "FT_OK"
                       : status == FT_INVALID_HANDLE    ? "FT_INVALID_HANDLE"
                       : status == FT_DEVICE_NOT_FOUND  ? "FT_DEVICE_NOT_FOUND"
                       : status == FT_DEVICE_NOT_OPENED ? "FT_DEVICE_NOT_OPENED"
                       : status == FT_IO_ERROR          ? "FT_IO_ERROR"
                       : status == FT_INVALID_PARAMETER ? "FT_INVALID_PARAMETER"
                       : status == FT_OTHER_ERROR       ? "FT_OTHER_ERROR"
                                                        : nullptr;
    return name ? std::string(name) + " (" + std::to_string(status) + ")" : "driver status " + std::to_string(status);
}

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
    // The binding in use and its version, for the device report's header ("libftdi1 1.5"); empty
    // when there is none to name (a test double, or no library could be bound).
    virtual std::string BindingName() { return {}; }
    // Why the last FT_OpenEx failed, in the binding's own words (for libftdi1, libusb's reason),
    // for the device report of a module that could not be identified; empty after a good open or
    // when the binding has nothing to add.
    virtual std::string OpenProblem() { return {}; }
};

// The real binding: dlopen()s `libraryName` at the first call and resolves every entry point.
// A missing library or entry point makes every call fail (the scan then finds no devices) and
// is described by BindingProblem().
std::unique_ptr<ID2xx> MakeD2xxLibrary(const std::string& libraryName = "libftd2xx.so");

// The open-source binding: dlopen()s `libraryName` (libftdi1, on libusb) at the first call and
// translates the ten operations onto it. A missing library or entry point fails every call like
// the vendor binding does, and BindingProblem() says why.
std::unique_ptr<ID2xx> MakeFtdiLibrary(const std::string& libraryName = "libftdi1.so.2");

// Which binding the program uses: the vendor library when it loads, else libftdi1 (Auto), or
// only the one named. Set by the "USB_Driver" line of the configuration's [Orv] section and by
// the command line (--usb=d2xx|ftdi), which wins.
enum class UsbDriverChoice { Auto, D2xx, Ftdi };

// "auto", "d2xx", "ftdi" (any case, blanks around ignored); nothing for any other text.
inline std::optional<UsbDriverChoice> UsbDriverChoiceFromText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    if (text.size() != 4) return std::nullopt;
    std::string lower(text);
    for (char& ch : lower) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (lower == "auto") return UsbDriverChoice::Auto;
    if (lower == "d2xx") return UsbDriverChoice::D2xx;
    if (lower == "ftdi") return UsbDriverChoice::Ftdi;
    return std::nullopt;
}

// The choice of a configuration line "USB_Driver = <choice>" (key in any case); nothing for
// another line or a value that is not a choice (the line is then ignored).
inline std::optional<UsbDriverChoice> UsbDriverChoiceOfSettingLine(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "USB_DRIVER";
    if (line.size() < kKey.size()) return std::nullopt;
    for (std::size_t i = 0; i < kKey.size(); ++i) {
        const char ch = line[i];
        if ((ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch) != kKey[i]) return std::nullopt;
    }
    std::string_view rest = line.substr(kKey.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    return UsbDriverChoiceFromText(rest.substr(1));
}

inline const char* UsbDriverChoiceText(UsbDriverChoice choice) {
    switch (choice) {
        case UsbDriverChoice::D2xx: return "d2xx";
        case UsbDriverChoice::Ftdi: return "ftdi";
        case UsbDriverChoice::Auto: break;
    }
    return "auto";
}

// The binding of `choice`, chosen at the first call: for Auto the vendor library (`d2xxName`) when
// it binds, else libftdi1 (`ftdiName`); with neither, every call fails and BindingProblem() gives
// the reason of each.
std::unique_ptr<ID2xx> MakeUsbDriver(UsbDriverChoice choice, const std::string& d2xxName = "libftd2xx.so",
                                     const std::string& ftdiName = "libftdi1.so.2");

}  // namespace orv
