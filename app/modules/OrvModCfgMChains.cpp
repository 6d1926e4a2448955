// Chains that cannot be decoded as they are set up: what the scan finds on the cables, and what
// the settings make of the chains at a start. These are warnings; acquisition goes on as set.
#include <string>
#include <vector>

#include "core/StringM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

void OrvModCfgM::FindSameIdCables() {
    SameIdCables.clear();
    // Two modules of one cable with the same ID are never linked by the chain assignment, which
    // only looks for ID + 1 behind a module; asked directly, the one in front answers for the
    // other in MP mode, and then its events carry the other's values with its own ID.
    for (int i = 0; i <= LastModule; ++i) {
        for (int j = 0; j <= LastModule; ++j) {
            if (i == j || Modules[std::size_t(i)].DevID != Modules[std::size_t(j)].DevID) continue;
            if (OrvModCfgMfntLinked(i, j) != 0) SameIdCables.emplace_back(i, j);
        }
    }
}

std::vector<std::string> OrvModCfgM::ChainWarnings() const {
    std::vector<std::string> out;
    const auto at = [this](int i) -> const ModuleRecord& { return Modules[std::size_t(i)]; };
    for (const auto& [front, behind] : SameIdCables) {
        if (front > LastModule || behind > LastModule) continue;
        out.push_back("Modules " + at(front).SerialNumber + " and " + at(behind).SerialNumber +
                      " are cabled one behind the other and both have ID " + IntText(at(front).DevID) +
                      ": in MP mode the values of " + at(behind).SerialNumber + " are counted in the spectrum of " +
                      at(front).SerialNumber + ". Give them different IDs.");
    }
    for (int chain = 1; chain <= ChainCount; ++chain) {
        int first = 0, last = 0;  // the lowest and highest ID of the chain's enabled MP modules
        for (int id = 1; id <= 8; ++id) {
            const int m = OrvModCfgMfntFindModule(chain, id);
            if (m < 0 || at(m).Enabled != 1 || at(m).MP != 1) continue;
            if (first == 0) first = id;
            last = id;
        }
        for (int id = first + 1; first != 0 && id < last; ++id) {
            const int m = OrvModCfgMfntFindModule(chain, id);
            if (m < 0 || (at(m).Enabled == 1 && at(m).MP == 1)) continue;
            out.push_back("Chain " + IntText(chain) + ": module " + at(m).SerialNumber + " (ID " + IntText(id) +
                          ") between MP modules is " + (at(m).Enabled != 1 ? "disabled" : "not in MP mode") +
                          ": the modules behind it are not forwarded and every event of the chain fails framing. " +
                          (at(m).Enabled != 1 ? "Enable it" : "Set it to MP") +
                          ", or take the modules behind it out of MP mode.");
        }
    }
    for (int i = 0; i <= LastModule; ++i) {
        if (at(i).Enabled != 1 || at(i).Chain != 0) continue;
        out.push_back("Module " + at(i).SerialNumber + " (ID " + IntText(at(i).DevID) +
                      ") is enabled but in no chain: it is read, but its events are never counted. "
                      "Disable it, or cable the modules into at most 8 chains.");
    }
    return out;
}

std::vector<std::string> OrvModCfgM::OrvModCfgMsbrReportWarnings() {
    const std::vector<std::string> warnings = ChainWarnings();
    std::string text = DeviceReport;
    if (!warnings.empty()) {
        text += "\r\n  Warnings\r\n";
        for (const auto& w : warnings) text += "    " + w + "\r\n";
    }
    core_.svc.controls.SetText("txtboxDInfo", text);
    return warnings;
}

}  // namespace orv
