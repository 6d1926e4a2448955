/*
 * Runs a replay as a small state machine laid over the normal acquisition. A begin, from the menu
 * or the link, loads the recording into the driver and dispatches the Start; the timer tick then
 * takes the phase from Starting to Running, and to Stopping once the driver has nothing more to
 * send. End is the one way back to Idle: it writes the closing status and unloads the recording.
 * While the phase is not Idle the recording must stay loaded, because the tick and End use the
 * driver without checking it.
 */
#include "listmode/ReplayM.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/StringM.h"
#include "listmode/ListReplayDriver.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
constexpr const char* kBoxTitle = "Replay List Mode";
// The progress on the status line, at most this often.
constexpr double kProgressSeconds = 1.0;

std::string Bytes(std::uint64_t n) { return FormatNumber(static_cast<double>(n), "###,###,###,##0"); }

// The separator goes in only once the text is non-empty: "A" and "B" give "A, B", and an empty
// list gives an empty string.
std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}
}  // namespace

ReplayM::ReplayM(OrvCore& core) : core_(core) {}

void ReplayM::ReplayMsbrMenu() {
    IDialogs& d = core_.svc.dialogs;
    // Active() also covers a replay whose Start is still waiting, when Running is still 0.
    if (Active() || core_.Orv.Running != 0) {
        d.MessageBox(kBoxTitle, "Stop the acquisition before replaying a list-mode file.", MsgButtons::Ok,
                     MsgIcon::Information);
        return;
    }
    FileDialogRequest r;
    r.title = "Replay List Mode";
    r.fileName = core_.ListMode.ListModePath();
    r.defaultExt = "lst";
    r.filter = "List-Mode Files (*.lst)|*.lst|All Files (*.*)|*.*";
    r.pathMustExist = true;
    const std::optional<std::string> path = d.FileDialog(r);
    if (!path || path->empty()) return;
    // A replay adds its events to the spectra: counts already there would mix with the file's.
    const DisplayM& dm = core_.Display;
    // SpcData is one flat array with kChannels values per spectrum, and LastSpectrum is an index:
    // 2 means three spectra, -1 means none. The min keeps the search inside the array.
    const std::size_t rows = std::min(dm.SpcData.size(), std::size_t(std::max(dm.LastSpectrum + 1, 0)) * kChannels);
    const bool counts = std::any_of(dm.SpcData.begin(), dm.SpcData.begin() + static_cast<std::ptrdiff_t>(rows),
                                    [](double v) { return v != 0; });
    bool zero = false;
    if (counts) {
        const int keep = d.Ask(kBoxTitle,
                               "The spectra hold counts. The replay adds the file's events to what they hold.\n\n"
                               "Keep: add to the counts shown.\nZero: zero all spectra first.",
                               {"Keep", "Zero", "Cancel"}, MsgIcon::Question);
        // Ask gives the position of the button, so whatever is neither Keep (0) nor Zero (1)
        // cancels.
        if (keep != 0 && keep != 1) return;
        zero = keep == 1;
    }
    const int speed = d.Ask(kBoxTitle,
                            "Replay " + std::filesystem::path(*path).filename().string() +
                                " at the speed it was recorded, as the run went, or as fast as possible?",
                            {"Recorded Speed", "As Fast As Possible", "Cancel"}, MsgIcon::Question);
    if (speed != 0 && speed != 1) return;
    // Zeroing waits for both answers, so cancelling at the speed question leaves the counts as
    // they were.
    if (zero) core_.Display.ZeroAllSpectra();
    const std::string problem = ReplayMfntBegin(*path, speed == 1);
    if (!problem.empty()) d.MessageBox(kBoxTitle, problem, MsgButtons::Ok, MsgIcon::Warning);
}

