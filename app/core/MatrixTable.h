#pragma once
// Matrices: two parameters of one event group's events counted against each other, defined by the
// GateSet text (the GateSets build them), filled by the decoder's GateSet evaluation and held in
// SpectrumCounts beside the spectra, so that the engine's copy and the window's meet only under
// the engine's lock like the spectra do.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/StringM.h"

namespace orv {

// The channels a matrix axis may have: 256, 512, 1024, 2048 or 4096 (the 8192 channels of a
// parameter's value divided by 2^shift).
inline constexpr int kMatrixMinChannels = 256;
inline constexpr int kMatrixMaxChannels = 4096;
inline constexpr int kMatrixValueChannels = 8192;
// The most the cells of all matrices together may take (4 bytes a cell): two matrices of
// 4096 x 4096. The window holds them, and during a run the engine holds a copy as well.
inline constexpr std::uint64_t kMatrixBytesLimit = std::uint64_t{128} << 20;

inline bool MatrixChannelsAllowed(std::int64_t n) {
    return n == 256 || n == 512 || n == 1024 || n == 2048 || n == 4096;
}

// The shift that takes a parameter's value (0..8191) to the axis's channel.
inline int MatrixShiftFor(int channels) {
    int shift = 0;
    while ((kMatrixValueChannels >> shift) > channels) ++shift;
    return shift;
}

struct MatrixDef {
    std::string Name;
    std::int16_t Chain = 0;
    std::int16_t Params = 0;
    std::int16_t XParam = 0;  // 1-based parameter of the event on the x axis
    std::int16_t YParam = 0;
    std::int32_t XChannels = 0;
    std::int32_t YChannels = 0;
    bool Gated = false;  // filled only for events inside its bounds

    bool SameLayout(const MatrixDef& o) const {
        return EqualsIgnoreCase(Name, o.Name) && Chain == o.Chain && Params == o.Params && XParam == o.XParam &&
               YParam == o.YParam && XChannels == o.XChannels && YChannels == o.YChannels;
    }
    std::uint64_t Bytes() const {
        return static_cast<std::uint64_t>(XChannels) * static_cast<std::uint64_t>(YChannels) * 4u;
    }
};

struct MatrixCounts {
    MatrixDef Def;
    // Row-major: the cell of channel x, y is Cells[y * XChannels + x]. A cell stops at 2^32 - 1.
    std::vector<std::uint32_t> Cells;
    // Rows counted into since the engine last handed them to the window (1 = changed): the
    // hand-over copies those rows only.
    std::vector<std::uint8_t> DirtyRows;
    // Events counted into the matrix (also those that met a full cell).
    std::uint64_t Events = 0;

    void Allocate() {
        Cells.assign(static_cast<std::size_t>(Def.XChannels) * static_cast<std::size_t>(Def.YChannels), 0u);
        DirtyRows.assign(static_cast<std::size_t>(Def.YChannels), 0);
        Events = 0;
    }
    void Zero() {
        std::fill(Cells.begin(), Cells.end(), 0u);
        std::fill(DirtyRows.begin(), DirtyRows.end(), 0);
        Events = 0;
    }
    std::uint32_t Cell(int x, int y) const {
        return Cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(Def.XChannels) +
                     static_cast<std::size_t>(x)];
    }
};

// Index of the matrix called `name` (case as the spectra: ignored), or -1.
int FindMatrix(const std::vector<MatrixCounts>& matrices, const std::string& name);

// The rows of `from` counted into since the last call (DirtyRows) into the same matrices of `to`,
// and their event counts; the marks are cleared. The engine's snapshot: a 4096 x 4096 matrix is
// 64 MiB, and a tick touches few of its rows. Matrices laid out differently are left alone.
void MatrixCopyChangedRows(std::vector<MatrixCounts>& from, std::vector<MatrixCounts>& to);

// Adds the counts of `from` to the same matrices of `to` (a sorter thread's into the sorter's);
// a cell stops at 2^32 - 1.
void MatrixAddCounts(std::vector<MatrixCounts>& to, const std::vector<MatrixCounts>& from);

}  // namespace orv
