// Placeholder: the help viewer is being written.
#include "config/HelpM.h"

#include "shell/OrvCore.h"

namespace orv {

HelpM::HelpM(OrvCore& core) : core_(core) {}
void HelpM::HelpMsbrInit() {}
void HelpM::HelpMsbrFindStart() {}
void HelpM::HelpMsbrGoStart() {}
void HelpM::HelpMsbrUnload() {}
void HelpM::ShowAt(const std::string&) {}
std::string HelpMfntFileUrl(const std::string& path) { return path.empty() ? std::string() : "file://" + path; }

}  // namespace orv
