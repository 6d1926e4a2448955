// The module configuration window's rows: the chain shown, its modules' settings and the handlers
// of their controls.
#include "modules/OrvModCfgM.h"

#include <algorithm>

#include "modules/OrvModCfgMInternal.h"

namespace orv {

using namespace modcfg;

// Shows one chain in the window's eight rows and writes changes of the row controls back to the
// module table. A row stands for a module ID, not a table position: row r shows ID r + 1 of the
// chain, and the handlers find the module again from the row and the chain selector. ModCfgBusy
// ties both directions together, since it is held while rows are filled and keeps the handlers
// from taking that for input. A chain number out of range leaves all rows hidden and ShownChain at
// 0.
void OrvModCfgM::OrvModCfgMsbrShowChain(int chain) {
    IControls& c = core_.svc.controls;
    const BusyScope busy(ModCfgBusy);
    for (int r = 0; r < 8; ++r) {
        c.SetVisible(Indexed("OrvCtrlFrm", r), false);
        c.SetVisible(Indexed("OrvTmrCmBx", r), false);
    }
    ShownChain = 0;
    int highest = 0;
    if (chain >= 1 && chain <= ChainCount && LastModule >= 0 && MaxModuleID > 0) {
        ShownChain = static_cast<std::int16_t>(chain);
        for (int i = 0; i <= LastModule; ++i) {
            const ModuleRecord& m = Modules[std::size_t(i)];
            if (m.Chain != chain || m.DevID < 1 || m.DevID > 8) continue;
            // A second module with the same chain and ID would overwrite the row of the first, while
            // the row's controls act on the first (the one FindModule returns): show that one only.
            if (OrvModCfgMfntFindModule(chain, m.DevID) != i) continue;
            // IDs missing from the chain leave gaps: a chain with IDs 1 and 3 shows rows 0 and 2.
            const int r = m.DevID - 1;
            c.SetText(Indexed("OrvDevSNlbl", r), m.SerialNumber);
            c.SetListIndex(Indexed("OrvResCmBx", r), m.ResIndex);
            c.SetListIndex(Indexed("OrvTmrCmBx", r), m.TmrCode);
            c.SetValue(Indexed("OrvMPChBx", r), m.MP);
            c.SetValue(Indexed("OrvEnabledChBx", r), m.Enabled);
            c.SetVisible(Indexed("OrvTmrCmBx", r), m.TmrModule == 1);
            c.SetVisible(Indexed("OrvCtrlFrm", r), true);
            highest = std::max(highest, r);
        }
    }
    TwipsRect g = c.Geometry("OrvModCfgF");
    // Fits the window to the lowest row in use. With ID 3 as the highest, highest is 2 and the
    // height 1320 + 960 + 960 = 3240 twips; an empty chain gets the same 2280 as a single first
    // row.
    g.height = kRowTop0 + kRowPitch * highest + 2 * kRowPitch;
    c.SetGeometry("OrvModCfgF", g);
}

// Only -1 enables the controls; any other value, 1 included, disables them.
void OrvModCfgM::OrvModCfgMsbrEnableControls(int flag) {
    IControls& c = core_.svc.controls;
    const bool on = flag == -1;
    for (int r = 0; r < 8; ++r) {
        for (const char* base : {"OrvResCmBx", "OrvTmrCmBx", "OrvMPChBx", "OrvEnabledChBx"})
            c.SetEnabled(Indexed(base, r), on);
    }
}

// Makes the chain selector follow an entry of the spectrum list. The entry for no spectra has no
// "Chain(" in its text and leaves the selector as it is.
void OrvModCfgM::OrvModCfgMsbrSelectChainOf(int listIndex) {
    IControls& c = core_.svc.controls;
    const std::string text = c.ListText(kSpectrumList, listIndex);
    const std::size_t p = text.find("Chain(");
    // The chain's number is the one character after "Chain(" (chains run 1..8).
    if (p == std::string::npos || p < 1 || p + 6 >= text.size()) return;
    const char digit = text[p + 6];
    if (digit < '0' || digit > '9') return;
    const int n = digit - '0';
    // The scan adds the chains in order from 1, so chain n is at list position n - 1.
    if (n >= 1 && n <= ChainCount) c.SetListIndex(kChainList, n - 1);
}

void OrvModCfgM::ChainSelectorClick() {
    UnlessBusy(ModCfgBusy, [&] {
        IControls& c = core_.svc.controls;
        const int index = c.ListIndex(kChainList);
        // Passes the entry's data, not its position; the "X" entry carries 0, which hides all
        // rows.
        if (index >= 0) OrvModCfgMsbrShowChain(c.ListData(kChainList, index));
    });
}

// Without a selected entry the chain is 0, for which the search returns -1; the handlers then
// change nothing.
int OrvModCfgM::RowModule(int row) {
    IControls& c = core_.svc.controls;
    const int index = c.ListIndex(kChainList);
    const int chain = index >= 0 ? c.ListData(kChainList, index) : 0;
    return OrvModCfgMfntFindModule(chain, row + 1);
}

// Stores the chosen resolution and, if the module has a spectrum, adapts that spectrum's length
// and zoom at once.
void OrvModCfgM::ResolutionClick(int row) {
    UnlessBusy(ModCfgBusy, [&] {
        IControls& c = core_.svc.controls;
        const int m = RowModule(row);
        const std::string list = Indexed("OrvResCmBx", row);
        const int index = c.ListIndex(list);
        if (m >= 0 && index >= 0 && index < static_cast<int>(kResolutionChannels.size())) {
            const int length = kResolutionChannels[static_cast<std::size_t>(index)];
            Modules[std::size_t(m)].ResIndex = static_cast<std::int16_t>(index);
            SpectrumTable& display = core_.Display;
            if (m <= display.LastSpectrum) {
                // Finds the power of two of the length, for example 10 for 1024. The loop ends
                // only for lengths of 2 or more, so each entry of kResolutionChannels must be at
                // least that.
                int b = 1;
                while ((length >> b) != 1) ++b;
                SpectrumDef& def = display.SpcDefs[std::size_t(m)];
                def.Length = static_cast<std::int16_t>(length);
                def.ZoomExp = static_cast<std::int16_t>(b);
                display.SelectionsFollowLength(m);
                // State holds the zoom of the spectrum on display, so a change to another module's
                // spectrum must not touch it.
                if (m == display.CurSpectrum) {
                    display.State.ZoomMaxExp = static_cast<std::int16_t>(b);
                    display.State.ZoomExp = static_cast<std::int16_t>(b);
                    display.RecomputeDisplay();
                }
            }
        }
    });
}

void OrvModCfgM::TimerClick(int row) {
    UnlessBusy(ModCfgBusy, [&] {
        const int m = RowModule(row);
        const int index = core_.svc.controls.ListIndex(Indexed("OrvTmrCmBx", row));
        // Codes run from 0 to 15; an index of -1, with nothing selected, leaves the old code in
        // place.
        if (m >= 0 && index >= 0 && index <= 15) Modules[std::size_t(m)].TmrCode = static_cast<std::int16_t>(index);
    });
}

void OrvModCfgM::MpClick(int row) {
    UnlessBusy(ModCfgBusy, [&] {
        const int m = RowModule(row);
        // Stored as exactly 1 or 0, because ChainWarnings compares with 1.
        if (m >= 0) Modules[std::size_t(m)].MP = core_.svc.controls.Value(Indexed("OrvMPChBx", row)) ? 1 : 0;
    });
}

void OrvModCfgM::EnableClick(int row) {
    UnlessBusy(ModCfgBusy, [&] {
        const int m = RowModule(row);
        // A module disabled between MP modules of its chain is accepted here; ChainWarnings is
        // what reports it.
        if (m >= 0) Modules[std::size_t(m)].Enabled = core_.svc.controls.Value(Indexed("OrvEnabledChBx", row)) ? 1 : 0;
    });
}

}  // namespace orv
