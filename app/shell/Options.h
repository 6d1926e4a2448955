#pragma once
// The programs' command line, read before any window system is opened, so that --help, --version
// and a wrong option are answered also where no display is.
#include <QStringList>

#include <optional>
#include <string>

#include "core/FT_D2XXM.h"

namespace orv {

struct ProgramOptions {
    // Set: end at once with this exit code (0 after --help or --version, 2 for a wrong command
    // line), printing `out` on standard output and `err` on standard error.
    std::optional<int> exitCode;
    std::string out;
    std::string err;
    // --usb=d2xx|ftdi (Orv only): the one USB driver binding of this run.
    std::optional<UsbDriverChoice> usb;
    // --headless: the offscreen platform, no window shown; driven over the advisory link.
    bool headless = false;
};

// `arguments` as main received them (the program's path first). Qt's own options (-platform,
// -display, -style ...) are left to Qt. `simulated`: the program on the simulated bench, which has no
// USB driver to choose.
ProgramOptions ParseProgramOptions(const QStringList& arguments, bool simulated, const std::string& version);

}  // namespace orv
