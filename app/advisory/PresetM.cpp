#include "advisory/PresetM.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <span>
#include <vector>

#include "acquisition/AcquireM.h"
#include "advisory/AdvisoryM.h"
#include "advisory/DataFileM.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "display/DisplayMInternal.h"

namespace orv {

namespace {
constexpr double kTickRange = 4294967296.0;  // the tick counter wraps at 2^32 ms
constexpr int kSelections = 7;
constexpr int kProgressSteps = 1000;
constexpr double kWaitCheckSeconds = 0.166;
constexpr const char* kTrapTitle = "Varnel Advisor Error";
constexpr const char* kTrapPrefix = "Run-Time Error ";

// Dialog and main window controls.
constexpr const char* kDialog = "PresetsF";
constexpr const char* kRealTimeBox = "TbxPresetRealTime";
constexpr const char* kCountsBox = "TbxPresetCounts";
constexpr const char* kRoiCountsBox = "TbxPresetRoiCounts";
constexpr const char* kRoiSigmaBox = "TbxPresetRoiSigma";
constexpr const char* kSaveBox = "ChkPresetSave";
constexpr const char* kProgressBar = "PrbPreset";
constexpr const char* kProgressLabel = "lblPreset";

// The number a whole entry holds: blanks around it aside, nothing but a finite decimal number.
bool WholeNumber(const std::string& raw, double& value) {
    const std::string text = Trim(raw);
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value) && text.find_first_of("xXpP") == std::string::npos;
}

// A preset value as the dialog and the configuration keep it: "" for off.
std::string ValueText(double value) { return value > 0 ? GeneralNumber(value) : std::string(); }

// "35 s", "3 min 05 s", "2 h 07 min".
std::string DurationText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    std::string text;
    auto add = [&text](long long value, const char* unit, bool twoDigits) {
        if (twoDigits && value < 10) text += '0';
        text += IntText(value);
        text += unit;
    };
    if (s < 60) {
        add(s, " s", false);
    } else if (s < 3600) {
        add(s / 60, " min ", false);
        add(s % 60, " s", true);
    } else {
        add(s / 3600, " h ", false);
        add((s % 3600) / 60, " min", true);
    }
    return text;
}

// Checks one entry of a preset: "" when good (value set, 0 for an empty entry), else why not.
std::string ReadEntry(const std::string& name, const std::string& unit, const std::string& text, double maximum,
                      double& value) {
    value = 0;
    if (Trim(text).empty()) return "";
    if (!WholeNumber(text, value) || value < 0 || value >= maximum) {
        value = 0;
        return name + ": \"" + Trim(text) + "\" is not " + unit + ". Enter a number from 0 (or nothing, for no " +
               name + " preset) below " + GeneralNumber(maximum) + ".";
    }
    return "";
}

constexpr double kMaxSeconds = 1e9;
constexpr double kMaxCounts = 1e15;
constexpr double kMaxPercent = 100;
}  // namespace

PresetM::PresetM(const PresetMDeps& deps) : core_(deps) {}

const char* PresetM::PresetMfntName(PresetKind kind) {
    switch (kind) {
        case PresetKind::RealTime: return "Real Time";
        case PresetKind::Counts: return "Counts";
        case PresetKind::RoiCounts: return "ROI Counts";
        case PresetKind::RoiSigma: return "ROI Uncertainty";
        case PresetKind::None: break;
    }
    return "None";
}

std::string PresetM::LimitText(PresetKind kind) const {
    switch (kind) {
        case PresetKind::RealTime: return GeneralNumber(Presets.RealTime) + " s";
        case PresetKind::Counts: return FormatNumber(Presets.Counts, "###,###,###,###,##0");
        case PresetKind::RoiCounts: return FormatNumber(Presets.RoiCounts, "###,###,###,###,##0");
        case PresetKind::RoiSigma: return GeneralNumber(Presets.RoiSigma) + " %";
        case PresetKind::None: break;
    }
    return "";
}

