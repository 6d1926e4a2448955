#pragma once
// The event-group table: built and decoded by the acquisition (AcquireM), linked to by the
// GateSets. Here, below both, so that the GateSets need not know the acquisition.
#include <array>
#include <cstdint>
#include <vector>

namespace orv {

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
    // The group's list of matrices in the GateSets' evaluation, or -1 (it fills none).
    std::int16_t MatrixList = -1;
};

struct EventGroupTable {
    std::vector<EventGroup> EventGroups;
    std::int16_t LastEventGroup = -1;
};

}  // namespace orv