// The phase and the path are set only after the Start has been accepted, so a refusal at any step
// leaves the replay Idle.
std::string ReplayM::ReplayMfntBegin(const std::string& path, bool asFastAsPossible) {
    OrvM& orv = core_.Orv;
    const auto refuse = [&](const std::string& why) {
        const std::string text = "Replay Not Started: " + why;
        orv.OrvMsbrSetStatus(text);
        return text;
    };
    if (!Driver) return refuse("this program has no replay driver");
    const AdvisoryM& adv = core_.Advisory;
    // A pending or busy advisory may be about to change Running, so it refuses the replay just as
    // a running acquisition does.
    if (Active() || orv.Running != 0 || adv.PendingAdvisory != 0 || adv.AdvisoryBusy != 0)
        return refuse("stop the acquisition first");
    auto source = std::make_unique<FileListSource>(path);
    if (!source->Ok()) return refuse(path + " cannot be opened (" + source->Error() + ")");
    std::error_code ec;
    // The error_code form does not throw; on failure the size goes in as 0, which the driver takes
    // as unknown.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::string error;
    if (!Driver->Load(std::move(source), ec ? 0 : size, asFastAsPossible, error))
        return refuse(path + " is not a readable list-mode file (" + error + ")");

    // Recorded modules the module table lacks, or has disabled, are not opened: their bytes are
    // not replayed, and the operator is told which they are.
    notInTable_.clear();
    const OrvModCfgM& mc = core_.ModCfg;
    for (const ListModule& lm : Driver->Header().Modules) {
        if (lm.Enabled != 1) continue;
        bool found = false;
        // LastModule is the index of the last row, hence <=, and the size check covers a table
        // shorter than it says.
        for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m) {
            const ModuleRecord& r = mc.Modules[static_cast<std::size_t>(m)];
            if (r.SerialNumber == lm.SerialNumber && r.Enabled == 1) found = true;
        }
        if (!found) notInTable_.push_back(lm.SerialNumber);
    }
    // The driver must be unloaded when the Start is refused, or a later ordinary Start would open
    // recorded modules in place of real ones. The reason is read from the status line before
    // refuse writes over it.
    if (!core_.Advisory.OrvMsbrDispatchAdvisory(-1)) {
        Driver->Unload();
        return refuse(core_.svc.controls.Text("Status"));
    }
    path_ = path;
    fast_ = asFastAsPossible;
    phase_ = Phase::Starting;
    // A time far in the past makes the first running tick report progress at once.
    lastProgress_ = -1e9;
    std::string status = "Replaying " + path + (fast_ ? " As Fast As Possible" : " At The Recorded Speed");
    if (!notInTable_.empty()) status += "; Not In The Module Table, Not Replayed: " + Join(notInTable_);
    orv.OrvMsbrSetStatus(status);
    return {};
}

// Splits at the first "=", so the path may itself contain one: " replay = run=2.lst " gives the
// key REPLAY and the path "run=2.lst".
int ReplayM::ReplayMfntLinkExecute(const std::string& command) {
    const std::string t = Trim(command);
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) return 0;
    const std::string key = UpperCase(Trim(std::string_view(t).substr(0, eq)));
    if (key != "REPLAY" && key != "REPLAYFAST") return 0;
    const std::string path = Trim(std::string_view(t).substr(eq + 1));
    if (path.empty()) {
        core_.Orv.OrvMsbrSetStatus("Replay Not Started: " + key + "= needs the path of a list-mode file");
        return -1;
    }
    return ReplayMfntBegin(path, key == "REPLAYFAST").empty() ? 1 : -1;
}

