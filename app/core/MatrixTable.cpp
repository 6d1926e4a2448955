/*
 * Finds matrices by name and carries counts from one list of them to another. Both transfers pair
 * matrices by index, not by name, and skip a pair whose layout or cell count differs; surplus
 * matrices in the longer list are left alone. Neither takes a lock, so the caller must keep other
 * threads off both lists.
 */
#include "core/MatrixTable.h"

#include "core/StringM.h"

namespace orv {

int FindMatrix(const std::vector<MatrixCounts>& matrices, const std::string& name) {
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        if (EqualsIgnoreCase(matrices[i].Def.Name, name)) return static_cast<int>(i);
    }
    return -1;
}

void MatrixCopyChangedRows(std::vector<MatrixCounts>& from, std::vector<MatrixCounts>& to) {
    const std::size_t n = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < n; ++i) {
        MatrixCounts& e = from[i];
        MatrixCounts& w = to[i];
        if (!e.Def.SameLayout(w.Def) || e.Cells.size() != w.Cells.size() || e.DirtyRows.size() != w.DirtyRows.size())
            continue;
        const auto width = static_cast<std::size_t>(e.Def.XChannels);
        // Keeps the row copies inside Cells: 256 channels by 256 rows must come to exactly 65536
        // cells.
        if (width * e.DirtyRows.size() != e.Cells.size()) continue;
        for (std::size_t y = 0; y < e.DirtyRows.size(); ++y) {
            if (e.DirtyRows[y] == 0) continue;
            std::copy_n(e.Cells.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                        w.Cells.begin() + static_cast<std::ptrdiff_t>(y * width));
            e.DirtyRows[y] = 0;
        }
        // Replaced, not added, because the target mirrors the source's running total.
        w.Events = e.Events;
    }
}

void MatrixAddCounts(std::vector<MatrixCounts>& to, const std::vector<MatrixCounts>& from) {
    const std::size_t n = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < n; ++i) {
        MatrixCounts& t = to[i];
        const MatrixCounts& f = from[i];
        if (!t.Def.SameLayout(f.Def) || t.Cells.size() != f.Cells.size()) continue;
        for (std::size_t c = 0; c < t.Cells.size(); ++c) {
            // Summed in 64 bits, as 0xFFFFFFFF + 1 would wrap to 0 in 32; the minimum then holds
            // the cell at 0xFFFFFFFF.
            const std::uint64_t sum = std::uint64_t{t.Cells[c]} + f.Cells[c];
            t.Cells[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
        }
        t.Events += f.Events;
    }
}

}  // namespace orv
