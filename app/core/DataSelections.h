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

// The channels of selection sel of a spectrum of `length` channels: where it starts, how wide it
// is and its divisor. A spectrum shorter than 256 channels (or longer than 8192) has its
// selections laid out over all 8192 channels.
constexpr void SelectionRange(int sel, int length, std::int16_t& start, std::int16_t& width, std::int16_t& divisor) {
    const int a = length >= 256 && length <= 8192 ? length : 8192;
    const DataSelection& r = DataSelectionOf(sel);
    start = static_cast<std::int16_t>(a * r.StartQuarters / 4);
    width = static_cast<std::int16_t>(a * r.WidthQuarters / 4);
    divisor = static_cast<std::int16_t>(r.Divisor);
}

}  // namespace orv
