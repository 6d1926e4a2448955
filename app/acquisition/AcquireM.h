#pragma once
// The acquisition engine: opening, configuring, starting, stopping and closing the modules;
// reading their byte streams into the rings and decoding events; count rates and module status.
#include <array>
#include <cstdint>
#include <vector>

namespace orv {

class OrvCore;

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

    void AcquireMsbrStart();
    void AcquireMsbrStop();
    void AcquireMsbrOpenAndStart();
    void AcquireMsbrStopAndClose();

    void AcquireMsbrUpdateRates();

private:
    OrvCore& core_;
};

}  // namespace orv
