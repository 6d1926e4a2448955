// The scan against the simulated bench, in process and through the real binding's dlopen path.
#include <gtest/gtest.h>

#include "OrvSim/Bench.h"
#include "support/Fakes.h"

namespace orv {
namespace {

using test::TestProgram;

std::vector<std::string> Entries(test::FakeControls& c) { return c.ListTexts("OrvGphCmBx"); }

// Both the in-process driver and the dynamically loaded binding are held to this one list, order
// included. Chain(1) holds two modules, so the four devices make three chains.
const std::vector<std::string> kDemoEntries = {"USB_ADC_0001 [Chain(1)/ID(1)]", "USB_ADC_0002 [Chain(1)/ID(2)]",
                                               "USB_ADC_0003 [Chain(2)/ID(1)]", "USB_TMR_0001 [Chain(3)/ID(1)]"};

TEST(BenchScan, DemonstrationBenchGivesItsChains) {
    sim::ManualClock clock;
    auto driver = sim::MakeDriver(sim::DemoBench(), clock.AsClock());
    TestProgram p(driver.get());
    p->ModCfg.OrvModCfgMsbrScan();
    EXPECT_EQ(p->ModCfg.ChainCount, 3);
    EXPECT_EQ(Entries(p.controls), kDemoEntries);
    // Modules count from 0 and chains from 1, so index 3 is the fourth device, USB_TMR_0001.
    EXPECT_EQ(p->ModCfg.Modules[3].TmrModule, 1);
    EXPECT_EQ(p.controls.Text("DVlbl_0"), "2");
    const std::string report = p.controls.Text("txtboxDInfo");
    // Searching backwards from position 0 can match only at the very start, so this pins the first
    // line of the report, while the chain section below may stand anywhere.
    EXPECT_EQ(report.rfind(" Number of D2xx devices detected - 4\r\n", 0), 0u);
    EXPECT_NE(report.find("\r\n  Chain #1\r\n    ID #1,  USB_ADC_0001\r\n    ID #2,  USB_ADC_0002\r\n"),
              std::string::npos);
}

// The simulated bench, too: two modules of one cable with ID 1 are found and named; the
// demonstration bench, whose three ID-1 modules are on different cables, gives no warning.
TEST(BenchScan, TwoModulesOfOneCableWithTheSameIdAreFoundOnTheBench) {
    sim::ManualClock clock;
    std::string error;
    auto bench = sim::ParseBench(
        "[module]\nserial = USB_ADC_0001\nid = 1\nbehind = USB_ADC_0002\n"
        "[module]\nserial = USB_ADC_0002\nid = 1\n",
        ".", &error);
    // The bench is dereferenced next, so a parse error has to end the test here, with its message
    // shown.
    ASSERT_TRUE(bench) << error;
    auto driver = sim::MakeDriver(*bench, clock.AsClock());
    TestProgram p(driver.get());
    p->ModCfg.OrvModCfgMsbrScan();
    // Both modules have ID 1, so the pair cannot be IDs; 0 and 1 tell the two apart by position.
    EXPECT_EQ(p->ModCfg.SameIdCables, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_NE(p.controls.Text("txtboxDInfo").find("Modules USB_ADC_0001 and USB_ADC_0002 are cabled one behind"),
              std::string::npos);

    // A second driver and program keep the results of the first scan out of this one.
    auto demo = sim::MakeDriver(sim::DemoBench(), clock.AsClock());
    TestProgram q(demo.get());
    q->ModCfg.OrvModCfgMsbrScan();
    EXPECT_TRUE(q->ModCfg.SameIdCables.empty());
    EXPECT_EQ(q.controls.Text("txtboxDInfo").find("Warnings"), std::string::npos);
}

TEST(BenchScan, RealBindingPointedAtTheBenchLibraryFindsTheModules) {
    auto driver = MakeD2xxLibrary(ORVSIM_LIBRARY);
    TestProgram p(driver.get());
    p->ModCfg.OrvModCfgMsbrScan();
    // Checked before the entries, so that a library that did not load is reported with its reason.
    EXPECT_EQ(driver->BindingProblem(), "");
    EXPECT_EQ(Entries(p.controls), kDemoEntries);
}

TEST(BenchScan, BindingWithoutItsLibrarySaysWhyNoDeviceWasFound) {
    auto driver = MakeD2xxLibrary("liborv-no-such-driver.so");
    TestProgram p(driver.get());
    p->ModCfg.OrvModCfgMsbrScan();
    const std::string problem = driver->BindingProblem();
    // Without this check, the comparison below could accept a report that gives no reason.
    ASSERT_FALSE(problem.empty());
    EXPECT_EQ(p.controls.Text("txtboxDInfo"), "FT_CreateDeviceInfoList() failed.\r\n" + problem + "\r\n");
    // A failed scan still leaves one placeholder entry in each list.
    EXPECT_EQ(Entries(p.controls), std::vector<std::string>{"No Spectra To Graph"});
    EXPECT_EQ(p.controls.ListTexts("OrvChainCmBx"), std::vector<std::string>{"X"});
}

}  // namespace
}  // namespace orv
