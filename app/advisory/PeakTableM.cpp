/*
 * Reads the counts of the displayed spectrum, has them searched and fitted for peaks, and keeps
 * the resulting table for region selection, CSV, calibration and resolution. A refresh copies the
 * counts on the calling thread and hands them over in job_; the worker leaves its table in done_,
 * and only a later collect moves that into Shown. The mutex guards job_, jobOptions_, done_,
 * working_ and quit_. Shown, KnownEnergies, ChosenRow and the display are used without it, so the
 * calls that touch them must come from one thread.
 */
#include "advisory/PeakTableM.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "advisory/DataFileM.h"
#include "core/Errors.h"
#include "core/FileIo.h"
#include "core/StringM.h"
#include "display/DisplayM.h"

namespace orv {

PeakTableM::PeakTableM(const PeakTableMDeps& deps) : core_(deps) {}

PeakTableM::~PeakTableM() {
    {
        // Set under the lock, so the worker cannot test its wait condition, miss the flag and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // The thread exists only once a job was posted. A fit already running is finished first, so
    // the join can take that long.
    if (worker_.joinable()) worker_.join();
}

std::optional<PeakInput> PeakTableM::PeakTableMfntRead(int spectrum, int sel, std::string& error) {
    DisplayM& d = core_.Display;
    // Both lists are indexed below, so the number must lie inside each of them as well as within
    // LastSpectrum.
    if (spectrum < 0 || spectrum > d.LastSpectrum || std::size_t(spectrum) >= d.SpcDefs.size() ||
        std::size_t(spectrum) >= d.SpcNames.size()) {
        error = "no spectrum is displayed";
        return std::nullopt;
    }
    const std::string& name = d.SpcNames[std::size_t(spectrum)];
    // The time acquired up to now, as a Save Data during the run would write it.
    if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
    std::optional<SelectionBlock> block;
    try {
        block = core_.DataFile.SelectionBlockOf(spectrum, sel);
    } catch (...) {
        const ErrorInfo e = ErrorOf(std::current_exception());
        error = "the counts of spectrum " + name + " could not be read: error " + IntText(e.number) + " (" +
                e.description + ")";
        return std::nullopt;
    }
    if (!block) {
        error = "spectrum " + name + " has no acquired data in selection " + DataFileM::SelectionLabel(sel) +
                " (acquisition time 0): Start and Stop first";
        return std::nullopt;
    }
    PeakInput in;
    in.Spectrum = spectrum;
    in.Sel = sel;
    in.Name = name;
    in.Label = block->Label;
    in.Divisor = block->Divisor;
    in.Time = block->Time;
    in.Cal = d.SpcDefs[std::size_t(spectrum)].Calib;
    in.Counts.assign(block->Counts, block->Counts + block->Channels);
    return in;
}

// job_ covers the time until the worker picks the work up, working_ the computation itself. A
// finished table waiting in done_ does not count as busy.
bool PeakTableM::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return working_ || job_.has_value();
}

void PeakTableM::PeakTableMsbrRefresh() {
    DisplayM& d = core_.Display;
    // A request made while one is under way is dropped, not queued. Jobs are posted only here, so
    // job_ is still empty when it is filled below.
    if (Busy()) return;
    std::string error;
    const int s = d.CurSpectrum;
    // The 0 is only a filler for a missing spectrum: PeakTableMfntRead refuses such a number
    // before it uses the selection.
    const int sel = s >= 0 && std::size_t(s) < d.SpcDefs.size() ? d.SpcDefs[std::size_t(s)].DataSel : 0;
    std::optional<PeakInput> in = PeakTableMfntRead(s, sel, error);
    if (!in) {
        // A failed read takes the same path as a finished table, so the next collect replaces
        // Shown with the reason.
        PeakTable t;
        t.Error = "No table: " + error + ".";
        if (s >= 0 && std::size_t(s) < d.SpcNames.size()) t.Name = d.SpcNames[std::size_t(s)];
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = std::move(t);
        return;
    }
    if (Synchronous) {
        // Even when computed at once the table goes to done_, so the caller still has to collect
        // it.
        PeakTable t = PeakFitMfntTable(*in, Options);
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = std::move(t);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(in);
        jobOptions_ = Options;
        // Started with the first job and kept for the object's life. The new thread blocks on the
        // mutex until this scope ends, and then finds job_ filled even if the notification came
        // before it waited.
        if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    }
    wake_.notify_one();
}

void PeakTableM::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || job_.has_value(); });
        // Quitting comes before a job still waiting, which is then dropped.
        if (quit_) return;
        PeakInput in = std::move(*job_);
        const PeakSearchOptions options = *jobOptions_;
        // A moved-from optional still holds a value. Without the reset Busy would stay true and
        // the next wait would return at once with an emptied input.
        job_.reset();
        working_ = true;
        // The fit runs unlocked, so Busy and collect do not stall the window. working_ was set
        // before the unlock, which leaves no moment where the job looks finished.
        lock.unlock();
        PeakTable t = PeakFitMfntTable(in, options);
        lock.lock();
        // Cleared under the same lock that stores the table, so a caller who sees the worker idle
        // also finds its result.
        working_ = false;
        done_ = std::move(t);
    }
}