PresetReading PresetM::PresetMfntRead() {
    PresetReading r;
    const AcquireM& acq = core_.Acquire;
    const bool running = core_.Orv.Running == -1;
    if (running) r.RunSeconds = acq.AcquireMfntRunSeconds();

    DisplayM& d = core_.Display;
    const int s = d.CurSpectrum;
    if (s < 0 || s > d.LastSpectrum || static_cast<std::size_t>(s) >= d.SpcDefs.size()) return r;
    const SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
    if (def.DataSel >= 0 && def.DataSel < kSelections) {
        r.SpectrumSeconds = def.SelTime[static_cast<std::size_t>(def.DataSel)];
        // Time since the last addition counts too, as the next addition will add it.
        if (running && def.Active == 1) {
            double pending = std::fmod(acq.TickNow() - acq.AcquireMfntTimeAddedTick(), kTickRange);
            if (pending < 0) pending += kTickRange;
            r.SpectrumSeconds += pending / 1000.0;
        }
    }
    // The acquisition selection of the displayed spectrum, where its counts go; its channels lie
    // inside the arrays even for a record whose length is beyond them.
    const int first = std::clamp<int>(def.SelStart, 0, kChannels);
    const int width = std::clamp<int>(def.SelWidth, 0, kChannels - first);
    const std::span<const double> counts(d.Data(s) + first, static_cast<std::size_t>(width));
    r.HasSpectrum = width > 0;
    for (double c : counts) r.Counts += c;

    // The region as the graph takes it: the two channel boxes, channels of the selection.
    IControls& c = core_.svc.controls;
    const auto lo = display::ChannelBoxValue(c.Text(display::kChanBox[0]));
    const auto hi = display::ChannelBoxValue(c.Text(display::kChanBox[1]));
    if (lo && hi) {
        const int a = std::min(*lo, *hi);
        const int b = std::max(*lo, *hi);
        const bool inLength = def.SelDivisor > 0 && static_cast<long>(b - 1) * def.SelDivisor < def.Length;
        if (a >= 1 && b <= width && inLength) {
            r.Region = PeakFiguresOf(counts, a, b);
            r.HasRegion = r.Region.Valid;
        }
    }
    return r;
}

PresetKind PresetM::PresetMfntReached(const PresetReading& r) const {
    const PresetValues& p = Presets;
    if (p.RealTime > 0 && r.RunSeconds >= p.RealTime) return PresetKind::RealTime;
    if (p.Counts > 0 && r.HasSpectrum && r.Counts >= p.Counts) return PresetKind::Counts;
    if (p.RoiCounts > 0 && r.HasRegion && r.Region.Gross >= p.RoiCounts) return PresetKind::RoiCounts;
    if (p.RoiSigma > 0 && r.HasRegion) {
        const double relative = r.Region.RelativeNetSigma();
        // A net area without counts behind it (σ 0) has not been measured yet.
        if (relative > 0 && relative * 100.0 <= p.RoiSigma) return PresetKind::RoiSigma;
    }
    return PresetKind::None;
}

PresetProgress PresetM::PresetMfntProgress(const PresetReading& r) const {
    const PresetValues& p = Presets;
    PresetProgress best;
    auto consider = [&](PresetKind kind, double fraction, double left) {
        fraction = std::clamp(fraction, 0.0, 1.0);
        if (best.Kind == PresetKind::None || fraction > best.Fraction) best = {kind, fraction, left};
    };
    // Counts grow at the rate seen so far: the time still needed is the counts still missing at
    // that rate.
    auto byRate = [&](PresetKind kind, double have, double want) {
        const double left = have > 0 && r.SpectrumSeconds > 0 ? (want - have) * r.SpectrumSeconds / have : -1.0;
        consider(kind, have / want, left < 0 && have > 0 ? 0.0 : left);
    };
    if (p.RealTime > 0) consider(PresetKind::RealTime, r.RunSeconds / p.RealTime, p.RealTime - r.RunSeconds);
    if (p.Counts > 0 && r.HasSpectrum) byRate(PresetKind::Counts, r.Counts, p.Counts);
    if (p.RoiCounts > 0 && r.HasRegion) byRate(PresetKind::RoiCounts, r.Region.Gross, p.RoiCounts);
    if (p.RoiSigma > 0 && r.HasRegion) {
        // The relative uncertainty of a steady source falls as 1/sqrt(t): the wanted one is reached
        // after (now / wanted)^2 times the time so far.
        const double now = r.Region.RelativeNetSigma() * 100.0;
        if (now > 0) {
            const double factor = (now / p.RoiSigma) * (now / p.RoiSigma);
            const double left = r.SpectrumSeconds > 0 ? std::max(0.0, (factor - 1.0) * r.SpectrumSeconds) : -1.0;
            consider(PresetKind::RoiSigma, 1.0 / factor, left);
        } else {
            consider(PresetKind::RoiSigma, 0.0, -1.0);
        }
    }
    return best;
}

