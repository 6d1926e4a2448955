#include <QApplication>
#include <QFont>

#include "shell/App.h"
#include "shell/Drivers.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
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
