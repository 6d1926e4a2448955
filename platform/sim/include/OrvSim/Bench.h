#pragma once
// The simulated module bench: a stand-in for the USB driver and for the acquisition modules behind it.
// A bench is a list of devices in the order the driver lists them (see platform/sim/README.md for the
// text format). A driver made from a bench implements the same ten operations as the vendor library.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FT_D2XXM.h"

#if defined(ORVSIM_BUILDING)
#define ORVSIM_EXPORT __attribute__((visibility("default")))
#else
#define ORVSIM_EXPORT
#endif

namespace orv::sim {

// What one board moves towards the host. The modules sit on FT245BM USB FIFO boards, whose maker
// gives "Transfer Data rate to 1M Byte / Sec - D2XX Drivers" (FT245BM data sheet, section 1.0
// Features). A module never delivers faster than this, whatever rate its bench asks for.
inline constexpr std::uint64_t kUsbBytesPerSecond = 1'000'000;
// The board's own FIFO towards the host: an event that finds it this full while the USB link is busy
// is lost, as on a real module that cannot hand over its data (the data sheet lists 384 and 128 byte
// FIFOs; the larger one is taken).
inline constexpr std::uint64_t kBoardFifoBytes = 384;
// What the host driver keeps for a device nobody reads. Our choice, not a vendor figure: large enough
// for a 166 ms tick plus the 0.5 s drain at full throughput; what arrives beyond it is lost.
inline constexpr std::size_t kDriverQueueBytes = 1u << 20;

// Monotonic time and a way to wait, both replaceable so that tests run deterministically and without
// real waiting. Time is counted in nanoseconds from any fixed origin.
struct Clock {
    std::function<std::chrono::nanoseconds()> now;
    std::function<void(std::chrono::nanoseconds)> sleep;

