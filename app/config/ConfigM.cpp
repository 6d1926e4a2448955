#include "config/ConfigM.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/FileIo.h"
#include "core/StringM.h"

namespace orv {

namespace {

enum class Section { None, Windows, Orv, OrvModCfg, Display, GtBldr };

struct WindowKey {
    const char* key;  // upper case; the first strlen(key) characters of a line are compared
    const char* name;
    int values;
};
// Tested in this order; the same order is the written order.
constexpr WindowKey kWindowKeys[] = {
    {"ORVF", "OrvF", 3},         {"ORVMODCFGF", "OrvModCfgF", 3}, {"DEVINFOF", "DevInfoF", 3},
    {"GTBLDRF", "GtBldrF", 5},   {"HELPF", "HelpF", 5},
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

}  // namespace

ConfigM::ConfigM(const ConfigMDeps& deps) : core_(deps) {}

std::string ConfigM::ConfigMfntPath() {
    return core_.Orv.AppDir + core_.Orv.AppName + "Cfg/" + core_.Orv.AppName + ".cfg";
}

void ConfigM::ConfigMSbrLoad() {
    Loaded = true;
    std::string text;
    try {
        std::ifstream in(ConfigMfntPath(), std::ios::binary);
        if (!in) return;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return;
    } catch (...) {
        // Unreadable (a folder of that name, an I/O error): the defaults stay.
        return;
    }
    ApplyText(text);
}

void ConfigM::ApplyText(const std::string& text) {
    Section section = Section::None;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at CR LF, LF or CR.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;

        if (!line.empty() && line[0] == '[') {
            const std::string upper = UpperCase(line);
            section = Section::None;
            if (upper.find("[WINDOWS]") != std::string::npos) section = Section::Windows;
            if (upper.find("[ORV]") != std::string::npos) section = Section::Orv;
            if (upper.find("[ORVMODCFG]") != std::string::npos) section = Section::OrvModCfg;
            if (upper.find("[DISPLAY]") != std::string::npos) section = Section::Display;
            if (upper.find("[GTBLDR]") != std::string::npos) section = Section::GtBldr;
            continue;
        }
        try {
            switch (section) {
                case Section::Windows: ConfigMSbrReadWindowLine(line); break;
                case Section::Orv: core_.Advisory.OrvMsbrReadOrvSection(line); break;
                case Section::OrvModCfg: OrvModCfgMsbrReadCfgLine(core_, line); break;
                case Section::Display: core_.Display.ReadDisplayLine(line); break;
                case Section::GtBldr:
                case Section::None: break;
            }
        } catch (...) {
            // A value that cannot be used ends the reading here; what was applied stays.
            return;
        }
    }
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
    IControls& c = core_.svc.controls;
    IScreen& screen = core_.svc.screen;
    TwipsRect r = c.Geometry(window->name);
    bool moved = false;
    int visible = -1;  // not given
    // Applied value by value: a value that does not fit ends the line (and the reading) after the
    // ones before it took effect.
    auto apply = [&] {
        if (moved) c.SetGeometry(window->name, r);
        if (visible >= 0 && std::string_view(window->name) != "OrvF") c.SetVisible(window->name, visible != 0);
    };
    try {
        for (int i = 1; i <= n; ++i) {
            const int v = ConfigMfntInt16(values[i]);
            switch (i) {
                case 1: visible = v != 0 ? 1 : 0; break;
                case 2: r.top = ClampEdge(v, screen.HeightTwips()); moved = true; break;
                case 3: r.left = ClampEdge(v, screen.WidthTwips()); moved = true; break;
                case 4: r.height = ClampSize(v); moved = true; break;
                case 5: r.width = ClampSize(v); moved = true; break;
                default: break;
            }
        }
    } catch (...) {
        apply();
        throw;
    }
    apply();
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
    return out;
}

void ConfigM::ConfigMSbrSave() {
    if (!Loaded) return;
    Loaded = false;
    const std::string path = ConfigMfntPath();
    int number = 0;
    try {
        ReplaceFile(path, ComposeText());
    } catch (...) {
        // Shutdown goes on whatever a section writer did; the box still tells the operator.
        number = ErrorOf(std::current_exception()).number;
    }
    if (number == 0) return;
    core_.svc.dialogs.MessageBox("ConfigMSbrSave", "Error Saving Configuration File.\n" + path + "\n" + IntText(number),
                                 MsgButtons::Ok, MsgIcon::Error);
}

}  // namespace orv
