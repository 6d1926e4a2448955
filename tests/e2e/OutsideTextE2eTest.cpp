// Text from outside is shown, never obeyed: an execute string holding markup, sent to the installed
// OrvSim over the advisory link, is refused and shown on the status line as text; the program
// answers the next request and ends normally. Read as markup, the status line would load the
// "image" /dev/zero and read it until the program is killed.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace orv::e2e {
namespace {

TEST(OutsideTextE2e, MarkupInAnExecuteStringIsShownAsTextAndTheProgramGoesOn) {
    Sandbox sandbox(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string log;
    ASSERT_TRUE(sandbox.Install(&log)) << log;
    WriteFile(sandbox.CfgDir() / "OrvSim.bench", "[module]\nserial = USB_ADC_0001\nid = 1\nsource = silent\n");
    WriteFile(sandbox.CfgDir() / "OrvSim.cfg",
              WithCrLf("[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 8, 00, 0, 0, 1\n"));

    OrvSimProcess orv(sandbox);
    ASSERT_NO_FATAL_FAILURE(StartReady(orv));

    const std::string markups[] = {
        "<img src=\"/dev/zero\">",
        "<b>ADVISORY=4</b><img src=\"file:///dev/zero\" width=9999 height=9999>",
    };
    for (const std::string& markup : markups) {
        const CommandResult refused = orv.Advise(markup, 30);
        EXPECT_FALSE(refused.timedOut) << markup;
        EXPECT_EQ(refused.exitCode, 4) << markup << "\n" << refused.out << refused.err;
        // The reply carries the status line, which holds the string as it was sent.
        EXPECT_NE(refused.out.find("Bad Advisory [" + markup + "]"), std::string::npos) << refused.out;

        // Later requests are still answered: the window did not go off reading the "image".
        const CommandResult next = orv.Advise("ADVISORY=3", 30);
        EXPECT_FALSE(next.timedOut) << "no answer after " << markup << ":\n" << orv.Log();
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        ASSERT_TRUE(orv.Running()) << orv.Log();
    }

    ASSERT_NO_FATAL_FAILURE(End(orv));
}

// The default GateSet file is 8-bit text: its "µ" and "°" go through the editor at start-up and
// come back as the same bytes when the program writes the editor text back at its end.
TEST(OutsideTextE2e, EightBitGateSetTextComesBackByteForByteAfterARun) {
    Sandbox sandbox(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string log;
    ASSERT_TRUE(sandbox.Install(&log)) << log;
    WriteFile(sandbox.CfgDir() / "OrvSim.bench", "[module]\nserial = USB_ADC_0001\nid = 1\nsource = silent\n");
    WriteFile(sandbox.CfgDir() / "OrvSim.cfg",
              WithCrLf("[Orv]\n\nDDE_Mode = 0\n\n[OrvModCfg]\n\nOrvModCfg(0) = USB_ADC_0001, 1, 1, 8, 00, 0, 0, 1\n"));
    const std::string gst =
        "' Dose in \xB5Sv at 20 \xB0"
        "C, \x80 and \xA0 kept\r\nE\r\nC 1\r\nP 1\r\n"
        "F 1, S 'Caf\xE9', B (1, 1, 100)\r\n";
    WriteFile(sandbox.GstDir() / "OrvSim.gst", gst);

    OrvSimProcess orv(sandbox);
    ASSERT_NO_FATAL_FAILURE(StartReady(orv));
    ASSERT_NO_FATAL_FAILURE(End(orv));
    // The editor text followed by the line end the writer adds.
    EXPECT_EQ(ReadFile(sandbox.GstDir() / "OrvSim.gst"), gst + "\r\n");
    // The GateSet's spectrum went into the configuration under its 8-bit name.
    EXPECT_NE(ReadFile(sandbox.CfgDir() / "OrvSim.cfg").find("DspCfg = Caf\xE9, "), std::string::npos)
        << ReadFile(sandbox.CfgDir() / "OrvSim.cfg");
}

}  // namespace
}  // namespace orv::e2e
