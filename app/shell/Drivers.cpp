/*
 * Picks and builds the device driver at start-up. Whether that is the bench or a USB library is
 * fixed when compiling; for USB, the command line is parsed first, and ChooseUsbDriver falls back
 * to the configuration file and then to Auto.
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
    const std::string name = exe.completeBaseName().toStdString();
    // For /opt/orv/OrvSim this gives /opt/orv/OrvSimCfg/OrvSim.bench.
    const std::string bench = exe.absolutePath().toStdString() + "/" + name + "Cfg/" + name + ".bench";
    std::string problem;
    return sim::MakeBenchDriver(bench, &problem);
#else
    return MakeUsbDriver(choice, "libftd2xx.so", "libftdi1.so.2");
#endif
}

UsbDriverArgument UsbDriverFromArguments(const std::vector<std::string>& arguments) {
    UsbDriverArgument result;
    const std::string option = "--usb=";
    for (const std::string& a : arguments) {
        // True only for a match at position 0, so other arguments are skipped.
        if (a.rfind(option, 0) != 0) continue;
        const std::string value = a.substr(option.size());
        result.choice = UsbDriverChoiceFromText(value);
        // Set together with the choice, so the last argument decides both: a valid one clears an
        // earlier error, and an unknown one clears an earlier choice.
        result.error = result.choice
                           ? std::string()
                           : "Unknown USB driver \"" + value + "\" in " + a + ": use --usb=d2xx or --usb=ftdi.";
    }
    return result;
}

UsbDriverChoice ChooseUsbDriver(const std::optional<UsbDriverChoice>& fromCommandLine) {
    if (fromCommandLine) return *fromCommandLine;
    QtSystem system;
    const QFileInfo exe(QString::fromStdString(system.ExecutablePath()));
    const std::string name = exe.completeBaseName().toStdString();
    const std::string dir = exe.absolutePath().toStdString() + "/";
    const SettingsPlace place = SettingsMfntPlace(dir, name, name + "Cfg", name + ".cfg", system.UserConfigFolder());
    const SettingsFileRead file = SettingsMfntReadFile(place.readPath);
    // A file that could not be read is no error here; Auto applies, as it does when the file names
    // no driver.
    if (file.status != SettingsFileRead::Status::Read) return UsbDriverChoice::Auto;
    return ConfigMfntPeekUsbDriver(file.bytes).value_or(UsbDriverChoice::Auto);
}

}  // namespace orv