void PresetM::ShowProgress(const PresetReading* reading) {
    IControls& c = core_.svc.controls;
    const bool show = reading && Presets.AnySet();
    c.SetVisible(kProgressBar, show);
    c.SetVisible(kProgressLabel, show);
    if (!show) return;
    const PresetProgress p = PresetMfntProgress(*reading);
    c.SetValue(kProgressBar, static_cast<int>(std::floor(p.Fraction * kProgressSteps)));
    std::string text;
    if (p.Kind == PresetKind::None) {
        text = "Presets: no region of interest";
    } else {
        text = std::string(PresetMfntName(p.Kind)) + " " +
               IntText(static_cast<long long>(std::floor(p.Fraction * 100))) + " %";
        if (p.SecondsLeft >= 0) {
            text += ", about ";
            text += DurationText(p.SecondsLeft);
            text += " left";
        }
    }
    c.SetText(kProgressLabel, text);
}

bool PresetM::PresetMfntCheck() {
    if (core_.Orv.Running != -1) {
        ShowProgress(nullptr);
        return false;
    }
    // The engine ended the run at its real-time preset on time, while the window may have been
    // busy; the window's part of the stop (and the save) follows now.
    if (core_.Acquire.AcquireMfntEndedByPreset()) {
        EndRun(PresetKind::RealTime);
        return true;
    }
    if (!Presets.AnySet()) {
        ShowProgress(nullptr);
        return false;
    }
    const PresetReading reading = PresetMfntRead();
    ShowProgress(&reading);
    const PresetKind kind = PresetMfntReached(reading);
    // A deferred advisory (the Stop that a failed start queued) ends the run in the next tick.
    if (kind == PresetKind::None || core_.Advisory.AdvisoryBusy != 0) return false;
    EndRun(kind);
    return true;
}

std::string PresetM::PresetMfntDuringWait() {
    if (core_.Orv.Running != -1 || !Presets.AnySet()) return "";
    if (core_.Acquire.AcquireMfntEndedByPreset()) return EndRun(PresetKind::RealTime);
    const double now = core_.svc.clock.MonotonicSeconds();
    if (lastWaitCheck_ >= 0 && now >= lastWaitCheck_ && now - lastWaitCheck_ < kWaitCheckSeconds) return "";
    lastWaitCheck_ = now;
    // The counts of this instant: the engine counts on during the wait (inline, they stay as the
    // last tick left them), and the run time goes on.
    if (core_.Acquire.AcquireMfntMode() == AcquireMode::Thread) core_.Acquire.AcquireMsbrAddRunTime();
    const PresetReading reading = PresetMfntRead();
    ShowProgress(&reading);
    const PresetKind kind = PresetMfntReached(reading);
    if (kind == PresetKind::None) return "";
    return EndRun(kind);
}

int PresetM::PresetMfntNextTickMs(int normal) {
    if (core_.Orv.Running != -1 || Presets.RealTime <= 0) return normal;
    const double leftMs = (Presets.RealTime - core_.Acquire.AcquireMfntRunSeconds()) * 1000.0;
    if (leftMs >= normal) return normal;
    // Fallen due while this tick worked (a timer that fired a little early, a slow redraw): the
    // next tick comes at once rather than a whole period late.
    if (leftMs <= 0) return 1;
    // The tick counter counts whole milliseconds; a rounding error of the subtraction must not
    // cost one more.
    return std::max(1, static_cast<int>(std::ceil(leftMs - 1e-6)));
}