    // The steady clock of the machine and a real sleep.
    ORVSIM_EXPORT static Clock Steady();
};

// A test clock that moves only when it is slept on or advanced by hand.
class ManualClock {
public:
    std::chrono::nanoseconds Now() const { return now_; }
    void Advance(std::chrono::nanoseconds d) { now_ += d; }
    // A Clock whose sleep advances this clock; the ManualClock must outlive the Clock.
    Clock AsClock() {
        return Clock{[this] { return now_; }, [this](std::chrono::nanoseconds d) { now_ += d; }};
    }

private:
    std::chrono::nanoseconds now_{0};
};

enum class Source { Peaks, Timer, Replay, Silent, Cascade };

// How a module's identify answer is spoiled (the `wrong_id` key).
enum class WrongId { None, Silent, Short, Long, LowBits };

struct Peak {
    double position = 0;  // channel 0..8191
    double sigma = 1;     // width (standard deviation) in channels
    double weight = 1;    // relative share among the module's peaks
};

struct DeviceSpec {
    int line = 0;  // line of its `[module]` in the bench text
    std::string serial;
    std::string description = "DLP-USB245M";
    std::uint32_t usbId = 0x04036001;
    std::uint32_t type = 0;
    std::optional<std::uint32_t> locId;  // default: from its place in the list
    int id = 1;
    std::string behind;
    Source source = Source::Silent;
    double rate = 1000;  // events per second (peaks)
    std::uint64_t seed = 1;
    std::filesystem::path replayPath;  // resolved against the bench file's folder
    std::vector<std::uint8_t> replayBytes;
    std::uint64_t strayEvery = 0;  // 0: never
    std::uint64_t dropEvery = 0;   // 0: never
    bool openFails = false;
    WrongId wrongId = WrongId::None;
    std::optional<double> unplugAfter;  // seconds after the driver was made
    bool alreadyOpen = false;
    std::vector<Peak> peaks;
    double background = 0.5;   // share of events drawn from the background
    double decay = 1200;       // channels over which the background falls by a factor e
    double coincidence = 0.3;  // share of an MP chain's events in which every module shows a coincident peak
    int pairPeaks = 1;         // how many leading peaks take part in coincidences (drawn by weight)
    // A cascade source (on the first module of an MP chain, for the whole chain): the first two
    // peaks are two gamma lines of one cascade, emitted together in every decay of that kind; the
    // further peaks are lines emitted alone. Each gamma reaches one detector of the chain (the two of
    // a cascade different ones) and deposits its full energy there with `efficiency`, else a Compton
    // value below it; a detector no gamma reaches reads the background (falling with `decay`).
    double cascadeShare = 0.7;  // share of decays that are the cascade
    double efficiency = 0.3;    // chance of a full-energy deposit
};

struct Bench {
    std::vector<DeviceSpec> devices;
};

// Bounds of a bench: as many modules as 8 chains of 8 module IDs can place, and a file of text
// far beyond any such bench.
inline constexpr std::size_t kMaxBenchModules = 64;
inline constexpr std::size_t kMaxBenchFileBytes = 1u << 20;

// Parses bench text. `baseDir` resolves `replay` paths (and replay files are read here, so that a bench
// that loads is complete). On error returns nothing and sets `*error` to a message naming the line.
ORVSIM_EXPORT std::optional<Bench> ParseBench(std::string_view text, const std::filesystem::path& baseDir,
                                              std::string* error);
// Reads and parses a bench file; the error names the file and the line.
ORVSIM_EXPORT std::optional<Bench> LoadBenchFile(const std::filesystem::path& path, std::string* error);

// The built-in demonstration bench and its text (shipped as platform/sim/examples/demo.bench).
ORVSIM_EXPORT const char* DemoBenchText();
ORVSIM_EXPORT Bench DemoBench();

// How a driver's modules move on with the clock.
enum class Pacing {
    // Lazily, on the caller's thread, at every driver call: nothing runs between calls, and with a
    // ManualClock everything is deterministic and nothing really waits.
    Calls,
    // In a thread of the driver's own, once per USB frame (1 ms) while a module delivers to an open
    // device, into the device's driver queue; the caller's reads and queue looks only take what is
    // there, as from a real driver. The thread sleeps while nothing runs. Wants a clock that keeps
    // real time (Clock::Steady()), as the thread waits real time between its passes.
    Thread,
};

// A driver over one bench. Besides the ten operations it offers a few looks inside for tests. Its calls
// may come from any threads.
class BenchDriver : public orv::ID2xx {
public:
    // The number of devices still plugged in (what FT_CreateDeviceInfoList would say now).
    virtual std::uint32_t PresentDeviceCount() = 0;
    // Total bytes the device's channel has ever handed to the driver queue (0 for an unknown serial).
    virtual std::uint64_t BytesDelivered(const std::string& serial) = 0;
    // Events the device's module lost because its board FIFO or the driver queue was full.
    virtual std::uint64_t EventsLost(const std::string& serial) = 0;
};

// The share of a peaks module's values that falls in each of the 8192 channels outside coincidences
// (its background and its peaks, summing to 1): what its spectrum tends to, for tests that need
// spectra with a known truth.
ORVSIM_EXPORT std::vector<double> ExpectedShares(const DeviceSpec& spec);

ORVSIM_EXPORT std::unique_ptr<BenchDriver> MakeDriver(Bench bench, Clock clock = Clock::Steady(),
                                                      Pacing pacing = Pacing::Calls);

// For the program: the bench in `benchPath` when that file exists, else the demonstration bench, paced
// by a thread of its own. A bench file that does not load gives a driver without devices whose
// BindingProblem() is the parse message, which is also stored in `*problem` (left empty on success).
ORVSIM_EXPORT std::unique_ptr<orv::ID2xx> MakeBenchDriver(const std::string& benchPath, std::string* problem,
                                                          Clock clock = Clock::Steady(),
                                                          Pacing pacing = Pacing::Thread);

}  // namespace orv::sim

// The C side of the shared library: the ten driver entry points (same names and C signatures as the
// vendor library, so the real binding can be pointed at this library) act on one bench, which starts as
// the demonstration bench and is replaced by these two functions. Both return 0 on success; on failure
// the previous bench stays and OrvSim_LastError() tells why.
extern "C" {
ORVSIM_EXPORT int OrvSim_LoadBench(const char* path);
ORVSIM_EXPORT int OrvSim_LoadBenchText(const char* text);
ORVSIM_EXPORT const char* OrvSim_LastError(void);
}
