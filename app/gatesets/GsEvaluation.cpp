// GateSet evaluation, event by event (the reference) and over batches (what the decoder calls).
#include "gatesets/GsEvaluation.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

#include "gatesets/GsPassBits.h"

namespace orv {

// EvaluateBatch may add one window per parameter to a GsWindows, and Add does not check for room,
// so a larger kGsMaxParams without a larger kMax would write past its arrays.
static_assert(GsWindows::kMax == kGsMaxParams, "a GateSet has a window per parameter at most");

// Takes over the current zero count along with the empty counters, so that a zeroing made before
// this call does not count as a new one at the next evaluation.
void GsEvaluation::Clear(std::size_t gateSets) {
    eval_.clear();
    evalStart_.assign(gateSets, -1);
    listTested_.clear();
    evalAccepted_.clear();
    zeroSeen_ = counts_ ? counts_->SpectraZeroed : 0;
}

// Every gate of the list gets the same list number, the index its tested counter takes below.
// After a first list of two gates, a second of three fills entries 2 to 4 with list 1, and entry 4
// is its last.
void GsEvaluation::AddList(const std::vector<Gate>& gates) {
    if (gates.empty()) return;
    for (Gate e : gates) {
        e.list = static_cast<std::int32_t>(listTested_.size());
        e.last = false;
        // A gate number outside the table still gets an entry and is evaluated with its list, but
        // no start leads to it: it cannot be a head, and its counters cannot be asked for.
        if (e.gate >= 0 && static_cast<std::size_t>(e.gate) < evalStart_.size())
            evalStart_[static_cast<std::size_t>(e.gate)] = static_cast<std::int32_t>(eval_.size());
        eval_.push_back(e);
    }
    // This flag is the only thing that stops the loops of Evaluate and EvaluateBatch. Without it
    // they would run on into the next list or past the end of eval_.
    eval_.back().last = true;
    listTested_.push_back(0);
    evalAccepted_.resize(eval_.size(), 0);
}

bool GsEvaluation::Linked(int k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= evalStart_.size()) return false;
    const std::int32_t at = evalStart_[static_cast<std::size_t>(k)];
    return at >= 0 && static_cast<std::size_t>(at) < eval_.size();
}

// The count is kept per list, so all GateSets of one list give the same number here, while
// Accepted is kept per entry.
std::uint64_t GsEvaluation::Tested(int k) const {
    if (!Linked(k)) return 0;
    const auto list =
        static_cast<std::size_t>(eval_[static_cast<std::size_t>(evalStart_[static_cast<std::size_t>(k)])].list);
    return list < listTested_.size() ? listTested_[list] : 0;
}

std::uint64_t GsEvaluation::Accepted(int k) const {
    if (!Linked(k)) return 0;
    const auto entry = static_cast<std::size_t>(evalStart_[static_cast<std::size_t>(k)]);
    return entry < evalAccepted_.size() ? evalAccepted_[entry] : 0;
}

// Only the sizes of the counters are compared, so both sides must hold the same lists in the same
// order for the sums to mean anything.
void GsEvaluation::AddCounters(const GsEvaluation& other) {
    // Comes before the adding: with a zeroing still unnoticed here, the next evaluation would wipe
    // out what was just added.
    ZeroCountersIfSpectraZeroed();
    // The other side has not evaluated since its spectra were zeroed, so its counters describe
    // events that are no longer in them, and nothing is taken over.
    if (other.counts_ && other.counts_->SpectraZeroed != other.zeroSeen_) return;
    if (other.listTested_.size() != listTested_.size() || other.evalAccepted_.size() != evalAccepted_.size()) return;
    for (std::size_t i = 0; i < listTested_.size(); ++i) listTested_[i] += other.listTested_[i];
    for (std::size_t i = 0; i < evalAccepted_.size(); ++i) evalAccepted_[i] += other.evalAccepted_[i];
}

