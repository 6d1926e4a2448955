// The bounds test over a batch gives the same bits in every set of vector instructions the
// processor has as one event at a time: random windows (narrow, wide, wrapping past 32767, none)
// on random values, for every number of windows and batch sizes that leave every kind of tail.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gatesets/GsPassBits.h"
#include "gatesets/GtBldrM.h"

namespace orv {
namespace {

TEST(GsPassBits, EveryVectorWidthGivesTheBitsOfOneEventAtATime) {
    const GsVectors ways[] = {GsVectors::Sse2, GsVectors::Avx2, GsVectors::Avx512};
    int compared = 0;
    std::mt19937 rng(11);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::int16_t> columns(GsWindows::kMax * kGsBatch);
    for (int round = 0; round < 400; ++round) {
        const int events = round % 7 == 0 ? pick(0, 70) : pick(0, kGsBatch);
        const int peak = pick(0, 8191);
        for (std::int16_t& v : columns)
            v = static_cast<std::int16_t>(pick(0, 3) == 0   ? pick(-32768, 32767)
                                          : pick(0, 1) == 0 ? std::clamp(peak + pick(-20, 20), 0, 8191)
                                                            : pick(0, 8191));
        GsWindows w;
        const int windows = pick(0, GsWindows::kMax);
        for (int k = 0; k < windows; ++k) {
            const std::int16_t* column = columns.data() + k * kGsBatch;
            std::int64_t lo = 0, hi = 0;
            switch (pick(0, 3)) {
                case 0: lo = peak - pick(0, 10), hi = lo + pick(0, 20); break;        // narrow, on the peak
                case 1: lo = pick(-100, 4000), hi = lo + pick(1000, 6000); break;     // wide
                case 2: lo = pick(30000, 32767), hi = lo + pick(0, 5000); break;      // up to the top
                default: lo = pick(-32768, -30000), hi = lo + pick(0, 40000); break;  // from the bottom
            }
            ASSERT_TRUE(w.Add(column, lo, hi));
        }
        std::uint64_t want[kGsBatch / 64];
        GsPassBits(w, events, want, GsVectors::Plain);
        // The reference itself, event by event, for the bits that matter.
        for (int i = 0; i < events; ++i) {
            bool pass = true;
            for (int k = 0; k < w.count; ++k)
                pass &= static_cast<std::uint16_t>(static_cast<std::uint16_t>(w.column[k][i]) - w.low[k]) <= w.span[k];
            ASSERT_EQ((want[i / 64] >> (i % 64)) & 1, pass ? 1u : 0u) << "round " << round << ", event " << i;
        }
        for (const GsVectors way : ways) {
            if (!GsCanRun(way)) continue;
            std::uint64_t got[kGsBatch / 64];
            for (std::uint64_t& g : got) g = ~std::uint64_t{0};  // what was there before must go
            GsPassBits(w, events, got, way);
            for (int word = 0; word < (events + 63) / 64; ++word)
                ASSERT_EQ(got[word], want[word]) << "round " << round << ", " << events << " events, " << w.count
                                                 << " windows, word " << word << ", way " << static_cast<int>(way);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0) << "this processor runs no vector instructions to compare";
}

TEST(GsPassBits, AWindowThatNoValueOrEveryValuePassesIsNotAdded) {
    std::int16_t v[1] = {0};
    const struct {
        std::int64_t lo, hi;
        bool possible;
        int count;
    } cases[] = {
        {5, 4, false, 0},            // empty
        {40000, 50000, false, 0},    // above every 16-bit value
        {-70000, -40000, false, 0},  // below
        {-32768, 32767, true, 0},    // every value
        {-100000, 100000, true, 0},  // every value, bounds beyond
        {7, 7, true, 1},
        {-40000, 3, true, 1},  // clipped to the bottom
    };
    for (const auto& c : cases) {
        GsWindows w;
        EXPECT_EQ(w.Add(v, c.lo, c.hi), c.possible) << c.lo << ".." << c.hi;
        EXPECT_EQ(w.count, c.count) << c.lo << ".." << c.hi;
    }
}

}  // namespace
}  // namespace orv
