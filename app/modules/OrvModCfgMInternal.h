#pragma once
// What the files of the module table share: control names, the window's row geometry and the text
// helpers. Only OrvModCfgM*.cpp include it.
#include <cstdint>
#include <string>

#include "core/BusyScope.h"
#include "core/StringM.h"

namespace orv::modcfg {

inline constexpr const char* kChainList = "OrvChainCmBx";
inline constexpr const char* kSpectrumList = "OrvGphCmBx";

// Splash geometry in twips: bars stand on the line 2800 and grow upwards by one step per module.
inline constexpr int kBarBase = 2800;
inline constexpr int kBarStep = 125;
inline constexpr int kCountLabelAbove = 280;

// Row geometry of the configuration window, in twips.
inline constexpr int kRowTop0 = 1320;
inline constexpr int kRowPitch = 480;

inline std::string Indexed(const char* base, int i) { return std::string(base) + "_" + std::to_string(i); }
inline std::string Dec(long long v) { return IntText(v); }

// Runs a handler of the window's controls unless the window is changing them itself (ModCfgBusy
// -1), and holds that flag while it runs, so that the changes it makes raise no handlers in turn;
// the flag is given back on every way out.
template <typename Handler>
void UnlessBusy(std::int16_t& busy, Handler&& handler) {
    if (busy == -1) return;
    const BusyScope held(busy);
    handler();
}

}  // namespace orv::modcfg
