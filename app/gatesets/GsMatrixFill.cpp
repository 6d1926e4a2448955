// Matrix filling over a batch of events: every event of an ungated matrix, or those the bounds'
// mask lets through (built as for a GateSet, without a branch per event).
#include "gatesets/GsMatrixFill.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "gatesets/GsEvaluation.h"
#include "gatesets/GsPassBits.h"

namespace orv {

namespace {
// A matrix up to this size stays in the second-level cache, where fetching its cells ahead only
// costs instructions.
constexpr std::size_t kCachedBytes = std::size_t{512} << 10;
}  // namespace

void GsMatrixFill::Clear() {
    eval_.clear();
    listStart_.assign(1, 0);
}

std::int16_t GsMatrixFill::AddList(const std::vector<Matrix>& matrices) {
    if (matrices.empty() || listStart_.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return -1;
    eval_.insert(eval_.end(), matrices.begin(), matrices.end());
    listStart_.push_back(static_cast<std::int32_t>(eval_.size()));
    return static_cast<std::int16_t>(listStart_.size() - 2);
}

void GsMatrixFill::MarkFilled(std::int16_t list, std::vector<char>& into) const {
    if (list < 0 || static_cast<std::size_t>(list) + 1 >= listStart_.size()) return;
    for (std::int32_t k = listStart_[static_cast<std::size_t>(list)];
         k < listStart_[static_cast<std::size_t>(list) + 1]; ++k) {
        const std::size_t m = eval_[static_cast<std::size_t>(k)].matrix;
        if (m < into.size()) into[m] = 1;
    }
}

void GsMatrixFill::Fill(SpectrumCounts& d, std::int16_t list, const std::int16_t* values, int stride,
                        int count) const noexcept {
    if (count <= 0 || list < 0 || static_cast<std::size_t>(list) + 1 >= listStart_.size()) return;
    count = std::min(count, kGsBatch);
    const SpectrumDef* defs = d.SpcDefs.data();
    const std::int32_t end = listStart_[static_cast<std::size_t>(list) + 1];
    std::uint64_t bits[kGsBatch / 64];
    const int words = (count + 63) / 64;
    for (std::int32_t k = listStart_[static_cast<std::size_t>(list)]; k < end; ++k) {
        const Matrix& e = eval_[static_cast<std::size_t>(k)];
        if (e.matrix >= d.Matrices.size()) continue;
        MatrixCounts& m = d.Matrices[e.matrix];
        // A table replaced since the link is left alone rather than written out of bounds.
        if (m.Cells.size() != e.cells || m.DirtyRows.size() != e.cells / e.xChannels) continue;
        std::uint32_t* cells = m.Cells.data();
        std::uint8_t* dirty = m.DirtyRows.data();
        const std::int16_t* xs = values + static_cast<std::ptrdiff_t>(e.x) * stride;
        const std::int16_t* ys = values + static_cast<std::ptrdiff_t>(e.y) * stride;
        // First the cells of the batch's events, then the counting: the cells are fetched ahead
        // of their increments, so that a matrix beyond the caches costs overlapping misses rather
        // than one after the other.
        std::uint32_t at[kGsBatch];
        int n = 0;
        // Read once: the stores below could alias them as far as the compiler knows.
        const unsigned xShift = e.xShift, yShift = e.yShift, xLog = e.xLog;
        const auto cellOf = [=](unsigned vx, unsigned vy) { return ((vy >> yShift) << xLog) | (vx >> xShift); };
        const auto cell = [&](int i) {
            const auto vx = static_cast<std::uint16_t>(xs[i]);
            const auto vy = static_cast<std::uint16_t>(ys[i]);
            at[n] = cellOf(vx, vy);
            // The decoder's values are 0..8191; anything else has no cell.
            n += (vx | vy) < kMatrixValueChannels;
        };
        if (!e.bounded) {
            // Every event has its cell (a loop the compiler vectorises); only when some value is
            // beyond the decoder's are the events gone through again one by one.
            unsigned any = 0;
            for (int i = 0; i < count; ++i) {
                const auto vx = static_cast<std::uint16_t>(xs[i]);
                const auto vy = static_cast<std::uint16_t>(ys[i]);
                at[i] = cellOf(vx, vy);
                any |= static_cast<unsigned>(vx | vy);
            }
            n = count;
            if (any >= kMatrixValueChannels) {
                n = 0;
                for (int i = 0; i < count; ++i) cell(i);
            }
        } else {
            GsWindows b;
            bool never = false;
            for (int p = 0; p < e.params && !never; ++p) {
                const auto i = static_cast<std::size_t>(p);
                std::int64_t low = e.low[i], high = e.high[i];
                if (e.roi[i] != -1) {
                    // Read now, as a GateSet's region is: once per batch.
                    const SpectrumDef& roi = defs[e.roi[i]];
                    low = roi.SelDivisor * roi.RoiLow - 1;
                    high = roi.SelDivisor * roi.RoiHigh - 1;
                }
                never = !b.Add(values + static_cast<std::ptrdiff_t>(p) * stride, low, high);
            }
            if (never) continue;
            GsPassBits(b, count, bits, GsBestVectors());
            for (int w = 0; w < words; ++w) {
                for (std::uint64_t mask = bits[w]; mask != 0; mask &= mask - 1) cell(64 * w + std::countr_zero(mask));
            }
        }
        // A cell stops at 2^32 - 1: the increment that wraps it to 0 is taken back.
        const auto count1 = [&](std::uint32_t c) {
            std::uint32_t& v = cells[c];
            if (++v == 0) [[unlikely]]
                v = std::numeric_limits<std::uint32_t>::max();
            dirty[c >> xLog] = 1;
        };
        if (e.cells * sizeof(std::uint32_t) <= kCachedBytes) {
            for (int j = 0; j < n; ++j) count1(at[j]);
        } else {
            constexpr int kAhead = 16;
            for (int j = 0; j < std::min(n, kAhead); ++j) __builtin_prefetch(cells + at[j], 1);
            for (int j = 0; j < n; ++j) {
                if (j + kAhead < n) __builtin_prefetch(cells + at[j + kAhead], 1);
                count1(at[j]);
            }
        }
        m.Events += static_cast<std::uint64_t>(n);
    }
}

}  // namespace orv
