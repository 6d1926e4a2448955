// The GateSet chapter's worked examples are the operator's first GateSet texts: they must build, and
// each must link to the event group the chapter says it applies to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "OrvSim/Bench.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using test::ReadWhole;

std::string Unescape(std::string s) {
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
    }
    return s;
}

// The <pre> blocks after the examples' anchor, in page order.
std::vector<std::string> Examples() {
    const std::string html = ReadWhole(std::filesystem::path(ORV_HELP_DIR) / "AmnuCfg.htm");
    const auto start = html.find("<a name=\"Examples\">");
    const auto end = html.find("<h2>", start + 1);
    std::vector<std::string> out;
    const std::string part = html.substr(start, end - start);
    const std::regex pre(R"(<pre>([\s\S]*?)</pre>)");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), pre); it != std::sregex_iterator(); ++it)
        out.push_back(Unescape((*it)[1]));
    return out;
}

TEST(ManualExamples, BuildAndLinkOnTheDemonstrationBench) {
    const std::vector<std::string> examples = Examples();
    ASSERT_EQ(examples.size(), 5u);
    sim::ManualClock clock;
    auto driver = sim::MakeDriver(sim::DemoBench(), clock.AsClock());
    test::TestProgram p(driver.get(), "/opt/lab/OrvSim");
    OrvCore& core = *p;
    core.ModCfg.OrvModCfgMsbrScan();
    core.Display.InitSpectrumTable();
    // The driver lists the bench's modules in the order 0001, 0003, 0002, timer.
    ASSERT_EQ(core.Display.SpcNames[0], "USB_ADC_0001");
    ASSERT_EQ(core.Display.SpcNames[1], "USB_ADC_0003");
    ASSERT_EQ(core.Display.SpcNames[2], "USB_ADC_0002");
    // As the chapter asks: chain 1's germanium pair in MP mode (one group of two words, read through
    // module 0), chain 2's detector on its own (module 1). Laid out by hand as the start would build them.
    EventGroup pair;
    pair.GroupModule = 0;
    pair.GroupChain = 1;
    pair.WordCount = 2;
    pair.WordIDs = {1, 2};
    pair.WordSpectra = {0, 2};
    EventGroup single;
    single.GroupModule = 1;
    single.GroupChain = 2;
    single.WordCount = 1;
    single.WordIDs = {1};
    single.WordSpectra = {1};
    core.Acquire.EventGroups = {pair, single};
    core.Acquire.LastEventGroup = 1;
    for (int s : {0, 1, 2}) core.Display.SpcDefs[static_cast<std::size_t>(s)].Active = 1;

    std::string text;
    for (const auto& e : examples) text += e + "\r\n";
    p.controls.SetText("GtStTxtBox", text);
    ASSERT_EQ(core.GtBldr.GtBldrMfntBuild(), -1) << (p.dialogs.boxes.empty() ? "" : p.dialogs.boxes.back().text);
    EXPECT_TRUE(p.dialogs.boxes.empty());

    auto group = [&](const std::string& name) {
        std::vector<int> groups;
        for (int g = 0; g <= core.GtBldr.LastGateSet; ++g) {
            const GateSet& gs = core.GtBldr.GateSets[static_cast<std::size_t>(g)];
            if (core.Display.SpcNames[static_cast<std::size_t>(gs.GsSpectrum)] == name && gs.GsActive == 1)
                groups.push_back(gs.GsGroup);
        }
        return groups;
    };
    EXPECT_EQ(group("Ge1 and 1332"), (std::vector<int>{0, 0})) << "examples 1 and 2 fill the same spectrum";
    EXPECT_EQ(group("Ge2 and ROI of Ge1"), std::vector<int>{0});
    EXPECT_EQ(group("NaI window"), std::vector<int>{1});
    EXPECT_TRUE(group("Ge2 and 1173").empty()) << "example 5 is disabled";
    EXPECT_EQ(core.GtBldr.LastGateSet, 3);
}

}  // namespace
}  // namespace orv
