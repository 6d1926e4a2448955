#pragma once
// A module as the module table sets it up, beside what the driver reports of it: its serial and
// description, its place in a chain and its settings. The module table's record and the
// list-mode file's record of a module at the start of a run both are one of these, so that the
// file keeps exactly what the table held.
#include <cstdint>
#include <string>

namespace orv {

struct ModuleSetup {
    std::string SerialNumber;
    std::string Description;
    std::int16_t Chain = 0;
    std::int16_t DevID = 0;
    std::int16_t ResIndex = 0;
    std::int16_t TmrCode = 0;
    std::int16_t TmrModule = 0;
    std::int16_t MP = 0;
    std::int16_t Enabled = 0;
};

}  // namespace orv
