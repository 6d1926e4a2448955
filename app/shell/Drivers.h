#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FT_D2XXM.h"

namespace orv {
// The driver the program runs on: the vendor library or libftdi1 for Orv (see ChooseUsbDriver),
// the simulated bench for OrvSim.
std::unique_ptr<ID2xx> MakeProgramDriver(bool simulated, UsbDriverChoice choice = UsbDriverChoice::Auto);

// The binding Orv uses: the command line's, else the "USB_Driver" line of the configuration file
// the program is about to read (the scan comes before that reading), else Auto.
UsbDriverChoice ChooseUsbDriver(const std::optional<UsbDriverChoice>& fromCommandLine);
}  // namespace orv
