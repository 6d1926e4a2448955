#pragma once
// The configuration file: window positions, link mode, module settings and display settings.
#include <string>

namespace orv {

class OrvCore;

class ConfigM {
public:
    explicit ConfigM(OrvCore& core);

    std::string ConfigMfntPath();
    void ConfigMSbrLoad();
    void ConfigMSbrSave();

private:
    OrvCore& core_;
};

// The value parser of the module and display lines: fills values[1..] and returns the count.
int OrvModCfgMfntParseNumbers(const std::string& text, double* values, int limit);

}  // namespace orv
