#include <QApplication>
#include <QFont>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/App.h"
#include "shell/Drivers.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // A write past the file-size limit fails with EFBIG and is reported like a full disk; the
    // default action of SIGXFSZ would end the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The same sans face everywhere (window, offscreen, screenshots).
    QFont font("DejaVu Sans");
    font.setPointSize(9);
    QApplication::setFont(font);
#ifdef ORV_SIMULATED
    constexpr bool simulated = true;
#else
    constexpr bool simulated = false;
#endif
    // --usb=d2xx|ftdi forces one USB driver binding for this run; OrvSim has its bench only.
    std::vector<std::string> arguments;
    for (const QString& a : QCoreApplication::arguments()) arguments.push_back(a.toStdString());
    const orv::UsbDriverArgument usb = orv::UsbDriverFromArguments(arguments);
    if (!usb.error.empty()) {
        std::fprintf(stderr, "%s\n", usb.error.c_str());
        return 2;
    }
    const orv::UsbDriverChoice choice = simulated ? orv::UsbDriverChoice::Auto : orv::ChooseUsbDriver(usb.choice);
    orv::App app(orv::MakeProgramDriver(simulated, choice), simulated);
    return app.Run();
}
