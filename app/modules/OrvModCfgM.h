#pragma once
// The module table and its receive rings, the module scan, and the logic of the module
// configuration window.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/FT_D2XXM.h"
#include "core/ModuleKinds.h"
#include "core/ModuleSetup.h"
#include "core/Services.h"
#include "core/SpcTable.h"

namespace orv {

// What the module scan and the module configuration use of the program.
struct OrvModCfgMDeps {
    Services svc;
    SpectrumTable& Display;
};

inline constexpr std::uint32_t kRingSize = 1048576;

// A row of the module table: what the driver reports of the device and its setup.
struct ModuleRecord : ModuleSetup {
    std::uint32_t Flags = 0;
    std::uint32_t Type = 0;
    std::uint32_t ID = 0;
    std::uint32_t LocId = 0;
    FT_HANDLE Handle = 0;
};

class OrvModCfgM {
public:
    explicit OrvModCfgM(const OrvModCfgMDeps& deps);

    // Module table, indexed 0..LastModule in driver list order.
    std::vector<ModuleRecord> Modules;
    std::int16_t LastModule = -1;
    std::int16_t ChainCount = 0;
    std::int16_t MaxModuleID = 0;

    // One ring of kRingSize bytes per module, the bytes of module m at [m * kRingSize, (m+1) * kRingSize).
    std::vector<std::uint8_t> ModuleRing;
    std::vector<std::uint32_t> RingWrite;
    std::vector<std::uint32_t> RingRead;
    std::uint8_t* Ring(int module) { return ModuleRing.data() + std::size_t(module) * kRingSize; }

    // Module configuration window state.
    std::int16_t ModCfgBusy = 0;
    std::int16_t ShownChain = 0;

    // The last scan's device report (CR LF line ends).
    std::string DeviceReport;
    // Modules (front, behind) that the scan found cabled one behind the other with the same ID.
    std::vector<std::pair<int, int>> SameIdCables;

    // Warnings about chains that cannot be decoded as cabled and set up, one sentence each: two
    // modules of one cable with the same ID, a module between MP modules of a chain that does not
    // forward, an enabled module in no chain.
    std::vector<std::string> ChainWarnings() const;
    // Shows the device report with the current warnings after it, and returns the warnings.
    std::vector<std::string> OrvModCfgMsbrReportWarnings();

    // Empties the tables to a single zeroed entry, as the re-initialisation of the USB devices does.
    // The device report of the last scan stays until the next scan.
    void ResetTables();

    // Scan.
    void OrvModCfgMsbrScan();
    std::int16_t OrvModCfgMfntReadDevID(const std::string& serial);
    std::int16_t OrvModCfgMfntLinked(int a, int b);
    std::int16_t OrvModCfgMfntNextWithID(int start, int id) const;
    std::int16_t OrvModCfgMfntFindModule(int chain, int id) const;

    // Module configuration window.
    void OrvModCfgMsbrShowChain(int chain);
    void OrvModCfgMsbrEnableControls(int flag);
    void OrvModCfgMsbrSelectChainOf(int listIndex);
    void ChainSelectorClick();
    // Row control handlers; `row` is 0..7.
    void ResolutionClick(int row);
    void TimerClick(int row);
    void MpClick(int row);
    void EnableClick(int row);

private:
    void AssignChains();
    void FindSameIdCables();
    void SplashSetBar(int slot, int height, int count);
    void SplashChainCreated(int chain);
    void SplashModuleJoined(int chain);
    // The module of this row in the chain the selector names, or -1.
    int RowModule(int row);

    OrvModCfgMDeps core_;
    // Splash bar heights (twips) and module counts per chain slot during a scan.
    std::array<int, 8> splashHeight_{};
    std::array<int, 8> splashCount_{};
};

}  // namespace orv