bool PeakTableM::PeakTableMfntCollect() {
    std::optional<PeakTable> t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        t = std::move(done_);
        done_.reset();
    }
    if (!t) return false;
    // The energies typed and the chosen row stay with their peaks: each goes to the new row of the
    // same spectrum and selection nearest its peak, when that lies within half its width.
    std::vector<double> known(t->Rows.size(), NAN);
    int chosen = -1;
    // For another spectrum or selection, or when either table failed, the loop is skipped: all
    // typed energies and the chosen row are dropped.
    const bool same = t->Ok && Shown.Ok && t->Spectrum == Shown.Spectrum && t->Sel == Shown.Sel;
    for (std::size_t i = 0; same && i < Shown.Rows.size(); ++i) {
        const PeakRow& old = Shown.Rows[i];
        // With an FWHM of 6 the reach is 3 channels, and a peak exactly 3 away no longer matches;
        // with 1.2 it would be 0.6 and is raised to 1. An old peak at 500 with reach 3 takes a new
        // one at 501.5 over one at 498.
        const double reach = std::max(1.0, 0.5 * (old.Fitted ? old.Fwhm : Shown.Fwhm));
        int best = -1;
        for (std::size_t j = 0; j < t->Rows.size(); ++j)
            if (std::fabs(t->Rows[j].Channel - old.Channel) < reach &&
                (best < 0 || std::fabs(t->Rows[j].Channel - old.Channel) <
                                 std::fabs(t->Rows[std::size_t(best)].Channel - old.Channel)))
                best = static_cast<int>(j);
        if (best < 0) continue;
        // Two old rows can meet in one new row. The later typed energy then wins, while a row
        // without one erases nothing.
        if (i < KnownEnergies.size() && std::isfinite(KnownEnergies[i])) known[std::size_t(best)] = KnownEnergies[i];
        if (static_cast<int>(i) == ChosenRow) chosen = best;
    }
    KnownEnergies = std::move(known);
    ChosenRow = chosen;
    Shown = std::move(*t);
    // Must come last, as it reads the new Shown and ChosenRow together.
    ShowChosenFit();
    return true;
}

void PeakTableM::ShowChosenFit() {
    DisplayM::FitCurve& curve = core_.Display.FitShown;
    // Noted before the curve is cleared, because removing an old curve needs a redraw as much as
    // drawing a new one.
    const bool drawn = curve.Spectrum >= 0;
    curve = {};
    if (ChosenRow >= 0 && std::size_t(ChosenRow) < Shown.Rows.size()) {
        const PeakRow& r = Shown.Rows[std::size_t(ChosenRow)];
        if (r.Region >= 0 && std::size_t(r.Region) < Shown.Fits.size()) {
            const PeakFitResult& f = Shown.Fits[std::size_t(r.Region)];
            curve.Spectrum = Shown.Spectrum;
            curve.Sel = Shown.Sel;
            curve.Lo = f.Lo;
            curve.Counts = f.Curve;
        }
    }
    if (drawn || curve.Spectrum >= 0) core_.Display.State.RedrawFlags |= kRedrawData;
}

// The collect runs even when the window is hidden or acquisition has stopped, so the last job's
// table still arrives. With the worker, a table usually shows a tick or more after its refresh.
bool PeakTableM::PeakTableMfntTick(bool windowShown) {
    if (windowShown && core_.Orv.Running != 0) PeakTableMsbrRefresh();
    return PeakTableMfntCollect();
}

