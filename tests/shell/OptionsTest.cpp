// The programs' command line, read before any window system is opened.
#include <gtest/gtest.h>

#include "shell/Options.h"

namespace orv {
namespace {

// Each row is one command line with the outcome expected of it. The parser gets the list directly,
// so no QApplication is needed.
TEST(Options, TheCommandLineIsReadAsTheHelpSays) {
    struct Case {
        // The first entry is the program's own path, as in argv. A repeated --usb takes the last
        // value, and "D2XX" is read like "d2xx".
        QStringList args;
        // Passed to the parser, it decides which options exist: with it set, --usb is an unknown
        // option and ends in exit code 2.
        bool simulated;
        // Empty means that the program goes on to start; 0 follows help or version, 2 a command
        // line that could not be accepted.
        std::optional<int> exit;
        std::string errStart;  // the beginning of what goes to standard error
        // Empty when the command line makes no choice, which is kept distinct from an explicit
        // --usb=auto.
        std::optional<UsbDriverChoice> usb;
        bool headless;
    } cases[] = {
        {{"/opt/orv/bin/Orv"}, false, std::nullopt, "", std::nullopt, false},
        {{"Orv", "--usb=ftdi"}, false, std::nullopt, "", UsbDriverChoice::Ftdi, false},
        {{"Orv", "--usb", "d2xx"}, false, std::nullopt, "", UsbDriverChoice::D2xx, false},
        {{"Orv", "--usb=ftdi", "--usb=D2XX"}, false, std::nullopt, "", UsbDriverChoice::D2xx, false},
        {{"Orv", "--usb=auto"}, false, std::nullopt, "", UsbDriverChoice::Auto, false},
        {{"Orv", "--usb=serial"},
         false,
         2,
         "Unknown USB driver \"serial\" in --usb=serial: use --usb=d2xx or --usb=ftdi.\n",
         std::nullopt,
         false},
        {{"Orv", "--usb"}, false, 2, "Orv: Missing value after '--usb'.\nUsage: Orv [options]\n", std::nullopt, false},
        {{"OrvSim", "--usb=ftdi"},
         true,
         2,
         "OrvSim: Unknown option 'usb'.\nUsage: OrvSim [options]\n",
         std::nullopt,
         false},
        {{"OrvSim", "--headless"}, true, std::nullopt, "", std::nullopt, true},
        {{"OrvSim", "--bogus"},
         true,
         2,
         "OrvSim: Unknown option 'bogus'.\nUsage: OrvSim [options]\n",
         std::nullopt,
         false},
        {{"OrvSim", "-x"}, true, 2, "OrvSim: Unknown option 'x'.\n", std::nullopt, false},
        {{"OrvSim", "data.cfg"},
         true,
         2,
         "OrvSim: unexpected argument 'data.cfg'\nUsage: OrvSim [options]\n",
         std::nullopt,
         false},
        // Qt's own options stay Qt's.
        {{"OrvSim", "-platform", "offscreen", "-style", "Fusion", "-reverse"},
         true,
         std::nullopt,
         "",
         std::nullopt,
         false},
        {{"Orv", "--help"}, false, 0, "", std::nullopt, false},
        {{"OrvSim", "-h"}, true, 0, "", std::nullopt, false},
        {{"Orv", "--version"}, false, 0, "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::string shown = c.args.join(' ').toStdString();
        const ProgramOptions o = ParseProgramOptions(c.args, c.simulated, "1.2.3");
        EXPECT_EQ(o.exitCode, c.exit) << shown;
        // rfind from position 0 can match at the very start only, so this is a prefix test. An
        // empty errStart matches whatever was written.
        EXPECT_EQ(o.err.rfind(c.errStart, 0), 0u) << shown << "\n" << o.err;
        // Standard output is kept for help and version; a normal start or an error must leave it
        // empty.
        if (!c.exit || *c.exit != 0) {
            EXPECT_TRUE(o.out.empty()) << shown;
        }
        if (c.exit == 2) {
            EXPECT_FALSE(o.err.empty()) << shown;
        }
        EXPECT_EQ(o.usb, c.usb) << shown;
        EXPECT_EQ(o.headless, c.headless) << shown;
    }
}

TEST(Options, HelpAndVersionSayWhatTheProgramTakes) {
    // Called by its full path, the program must still name itself without the folder in the usage
    // line.
    const ProgramOptions orv = ParseProgramOptions({"/usr/local/bin/Orv", "--help"}, false, "1.2.3");
    EXPECT_EQ(orv.out.rfind("Usage: Orv [options]\n", 0), 0u) << orv.out;
    for (const char* part : {"--help", "--version", "--usb=d2xx|ftdi", "--headless", "SIGTERM",
                             "orv-advise --service Orv status", "$XDG_STATE_HOME/Orv/"})
        EXPECT_NE(orv.out.find(part), std::string::npos) << part << "\n" << orv.out;
    const ProgramOptions sim = ParseProgramOptions({"OrvSim", "--help"}, true, "1.2.3");
    // The simulated program's help must not offer the option that its parser rejects.
    EXPECT_EQ(sim.out.find("--usb"), std::string::npos) << sim.out;
    // The service in the example command follows the program's name, so help for one program does
    // not point at the other.
    EXPECT_NE(sim.out.find("orv-advise --service OrvSim status"), std::string::npos) << sim.out;
    // Compared whole, so nothing but the name, the version passed in and one line end may be
    // printed.
    EXPECT_EQ(ParseProgramOptions({"OrvSim", "--version"}, true, "1.2.3").out, "OrvSim 1.2.3\n");
}

}  // namespace
}  // namespace orv
