#pragma once
// The spectrum table, spectrum drawing through the graph, and the display controls of the main
// window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigM.h"
#include "core/EnergyCalibration.h"
#include "core/PeakFigures.h"
#include "core/RunTime.h"
#include "core/Services.h"
#include "core/ShellState.h"
#include "core/SpcTable.h"

namespace orv {

class OrvModCfgM;

// What the display uses of the program.
struct DisplayMDeps {
    Services svc;
    OrvModCfgM& ModCfg;
    ShellState& Orv;
    IRunTime& Acquire;
};

class DisplayM final : public SpectrumTable, public IDisplaySection {
public:
    explicit DisplayM(const DisplayMDeps& deps);

    // How the spectrum and the overlay are traced: points, lines or histogram steps. Kept in the
    // [Orv] section of the configuration.
    enum : std::int16_t { kTracePoints = 0, kTraceLines = 1, kTraceHistogram = 2 };
    std::int16_t TraceStyle = kTraceLines;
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
    void BeginDisplaySection() override { FileSpectrumRoom = kMaxSpectraFromFile; }
    void WriteDisplaySection(std::string& out) override;
    // A [Display] line. A display line with a value out of its range is ignored as a whole, and
    // one that names no spectrum yet appends one only while FileSpectrumRoom lasts.
    void ReadDisplayLine(const std::string& line) override;
    // How many spectra the configuration file being read may still append. Each costs three
    // channel arrays (about 200 KB) whether or not anything fills it, so a file must not be able
    // to create thousands; the reader of the file sets it before the first line.
    static constexpr int kMaxSpectraFromFile = 256;
    int FileSpectrumRoom = kMaxSpectraFromFile;
    void SelectSavedSpectrum();
    // The data selection table for a spectrum of this length.
    static void SelectionFor(int sel, int length, std::int16_t& start, std::int16_t& width, std::int16_t& divisor);
    // Recomputes SelStart, SelWidth, SelDivisor and OvlStart of spectrum s from its selections and
    // its Length.
    void SelectionsFollowLength(int s) override;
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
    // With auto full scale on for the displayed spectrum, the smallest scale step that shows the
    // highest count in the window at or below kAutoScaleHeadroom of the full scale.
    void AutoFullScale();
    void FitScaleToView();
    static constexpr double kAutoScaleHeadroom = 0.9;
    // The shaded region of interest and its limit lines, under the trace.
    void DrawRoiShade();
    // The region's limits from the channel boxes, in order, when they make a region of the
    // displayed selection.
    std::optional<std::pair<int, int>> ShownRoi();
    // The run figures beside the graph: counting time (h:mm:ss), total counts of the selection,
    // its mean rate over that time and the region's rate.
    void UpdateRunFigures();
    // Total counts of the acquisition selection and the region's gross sum (negative: no region),
    // from the last full redraw.
    double SelectionTotal = 0;
    double RoiGross = -1;

    // Display controls.
    void InitDisplay();
    void SetDataSelection(int sel, int overlay);
    // Copies the live acquisition and overlay selections into a spectrum's record.
    void StoreSelections(SpectrumDef& r) const;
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
    // Mouse gestures on the graph and the whole-spectrum key, through the routines of the buttons:
    // the wheel zooms in (steps > 0) or out about the channel under the mouse at plot-area X; a
    // drag from X to X sets both region limits as "Set CHAN" does; WholeSelection zooms out fully.
    void WheelZoom(int steps, double x);
    void DragRoi(double fromX, double toX);
    void WholeSelection();
    // The keyboard's: the cursor by a number of channels (the window follows it), the full scale
    // fitted once to what is in view (as Auto Full Scale does at every redraw), Log Scale on or off.
    void MoveCursor(int channels);
    void FitFullScale();
    void ToggleLogScale();

    // Figures of the region of interest and the energy scale.
    // The figures of the region lo..hi of the displayed selection; none when no spectrum is shown
    // or the region does not lie inside the selection and the spectrum's length.
    std::optional<PeakFigures> RegionFigures(int lo, int hi);
    // The same for the limits in the channel boxes (either order).
    std::optional<PeakFigures> CurrentRegionFigures();
    // The second ROI line: net area ± σ, centroid ± σ and FWHM, with energies when calibrated;
    // a figure that cannot be computed reads "-".
    std::string RoiFiguresText(const PeakFigures& f);
    // " : <energy> <unit>" of selection channel k when the displayed spectrum is calibrated, else "".
    std::string CursorEnergyText(int k);
    // The Energy Calibration window (CalibF): it shows and changes the displayed spectrum's scale.
    // Apply takes a, b and c from the boxes; Add Peak the current region's centroid with the
    // energy typed for it; Fit makes the scale from two or three such peaks; Clear removes the
    // scale. Every refusal is said in the window's message line.
    void CalibFShow();
    void CalibApplyClick();
    void CalibAddPeakClick();
    void CalibFitClick();
    void CalibClearPeaksClick();
    void CalibClearClick();
    // The peaks added so far (full-resolution channels), and the spectrum they were taken on.
    std::vector<CalibrationPoint> CalibPoints;
    int CalibPointsSpectrum = -1;
    // The "[Calibration]" section: one "EnergyCal = name, a, b, c, unit" line per calibrated
    // spectrum; written only when there is one.
    void WriteCalibrationSection(std::string& out) override;
    void ReadCalibrationLine(const std::string& line) override;

private:
    void CalibMessage(const std::string& text);
    void CalibShowPoints();
    void CalibSet(const EnergyCalibration& cal);
    // The unit typed (keV when empty); false, with the reason shown, when it cannot be kept.
    bool CalibUnit(std::string& unit);
    // Adds the run's time so far to the acquiring selections, while acquisition runs.
    void AddRunTimeSoFar();
    // True when CurSpectrum names a row of the table ("a spectrum is displayed").
    bool SpectrumShown() const;
    // A presentation setting of the shown spectrum (log scale, rollover, overlay, strip) as its record
    // holds it; the check boxes only show and change the record. Off when no spectrum is shown.
    bool Shown(std::int16_t SpectrumDef::*setting) const {
        return SpectrumShown() && SpcDefs[std::size_t(CurSpectrum)].*setting != 0;
    }
    // The graph's window offset O, limited so that a window of DisplayWidth channels starting at
    // O + start stays inside the channel arrays.
    int WindowOffset(int start);
    // After a zoom: the window offset that keeps selection channel `keep` (0-based) in view, at
    // plot-area X `place` when it is 0..1, else where it is unless it left the window (then in the
    // middle); the cursor stays on channel `cursor` when that is in view. Sets both bars' ranges.
    void KeepInView(int keep, double place, int cursor);

    DisplayMDeps core_;
    std::int16_t allocated_ = 0;
    std::int16_t created_ = 0;
};

}  // namespace orv
