#pragma once
// The acquisition engine: opening, configuring, starting, stopping and closing the modules;
// reading their byte streams into the rings and decoding events; count rates and module status.
//
// Split by topic: AcquireMConnection.cpp (open/start/stop/close), AcquireMDecoder.cpp (event
// groups, reader, decoder), AcquireMRates.cpp (rates and module status).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class OrvCore;

inline constexpr int kMaxGroupWords = 8;

struct EventGroup {
    std::int16_t GroupModule = 0;
    std::int16_t GroupChain = 0;
    std::int16_t WordCount = 0;
    std::array<std::int16_t, 8> WordIDs{};  // word k+1 at index k
    std::array<std::uint8_t, 16> PartialEvent{};
    std::int16_t PartialCount = 0;
    double BadRun = 0;
    double ErrorEpisodes = 0;
    std::array<std::int16_t, 8> WordSpectra{};  // word k+1 at index k
    std::int16_t GateListHead = -1;
    std::int16_t GateListTail = -1;
};

inline constexpr std::uint32_t kReadBufferSize = 65536;

// Module command bytes.
inline constexpr std::uint8_t kCmdRun = 1;
inline constexpr std::uint8_t kCmdMP = 4;
inline constexpr std::uint8_t kCmdStop = 0;

// USB channel settings while acquiring.
inline constexpr std::uint32_t kAcqReadTimeoutMs = 250;
inline constexpr std::uint32_t kAcqWriteTimeoutMs = 1000;
inline constexpr std::uint8_t kAcqLatencyMs = 5;
// How long the stop waits for bytes still on their way after the stop byte.
inline constexpr double kDrainWaitSeconds = 0.5;

class AcquireM {
public:
    explicit AcquireM(OrvCore& core);

    std::vector<EventGroup> EventGroups;
    std::int16_t LastEventGroup = -1;
    std::vector<std::uint8_t> ReadBuffer = std::vector<std::uint8_t>(kReadBufferSize);

    // Rate keeping (milliseconds and seconds).
    double LastRateTick = 0;
    double RateNowTick = 0;
    double RateInterval = 0;

    void ResetTables();

    void AcquireMsbrBuildEventGroups();
    void AcquireMsbrReadModules();
    void AcquireMsbrProcessData();
    // The stop's final read and decode: every byte each driver holds, until the drivers are empty.
    void AcquireMsbrDrainModules();

    void AcquireMsbrStart();
    void AcquireMsbrStop();
    void AcquireMsbrOpenAndStart();
    void AcquireMsbrStopAndClose();

    void AcquireMsbrUpdateRates();
    // Adds the time since the last addition to the acquisition time of every active spectrum, in
    // its own data selection; the once-a-second update, the stop and a save during a run call it.
    void AcquireMsbrAddRunTime();

    // Per module, -1 when during this run the driver held more than its ring had room for (the
    // bytes waited in the driver), else 0. Cleared when the event groups are built.
    std::vector<std::int16_t> RingWasFull;
    // What the start says after its status about chains that cannot frame ("" when nothing), for
    // the status line of the tick that confirms the start.
    std::string StartWarning;
    // The monotonic tick (ms) up to which acquisition time has been added.
    double LastTimeTick = 0;

    // The configure byte of module m for the first pass of a start; the start byte adds kCmdRun.
    std::uint8_t ConfigureByte(int m) const;
    // The tick counter read as an unsigned number, as a double of milliseconds.
    double TickNow() const;

private:
    struct ReadResult {
        std::uint64_t moved = 0;   // bytes moved from the driver into the ring
        bool ringLimited = false;  // bytes stayed in the driver for want of ring space
    };
    // Reads module m's driver queue into its ring, in reads of multiples of `granule` bytes.
    ReadResult ReadModule(int m, std::uint32_t granule);
    // Decodes group g; throws on an unexpected error after storing the state reached.
    void ProcessGroup(int g);
    // d (the module whose ring feeds m's rate) and c (the words per event of that ring) for an
    // enabled module m.
    void RateSource(int m, int& d, int& c) const;
    double ModuleRate(int m) const;

    OrvCore& core_;
};

}  // namespace orv
