#pragma once
// GateSet evaluation as the decoder runs it: the linked GateSets laid out contiguously, one list
// per event group with their bounds worked out, the counters, and the spectra they count into.
// It needs nothing of the program: the GateSet builder lays the lists out when it links, the
// acquisition engine evaluates through it, and the offline sorter gives each of its threads a
// copy that counts into that thread's spectra.
#include <array>
#include <cstdint>
#include <vector>

#include "core/SpcTable.h"
#include "gatesets/GsMatrixFill.h"

namespace orv {

inline constexpr int kGsMaxParams = 8;
// The most events one call of EvaluateBatch takes.
inline constexpr int kGsBatch = 256;

class GsEvaluation {
public:
    // One GateSet of an evaluation list as evaluation reads it. A parameter bounded by channels
    // passes when (v - low) as unsigned is at most span; `roi` names the spectrum of a region
    // instead, or is -1.
    struct Gate {
        std::array<std::int32_t, 8> low{};
        std::array<std::uint32_t, 8> span{};
        std::array<std::int16_t, 8> roi{};
        std::int16_t params = 0;
        std::int16_t fill = 0;  // 0-based
        std::int16_t target = 0;
        bool negative = false;
        bool hasRoi = false;
        bool last = false;      // the end of its list
        std::int16_t gate = 0;  // its GateSet
        std::int32_t list = 0;  // its list, for the tested counter
    };

    explicit GsEvaluation(SpectrumCounts* counts = nullptr) : counts_(counts) {}

    // No lists, room for `gateSets` GateSets; the counters start from the spectra's zero count.
    void Clear(std::size_t gateSets);
    // Appends the list of one event group, whose GateSets are `gates` in evaluation order (none:
    // no list). Each gate's `gate` is its GateSet's place in the table (< gateSets).
    void AddList(const std::vector<Gate>& gates);

    // Where evaluation counts. Changed only while nothing evaluates.
    void CountInto(SpectrumCounts* counts) { counts_ = counts; }
    SpectrumCounts* Counts() const { return counts_; }

    // Every good event: values[k] is the value of parameter k+1 (8 entries). `head` is the first
    // GateSet of the group's list (EventGroup::GateListHead). Region-of-interest bounds are read
    // at the event.
    void Evaluate(std::int16_t head, const std::int16_t* values);
    // The same for `count` events (at most kGsBatch) at once, column by column: parameter k+1 of
    // event e is values[k * stride + e]. The spectra and counters come out exactly as from
    // Evaluate called for each event in turn, since nothing can move a region of interest between
    // the events of one call; the bounds of a region are read once per call.
    void EvaluateBatch(std::int16_t head, const std::int16_t* values, int stride, int count) noexcept;

    // The counters of GateSet k of the table, valid when Linked(k): the events its list tested and
    // those it accepted since the lists were laid out or the spectra last zeroed.
    bool Linked(int k) const;
    std::uint64_t Tested(int k) const;
    std::uint64_t Accepted(int k) const;
    // The spectrum table's zero count the counters belong to: they are stale when it differs.
    std::uint64_t ZeroSeen() const { return zeroSeen_; }
    // Adds the counters of an evaluation laid out alike (a copy that counted other events).
    void AddCounters(const GsEvaluation& other);

    // The matrix lists beside the GateSet lists (EventGroup::MatrixList names a group's), laid
    // out by the builder's link; FillMatrices counts a batch, laid out as for EvaluateBatch, into
    // the matrices of the counts this evaluation counts into.
    GsMatrixFill& MatrixFill() { return matrices_; }
    const GsMatrixFill& MatrixFill() const { return matrices_; }
    void FillMatrices(std::int16_t list, const std::int16_t* values, int stride, int count) noexcept {
        if (counts_) matrices_.Fill(*counts_, list, values, stride, count);
    }

private:
    void ZeroCountersIfSpectraZeroed() noexcept;

    SpectrumCounts* counts_;
    std::vector<Gate> eval_;
    std::vector<std::int32_t> evalStart_;  // per GateSet, its place in eval_ or -1
    // The counters: events tested per list (every GateSet of a list tests every event), events
    // accepted per entry of eval_. Zeroed when the lists are laid out and when the spectra are
    // zeroed.
    std::vector<std::uint64_t> listTested_;
    std::vector<std::uint64_t> evalAccepted_;
    std::uint64_t zeroSeen_ = 0;  // the spectrum table's zero generation the counters belong to
    GsMatrixFill matrices_;
};

}  // namespace orv
