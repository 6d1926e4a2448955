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
    // Auto full scale: at every redraw the full scale becomes the smallest step at or above the
    // largest count in view. Kept as its own "DspAuto" line of the [Display] section.
    std::int16_t AutoScale = 0;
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
    // How the spectrum and the overlay are traced: points, lines or histogram steps. Kept in the
    // [Orv] section of the configuration.
    enum : std::int16_t { kTracePoints = 0, kTraceLines = 1, kTraceHistogram = 2 };
    std::int16_t TraceStyle = kTracePoints;
    // Sets the trace style (anything but lines and histogram means points), the View menu's
    // check marks and both redraw bits.
    void SetTraceStyle(int style);

    // Spectrum table.
    void InitSpectrumTable();
    void SetSpectrumCount(int n);
    void AddSpectrum(int defined);
    // Index of the spectrum with this name (ignoring case), appending one when there is none.
    int FindOrAddSpectrum(const std::string& name);
    // Index of the spectrum with this name (ignoring case), or -1.
    int FindSpectrum(const std::string& name);
    void ZeroSelection();
    void ZeroAllSpectra();
    void WriteDisplaySection(std::string& out);
    // A [Display] line. A display line with a value out of its range is ignored as a whole, and
    // one that names no spectrum yet appends one only while FileSpectrumRoom lasts.
    void ReadDisplayLine(const std::string& line);
    // How many spectra the configuration file being read may still append. Each costs three
    // channel arrays (about 200 KB) whether or not anything fills it, so a file must not be able
    // to create thousands; the reader of the file sets it before the first line.
    static constexpr int kMaxSpectraFromFile = 256;
    int FileSpectrumRoom = kMaxSpectraFromFile;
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
    // The graph was laid out anew and its surfaces are blank: draw everything now, running or
    // stopped, rather than at the next change.
    void GraphResized();
    // The ranges of the graph's axis numbers for the displayed window and full scale.
    void UpdateAxes();
    // With auto full scale on for the displayed spectrum, the scale step that fits the window.
    void AutoFullScale();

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
    // Mouse gestures on the graph and the whole-spectrum key, through the routines of the buttons:
    // the wheel zooms in (steps > 0) or out about the channel under the mouse at plot-area X; a
    // drag from X to X sets both region limits as "Set CHAN" does; WholeSelection zooms out fully.
    void WheelZoom(int steps, double x);
    void DragRoi(double fromX, double toX);
    void WholeSelection();

private:
    // True when CurSpectrum names a row of the table ("a spectrum is displayed").
    bool SpectrumShown() const;
    // The graph's window offset O, limited so that a window of DisplayWidth channels starting at
    // O + start stays inside the channel arrays.
    int WindowOffset(int start);
    // After a zoom: the window offset that keeps selection channel `keep` (0-based) in view, at
    // plot-area X `place` when it is 0..1, else where it is unless it left the window (then in the
    // middle); the cursor stays on channel `cursor` when that is in view. Sets both bars' ranges.
    void KeepInView(int keep, double place, int cursor);

    OrvCore& core_;
    std::int16_t allocated_ = 0;
    std::int16_t created_ = 0;
};

}  // namespace orv
