#include <QApplication>
#include <QFont>

#include <csignal>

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
    orv::App app(orv::MakeProgramDriver(simulated), simulated);
    return app.Run();
}
