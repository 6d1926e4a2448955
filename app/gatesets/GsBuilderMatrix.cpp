// Matrices of the GateSet text: their table, the counts laid out after a build, and the link to
// the event groups (the evaluation's matrix lists; GsMatrixFill fills them).
#include <algorithm>
#include <bit>
#include <limits>

#include "core/StringM.h"
#include "gatesets/GsBuilder.h"

namespace orv {

namespace {
// Rounds up to whole MiB, so a partial one counts in full: 1 byte gives 1 MiB, and 1048577 bytes
// give 2 MiB.
std::string MiB(std::uint64_t bytes) {
    return IntText(static_cast<long long>((bytes + (1u << 20) - 1) >> 20)) + " MiB";
}
}  // namespace

// Takes chain and word count from GsCurrent, not from `parsed`, so it must run right after the
// parser has applied this line's items and before the next line is parsed. Both refusals return
// before the push_back, which leaves MatrixSets as it was.
std::int16_t GsBuilder::AddMatrix(const GsParsedLine& parsed) {
    for (const GsMatrix& m : MatrixSets) {
        // Names must differ by more than case, because InstallMatrices finds the counts to carry
        // over by name.
        if (EqualsIgnoreCase(m.Def.Name, parsed.MatrixName)) {
            LineProblem = "a matrix called '" + parsed.MatrixName + "' is defined already";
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
    m.RoiSpectrum.fill(-1);
    // Only the sizes are summed here, in 64 bits; the cells are allocated in InstallMatrices, once
    // every line has been accepted.
    std::uint64_t bytes = m.Def.Bytes();
    for (const GsMatrix& other : MatrixSets) bytes += other.Def.Bytes();
    if (bytes > kMatrixBytesLimit) {
        LastRejectReason = "Matrix Too Large: the matrices up to this line need " + MiB(bytes) +
                           "; all matrices together may take at most " + MiB(kMatrixBytesLimit) + " (4 bytes a cell).";
        return 0;
    }
    MatrixSets.push_back(std::move(m));
    return -1;
}

// Makes Matrices[i] the counts of MatrixSets[i]. Build calls it before Link, since LinkMatrices
// skips a matrix whose counts at the same index have another layout.
void GsBuilder::InstallMatrices(const GsTables& t) {
    std::vector<MatrixCounts>& old = t.Spectra.Counts().Matrices;
    std::vector<MatrixCounts> fresh(MatrixSets.size());
    for (std::size_t i = 0; i < MatrixSets.size(); ++i) {
        MatrixCounts& m = fresh[i];
        const MatrixDef& def = MatrixSets[i].Def;
        const int kept = FindMatrix(old, def.Name);
        if (kept >= 0 && old[static_cast<std::size_t>(kept)].Def.SameLayout(def)) {
            // The same matrix built again (every Start builds) goes on counting from its counts.
            m = std::move(old[static_cast<std::size_t>(kept)]);
            // The definition comes from the new line even when the counts are kept, so whatever
            // SameLayout does not compare follows the new text.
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

// Runs last in Link, on its early return too, because a region gate here reads the Active flags
// that the GateSet link has just settled.
void GsBuilder::LinkMatrices(const GsTables& t) {
    const SpectrumCounts& d = t.Spectra.Counts();
    const std::vector<std::string>& names = t.Spectra.Names();
    EventGroupTable& a = t.Groups;
    const int lastGroup = std::min<int>(a.LastEventGroup, static_cast<int>(a.EventGroups.size()) - 1);
    GsMatrixFill& fill = evaluation_.MatrixFill();
    fill.Clear();
    for (EventGroup& group : a.EventGroups) group.MatrixList = -1;
    for (GsMatrix& m : MatrixSets) m.Group = -1;
    const int lastSpectrum = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcDefs.size()) - 1);
    std::vector<GsMatrixFill::Matrix> list;
    for (int j = 0; j <= lastGroup; ++j) {
        EventGroup& group = a.EventGroups[static_cast<std::size_t>(j)];
        list.clear();
        for (std::size_t i = 0; i < MatrixSets.size(); ++i) {
            GsMatrix& m = MatrixSets[i];
            const MatrixDef& def = m.Def;
            // A matrix joins the list of each group that matches on both values; Group then holds
            // the last one.
            if (def.Chain != group.GroupChain || def.Params != group.WordCount) continue;
            if (i >= d.Matrices.size() || !d.Matrices[i].Def.SameLayout(def)) continue;
            if (def.XParam < 1 || def.XParam > def.Params || def.YParam < 1 || def.YParam > def.Params) continue;
            if (!MatrixChannelsAllowed(def.XChannels) || !MatrixChannelsAllowed(def.YChannels)) continue;
            GsMatrixFill::Matrix e;
            e.params = def.Params;
            e.x = static_cast<std::int16_t>(def.XParam - 1);
            e.y = static_cast<std::int16_t>(def.YParam - 1);
            e.xShift = static_cast<unsigned>(MatrixShiftFor(def.XChannels));
            e.yShift = static_cast<unsigned>(MatrixShiftFor(def.YChannels));
            e.xChannels = static_cast<std::size_t>(def.XChannels);
            // The trailing zero count equals log2 only for a power of two: 1024 gives 10, but 1000
            // would give 3.
            e.xLog = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(def.XChannels)));
            e.cells = e.xChannels * static_cast<std::size_t>(def.YChannels);
            e.matrix = i;
            bool linked = true;
            for (int k = 0; k < def.Params; ++k) {
                const auto p = static_cast<std::size_t>(k);
                e.roi[p] = -1;
                // Bounds go from 1-based to 0-based with both ends kept: the parser's default
                // 1..8192 becomes 0..8191.
                e.low[p] = m.Low[p] - 1;
                e.high[p] = m.High[p] - 1;
                if (!m.RoiNames[p].empty()) {
                    // A region of a spectrum that receives no data never opens: like a GateSet
                    // gated on it, the matrix is not filled rather than filled by everything.
                    const int r = GsFindSpectrum(d, names, m.RoiNames[p]);
                    // The loop goes on after a failed region, so RoiSpectrum is still recorded for
                    // the remaining parameters.
                    if (r < 0 || r > lastSpectrum || d.SpcDefs[static_cast<std::size_t>(r)].Active == 0) linked = false;
                    else e.roi[p] = static_cast<std::int16_t>(r);
                    m.RoiSpectrum[p] = static_cast<std::int16_t>(r);
                    e.bounded = true;
                } else if (e.low[p] > 0 || e.high[p] < kMatrixValueChannels - 1) {
                    // Without a region, only a bound that cuts into the full value range marks the
                    // entry as bounded.
                    e.bounded = true;
                }
            }
            if (!linked) continue;
            m.Group = static_cast<std::int16_t>(j);
            list.push_back(e);
        }
        group.MatrixList = fill.AddList(list);
    }
}

}  // namespace orv
