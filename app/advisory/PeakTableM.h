#pragma once
// The peak table window's logic (PeakTableF) and the one place that reads counts for the peak
// search and fits (the table, the link's PEAKS and FIT).
//
// PeakTableMfntRead copies the selection, so that the search and the fits (tens of milliseconds for
// a full spectrum) can run on the table's worker thread while acquisition goes on adding counts;
// the table itself is computed by analysis/PeakFitM's PeakFitMfntTable.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/PeakFitM.h"
#include "core/EnergyCalibration.h"
#include "core/RunTime.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class DataFileM;
class DisplayM;

// What the table reads of the program.
struct PeakTableMDeps {
    Services svc;
    ShellState& Orv;
    DisplayM& Display;
    DataFileM& DataFile;
    IRunTime& Acquire;
};

class PeakTableM {
public:
    explicit PeakTableM(const PeakTableMDeps& deps);
    ~PeakTableM();
    PeakTableM(const PeakTableM&) = delete;
    PeakTableM& operator=(const PeakTableM&) = delete;

    // A copy of the counts of selection `sel` of spectrum `spectrum` with its time (brought up to
    // now while acquisition runs) and calibration; nothing, with the reason in `error`, when the
    // selection has no acquired data.
    std::optional<PeakInput> PeakTableMfntRead(int spectrum, int sel, std::string& error);

    // ---- the window's logic (PeakTableF) ----
    PeakSearchOptions Options;
    // Known energies the operator typed, by row (NaN: none).
    std::vector<double> KnownEnergies;
    // The table shown, and whether a computation of a newer one is under way.
    PeakTable Shown;
    bool Busy() const;
    // Reads the displayed spectrum's acquiring selection and hands it to the worker (or computes
    // at once when Synchronous); nothing while a computation is under way.
    void PeakTableMsbrRefresh();
    // Called by the window's one-second timer: refreshes while acquisition runs and the window is
    // shown, and takes a finished table. True when Shown changed.
    bool PeakTableMfntTick(bool windowShown);
    // Takes a finished table into Shown; true when there was one.
    bool PeakTableMfntCollect();
    // The displayed spectrum's region of interest set to row `row`'s fit region (or +-1.5 FWHM
    // around a peak not fitted), as Set CHAN does; false when the row is not one of the table or
    // the table is of another spectrum than the one displayed.
    bool PeakTableMfntSelectRow(int row);
    // The table as CSV into `path` (replacing a file there). Empty on success, else the reason.
    std::string PeakTableMfntSaveCsv(const std::string& path);
    // Save CSV...: asks for the file, then saves; what was done or why not (empty when cancelled).
    std::string PeakTableMfntSaveCsvClick();
    // Fit Region: a fit of the displayed spectrum's region of interest (its acquiring selection)
    // with these options, kept in RegionFit and drawn over the spectrum; the text gives each peak's
    // figures or why there are none.
    std::string PeakTableMfntFitRegion(const PeakFitOptions& options);
    PeakFitResult RegionFit;
    PeakInput RegionInput;
    // The calibration fitted from the rows with known energies, set on the displayed spectrum
    // (order 1 or 2); the text says what was done or why not.
    std::string PeakTableMfntCalibrate(int order);
    // The resolution fitted from the calibrated rows' FWHM; the text gives it or why not.
    std::string PeakTableMfntResolutionText(int order);
    // For tests: compute on the calling thread.
    bool Synchronous = false;
    // The row last chosen (its fit drawn over the spectrum), -1 for none.
    int ChosenRow = -1;

private:
    void Work();
    // The chosen row's fit as the display's fitted curve (none when the row has no fit).
    void ShowChosenFit();

    PeakTableMDeps core_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PeakInput> job_;
    std::optional<PeakSearchOptions> jobOptions_;
    std::optional<PeakTable> done_;
    bool working_ = false;
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace orv