// A zeroing is noticed here, when evaluating or adding, and not when it happens. Until then Tested
// and Accepted return the old counts, which a caller detects by comparing ZeroSeen with the
// table's count.
void GsEvaluation::ZeroCountersIfSpectraZeroed() noexcept {
    if (!counts_) return;
    const std::uint64_t zeroed = counts_->SpectraZeroed;
    if (zeroed == zeroSeen_) return;
    zeroSeen_ = zeroed;
    std::fill(listTested_.begin(), listTested_.end(), 0);
    std::fill(evalAccepted_.begin(), evalAccepted_.end(), 0);
}
void GsEvaluation::Evaluate(std::int16_t head, const std::int16_t* values) {
    if (!counts_ || head < 0 || static_cast<std::size_t>(head) >= evalStart_.size()) return;
    const std::int32_t start = evalStart_[static_cast<std::size_t>(head)];
    if (start < 0) return;
    SpectrumCounts& d = *counts_;
    const SpectrumDef* defs = d.SpcDefs.data();
    double* data = d.SpcData.data();
    double* totals = d.SpcEventTotal.data();
    // Must precede the increment below, or the first event after a zeroing would be wiped from the
    // tested counter.
    ZeroCountersIfSpectraZeroed();
    ++listTested_[static_cast<std::size_t>(eval_[static_cast<std::size_t>(start)].list)];

    for (const Gate* e = eval_.data() + start;; ++e) {
        bool pass = true;
        if (!e->hasRoi) {
            for (int k = 0; k < e->params; ++k) {
                const auto i = static_cast<std::size_t>(k);
                // One unsigned comparison tests both bounds. With low 100 and span 50, 150 gives
                // 50 and passes, 151 gives 51 and fails, and 99 wraps to 2^32 - 1 and fails.
                pass &= static_cast<std::uint32_t>(values[k]) - static_cast<std::uint32_t>(e->low[i]) <= e->span[i];
            }
        } else {
            for (int k = 0; k < e->params; ++k) {
                const auto i = static_cast<std::size_t>(k);
                const int v = values[k];
                if (e->roi[i] == -1) {
                    pass &= static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(e->low[i]) <= e->span[i];
                } else {
                    // Read at the moment of the event, so that moving the region in the display
                    // moves the gate. Worked out in int: the bounds cannot wrap.
                    const SpectrumDef& roi = defs[e->roi[i]];
                    // With SelDivisor 4, RoiLow 10 and RoiHigh 20 the window is 39 to 79, both
                    // ends included.
                    const int low = roi.SelDivisor * roi.RoiLow - 1;
                    const int high = roi.SelDivisor * roi.RoiHigh - 1;
                    pass &= (v >= low) & (v <= high);
                }
            }
        }
        if (pass) {
            const int s = e->target;
            // The total counts accepted events: it grows by one for a negative GateSet too, and
            // also when the channel below is left out.
            totals[s] += 1;
            ++evalAccepted_[static_cast<std::size_t>(e - eval_.data())];
            const SpectrumDef& target = defs[s];
            // Values are 0..8191 and the divisors 1, 2 or 4; anything else still lands inside the
            // spectrum or is left out, never in another spectrum's channels.
            const unsigned v = static_cast<unsigned>(values[e->fill]);
            const unsigned divisor = static_cast<unsigned>(target.SelDivisor);
            // Shifts give the same result as the division for these divisors without its cost:
            // 5000 with divisor 4 is channel 1250 before SelStart. A divisor of 0 leaves the value
            // as it is rather than dividing by zero.
            const unsigned scaled = divisor == 1   ? v
                                    : divisor == 2 ? v >> 1
                                    : divisor == 4 ? v >> 2
                                    : divisor      ? v / divisor
                                                   : v;
            const unsigned channel = scaled + static_cast<unsigned>(target.SelStart);
            if (channel < static_cast<unsigned>(kChannels))
                data[static_cast<std::size_t>(s) * kChannels + channel] += e->negative ? -1.0 : 1.0;
        }
        if (e->last) break;
    }
}

