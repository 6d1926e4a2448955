#pragma once
// The spectrum table, spectrum drawing through the graph, and the display controls of the main
// window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class OrvCore;

inline constexpr int kChannels = 8192;
inline constexpr int kPlotParams = 7;

struct SpectrumDef {
    std::int16_t Defined = 0;
    std::int16_t Active = 0;
    std::array<double, 7> SelTime{};
    std::int16_t Length = 8192;
    std::int16_t ZoomExp = 13;
    std::int16_t ScaleStep = 5;
    std::int16_t DataSel = 0;
    std::int16_t SelStart = 0;
    std::int16_t SelWidth = 8192;
    std::int16_t SelDivisor = 1;
    std::int16_t Overlay = 0;
    std::int16_t OvlSel = 0;
    std::int16_t OvlStart = 0;
    std::int16_t ViewOffset = 0;
    std::int16_t CursorPos = 0;
    std::int16_t OvlScroll = 1000;
    double OvlFactor = 1.0;
    std::int16_t LogScale = 0;
    std::int16_t Rollover = 0;
    std::int16_t Strip = 0;
    std::int16_t RoiLow = 1;
    std::int16_t RoiHigh = 1;
};

struct DisplayState {
    std::int16_t ZoomMinExp = 8;
    std::int16_t ZoomMaxExp = 13;
    std::int16_t ZoomExp = 13;
    double DisplayWidth = 8192;
    std::int16_t ScaleStep = 5;
    double FullScale = 500;
    std::int16_t DataSel = 0;
    std::int16_t SelStart = 0;
    std::int16_t SelWidth = 8192;
    std::int16_t SelDivisor = 1;
    std::int16_t OvlSel = 0;
    std::int16_t OvlStart = 0;
    std::uint8_t RedrawFlags = 0;
    std::int16_t UiBusy = 0;
    std::int16_t PreviousO = 0;
};

inline constexpr std::uint8_t kRedrawData = 1;
inline constexpr std::uint8_t kRedrawLabels = 2;

class DisplayM {
public:
    explicit DisplayM(OrvCore& core);

    // Spectrum table: parallel arrays, rows 0..LastSpectrum. Channel arrays are flat, kChannels per
    // row, so that a whole array can be handed to the graph.
    std::vector<SpectrumDef> SpcDefs;
    std::vector<std::string> SpcNames;
    std::vector<double> SpcData;
    std::vector<double> SpcRollData;
    std::vector<double> SpcScaledData;
    std::vector<double> SpcPlotParams;  // kPlotParams per row
    std::vector<double> SpcEventTotal;
    std::vector<double> SpcEventPrev;
    std::int16_t LastSpectrum = -1;
    std::int16_t CurSpectrum = -1;
    std::string SavedGraphName;

    double* Data(int s) { return SpcData.data() + std::size_t(s) * kChannels; }
    double* RollData(int s) { return SpcRollData.data() + std::size_t(s) * kChannels; }
    double* ScaledData(int s) { return SpcScaledData.data() + std::size_t(s) * kChannels; }
    double* PlotParams(int s) { return SpcPlotParams.data() + std::size_t(s) * kPlotParams; }

    DisplayState State;

    // Spectrum table.
    void InitSpectrumTable();
    void SetSpectrumCount(int n);
    void AddSpectrum(int defined);
    // Index of the spectrum with this name (ignoring case), appending one when there is none.
    int FindOrAddSpectrum(const std::string& name);
    void ZeroSelection();
    void ZeroAllSpectra();
    void WriteDisplaySection(std::string& out);
    void ReadDisplayLine(const std::string& line);
    void SelectSavedSpectrum();
    // The data selection table for a spectrum of this length.
    static void SelectionFor(int sel, int length, std::int16_t& start, std::int16_t& width, std::int16_t& divisor);
    // Recomputes SelStart, SelWidth, SelDivisor and OvlStart of spectrum s from its selections and
    // its Length.
    void SelectionsFollowLength(int s);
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
    void RecomputeDisplay();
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
    // Adds the run's time so far to the acquiring selections, while acquisition runs.
    void AddRunTimeSoFar();
    // True when CurSpectrum names a row of the table ("a spectrum is displayed").
    bool SpectrumShown() const;
    // The graph's window offset O, limited so that a window of DisplayWidth channels starting at
    // O + start stays inside the channel arrays.
    int WindowOffset(int start);

    OrvCore& core_;
    std::int16_t allocated_ = 0;
    std::int16_t created_ = 0;
};

}  // namespace orv
