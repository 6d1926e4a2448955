// The seven data selections of a spectrum: the whole spectrum, its halves and its quarters, each
// with the divisor that maps an event value (0 .. 8191) onto the selection's channels. The labels
// are the texts the data files and the window's selection buttons carry.
#pragma once

#include <cstdint>

namespace orv {

struct DataSelection {
    const char* Label;
    int StartQuarters;  // where the selection starts, in quarters of the spectrum's length
    int WidthQuarters;
    int Divisor;
};

inline constexpr int kDataSelectionCount = 7;
inline constexpr DataSelection kDataSelections[kDataSelectionCount] = {
    {"1/1", 0, 4, 1}, {"1/2", 0, 2, 2}, {"2/2", 2, 2, 2}, {"1/4", 0, 1, 4},
    {"2/4", 1, 1, 4}, {"3/4", 2, 1, 4}, {"4/4", 3, 1, 4},
};

// Selection sel, or the whole spectrum for a number outside 0 .. 6.
constexpr const DataSelection& DataSelectionOf(int sel) {
    return kDataSelections[sel >= 0 && sel < kDataSelectionCount ? sel : 0];
}

}  // namespace orv