// Goes GateSet by GateSet over the whole batch instead of event by event: windows, then a mask of
// the passing events, then the additions. The additions come in another order than in Evaluate,
// but steps of 1 on whole numbers are exact in a double up to 2^53, so the sums agree.
void GsEvaluation::EvaluateBatch(std::int16_t head, const std::int16_t* values, int stride, int count) noexcept {
    if (!counts_ || count <= 0 || head < 0 || static_cast<std::size_t>(head) >= evalStart_.size()) return;
    const std::int32_t start = evalStart_[static_cast<std::size_t>(head)];
    if (start < 0) return;
    // Keeps the mask within its four words. Events beyond kGsBatch are dropped, not carried over,
    // so the caller has to split larger batches.
    count = std::min(count, kGsBatch);
    SpectrumCounts& d = *counts_;
    const SpectrumDef* defs = d.SpcDefs.data();
    double* data = d.SpcData.data();
    double* totals = d.SpcEventTotal.data();
    ZeroCountersIfSpectraZeroed();
    listTested_[static_cast<std::size_t>(eval_[static_cast<std::size_t>(start)].list)] +=
        static_cast<std::uint64_t>(count);

    // Left uninitialised, since GsPassBits clears the words it uses; only the first `words` of
    // them may be read.
    std::uint64_t bits[kGsBatch / 64];
    const int words = (count + 63) / 64;
    const GsVectors vectors = GsBestVectors();
    for (const Gate* e = eval_.data() + start;; ++e) {
        // The bounds for this batch as 16-bit windows on the values: a region's are read now.
        GsWindows b;
        bool never = false;
        for (int k = 0; k < e->params && !never; ++k) {
            const auto i = static_cast<std::size_t>(k);
            std::int64_t low = 0, high = 0;
            // hasRoi is not consulted here, so roi must be -1 for each parameter bounded by
            // channels even in a GateSet without regions. The default of 0 would name spectrum 0.
            if (e->roi[i] == -1) {
                // (v - low) as unsigned at most span, low and span from 16-bit bounds: no wrap.
                low = e->low[i];
                high = low + static_cast<std::int64_t>(e->span[i]);
            } else {
                // Worked out as the event-by-event evaluation does (in int, which cannot wrap).
                const SpectrumDef& roi = defs[e->roi[i]];
                low = roi.SelDivisor * roi.RoiLow - 1;
                high = roi.SelDivisor * roi.RoiHigh - 1;
            }
            // Add leaves out a window that every value passes, so b can hold fewer windows than
            // there are parameters, and its index is not the parameter number.
            never = !b.Add(values + static_cast<std::ptrdiff_t>(k) * stride, low, high);
        }
        int n = 0;
        if (!never) {
            GsPassBits(b, count, bits, vectors);
            // When no event passes, the target spectrum is not touched at all.
            std::uint64_t any = 0;
            for (int w = 0; w < words; ++w) any |= bits[w];
            never = any == 0;
        }
        if (!never) {
            const int s = e->target;
            const SpectrumDef& target = defs[s];
            double* row = data + static_cast<std::size_t>(s) * kChannels;
            const double weight = e->negative ? -1.0 : 1.0;
            const std::int16_t* column = values + static_cast<std::ptrdiff_t>(e->fill) * stride;
            const unsigned divisor = static_cast<unsigned>(target.SelDivisor);
            const unsigned first = static_cast<unsigned>(target.SelStart);
            // The values an accepted event can have in the fill parameter: within its window when
            // the GateSet bounds it, else any 16-bit value.
            std::int64_t fillLow = std::numeric_limits<std::int16_t>::min();
            std::int64_t fillHigh = std::numeric_limits<std::int16_t>::max();
            for (int k = 0; k < b.count; ++k) {
                // The window of the fill parameter is recognised by its column pointer, because
                // the index in b no longer tells the parameter.
                if (b.column[k] != column) continue;
                // The cast back to signed restores a negative bound: 65531 is -5 again.
                fillLow = static_cast<std::int16_t>(b.low[k]);
                fillHigh = fillLow + b.span[k];
            }
            // As in GtBldrMsbrEvaluate: a channel outside the spectrum is left out. `Checked`
            // false when every accepted value lands inside it (its window's ends do, and the
            // channel grows with the value), so that the addition is all there is per event.
            const auto fill = [&](auto scale, auto checked) {
                double* const at = row + first;
                const auto add = [&](std::int16_t value) {
                    const unsigned v = static_cast<unsigned>(value);
                    if constexpr (decltype(checked)::value) {
                        const unsigned channel = scale(v) + first;
                        if (channel < static_cast<unsigned>(kChannels)) row[channel] += weight;
                    } else {
                        at[scale(v)] += weight;
                    }
                };
                for (int w = 0; w < words; ++w) {
                    if (bits[w] == ~std::uint64_t{0}) {
                        // Every one of the 64 passes (only a whole word of events can): no bit
                        // to look for, the plain loop of the additions.
                        const std::int16_t* v = column + 64 * w;
                        for (int i = 0; i < 64; ++i) add(v[i]);
                        n += 64;
                        continue;
                    }
                    // m & (m - 1) removes the lowest set bit, so the loop runs once per passing
                    // event. Bits 2 and 4 of word 1 are events 66 and 68.
                    for (std::uint64_t m = bits[w]; m != 0; m &= m - 1) {
                        add(column[64 * w + std::countr_zero(m)]);
                        ++n;
                    }
                }
            };
            const auto pick = [&](auto scale) {
                // A negative value would become a huge unsigned one, hence the test of fillLow.
                // The test of first keeps the subtraction from wrapping. With fillHigh 8191 and
                // divisor 4, the highest scaled value is 2047, which must be below kChannels -
                // first.
                const bool inside = fillLow >= 0 && first < static_cast<unsigned>(kChannels) &&
                                    scale(static_cast<unsigned>(fillHigh)) < static_cast<unsigned>(kChannels) - first;
                if (inside) fill(scale, std::false_type{});
                else fill(scale, std::true_type{});
            };
            // The divisor is examined once per GateSet, and each case gets its own copy of the
            // fill loop with the scaling built in. The cases must stay in step with those of
            // Evaluate, 0 counting as 1.
            if (divisor == 1 || divisor == 0) pick([](unsigned v) { return v; });
            else if (divisor == 2) pick([](unsigned v) { return v >> 1; });
            else if (divisor == 4) pick([](unsigned v) { return v >> 2; });
            else pick([divisor](unsigned v) { return v / divisor; });
            // n includes events whose channel was left out, as the total in Evaluate does.
            totals[s] += static_cast<double>(n);
            evalAccepted_[static_cast<std::size_t>(e - eval_.data())] += static_cast<std::uint64_t>(n);
        }
        if (e->last) break;
    }
}

}  // namespace orv
