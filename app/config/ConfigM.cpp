#include "config/ConfigM.h"

#include <cerrno>
#include <ctime>

#include "config/ConfigLines.h"
#include "core/FileIo.h"
#include "core/StringM.h"
#include "core/Windows1252.h"

namespace orv {

namespace {

struct WindowKey {
    const char* key;  // upper case; the first strlen(key) characters of a line are compared
    const char* name;
    int values;
};
// Tested in this order; the same order is the written order.
constexpr WindowKey kWindowKeys[] = {
    {"ORVF", "OrvF", 3},       {"ORVMODCFGF", "OrvModCfgF", 3}, {"DEVINFOF", "DevInfoF", 3},
    {"GTBLDRF", "GtBldrF", 5}, {"HELPF", "HelpF", 5},
};

constexpr int kMinWindowSize = 500;

bool StartsWithKey(const std::string& line, std::string_view key) {
    return line.size() >= key.size() && UpperCase(std::string_view(line).substr(0, key.size())) == key;
}

// Keeps a window's top (or left) edge on the screen, with room for at least 500 twips of it.
int ClampEdge(int value, int screen) {
    if (value < 0) return 0;
    const int limit = screen > kMinWindowSize ? screen - kMinWindowSize : 0;
    return value > limit ? limit : value;
}
int ClampSize(int value) { return value >= kMinWindowSize ? value : kMinWindowSize; }

// A window value: rounded like every other value, but 32 bits wide, because twips outgrow 16 bits
// on screens wider or taller than about 2,200 pixels. Throws OrvError 6 beyond that.
int WindowValue(double value) {
    const double rounded = RoundHalfEven(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        throw OrvError(kErrOverflow, ErrorDescription(kErrOverflow));
    }
    return static_cast<int>(rounded);
}

// Temporaries older than this are left over from a save that never finished.
constexpr std::time_t kStaleTemporarySeconds = 60;

}  // namespace

ConfigM::ConfigM(const ConfigMDeps& deps) : core_(deps) {}

void ConfigM::ReportNotStored(const std::string& path, const std::vector<std::string>& lines) {
    std::string text = "Error Saving Configuration File.\n" + path +
                       "\nThese settings hold characters that the file (Windows-1252 text) cannot hold and were not "
                       "saved:";
    for (const std::string& line : lines) text += "\n" + line;
    core_.svc.dialogs.MessageBox("ConfigMSbrSave", text, MsgButtons::Ok, MsgIcon::Error);
}

SettingsPlace ConfigM::ConfigMfntPlace() {
    const ShellState& o = core_.Orv;
    return SettingsMfntPlace(o.AppDir, o.AppName, o.AppName + "Cfg", o.AppName + ".cfg",
                             core_.svc.system.UserConfigFolder());
}

std::string ConfigM::ConfigMfntPath() { return ConfigMfntPlace().writePath; }

void ConfigM::ConfigMSbrLoad() {
    Loaded = false;
    LoadProblem.clear();
    place_ = ConfigMfntPlace();
    SettingsMfntRemoveStaleTemporaries(place_.writePath, std::time(nullptr) - kStaleTemporarySeconds);
    SettingsFileRead file = SettingsMfntReadFile(place_.readPath);
    if (file.status == SettingsFileRead::Status::Unreadable) {
        LoadProblem = place_.readPath + ": " + file.reason;
        // The defaults beside the executable could not be read, but the user's own file is another
        // one: that may still be written.
        Loaded = place_.readPath != place_.writePath;
        return;
    }
    Loaded = true;
    // The file is 8-bit text; the program works in UTF-8.
    if (file.status == SettingsFileRead::Status::Read) ApplyText(Windows1252ToUtf8(file.bytes));
}

void ConfigM::ApplyText(const std::string& text) {
    core_.Display.BeginDisplaySection();
    ForEachConfigLine(text, [this](ConfigSection section, const std::string& line) {
        switch (section) {
            case ConfigSection::Windows: ConfigMSbrReadWindowLine(line); break;
            case ConfigSection::Orv: core_.Advisory.OrvMsbrReadOrvSection(line); break;
            case ConfigSection::OrvModCfg: OrvModCfgMsbrReadCfgLine(core_, line); break;
            case ConfigSection::Display: core_.Display.ReadDisplayLine(line); break;
            case ConfigSection::Calibration: core_.Display.ReadCalibrationLine(line); break;
            case ConfigSection::GtBldr:
            case ConfigSection::None: break;
        }
    });
}

std::optional<UsbDriverChoice> ConfigMfntPeekUsbDriver(const std::string& text) {
    std::optional<UsbDriverChoice> choice;
    // The sections as the reading above finds them.
    ForEachConfigLine(text, [&](ConfigSection section, const std::string& line) {
        if (section != ConfigSection::Orv) return;
        if (const auto c = UsbDriverChoiceOfSettingLine(line)) choice = c;
    });
    return choice;
}

void ConfigM::ConfigMSbrReadWindowLine(const std::string& line) {
    const WindowKey* window = nullptr;
    for (const WindowKey& k : kWindowKeys) {
        if (StartsWithKey(line, k.key)) {
            window = &k;
            break;
        }
    }
    if (!window) return;
    double values[17];
    const int n = OrvModCfgMfntParseNumbers(line, values, window->values);
    // Every value is converted before anything is applied: a line with a value out of range is
    // ignored as a whole.
    int converted[6] = {};
    for (int i = 1; i <= n; ++i) converted[i] = WindowValue(values[i]);
    IControls& c = core_.svc.controls;
    IScreen& screen = core_.svc.screen;
    TwipsRect r = c.Geometry(window->name);
    bool moved = false;
    int visible = -1;  // not given
    for (int i = 1; i <= n; ++i) {
        const int v = converted[i];
        switch (i) {
            case 1: visible = v != 0 ? 1 : 0; break;
            case 2:
                r.top = ClampEdge(v, screen.HeightTwips());
                moved = true;
                break;
            case 3:
                r.left = ClampEdge(v, screen.WidthTwips());
                moved = true;
                break;
            case 4:
                r.height = ClampSize(v);
                moved = true;
                break;
            case 5:
                r.width = ClampSize(v);
                moved = true;
                break;
            default: break;
        }
    }
    if (moved) c.SetGeometry(window->name, r);
    if (visible >= 0 && std::string_view(window->name) != "OrvF") c.SetVisible(window->name, visible != 0);
}

void ConfigM::ConfigMSbrWriteWindows(std::string& out) {
    IControls& c = core_.svc.controls;
    IScreen& screen = core_.svc.screen;
    const bool minimized = c.Minimized("OrvF");
    out += "[Windows]\r\n\r\n";
    for (const WindowKey& k : kWindowKeys) {
        const std::string_view name = k.name;
        bool visible = name == "OrvF" || c.Visible(name);
        // While the main window is minimised the secondary windows are hidden on its account; what
        // counts is whether they come back with it.
        if (minimized && name != "OrvF") {
            for (const HideableWindow& h : kSecondaryWindows) {
                if (name == h.name) visible = (core_.Orv.HiddenWindows & h.bit) != 0;
            }
        }
        const TwipsRect r = c.Geometry(name);
        out += std::string(name) + " = " + (visible ? "1" : "0");
        out += ", " + IntText(ClampEdge(r.top, screen.HeightTwips()));
        out += ", " + IntText(ClampEdge(r.left, screen.WidthTwips()));
        if (k.values == 5) {
            out += ", " + IntText(ClampSize(r.height));
            out += ", " + IntText(ClampSize(r.width));
        }
        out += "\r\n";
    }
    // One empty line here; the [Orv] writer opens its section with the second.
    out += "\r\n";
}

std::string ConfigM::ComposeText() {
    std::string out;
    ConfigMSbrWriteWindows(out);
    core_.Advisory.OrvMsbrWriteOrvSection(out);
    OrvModCfgMsbrWriteCfg(core_, out);
    core_.Display.WriteDisplaySection(out);
    core_.Display.WriteCalibrationSection(out);
    return out;
}

void ConfigM::ConfigMSbrSave() {
    if (!Loaded) return;
    Loaded = false;
    const std::string path = place_.writePath;
    int number = 0;
    std::vector<std::string> notStored;
    try {
        // The file is 8-bit text. A setting that holds a character it cannot hold is left out
        // (and said so below), so that it never costs the other settings.
        const int error = place_.userFolder ? SettingsMfntMakeUserFolder(path) : 0;
        if (error != 0) throw OrvError(FileErrorNumber(error, path));
        const std::string bytes = Utf8LinesToWindows1252(ComposeText(), notStored);
        core_.svc.pump.RunWhileWaiting([&] { ReplaceFile(path, bytes); });
    } catch (...) {
        // Shutdown goes on whatever a section writer did; the box still tells the operator, and
        // the log keeps the system's words too.
        const ErrorInfo e = ErrorOf(std::current_exception());
        number = e.number;
        core_.svc.log.Error("config", "The configuration could not be saved to " + path + ": error " + IntText(number) +
                                          " (" + e.description + ")");
    }
    if (number == 0 && !notStored.empty()) ReportNotStored(path, notStored);
    if (number == 0) return;
    core_.svc.dialogs.MessageBox("ConfigMSbrSave", "Error Saving Configuration File.\n" + path + "\n" + IntText(number),
                                 MsgButtons::Ok, MsgIcon::Error);
}

}  // namespace orv
