#pragma once
#include <memory>

#include "core/FT_D2XXM.h"

namespace orv {
// The driver the program runs on: the vendor library for Orv, the simulated bench for OrvSim.
std::unique_ptr<ID2xx> MakeProgramDriver(bool simulated);
}  // namespace orv
