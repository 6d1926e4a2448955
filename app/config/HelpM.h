#pragma once
// The help viewer's start page and navigation.
#include <string>

namespace orv {

class OrvCore;

class HelpM {
public:
    explicit HelpM(OrvCore& core);

    std::string HelpStartUrl;

    void HelpMsbrInit();
    void HelpMsbrFindStart();
    void HelpMsbrGoStart();
    void HelpMsbrUnload();
    // Navigates the help browser and shows the help window.
    void ShowAt(const std::string& url);

private:
    OrvCore& core_;
};

std::string HelpMfntFileUrl(const std::string& path);

}  // namespace orv