void ReplayM::ReplayMsbrTick() {
    if (phase_ == Phase::Idle) return;
    OrvM& orv = core_.Orv;
    AdvisoryM& adv = core_.Advisory;
    switch (phase_) {
        case Phase::Idle: return;
        case Phase::Starting:
            // Running at 0 has two meanings here: with an advisory pending the Start is still to
            // come; with none it has run and failed, and End reports why.
            if (adv.PendingAdvisory != 0 && orv.Running == 0) return;  // the Start has not run yet
            if (orv.Running == 0) {
                End();
                return;
            }
            phase_ = Phase::Running;
            [[fallthrough]];
        case Phase::Running: {
            if (orv.Running == 0) {  // stopped by the operator, the link or a failure
                End();
                return;
            }
            if (Driver->Finished()) {
                // If the stop is not accepted the phase stays Running, so the next tick asks
                // again.
                if (adv.OrvMsbrDispatchAdvisory(-2)) phase_ = Phase::Stopping;
                return;
            }
            const double now = core_.svc.clock.MonotonicSeconds();
            if (now - lastProgress_ < kProgressSeconds) return;
            lastProgress_ = now;
            const ListReplayStats s = Driver->Stats();
            orv.OrvMsbrSetStatus("Replaying " + path_ + ": " + FormatNumber(100.0 * s.FileFraction, "0") +
                                 " % Of The File, " + FormatNumber(static_cast<double>(s.MicrosReplayed) / 1e6, "0.0") +
                                 " s Of The Run, " + Bytes(s.BytesSent) + " Bytes");
            return;
        }
        case Phase::Stopping:
            // Both conditions are needed: the stop must have run completely before End corrects
            // the times and unloads the driver.
            if (orv.Running == 0 && adv.PendingAdvisory == 0) End();
            return;
    }
}

// The phase is read before it is reset, and the statistics and reader are used before Unload ends
// the replay.
void ReplayM::End() {
    const bool reachedEnd = phase_ == Phase::Stopping;
    const bool started = phase_ != Phase::Starting;
    phase_ = Phase::Idle;
    const ListReplayStats s = Driver->Stats();
    const ListModeReader& reader = Driver->Reader();
    std::string text;
    if (!started) {
        text = "Replay Not Started: " + core_.svc.controls.Text("Status");
    } else if (reachedEnd) {
        text = "Replay Of " + path_ + " Finished: " + Bytes(s.BytesSent) + " Bytes Replayed";
        if (reader.TrailerRead() && reader.Trailer().HasAcquisition) {
            // The counts are the recorded run's, so their time is too: this run's own length (the
            // replay's start, the file's drain after the stop, the tick that saw its end) is
            // replaced by the time the recorded run's Save Data wrote.
            const double recorded = static_cast<double>(reader.Trailer().AcquisitionMicros) / 1e6;
            // The times are shifted, not overwritten, so that earlier runs kept in the spectra
            // still count. With 600 s recorded and 603 s measured, delta is -3, and a spectrum
            // showing 1603 s becomes 1600 s.
            const double delta = recorded - core_.Acquire.LastRunSeconds;
            DisplayM& d = core_.Display;
            for (int sp = 0; sp <= d.LastSpectrum && static_cast<std::size_t>(sp) < d.SpcDefs.size(); ++sp) {
                SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(sp)];
                if (def.Active != 1 || def.DataSel < 0 || def.DataSel >= static_cast<int>(def.SelTime.size())) continue;
                double& t = def.SelTime[static_cast<std::size_t>(def.DataSel)];
                // A time of 0 is left alone, as nothing was booked on that spectrum.
                if (t > 0) t = std::max(0.0, t + delta);
            }
            text += "; Acquisition Time As Recorded: " + GeneralNumber(recorded) + " s";
        }
    } else {
        text = "Replay Of " + path_ + " Stopped At " + FormatNumber(100.0 * s.FileFraction, "0") +
               " % Of The File: " + Bytes(s.BytesSent) + " Bytes Replayed";
    }
    if (started && !core_.Acquire.StartFailure.empty()) text += "; " + core_.Acquire.StartFailure;
    // Checked only at the end of the file: after an early stop the reader has not seen the rest,
    // so being incomplete says nothing about the file.
    if (reachedEnd && !reader.Complete()) text += "; The File Is Cut Short Or Damaged, " + reader.Summary();
    if (s.BytesInGaps > 0) text += "; " + Bytes(s.BytesInGaps) + " Bytes Were Not Recorded (Gaps)";
    if (s.BytesNotOpened > 0)
        text += "; " + Bytes(s.BytesNotOpened) + " Bytes Of Modules Not Replayed" +
                (notInTable_.empty() ? std::string() : " (" + Join(notInTable_) + ")");
    Driver->Unload();
    core_.Orv.OrvMsbrSetStatus(text);
}

}  // namespace orv
