// Matrices of the GateSet text: their table, the window's counts laid out after a build, the link
// to the event groups and the filling from a batch of events (on the engine's thread during a run).
#include <algorithm>
#include <bit>
#include <limits>

#include "core/StringM.h"
#include "display/DisplayM.h"
#include "gatesets/GsPassBits.h"
#include "gatesets/GtBldrM.h"

namespace orv {

namespace {
// Rounds up, so a total just over a limit never prints as the limit itself: 1048577 bytes read "2
// MiB".
std::string MiB(std::uint64_t bytes) {
    return IntText(static_cast<long long>((bytes + (1u << 20) - 1) >> 20)) + " MiB";
}

// Returns the first row whose name matches, ignoring case, or -1. The search stops at the shorter
// of LastSpectrum and the name table, so an empty table gives last = -1 and no pass.
int FindSpectrumRow(const DisplayM& d, const std::string& name) {
    const int last = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcNames.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        if (EqualsIgnoreCase(d.SpcNames[static_cast<std::size_t>(i)], name)) return i;
    }
    return -1;
}
}  // namespace

// Returns -1 when the matrix is taken and 0 when it is refused, with the reason in lineProblem_. A
// refusal leaves MatrixSets as it was. Names that differ only in case count as the same.
std::int16_t GtBldrM::AddMatrix(const GsParsedLine& parsed) {
    for (const GsMatrix& m : MatrixSets) {
        if (EqualsIgnoreCase(m.Def.Name, parsed.MatrixName)) {
            lineProblem_ = "A matrix called '" + parsed.MatrixName + "' is defined already.";
            return 0;
        }
    }
    GsMatrix m;
    m.Def.Name = parsed.MatrixName;
    m.Def.Chain = GsCurrent.Chain;
    m.Def.Params = GsCurrent.Params;
    m.Def.XParam = parsed.XParam;
    m.Def.YParam = parsed.YParam;
    m.Def.XChannels = parsed.XChannels;
    m.Def.YChannels = parsed.YChannels;
    m.Def.Gated = parsed.Bounded;
    m.Low = parsed.Low;
    m.High = parsed.High;
    m.RoiNames = parsed.RoiNames;
    // -1 means no spectrum row yet; LinkMatrices looks the names up.
    m.RoiSpectrum.fill(-1);
    // The sum is taken afresh over the accepted matrices, so refused lines use up nothing. At 4
    // bytes a cell, 4096 by 4096 channels take 64 MiB.
    std::uint64_t bytes = m.Def.Bytes();
    for (const GsMatrix& other : MatrixSets) bytes += other.Def.Bytes();
    if (bytes > kMatrixBytesLimit) {
        lineProblem_ = "Matrix Too Large: the matrices up to this line need " + MiB(bytes) +
                       "; all matrices together may take at most " + MiB(kMatrixBytesLimit) + " (4 bytes a cell).";
        return 0;
    }
    MatrixSets.push_back(std::move(m));
    return -1;
}

// Rebuilds the display's matrices in the order of MatrixSets, so that one index serves both lists.
// LinkMatrices and the filling rely on this. Counts whose name or layout is no longer defined are
// dropped.
void GtBldrM::InstallMatrices() {
    std::vector<MatrixCounts>& old = core_.Display.Matrices;
    std::vector<MatrixCounts> fresh(MatrixSets.size());
    for (std::size_t i = 0; i < MatrixSets.size(); ++i) {
        MatrixCounts& m = fresh[i];
        const MatrixDef& def = MatrixSets[i].Def;
        const int kept = FindMatrix(old, def.Name);
        if (kept >= 0 && old[static_cast<std::size_t>(kept)].Def.SameLayout(def)) {
            // The same matrix built again (every Start builds) goes on counting from its counts.
            m = std::move(old[static_cast<std::size_t>(kept)]);
            m.Def = def;
            continue;
        }
        m.Def = def;
        m.Allocate();
    }
    // The old matrices are freed before the new list takes their place.
    old.clear();
    old.shrink_to_fit();
    old = std::move(fresh);
}

