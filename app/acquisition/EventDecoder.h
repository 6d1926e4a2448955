#pragma once
// The decoder on its own: the bytes of one event group's stream into the spectra's counts and on
// to GateSet evaluation. It needs nothing of the program, only the group record (which carries the
// event being assembled), the counts and, for a group with GateSets, their evaluation lists: the
// acquisition engine runs it on its rings, the offline sorter on the recorded chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/EventGroupTable.h"
#include "core/SpcTable.h"

namespace orv {

class GsEvaluation;

// Contiguous bytes of a stream, in stream order.
struct DecodeSpan {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

class EventDecoder {
public:
    EventDecoder();

    // Decodes the next bytes of group g's stream, given as `count` spans in stream order, into
    // `counts` (and through `gates` when the group has a GateSet or matrix list). Returns the bytes
    // consumed, which is all of them: an event cut off at the end is carried in the group record.
    // On an unexpected error (a selection whose divisor is 0, a channel below 0; a table out of
    // step) it stores the state right after the last event counted in full, sets `consumed` to
    // the bytes that state accounts for (the event that failed is carried and tried again by the
    // next call), and rethrows.
    //
    // Single-word events are counted into this decoder's counters of group `slot` first, which
    // stay in the first-level cache where a spectrum's doubles do not; with `flush` they are
    // added to the spectrum before the call returns, else only by FlushCounts.
    // Without `flush` the counters are added by themselves before they could overflow.
    std::size_t Decode(EventGroup& g, const DecodeSpan* spans, int count, SpectrumCounts& counts, GsEvaluation* gates,
                       std::size_t& consumed, std::size_t slot = 0, bool flush = true);

    // Adds what the counters of group `slot` hold to the spectrum they count for (the group's
    // first word's in `counts`) and zeroes them.
    void FlushCounts(std::size_t slot, SpectrumCounts& counts);

    // Counters for groups 0..slots-1, made now so that decoding allocates nothing (slot 0 is
    // made with the decoder).
    void ReserveSlots(std::size_t slots);

private:
    struct Slot {
        std::vector<std::uint32_t> counts;
        std::uint64_t pending = 0;  // events counted here and not yet added
        int spectrum = -1;          // the spectrum they belong to
    };
    std::vector<Slot> slots_;
};

}  // namespace orv