std::string PresetM::EndRun(PresetKind kind) {
    AdvisoryM& adv = core_.Advisory;
    // Failures of the stop and of the save go to the status line, as they do for an advisory: the
    // run may be unattended.
    const std::int16_t outer = adv.ExecutingAdvisory;
    adv.ExecutingAdvisory = -1;
    adv.OrvMsbrStopSteps();
    std::string text =
        "Acquisition Stopped: " + std::string(PresetMfntName(kind)) + " Preset Reached (" + LimitText(kind) + ")";
    const bool saving = Presets.SaveData == 1 && !core_.Orv.Ended;
    const std::string saved = saving ? SaveRun() : std::string();
    text += saved;
    adv.ExecutingAdvisory = outer;
    EndedBy = kind;
    EndedText = text;
    core_.Orv.OrvMsbrSetStatus(text);
    if (saving && saved.rfind("    Data Saved in ", 0) != 0) core_.svc.log.Error("advisory", text);
    else core_.svc.log.Info("advisory", text);
    ShowProgress(nullptr);
    return text;
}

std::string PresetM::SaveRun() {
    DataFileM& files = core_.DataFile;
    ShellState& orv = core_.Orv;
    auto run = [&](const std::function<void()>& step) { return orv.RunTrapped(kTrapTitle, kTrapPrefix, step); };
    const auto reason = [&] { return files.LastFailure.empty() ? std::string() : " (" + files.LastFailure + ")"; };
    // The data log is opened as Save Data opens it: the next numbered file when none is open.
    if (files.DataLogPath.empty() && !run([&] { files.NextDataLogFile(); })) return "";
    if (files.DataLogPath.empty()) return "    Failed To Open Data Logging File" + reason();
    const std::string path = files.DataLogPath;
    if (!run([&] { files.OrvMfntSave(); })) return "";
    // The save has closed the log; the next save opens a new numbered file.
    if (files.DataLogPath.empty()) return "    Error During Data Save to " + path + ", [File Closed]" + reason();
    if (files.LastSaveBytes == 0) return "    Nothing Saved in " + path + ": no spectrum has acquired data";
    return "    Data Saved in " + path;
}

void PresetM::PresetMsbrShowDialog() {
    IControls& c = core_.svc.controls;
    c.SetText(kRealTimeBox, ValueText(Presets.RealTime));
    c.SetText(kCountsBox, ValueText(Presets.Counts));
    c.SetText(kRoiCountsBox, ValueText(Presets.RoiCounts));
    c.SetText(kRoiSigmaBox, ValueText(Presets.RoiSigma));
    c.SetValue(kSaveBox, Presets.SaveData == 1 ? 1 : 0);
    c.SetVisible(kDialog, true);
    c.Raise(kDialog);
}

