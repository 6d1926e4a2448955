// Evaluation allocates nothing: every operator new of the program is counted while events pass
// through a list of linked GateSets.
#include <gtest/gtest.h>

#include "GsFixture.h"
#include "support/CountingNew.h"

namespace orv::test {
namespace {

// Builds four GateSets, two for each F number, then sends 100000 events through the linked list
// while operator new is counted, and expects a count of 0.
TEST(GtBldrNoAlloc, EvaluationAllocatesNothing) {
    ORV_NEEDS_SPECTRUM_LOOKUP();
    TestProgram p;
    MakeSpectra(*p, 2, {"USB_ADC_0001", "USB_ADC_0002"});
    SetGroups(*p, {Group(1, 2, 0)});
    p.controls.SetText("GtStTxtBox",
                       "E\nC 1\nP 2\nF 1, S 'A', B (2, 100, 5000)\nF 2, S 'B', N, B (1, 'USB_ADC_0002')\n"
                       "F 1, S 'A', B (1, 10, 8000) (2, 1, 8192)\nF 2, S 'C'");
    ASSERT_EQ(p->GtBldr.GtBldrMfntBuild(), -1);
    p->Display.SpcDefs[1].RoiLow = 1;
    p->Display.SpcDefs[1].RoiHigh = 4000;
    const std::int16_t head = p->Acquire.EventGroups[0].GateListHead;
    ASSERT_NE(head, -1);
    std::int16_t values[8] = {};
    // Switched on only after the build, whose allocations do not matter here, and off again before
    // the checks.
    counting = true;
    for (int i = 0; i < 100000; ++i) {
        values[0] = static_cast<std::int16_t>((i * 37) % 8192);
        values[1] = static_cast<std::int16_t>((i * 101) % 8192);
        p->GtBldr.GtBldrMsbrEvaluate(head, values);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // Spectra 0 and 1 belong to the modules, so 2 is the first GateSet's; counts in it show that
    // the loop really evaluated gates.
    EXPECT_GT(p->Display.SpcEventTotal[2], 0);
}

}  // namespace
}  // namespace orv::test
