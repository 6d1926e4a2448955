/*
 * Finds the page the help viewer starts at and steers the browser service from there.
 * Initialisation looks for a pointer file that names a page, falls back to the default page, and
 * keeps the result as an encoded file address in HelpStartUrl. That address is shared state: it
 * decides whether the documentation menu is enabled, it is where Home leads, and it is where Back
 * stops, so it must be found before any of these are used. Exceptions from navigation are
 * swallowed.
 */
#include "config/HelpM.h"

#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "config/SettingsM.h"
#include "core/FileIo.h"
#include "core/StringM.h"

namespace orv {

namespace {

// True when path names a regular file this program can read.
bool Readable(const std::string& path) {
    const int fd = OpenForReading(path, nullptr);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

HelpM::HelpM(const HelpMDeps& deps) : core_(deps) {}

// No separator is inserted after AppDir, so it must end with "/": "/opt/x/" and "Orv" give
// "/opt/x/OrvCfg/OrvHlp.url".
std::string HelpM::PointerFilePath() {
    const ShellState& o = core_.Orv;
    return o.AppDir + o.AppName + "Cfg/" + o.AppName + "Hlp.url";
}

std::string HelpM::DefaultFilePath() {
    const ShellState& o = core_.Orv;
    return o.AppDir + o.AppName + "Hlp/" + o.AppName + "Hlp.htm";
}

std::string HelpMfntFileUrl(const std::string& path) {
    if (path.empty()) return {};
    std::string p = path;
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    // Every byte that may not stand in an address path as it is ("#", "%", "?", blanks, bytes of
    // other scripts) is percent-encoded, so that a folder named "Run #3" or "100%" stays a folder.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : p) {
        // Without the unsigned type a byte above 127 could be negative, and the shift below would
        // index outside kHex. "#" is 0x23 and becomes "%23".
        const auto u = static_cast<unsigned char>(ch);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                           std::string_view("-._~/:@!$&'()*+,;=").find(ch) != std::string_view::npos;
        if (plain) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[u >> 4];
            encoded += kHex[u & 15];
        }
    }
    return (encoded[0] == '/' ? "file://" : "file:///") + encoded;
}

std::string HelpMfntPointerFileTarget(const std::string& text) {
    std::string target;
    bool inHelp = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(std::string_view(text).substr(pos, end - pos));
        // Between CR and LF this yields an empty line, which is skipped below.
        pos = end + 1;
        if (!line.empty() && line[0] == '[') {
            // Every line that starts with "[" sets this again, so another section's header ends
            // the help section.
            inHelp = UpperCase(line).find("[HELP]") != std::string::npos;
            continue;
        }
        if (!inHelp || line.size() < 4 || UpperCase(line.substr(0, 4)) != "FILE") continue;
        const int eq = OrvModCfgMfntFirstOf(line, "=");
        // A later FILE line replaces an earlier one, even with an empty value when it has no "=".
        target = eq > 0 ? Trim(std::string_view(line).substr(static_cast<std::size_t>(eq))) : std::string();
    }
    return target;
}

void HelpM::HelpMsbrFindStart() {
    std::string path;
    // Only a regular file of sane size: a FIFO in its place must not hang start-up.
    const SettingsFileRead pointer = SettingsMfntReadFile(PointerFilePath());
    const bool readToEnd = pointer.status == SettingsFileRead::Status::Read;
    if (readToEnd) path = HelpMfntPointerFileTarget(pointer.bytes);
    // A pointer that names a page that cannot be opened counts as no pointer, and the default page
    // is tried.
    if (readToEnd && !path.empty() && Readable(path)) {
        HelpStartUrl = HelpMfntFileUrl(path);
        return;
    }
    const std::string fallback = DefaultFilePath();
    HelpStartUrl = Readable(fallback) ? HelpMfntFileUrl(fallback) : std::string();
}

void HelpM::HelpMsbrInit() {
    IControls& c = core_.svc.controls;
    c.SetVisible("HelpF", false);
    HelpMsbrFindStart();
    if (!HelpStartUrl.empty()) {
        c.SetEnabled("Menu_Help_Documentation", true);
        // The start page is loaded while the window is still hidden.
        HelpMsbrGoStart();
    } else {
        c.SetEnabled("Menu_Help_Documentation", false);
    }
}

void HelpM::HelpMsbrGoStart() {
    try {
        core_.svc.help.Navigate(HelpStartUrl);
    } catch (...) {
        // Navigation problems are never reported; the page simply does not change.
    }
}

void HelpM::HelpMsbrUnload() { core_.svc.controls.SetVisible("HelpF", false); }

void HelpM::ShowAt(const std::string& url) {
    try {
        // When this fails, the window is still shown, with whatever page it held.
        core_.svc.help.Navigate(url);
    } catch (...) {}
    IControls& c = core_.svc.controls;
    c.SetVisible("HelpF", true);
    c.Raise("HelpF");
}

void HelpM::MenuBackClick() {
    try {
        // Going back ends at the start page even if the browser's history reaches further. The
        // comparison is textual, so CurrentUrl must encode addresses as HelpMfntFileUrl does.
        if (core_.svc.help.CurrentUrl() != HelpStartUrl) core_.svc.help.Back();
    } catch (...) {}
}

void HelpM::MenuForwardClick() {
    try {
        core_.svc.help.Forward();
    } catch (...) {}
}

void HelpM::MenuHomeClick() { HelpMsbrGoStart(); }

}  // namespace orv
