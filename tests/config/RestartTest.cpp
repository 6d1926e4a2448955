// Closing and starting the simulated program again brings back what the operator set: the whole
// start-up and shutdown, on the demonstration bench, with the configuration file in between.
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include <filesystem>

#include "OrvSim/Bench.h"
#include "TempDir.h"
#include "support/Fakes.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Both runs of a test share one temporary folder, and the files in it are what links them. The two
// subfolders carry the name of the executable, OrvSim, followed by Cfg and Gst.
class Restart : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<test::TempDir>();
        ASSERT_FALSE(temp_->Path().empty());
        dir_ = temp_->Path();
        fs::create_directory(dir_ / "OrvSimCfg");
        fs::create_directory(dir_ / "OrvSimGst");
    }
    void TearDown() override { temp_.reset(); }

    // One life of the program, from start-up to destruction. The order of the members matters: the
    // driver is built on the clock and the program holds a plain pointer to the driver, so they
    // must be destroyed in the reverse order.
    struct Run {
        sim::ManualClock clock;
        std::unique_ptr<sim::BenchDriver> driver;
        std::unique_ptr<test::TestProgram> program;
        explicit Run(const fs::path& dir) : driver(sim::MakeDriver(sim::DemoBench(), clock.AsClock())) {
            program = std::make_unique<test::TestProgram>(driver.get(), (dir / "OrvSim").string());
            (*program)->Orv.OrvMsbrStartUp();
        }
        // The first star reaches the TestProgram, the second the core inside it.
        OrvCore& core() { return **program; }
        test::FakeControls& controls() { return program->controls; }
    };
    std::unique_ptr<test::TempDir> temp_;
    fs::path dir_;
};

TEST_F(Restart, BringsBackModuleSettingsDisplaySettingsTheLinkModeAndWindows) {
    {
        // The inner scope destroys the first program before the second starts, so the values can
        // come back only through the files.
        Run first(dir_);
        OrvCore& core = first.core();
        ASSERT_EQ(core.ModCfg.LastModule, 3) << "the demonstration bench has four modules";
        core.ModCfg.Modules[0].MP = 1;
        core.ModCfg.Modules[0].Enabled = 1;
        core.ModCfg.Modules[1].MP = 1;
        core.ModCfg.Modules[1].Enabled = 1;
        core.ModCfg.Modules[2].ResIndex = 5;
        core.ModCfg.Modules[3].TmrCode = 12;
        core.ModCfg.Modules[3].Enabled = 1;
        SpectrumDef& d = core.Display.SpcDefs[2];
        d.ScaleStep = 8;
        d.LogScale = 1;
        d.RoiLow = 700;
        d.RoiHigh = 730;
        d.OvlFactor = 2.5;
        d.AutoScale = 1;
        first.controls().SetListIndex("OrvGphCmBx", 2);
        // The order is left, top, width, height.
        first.controls().SetGeometry("GtBldrF", {3000, 2000, 8000, 6000});
        first.controls().SetVisible("GtBldrF", true);
        first.controls().SetListIndex("OrvChainCmBx", 2);
        core.Advisory.OrvMsbrSetDdeMode(1);
        core.Display.SetTraceStyle(DisplayM::kTraceHistogram);
        // Unloading the form saves the settings, so every change has to be made before this call.
        core.Orv.FormUnload();
        ASSERT_TRUE(first.program->dialogs.boxes.empty());
    }
    Run second(dir_);
    OrvCore& core = second.core();
    EXPECT_EQ(core.ModCfg.Modules[0].MP, 1);
    EXPECT_EQ(core.ModCfg.Modules[0].Enabled, 1);
    EXPECT_EQ(core.ModCfg.Modules[1].MP, 1);
    EXPECT_EQ(core.ModCfg.Modules[2].ResIndex, 5);
    // Module 2 was given a resolution but never enabled; the two settings come back independently.
    EXPECT_EQ(core.ModCfg.Modules[2].Enabled, 0);
    EXPECT_EQ(core.ModCfg.Modules[3].TmrCode, 12);
    const SpectrumDef& d = core.Display.SpcDefs[2];
    EXPECT_EQ(d.ScaleStep, 8);
    EXPECT_EQ(d.LogScale, 1);
    EXPECT_EQ(d.RoiLow, 700);
    EXPECT_EQ(d.RoiHigh, 730);
    EXPECT_DOUBLE_EQ(d.OvlFactor, 2.5);
    EXPECT_EQ(d.AutoScale, 1);
    // The neighbouring spectrum stays off, so the display line reached only the spectrum it names.
    EXPECT_EQ(core.Display.SpcDefs[1].AutoScale, 0);
    // The displayed spectrum is remembered by name. Entry 2 of the box is USB_ADC_0003, which on
    // this bench is entry 1 of the spectrum table, so the two indices must not be mixed.
    EXPECT_EQ(core.Display.SavedGraphName, "USB_ADC_0003");
    EXPECT_EQ(second.controls().ListIndex("OrvGphCmBx"), 2) << "the displayed spectrum";
    EXPECT_EQ(second.controls().ListIndex("OrvChainCmBx"), 2);
    EXPECT_EQ(core.Advisory.DdeNoWait, 1);
    EXPECT_EQ(second.controls().Value("Menu_DDE_NoWait"), 1);
    EXPECT_EQ(core.Display.TraceStyle, DisplayM::kTraceHistogram);
    EXPECT_EQ(second.controls().Value("Menu_View_Histogram"), 1);
    // The trace styles exclude each other: choosing the histogram unchecks the points.
    EXPECT_EQ(second.controls().Value("Menu_View_Points"), 0);
    EXPECT_TRUE(second.controls().Visible("GtBldrF"));
    EXPECT_EQ(second.controls().Geometry("GtBldrF").left, 3000);
    EXPECT_EQ(second.controls().Geometry("GtBldrF").width, 8000);
}

}  // namespace
}  // namespace orv
