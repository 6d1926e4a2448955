#include "shell/Drivers.h"

#include <string>
#include <QFileInfo>

#include "qt/QtPlatform.h"

#ifdef ORV_SIMULATED
#include "OrvSim/Bench.h"
#endif

namespace orv {

std::unique_ptr<ID2xx> MakeProgramDriver(bool simulated) {
    (void)simulated;
#ifdef ORV_SIMULATED
    // The bench lives in the program's configuration folder: <AppDir><AppName>Cfg/<AppName>.bench.
    QtSystem system;
    const QFileInfo exe(QString::fromStdString(system.ExecutablePath()));
    const std::string name = exe.completeBaseName().toStdString();
    const std::string bench = exe.absolutePath().toStdString() + "/" + name + "Cfg/" + name + ".bench";
    std::string problem;
    return sim::MakeBenchDriver(bench, &problem);
#else
    return MakeD2xxLibrary("libftd2xx.so");
#endif
}

}  // namespace orv
