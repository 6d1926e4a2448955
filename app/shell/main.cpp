#include <QApplication>
#include <QFont>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <string>

#include "shell/App.h"
#include "shell/Drivers.h"
#include "shell/Options.h"

int main(int argc, char** argv) {
#ifdef ORV_SIMULATED
    constexpr bool simulated = true;
#else
    constexpr bool simulated = false;
#endif
    // Read before the window system is opened: --help and a wrong option are answered on a
    // machine without a display too.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const orv::ProgramOptions options = orv::ParseProgramOptions(arguments, simulated, ORV_PROGRAM_VERSION);
    if (options.exitCode) {
        std::fputs(options.out.c_str(), stdout);
        std::fputs(options.err.c_str(), stderr);
        return *options.exitCode;
    }
    if (options.headless) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    // A write past the file-size limit fails with EFBIG and is reported like a full disk; the
    // default action of SIGXFSZ would end the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The same sans face everywhere (window, offscreen, screenshots).
    QFont font("DejaVu Sans");
    font.setPointSize(9);
    QApplication::setFont(font);
    const orv::UsbDriverChoice choice = simulated ? orv::UsbDriverChoice::Auto : orv::ChooseUsbDriver(options.usb);
    orv::App app(orv::MakeProgramDriver(simulated, choice), simulated);
    return app.Run();
}
