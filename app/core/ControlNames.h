#pragma once
// Every control the program logic addresses by name: the one list that the windows (whose Qt
// object names these are), the logic and the test doubles agree on. A test builds the real
// windows and finds every name of it there; the controls of the tests refuse any other name, and
// the Qt controls log one, so a control renamed on one side only cannot quietly switch off a
// feature.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A single name (count 0) or the indexed family base + "_0" ... base + "_<count-1>".
struct ControlName {
    std::string_view base;
    int count = 0;
};

inline constexpr ControlName kControlNames[] = {
    // Main window (OrvF).
    {"OrvF"},
    {"Status"},
    {"OrvStartcmdbtn"},
    {"OrvStopcmdbtn"},
    {"TbxCntRate"},
    {"TbxTime"},
    {"TbxRealTime"},
    {"TbxTotalCounts"},
    {"TbxMeanRate"},
    {"TbxRoiRate"},
    {"Menu_View_Overview"},
    {"OrvGphCmBx"},
    {"CmdMS", 7},
    {"TbxChan", 2},
    {"ChkOverlay"},
    {"ChkVLinLog"},
    {"ChkVTrnRol"},
    {"ChkStrip"},
    {"Menu_Exit"},
    {"Menu_Advisory_1"},
    {"Menu_Advisory_2"},
    {"Menu_Advisory_3"},
    {"Menu_Advisory_7"},
    {"Menu_Advisory_8"},
    {"Menu_Advisory_9"},
    {"Menu_Abort_Advisory"},
    {"Menu_DDE_Wait"},
    {"Menu_DDE_NoWait"},
    {"Menu_Execute_Advisory"},
    {"Menu_Help_Documentation"},
    {"ChkAutoScale"},
    {"Menu_View_Points"},
    {"Menu_View_Lines"},
    {"Menu_View_Histogram"},
    {"ChkListMode"},
    {"Menu_Record_List_Mode"},
    {"Menu_Replay_List_Mode"},
    {"Menu_List_Mode_File_Name"},
    // Module configuration (OrvModCfgF), one row of controls per module of a chain.
    {"OrvModCfgF"},
    {"OrvChainCmBx"},
    {"OrvCtrlFrm", 8},
    {"OrvDevSNlbl", 8},
    {"OrvResCmBx", 8},
    {"OrvTmrCmBx", 8},
    {"OrvMPChBx", 8},
    {"OrvEnabledChBx", 8},
    {"OrvCPSlbl", 8},
    {"OrvErrlbl", 8},
    // Scan splash (SplashF): one bar per chain.
    {"SplashF"},
    {"CHlbl", 8},
    {"DVlbl", 8},
    {"DevCntPBox", 8},
    // GateSet editor (GtBldrF).
    {"GtBldrF"},
    {"GtStTxtBox"},
    {"Menu_GtBldr_Open"},
    {"Menu_GtBldr_Save"},
    {"Menu_GtBldr_Test"},
    {"Menu_GtBldr_Help"},
    // The other windows.
    {"OverviewF"},
    {"DevInfoF"},
    {"txtboxDInfo"},
    {"HelpF"},
    {"SysInfoF"},
    {"VrsionF"},
    {"VrsionSettings"},
    {"WaitF"},
    // The matrix window (MatrixF) and its menu item.
    {"Menu_Matrices"},
    {"MatrixF"},
    // Energy Calibration (CalibF) and its menu item.
    {"Menu_Energy_Calibration"},
    {"CalibF"},
    {"LblCalSpectrum"},
    {"TbxCalA"},
    {"TbxCalB"},
    {"TbxCalC"},
    {"TbxCalUnit"},
    {"TbxCalEnergy"},
    {"LblCalPoints"},
    {"LblCalMessage"},
    // The Peak Table (PeakTableF) and its menu item.
    {"Menu_Peak_Table"},
    {"PeakTableF"},
    {"LblPeakSpectrum"},
    {"TbxPeakThreshold"},
    {"TbxPeakFwhm"},
    {"GrdPeaks"},
    {"PicPeakFit"},
    {"CmBxPeakOrder"},
    {"SpnFitPeaks"},
    {"CmBxFitBackground"},
    {"ChkFitTail"},
    {"ChkFitStep"},
    {"LblPeakMessage"},
    // Presets: the main window's menu item and progress, and the Presets dialog (PresetsF).
    {"Menu_Presets"},
    {"PrbPreset"},
    {"lblPreset"},
    {"PresetsF"},
    {"TbxPresetRealTime"},
    {"TbxPresetCounts"},
    {"TbxPresetRoiCounts"},
    {"TbxPresetRoiSigma"},
    {"ChkPresetSave"},
};

// True when `name` is on the list.
bool IsControlName(std::string_view name);
// Every name on the list, families spelled out.
std::vector<std::string> AllControlNames();

}  // namespace orv
