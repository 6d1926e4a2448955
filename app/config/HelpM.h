#pragma once
// The help viewer's start page and navigation.
#include <string>

#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

// What the help viewer uses of the program.
struct HelpMDeps {
    Services svc;
    ShellState& Orv;
};

class HelpM {
public:
    explicit HelpM(const HelpMDeps& deps);

    // The start page as a "file:///" address, or empty when no documentation was found.
    std::string HelpStartUrl;

    void HelpMsbrInit();
    void HelpMsbrFindStart();
    void HelpMsbrGoStart();
    void HelpMsbrUnload();
    // Navigates the help browser and shows the help window.
    void ShowAt(const std::string& url);

    // The help window's three commands.
    void MenuBackClick();
    void MenuForwardClick();
    void MenuHomeClick();

    // AppDir + AppName + "Cfg/" + AppName + "Hlp.url" and AppDir + AppName + "Hlp/" + AppName + "Hlp.htm".
    std::string PointerFilePath();
    std::string DefaultFilePath();

private:
    HelpMDeps core_;
};

// "file:///" + the path with every "\" turned into "/", percent-encoded (RFC 3986: every byte but
// letters, digits, "/" and the characters a path may hold as they are); empty for an empty path. A
// path that already starts with "/" (every absolute path on this system) gets "file://", so that
// the address names that path and not one below an empty host.
std::string HelpMfntFileUrl(const std::string& path);

// What a pointer file's text names: the value of the last "FILE" line inside a "[HELP]" section
// (empty when there is none).
std::string HelpMfntPointerFileTarget(const std::string& text);

}  // namespace orv
