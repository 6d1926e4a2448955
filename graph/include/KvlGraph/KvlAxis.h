#pragma once

// Axis numbers: where the numbered major ticks of an axis go and how they read. Pure functions of
// the axis range and the room there is, so that the control and its tests share them.
//
// A tick's fraction is its place along the axis (0 at the start of the range, 1 at its end). A
// linear axis gets ticks at multiples of a 1-2-5 step; a logarithmic one at the decades 1, 10,
// 100 ... (every second or fifth decade when they would crowd). Counts read with units from a
// thousand up: 500, 1 K, 1.5 K, 20 K, 1 M, 2 G.

#include <KvlGraph/KvlGraphGlobal.h>

#include <QString>

#include <vector>

struct KvlAxisTick {
    double value = 0;
    double fraction = 0;
    QString text;
};

enum class KvlAxisStyle : int {
    Plain = 0,   // whole numbers as they are (channels)
    Counts = 1,  // with K, M and G units
};

// The smallest 1-2-5 step (1, 2, 5, 10, 20 ...) that puts at most maxTicks ticks on span; 0 when
// span or maxTicks leaves no room for ticks.
KVLGRAPH_EXPORT double KvlNiceStep(double span, int maxTicks);
// Ticks at the multiples of KvlNiceStep(hi - lo, maxTicks) from lo to hi (both included when
// they are multiples).
KVLGRAPH_EXPORT std::vector<KvlAxisTick> KvlLinearTicks(double lo, double hi, int maxTicks, KvlAxisStyle style);
// Ticks at the decades between lo and hi on an axis whose fraction is ln(v / lo) / ln(hi / lo);
// lo must be positive and below hi, else there are none. At most maxTicks ticks.
KVLGRAPH_EXPORT std::vector<KvlAxisTick> KvlDecadeTicks(double lo, double hi, int maxTicks);
// Ticks of an axis numbered in energies E(ch) = a + b ch + c ch^2 while the axis runs linearly in
// ch from chLo (fraction 0) to chHi (fraction 1): at the multiples of a 1-2-5 energy step, each
// placed at the channel that has that energy, read with as many decimals as the step needs. None
// when E does not rise or fall steadily over the range (a parabola turning inside it). At most
// maxTicks ticks.
KVLGRAPH_EXPORT std::vector<KvlAxisTick> KvlEnergyTicks(double chLo, double chHi, double a, double b, double c,
                                                        int maxTicks);
// The text of an energy value with the given number of decimals; the decimals an energy step needs.
KVLGRAPH_EXPORT QString KvlEnergyText(double value, int decimals);
KVLGRAPH_EXPORT int KvlEnergyDecimals(double step);
// The text of a count: up to three significant digits, with " K", " M" or " G" from 1000 up.
KVLGRAPH_EXPORT QString KvlCountText(double value);
// How many labels of the given size, each followed by a gap, fit along an extent (all in the
// same unit); at least 2 when two fit at all, else 0.
KVLGRAPH_EXPORT int KvlTicksThatFit(double extent, double labelSize, double gap);
