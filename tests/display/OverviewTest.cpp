// The overview's tiles: one per spectrum of the list in its order, the whole spectrum's counts, a
// rate over at least a second, a narrow peak kept by the shape, a module's trouble named, and a
// choice that goes through the spectrum list as a click there does.
#include "DisplayTestSupport.h"

#include <cmath>
#include <map>

#include "display/OverviewM.h"

namespace orv::test {
namespace {

class Overview : public DisplayTest {
protected:
    std::map<int, ModuleTrouble> trouble;
    OverviewM overview{{prog->svc, dm, [this](int s) {
                            const auto it = trouble.find(s);
                            return it == trouble.end() ? ModuleTrouble{} : it->second;
                        }}};

    void SetUp() override {
        DisplayTest::SetUp();
        dm.SetSpectrumCount(2);
        dm.SpcNames[0] = "USB_ADC_0001";
        dm.SpcNames[1] = "USB_ADC_0002";
        dm.SpcNames[2] = "Gated";
        controls.ListClear("OrvGphCmBx");
        controls.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
        controls.ListAdd("OrvGphCmBx", "Gated", 2);
        controls.ListAdd("OrvGphCmBx", "USB_ADC_0002 [Chain(1)/ID(2)]", 1);
        controls.SetListIndex("OrvGphCmBx", 0);
    }
};

TEST_F(Overview, TilesFollowTheListWithCountsShapeAndTrouble) {
    Counts(0)[4000] = 900;  // one narrow peak: its column shows it at full height
    Counts(0)[100] = 9;
    Counts(2)[10] = 5;
    trouble[1] = {3, true};
    const auto& tiles = overview.OverviewMfntTiles(160);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].Spectrum, 0);
    EXPECT_EQ(tiles[1].Spectrum, 2);
    EXPECT_EQ(tiles[2].Spectrum, 1);
    EXPECT_EQ(tiles[1].Name, "Gated");
    EXPECT_EQ(tiles[0].Counts, 909);
    EXPECT_TRUE(tiles[0].Shown);
    EXPECT_FALSE(tiles[1].Shown);
    ASSERT_EQ(tiles[0].Shape.size(), 160u);
    EXPECT_FLOAT_EQ(tiles[0].Shape[4000 * 160 / 8192], 1.0f);
    EXPECT_NEAR(tiles[0].Shape[100 * 160 / 8192], std::log1p(9.0) / std::log1p(900.0), 1e-6);
    EXPECT_EQ(tiles[0].Shape[159], 0.0f);
    EXPECT_TRUE(tiles[0].Trouble.empty());
    EXPECT_EQ(tiles[2].Trouble, "ring full, framing errors 3");
    // An empty spectrum is a flat line, not a division by zero.
    for (float v : tiles[2].Shape) EXPECT_EQ(v, 0.0f);
}

TEST_F(Overview, TheRateIsCountsOverAtLeastASecond) {
    overview.OverviewMfntTiles(16);
    Counts(0)[5] = 500;
    prog.clock.Advance(0.5);
    EXPECT_EQ(overview.OverviewMfntTiles(16)[0].Rate, 0) << "half a second is too short to say";
    prog.clock.Advance(1.5);
    EXPECT_DOUBLE_EQ(overview.OverviewMfntTiles(16)[0].Rate, 250);
    // Zeroed: counting starts again, no negative rate.
    Counts(0)[5] = 0;
    prog.clock.Advance(2);
    EXPECT_EQ(overview.OverviewMfntTiles(16)[0].Rate, 0);
}

TEST_F(Overview, AChoiceGoesThroughTheSpectrumList) {
    overview.OverviewMsbrSelect(2);
    EXPECT_EQ(controls.ListIndex("OrvGphCmBx"), 1);
    EXPECT_EQ(dm.CurSpectrum, 2);
    overview.OverviewMsbrSelect(7);  // not in the list: nothing changes
    EXPECT_EQ(dm.CurSpectrum, 2);
    EXPECT_TRUE(overview.OverviewMfntTiles(8)[1].Shown);
}

}  // namespace
}  // namespace orv::test