bool PeakTableM::PeakTableMfntSelectRow(int row) {
    if (row < 0 || std::size_t(row) >= Shown.Rows.size()) return false;
    DisplayM& d = core_.Display;
    if (d.CurSpectrum < 0 || std::size_t(d.CurSpectrum) >= d.SpcNames.size() ||
        d.SpcNames[std::size_t(d.CurSpectrum)] != Shown.Name)
        return false;
    ChosenRow = row;
    ShowChosenFit();
    const PeakRow& r = Shown.Rows[std::size_t(row)];
    int lo = r.Lo, hi = r.Hi;
    // The limits are rounded outward: channel 200.4 with FWHM 4 spans 194.4 to 206.4 and gives 194
    // to 207. A row not fitted keeps its own Lo and Hi.
    if (r.Fitted) {
        // The peak itself, +-1.5 FWHM, as a counted region of it would be set.
        lo = static_cast<int>(std::floor(r.Channel - 1.5 * r.Fwhm));
        hi = static_cast<int>(std::ceil(r.Channel + 1.5 * r.Fwhm));
    }
    return d.SetRoi(lo, hi);
}

std::string PeakTableM::PeakTableMfntSaveCsv(const std::string& path) {
    if (!Shown.Ok) return "There is no peak table to save: Refresh first.";
    try {
        ReplaceFile(path, PeakFitMfntTableCsv(Shown));
    } catch (...) {
        const ErrorInfo e = ErrorOf(std::current_exception());
        return "The peak table could not be written to " + path + ": error " + IntText(e.number) + " (" +
               e.description + ").";
    }
    return {};
}

std::string PeakTableM::PeakTableMfntSaveCsvClick() {
    // Tested here too, so that no file dialog opens when there is nothing to save.
    if (!Shown.Ok) return "There is no peak table to save: Refresh first.";
    FileDialogRequest request;
    request.save = true;
    request.title = "Save the Peak Table";
    request.fileName = Shown.Name + "_peaks.csv";
    request.defaultExt = "csv";
    request.filter = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*";
    const std::optional<std::string> path = core_.svc.dialogs.FileDialog(request);
    if (!path) return {};
    const std::string why = PeakTableMfntSaveCsv(*path);
    return why.empty() ? "Saved the table to " + *path + "." : why;
}

std::string PeakTableM::PeakTableMfntFitRegion(const PeakFitOptions& options) {
    DisplayM& d = core_.Display;
    // Cleared before the checks, so an early return leaves no earlier fit behind.
    RegionFit = {};
    const int s = d.CurSpectrum;
    if (s < 0 || std::size_t(s) >= d.SpcDefs.size()) return "No spectrum is displayed.";
    const auto region = d.CurrentRegion();
    if (!region) return "Set the region of interest (two different channels) around the peaks first.";
    std::string error;
    std::optional<PeakInput> in = PeakTableMfntRead(s, d.SpcDefs[std::size_t(s)].DataSel, error);
    if (!in) return "No fit: " + error + ".";
    RegionInput = std::move(*in);
    RegionFit = PeakFitMfntFit(RegionInput.Counts, region->first, region->second, options);
    DisplayM::FitCurve& curve = d.FitShown;
    curve = {};
    // The display holds one fitted curve. A row left chosen would bring its own fit back at the
    // next ShowChosenFit.
    ChosenRow = -1;
    // Flagged before the fit is judged, since a failed fit has also removed the old curve.
    d.State.RedrawFlags |= kRedrawData;
    if (!RegionFit.Ok) return RegionFit.Error;
    curve.Spectrum = RegionInput.Spectrum;
    curve.Sel = RegionInput.Sel;
    curve.Lo = RegionFit.Lo;
    curve.Counts = RegionFit.Curve;
    std::string text = "Channels " + IntText(RegionFit.Lo) + " to " + IntText(RegionFit.Hi) +
                       ": chi2/ndf = " + FormatNumber(RegionFit.ChiSquarePerNdf(), "0.00") + " (" +
                       IntText(RegionFit.Ndf) + ")";
    if (!RegionFit.Note.empty()) text = RegionFit.Note + "\n" + text;
    for (std::size_t j = 0; j < RegionFit.Peaks.size(); ++j) {
        const FittedPeak& p = RegionFit.Peaks[j];
        text += "\nPeak " + IntText(static_cast<long long>(j + 1)) + ": centroid " + FormatNumber(p.Centroid, "0.00") +
                " \u00B1 " + FormatNumber(p.CentroidSigma, "0.000");
        if (RegionInput.Cal.Present) {
            const PeakEnergy e = PeakFitMfntEnergy(RegionInput.Cal, RegionInput.Divisor, p.Centroid, p.CentroidSigma,
                                                   p.Fwhm, p.FwhmSigma);
            text += " (" + FormatNumber(e.Energy, "0.00") + " \u00B1 " + FormatNumber(e.EnergySigma, "0.00") + " " +
                    RegionInput.Cal.Unit + ")";
        }
        text += ", FWHM " + FormatNumber(p.Fwhm, "0.00") + " \u00B1 " + FormatNumber(p.FwhmSigma, "0.00") + ", area " +
                FormatNumber(p.Area, "###,###,##0") + " \u00B1 " + FormatNumber(p.AreaSigma, "###,###,##0");
        // No rate without a time to divide by. An area of 1200 in 60 s gives 20.000 /s, its
        // uncertainty scaled alike.
        if (RegionInput.Time > 0)
            text += ", rate " + FormatNumber(p.Area / RegionInput.Time, "0.000") + " \u00B1 " +
                    FormatNumber(p.AreaSigma / RegionInput.Time, "0.000") + " /s";
    }
    return text;
}