// Run this after InstallMatrices, because a matrix links only if the installed table at its index
// has the same layout. The entries of group j lie in matEval_ from matGroupStart_[j] up to, but
// not including, matGroupStart_[j + 1].
void GtBldrM::LinkMatrices() {
    DisplayM& d = core_.Display;
    const EventGroupTable& a = core_.Acquire;
    const int lastGroup = std::min<int>(a.LastEventGroup, static_cast<int>(a.EventGroups.size()) - 1);
    matEval_.clear();
    // One start more than there are groups: groups with 2, 0 and 1 matrices give 0, 2, 2, 3.
    // Without groups a single 0 remains, and no group fills anything.
    matGroupStart_.assign(static_cast<std::size_t>(std::max(lastGroup + 1, 0)) + 1, 0);
    for (GsMatrix& m : MatrixSets) m.Group = -1;
    if (lastGroup < 0) return;
    const int lastSpectrum = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcDefs.size()) - 1);
    for (int j = 0; j <= lastGroup; ++j) {
        matGroupStart_[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(matEval_.size());
        const EventGroup& group = a.EventGroups[static_cast<std::size_t>(j)];
        for (std::size_t i = 0; i < MatrixSets.size(); ++i) {
            GsMatrix& m = MatrixSets[i];
            const MatrixDef& def = m.Def;
            if (def.Chain != group.GroupChain || def.Params != group.WordCount) continue;
            if (i >= d.Matrices.size() || !d.Matrices[i].Def.SameLayout(def)) continue;
            if (def.XParam < 1 || def.XParam > def.Params || def.YParam < 1 || def.YParam > def.Params) continue;
            if (!MatrixChannelsAllowed(def.XChannels) || !MatrixChannelsAllowed(def.YChannels)) continue;
            MatrixEval e;
            e.params = def.Params;
            e.x = static_cast<std::int16_t>(def.XParam - 1);
            e.y = static_cast<std::int16_t>(def.YParam - 1);
            e.xShift = static_cast<unsigned>(MatrixShiftFor(def.XChannels));
            e.yShift = static_cast<unsigned>(MatrixShiftFor(def.YChannels));
            e.xChannels = static_cast<std::size_t>(def.XChannels);
            e.cells = e.xChannels * static_cast<std::size_t>(def.YChannels);
            e.matrix = i;
            bool linked = true;
            for (int k = 0; k < def.Params; ++k) {
                const auto p = static_cast<std::size_t>(k);
                e.roi[p] = -1;
                // Limits are typed from 1 and values count from 0, so 1..8192 becomes 0..8191.
                // That full range needs no window test and leaves the entry unbounded.
                e.low[p] = m.Low[p] - 1;
                e.high[p] = m.High[p] - 1;
                if (!m.RoiNames[p].empty()) {
                    // A region of a spectrum that receives no data never opens: like a GateSet
                    // gated on it, the matrix is not filled rather than filled by everything.
                    const int r = FindSpectrumRow(d, m.RoiNames[p]);
                    // The row comes from the name table, so it is checked against the definitions
                    // too before it is used as an index.
                    if (r < 0 || r > lastSpectrum || d.SpcDefs[static_cast<std::size_t>(r)].Active == 0) linked = false;
                    else e.roi[p] = static_cast<std::int16_t>(r);
                    m.RoiSpectrum[p] = static_cast<std::int16_t>(r);
                    e.bounded = true;
                } else if (e.low[p] > 0 || e.high[p] < kMatrixValueChannels - 1) {
                    e.bounded = true;
                }
            }
            if (!linked) continue;
            // A matrix gets an entry for each group that matches its chain and parameter count;
            // Group keeps the last of them, or -1 when none linked.
            m.Group = static_cast<std::int16_t>(j);
            matEval_.push_back(e);
        }
    }
    matGroupStart_[static_cast<std::size_t>(lastGroup) + 1] = static_cast<std::int32_t>(matEval_.size());
}

