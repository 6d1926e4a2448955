// Matrix filling over a batch of events: every event of an ungated matrix, or those the bounds'
// mask lets through (built as for a GateSet, without a branch per event).
#include "gatesets/GsMatrixFill.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "gatesets/GsEvaluation.h"
#include "gatesets/GsPassBits.h"

namespace orv {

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
        std::uint64_t n = 0;
        const auto fill = [&](int i) {
            const auto vx = static_cast<std::uint16_t>(xs[i]);
            const auto vy = static_cast<std::uint16_t>(ys[i]);
            // The decoder's values are 0..8191; anything else has no cell.
            if ((vx | vy) >= kMatrixValueChannels) return;
            const std::size_t row = vy >> e.yShift;
            std::uint32_t& c = cells[row * e.xChannels + (vx >> e.xShift)];
            c += c != std::numeric_limits<std::uint32_t>::max();
            dirty[row] = 1;
            ++n;
        };
        if (!e.bounded) {
            for (int i = 0; i < count; ++i) fill(i);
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
                for (std::uint64_t mask = bits[w]; mask != 0; mask &= mask - 1) fill(64 * w + std::countr_zero(mask));
            }
        }
        m.Events += n;
    }
}

}  // namespace orv
