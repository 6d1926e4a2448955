#pragma once
// The kinds of acquisition module, one row each: how the scan knows one, what the module window
// offers it, how its command byte is built and how its event words are laid out. The scan, the
// module window, the configuration reader, the acquisition, list mode, the simulated bench and the
// udev rule (tests check it against this table) all read it here; a new kind is one row.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv {

// The board every kind sits on: its USB vendor/product word and the start of its description.
inline constexpr std::uint32_t kModuleUsbId = 0x04036001;
inline constexpr std::string_view kModuleBoardDescription = "DLP-USB245M";

// An event word: two bytes, low byte first; the module's ID (1..8) less one in the top three bits
// of the high byte, the value in the thirteen below.
inline constexpr int kWordBytes = 2;
inline constexpr std::uint16_t kWordIdMask = 0xE000;
inline constexpr std::uint16_t kWordValueMask = 0x1FFF;
inline constexpr int kWordIdShift = 13;
// The ID bits as the high byte carries them.
inline constexpr std::uint8_t kHighByteIdMask = kWordIdMask >> 8;

// Channels of each resolution index (the configuration's and the module window's numbering).
inline constexpr std::array<int, 9> kResolutionChannels = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
// The interval of each timer code, as the module window shows it and in nanoseconds.
inline constexpr std::array<std::string_view, 16> kTimerIntervalText = {
    "100us", "200us", "500us", "1ms",   "2ms", "5ms", "10ms", "20ms",
    "50ms",  "100ms", "200ms", "500ms", "1s",  "2s",  "5s",   "10s"};
inline constexpr std::array<std::int64_t, 16> kTimerIntervalNs = {
    100'000,    200'000,     500'000,     1'000'000,   2'000'000,     5'000'000,     10'000'000,    20'000'000,
    50'000'000, 100'000'000, 200'000'000, 500'000'000, 1'000'000'000, 2'000'000'000, 5'000'000'000, 10'000'000'000,
};

// The command byte: run, multi-parameter (the chain's modules send one event together), and the
// timer code in the high nibble for a kind that takes one.
inline constexpr std::uint8_t kCmdStop = 0;
inline constexpr std::uint8_t kCmdRun = 1;
inline constexpr std::uint8_t kCmdMP = 4;
inline constexpr std::uint8_t kCmdIdentify = 8;
inline constexpr int kCmdTimerShift = 4;

struct ModuleKind {
    std::string_view Name;          // for messages: "ADC", "timer"
    std::string_view SerialPrefix;  // what the serial number begins with
    bool Timer;                     // one event per interval of its timer code, not per pulse
};

inline constexpr ModuleKind kModuleKinds[] = {
    {"ADC", "USB_ADC_", false},
    {"timer", "USB_TMR_", true},
};

// The kind whose serial prefix `serial` begins with, or nullptr.
inline const ModuleKind* ModuleKindOfSerial(std::string_view serial) {
    for (const ModuleKind& k : kModuleKinds)
        if (serial.substr(0, k.SerialPrefix.size()) == k.SerialPrefix) return &k;
    return nullptr;
}

// The configure byte of a module of this kind with these settings; the start byte adds kCmdRun.
inline std::uint8_t ModuleCommandByte(bool timer, bool mp, int timerCode) {
    int byte = mp ? kCmdMP : 0;
    // A module of a kind without a timer never receives timer bits, whatever its timer code says.
    if (timer) byte += timerCode << kCmdTimerShift;
    return static_cast<std::uint8_t>(byte);
}

}  // namespace orv