// Also false before the first link, when the start table is still empty, so callers need no check
// of their own.
bool GtBldrM::GtBldrMfntFillsMatrices(int group) const noexcept {
    if (group < 0 || static_cast<std::size_t>(group) + 1 >= matGroupStart_.size()) return false;
    return matGroupStart_[static_cast<std::size_t>(group) + 1] > matGroupStart_[static_cast<std::size_t>(group)];
}

// Values are stored by parameter: event i of parameter p, both from 0, is at values[p * stride +
// i].
void GtBldrM::GtBldrMsbrFillMatrices(int group, const std::int16_t* values, int stride, int count) noexcept {
    if (count <= 0 || !GtBldrMfntFillsMatrices(group)) return;
    // The pass bits have room for kGsBatch events; any beyond that are not counted.
    count = std::min(count, kGsBatch);
    SpectrumCounts& d = *counts_;
    const SpectrumDef* defs = d.SpcDefs.data();
    const std::int32_t end = matGroupStart_[static_cast<std::size_t>(group) + 1];
    std::uint64_t bits[kGsBatch / 64];
    const int words = (count + 63) / 64;
    for (std::int32_t k = matGroupStart_[static_cast<std::size_t>(group)]; k < end; ++k) {
        const MatrixEval& e = matEval_[static_cast<std::size_t>(k)];
        if (e.matrix >= d.Matrices.size()) continue;
        MatrixCounts& m = d.Matrices[e.matrix];
        // A table replaced by hand since the link is left alone rather than written out of bounds.
        if (m.Cells.size() != e.cells || m.DirtyRows.size() != e.cells / e.xChannels) continue;
        std::uint32_t* cells = m.Cells.data();
        std::uint8_t* dirty = m.DirtyRows.data();
        const std::int16_t* xs = values + static_cast<std::ptrdiff_t>(e.x) * stride;
        const std::int16_t* ys = values + static_cast<std::ptrdiff_t>(e.y) * stride;
        std::uint64_t n = 0;
        const auto fill = [&](int i) {
            // As unsigned, -1 becomes 65535, so a single upper test also rejects negatives. The OR
            // works because the limit is a power of two: 4096 | 4095 is 8191, still inside.
            const auto vx = static_cast<std::uint16_t>(xs[i]);
            const auto vy = static_cast<std::uint16_t>(ys[i]);
            // The decoder's values are 0..8191; anything else has no cell.
            if ((vx | vy) >= kMatrixValueChannels) return;
            const std::size_t row = vy >> e.yShift;
            // Cells lie row by row, Y choosing the row. With shifts of 3 and 5 and 1024 X
            // channels, the values 5000 and 100 give column 625, row 3, cell 3697.
            std::uint32_t& c = cells[row * e.xChannels + (vx >> e.xShift)];
            // A full cell stays at its maximum instead of wrapping to 0; the event still counts in
            // n.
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
                    // The region's limits are scaled by the spectrum's divisor and then made to
                    // count from 0: divisor 4 with region 10..20 gives 39..79.
                    low = roi.SelDivisor * roi.RoiLow - 1;
                    high = roi.SelDivisor * roi.RoiHigh - 1;
                }
                // When Add returns false the matrix is skipped for this batch, without testing the
                // remaining parameters.
                never = !b.Add(values + static_cast<std::ptrdiff_t>(p) * stride, low, high);
            }
            if (never) continue;
            GsPassBits(b, count, bits, GsBestVectors());
            for (int w = 0; w < words; ++w) {
                // Visits only the set bits, lowest first, since mask - 1 clears the lowest one:
                // bit 3 of word 1 is event 67.
                for (std::uint64_t mask = bits[w]; mask != 0; mask &= mask - 1) fill(64 * w + std::countr_zero(mask));
            }
        }
        m.Events += n;
    }
}

}  // namespace orv