void PresetM::PresetMsbrDialogOk() {
    IControls& c = core_.svc.controls;
    PresetValues v;
    std::string why = ReadEntry("Real Time", "a number of seconds", c.Text(kRealTimeBox), kMaxSeconds, v.RealTime);
    if (why.empty()) why = ReadEntry("Counts", "a number of counts", c.Text(kCountsBox), kMaxCounts, v.Counts);
    if (why.empty())
        why = ReadEntry("ROI Counts", "a number of counts", c.Text(kRoiCountsBox), kMaxCounts, v.RoiCounts);
    if (why.empty()) why = ReadEntry("ROI Uncertainty", "a percentage", c.Text(kRoiSigmaBox), kMaxPercent, v.RoiSigma);
    if (!why.empty()) {
        core_.svc.dialogs.MessageBox("Presets", why, MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    v.SaveData = c.Value(kSaveBox) != 0 ? 1 : 0;
    Presets = v;
    c.SetVisible(kDialog, false);
}

void PresetM::PresetMsbrDialogCancel() { core_.svc.controls.SetVisible(kDialog, false); }

std::string PresetM::PresetMfntSet(const std::string& text) {
    PresetValues v = Presets;
    const std::string usage = "use REALTIME=seconds COUNTS=n ROICOUNTS=n ROISIGMA=percent SAVE=0|1";
    std::size_t pos = 0;
    bool any = false;
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t,", pos);
        if (start == std::string::npos) break;
        std::size_t end = text.find_first_of(" \t,", start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        pos = end;
        const std::size_t eq = item.find('=');
        const std::string key = UpperCase(item.substr(0, eq));
        double value = 0;
        const bool number = eq != std::string::npos && WholeNumber(item.substr(eq + 1), value);
        const auto bad = [&] { return "Bad Preset [" + item + "], " + usage; };
        if (!number || value < 0) return bad();
        if (key == "REALTIME" && value < kMaxSeconds) v.RealTime = value;
        else if (key == "COUNTS" && value < kMaxCounts) v.Counts = value;
        else if (key == "ROICOUNTS" && value < kMaxCounts) v.RoiCounts = value;
        else if (key == "ROISIGMA" && value < kMaxPercent) v.RoiSigma = value;
        else if (key == "SAVE" && (value == 0 || value == 1)) v.SaveData = static_cast<int>(value);
        else return bad();
        any = true;
    }
    if (!any) return "No Preset Given, " + usage;
    Presets = v;
    return "";
}

std::string PresetM::PresetMfntStatus() {
    const PresetValues& p = Presets;
    std::string out = "REALTIME=" + GeneralNumber(p.RealTime) + " COUNTS=" + GeneralNumber(p.Counts) +
                      " ROICOUNTS=" + GeneralNumber(p.RoiCounts) + " ROISIGMA=" + GeneralNumber(p.RoiSigma) +
                      " SAVE=" + IntText(p.SaveData);
    double percent = 0;
    double left = -1;
    if (core_.Orv.Running == -1 && p.AnySet()) {
        const PresetProgress progress = PresetMfntProgress(PresetMfntRead());
        if (progress.Kind != PresetKind::None) {
            percent = std::floor(progress.Fraction * 100);
            left = progress.SecondsLeft < 0 ? -1 : std::round(progress.SecondsLeft * 10) / 10;
        }
    }
    std::string ended = "NONE";
    switch (EndedBy) {
        case PresetKind::RealTime: ended = "REALTIME"; break;
        case PresetKind::Counts: ended = "COUNTS"; break;
        case PresetKind::RoiCounts: ended = "ROICOUNTS"; break;
        case PresetKind::RoiSigma: ended = "ROISIGMA"; break;
        case PresetKind::None: break;
    }
    return out + " PROGRESS=" + GeneralNumber(percent) + " LEFT=" + GeneralNumber(left) + " ENDED=" + ended;
}

void PresetM::OrvMsbrReadOrvSection(const std::string& raw) {
    const std::string line = Trim(raw);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = UpperCase(Trim(std::string_view(line).substr(0, eq)));
    double value = 0;
    // A value that does not fit leaves that preset as it is; the lines after it are read.
    if (!WholeNumber(line.substr(eq + 1), value) || value < 0) return;
    if (key == "PRESET_REAL_TIME" && value < kMaxSeconds) Presets.RealTime = value;
    else if (key == "PRESET_COUNTS" && value < kMaxCounts) Presets.Counts = value;
    else if (key == "PRESET_ROI_COUNTS" && value < kMaxCounts) Presets.RoiCounts = value;
    else if (key == "PRESET_ROI_UNCERTAINTY" && value < kMaxPercent) Presets.RoiSigma = value;
    else if (key == "PRESET_SAVE_DATA" && (value == 0 || value == 1)) Presets.SaveData = static_cast<int>(value);
}

void PresetM::OrvMsbrWriteOrvSection(std::string& out) {
    out += "Preset_Real_Time = " + GeneralNumber(Presets.RealTime) + "\r\n";
    out += "Preset_Counts = " + GeneralNumber(Presets.Counts) + "\r\n";
    out += "Preset_ROI_Counts = " + GeneralNumber(Presets.RoiCounts) + "\r\n";
    out += "Preset_ROI_Uncertainty = " + GeneralNumber(Presets.RoiSigma) + "\r\n";
    out += "Preset_Save_Data = " + IntText(Presets.SaveData) + "\r\n";
}

}  // namespace orv
