/*
 * Picks the device driver at compile time, by ORV_SIMULATED and not by the simulated argument, and
 * settles which USB binding to ask for; file paths on both sides derive from the executable's own
 * name and folder.
 */
#include "shell/Drivers.h"

#include <string>
#include <QFileInfo>

#include "config/ConfigM.h"
#include "config/SettingsM.h"
#include "qt/QtPlatform.h"

#ifdef ORV_SIMULATED
#include "OrvSim/Bench.h"
#endif

namespace orv {

std::unique_ptr<ID2xx> MakeProgramDriver(bool simulated, UsbDriverChoice choice) {
    (void)simulated;
#ifdef ORV_SIMULATED
    (void)choice;
    // The bench lives in the program's configuration folder: <AppDir><AppName>Cfg/<AppName>.bench.
    QtSystem system;
    const QFileInfo exe(QString::fromStdString(system.ExecutablePath()));
    // Only the last suffix is dropped, so /opt/a/orv.v2.bin gives orv.v2 and the bench
    // /opt/a/orv.v2Cfg/orv.v2.bench.
    const std::string name = exe.completeBaseName().toStdString();
    const std::string bench = exe.absolutePath().toStdString() + "/" + name + "Cfg/" + name + ".bench";
    std::string problem;
    return sim::MakeBenchDriver(bench, &problem);
#else
    return MakeUsbDriver(choice, "libftd2xx.so", "libftdi1.so.2");
#endif
}

UsbDriverChoice ChooseUsbDriver(const std::optional<UsbDriverChoice>& fromCommandLine) {
    // An explicit Auto also ends the search here, so the settings file is not consulted.
    if (fromCommandLine) return *fromCommandLine;
    QtSystem system;
    const QFileInfo exe(QString::fromStdString(system.ExecutablePath()));
    const std::string name = exe.completeBaseName().toStdString();
    const std::string dir = exe.absolutePath().toStdString() + "/";
    const SettingsPlace place = SettingsMfntPlace(dir, name, name + "Cfg", name + ".cfg", system.UserConfigFolder());
    const SettingsFileRead file = SettingsMfntReadFile(place.readPath);
    // A settings file that could not be read is no error here: the choice falls back to Auto.
    if (file.status != SettingsFileRead::Status::Read) return UsbDriverChoice::Auto;
    return ConfigMfntPeekUsbDriver(file.bytes).value_or(UsbDriverChoice::Auto);
}

}  // namespace orv