std::string PeakTableM::PeakTableMfntCalibrate(int order) {
    DisplayM& d = core_.Display;
    if (d.CurSpectrum < 0 || std::size_t(d.CurSpectrum) >= d.SpcNames.size() ||
        d.SpcNames[std::size_t(d.CurSpectrum)] != Shown.Name)
        return "The table is not of the displayed spectrum: Refresh first.";
    std::vector<CalibrationPointSigma> points;
    for (std::size_t i = 0; i < Shown.Rows.size() && i < KnownEnergies.size(); ++i) {
        const PeakRow& r = Shown.Rows[i];
        if (!std::isfinite(KnownEnergies[i]) || !r.Fitted) continue;
        // The points are in full channels while the rows count channels of the selection: with
        // Divisor 4 a centroid uncertainty of 0.05 becomes 0.2.
        points.push_back({FullChannelOf(r.Channel, Shown.Divisor), r.ChannelSigma * Shown.Divisor, KnownEnergies[i]});
    }
    const std::string unit = Shown.Cal.Present ? Shown.Cal.Unit : std::string("keV");
    const CalibrationFit fit = PeakFitMfntCalibrate(points, order, unit);
    if (!fit.Calibration) return fit.Error;
    // The display may refuse the calibration. Shown is changed only after it accepts, so table and
    // display keep the same one.
    const std::string refused = d.ApplyCalibration(*fit.Calibration);
    if (!refused.empty()) return refused;
    Shown.Cal = *fit.Calibration;
    // Only the energies are worked out anew; the fitted channels and widths stay, so no refresh is
    // needed.
    for (PeakRow& r : Shown.Rows)
        r.Energy = PeakFitMfntEnergy(Shown.Cal, Shown.Divisor, r.Channel, r.ChannelSigma, r.Fwhm, r.FwhmSigma);
    return "Calibrated from " + IntText(static_cast<long long>(points.size())) +
           " peaks: E = " + FormatNumber(fit.Calibration->A, "0.0000") + " + " +
           FormatNumber(fit.Calibration->B, "0.000000") + " ch" +
           (order == 2 ? " + " + FormatNumber(fit.Calibration->C, "0.000E+00") + " ch^2" : std::string()) + " " + unit +
           ".";
}

std::string PeakTableM::PeakTableMfntResolutionText(int order) {
    if (!Shown.Ok || !Shown.Cal.Present) return "The resolution needs a calibrated spectrum's table.";
    std::vector<ResolutionPoint> points;
    // Rows without a fit, or whose width or its uncertainty in energy is not positive, give no
    // point.
    for (const PeakRow& r : Shown.Rows)
        if (r.Fitted && r.Energy.Fwhm > 0 && r.Energy.FwhmSigma > 0)
            points.push_back({r.Energy.Energy, r.Energy.Fwhm, r.Energy.FwhmSigma});
    const ResolutionFit fit = PeakFitMfntResolution(points, order);
    if (!fit.Ok) return fit.Error;
    const std::string& u = Shown.Cal.Unit;
    // The fit is of the squared width: R0 = 1 and R1 = 0.003 give 4 at E = 1000, so an FWHM of 2.
    std::string text = "FWHM^2 = " + FormatNumber(fit.R0, "0.0000") + " + " + FormatNumber(fit.R1, "0.000000") + " E";
    if (order == 2) text += " + " + FormatNumber(fit.R2, "0.000E+00") + " E^2";
    text += " (" + u + "^2) from " + IntText(static_cast<long long>(points.size())) + " peaks";
    return text;
}

}  // namespace orv
