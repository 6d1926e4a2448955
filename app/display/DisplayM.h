#pragma once
// The spectrum table, spectrum drawing through the graph, and the display controls of the main
// window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ConfigM.h"
#include "core/Services.h"
#include "core/SpectrumTable.h"

namespace orv {

class OrvModCfgM;

// What the display uses of the program.
struct DisplayMDeps {
    Services svc;
    OrvModCfgM& ModCfg;
};

class DisplayM final : public SpectrumTable, public IDisplaySection {
public:
    explicit DisplayM(const DisplayMDeps& deps);

    // Spectrum table.
    void InitSpectrumTable();
    void SetSpectrumCount(int n);
    void AddSpectrum(int defined);
    // Index of the spectrum with this name (ignoring case), appending one when there is none.
    int FindOrAddSpectrum(const std::string& name);
    void ZeroSelection();
    void ZeroAllSpectra();
    void WriteDisplaySection(std::string& out) override;
    void ReadDisplayLine(const std::string& line) override;
    void SelectSavedSpectrum();
    // The data selection table for a spectrum of this length.
    static void SelectionFor(int sel, int length, std::int16_t& start, std::int16_t& width, std::int16_t& divisor);
    static const char* SelectionLabel(int sel);

    // Drawing.
    void ClearGraph();
    void RedrawSpectrum();
    void UpdateSelectionStats();
    void DrawSelection(int which);
    void DrawRoi();
    void UpdateLabels();

    // Display controls.
    void InitDisplay();
    void SetDataSelection(int sel, int overlay);
    void StepZoom(int dir);
    void StepScale(int dir);
    void UpdateScrollRanges();
    void RecomputeDisplay() override;
    void SelectSpectrum(int index);
    void TrackScroll();

    // Handlers of the main window's display controls.
    void SpectrumListClick();
    void DataSelectionClick(int i);
    void WidthClick(int i);
    void HeightClick(int i);
    void SetChanClick(int i);
    void CheckBoxClick(const char* name);
    void OverlayClick();
    void OScrollChanged();
    void HScrollChanged();
    void VScrollChanged();

private:
    // True when CurSpectrum names a row of the table ("a spectrum is displayed").
    bool SpectrumShown() const;
    // The graph's window offset O, limited so that a window of DisplayWidth channels starting at
    // O + start stays inside the channel arrays.
    int WindowOffset(int start);

    DisplayMDeps core_;
    std::int16_t allocated_ = 0;
    std::int16_t created_ = 0;
};

}  // namespace orv
