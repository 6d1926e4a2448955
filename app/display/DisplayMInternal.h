#pragma once
// Control names and small helpers shared by the drawing and the control routines of DisplayM.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/StringM.h"

namespace orv::display {

inline constexpr const char* kMainWindow = "OrvF";
inline constexpr const char* kSpectrumList = "OrvGphCmBx";
inline constexpr const char* kOverlayBox = "ChkOverlay";
inline constexpr const char* kLogBox = "ChkVLinLog";
inline constexpr const char* kRolloverBox = "ChkVTrnRol";
inline constexpr const char* kStripBox = "ChkStrip";
inline constexpr const char* kAutoScaleBox = "ChkAutoScale";
inline constexpr const char* kChanBox[2] = {"TbxChan_0", "TbxChan_1"};
inline constexpr const char* kRunTimeBox = "TbxRealTime";
inline constexpr const char* kTotalCountsBox = "TbxTotalCounts";
inline constexpr const char* kMeanRateBox = "TbxMeanRate";
inline constexpr const char* kRoiRateBox = "TbxRoiRate";
inline constexpr const char* kTraceMenu[3] = {"Menu_View_Points", "Menu_View_Lines", "Menu_View_Histogram"};
inline constexpr const char* kSelectionButton[7] = {"CmdMS_0", "CmdMS_1", "CmdMS_2", "CmdMS_3",
                                                    "CmdMS_4", "CmdMS_5", "CmdMS_6"};

// The value of a channel box: the whole text (blanks around it aside) must be a decimal number
// whose value, rounded halves to even, fits 16 bits. Anything else (empty, "12abc", "1e9", "inf")
// is no value.
inline std::optional<int> ChannelBoxValue(std::string_view raw) {
    const std::optional<double> value = WholeNumber(raw);
    if (!value) return std::nullopt;
    const double r = std::nearbyint(*value);
    if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
    return static_cast<int>(r);
}

}  // namespace orv::display
