#pragma once
// Presets: limits that end a run by themselves, with the same orderly Stop as the Stop button, when
// one that is set is reached. Checked once per timer tick (and while a Wait advisory waits), never
// per event. Kept as "[Orv]" lines of the configuration file.
#include <cstdint>
#include <string>

#include "config/ConfigM.h"
#include "core/PeakFigures.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class AcquireM;
class AdvisoryM;
class DataFileM;
class DisplayM;

// What the presets use of the program.
struct PresetMDeps {
    Services svc;
    ShellState& Orv;
    DisplayM& Display;
    AcquireM& Acquire;
    AdvisoryM& Advisory;
    DataFileM& DataFile;
};

enum class PresetKind { None, RealTime, Counts, RoiCounts, RoiSigma };

// Each limit is off at 0.
struct PresetValues {
    double RealTime = 0;   // seconds the run lasts, measured as its acquisition time is
    double Counts = 0;     // counts in the displayed spectrum's acquisition selection
    double RoiCounts = 0;  // gross counts in the region of interest of the displayed spectrum
    double RoiSigma = 0;   // relative standard deviation of the region's net area, in percent
    int SaveData = 0;      // 1: a run that a preset ended is saved to the data log as Save Data does
    bool AnySet() const { return RealTime > 0 || Counts > 0 || RoiCounts > 0 || RoiSigma > 0; }
};

// What the presets measure of the running acquisition.
struct PresetReading {
    double RunSeconds = 0;       // this run so far
    double SpectrumSeconds = 0;  // acquisition time of the displayed spectrum's selection, up to now
    bool HasSpectrum = false;
    double Counts = 0;
    bool HasRegion = false;
    PeakFigures Region;
};

// How near the run is to the preset that it will reach first.
struct PresetProgress {
    PresetKind Kind = PresetKind::None;
    double Fraction = 0;      // 0 .. 1
    double SecondsLeft = -1;  // expected; -1 when it cannot be told yet
};

class PresetM final : public IOrvSection {
public:
    explicit PresetM(const PresetMDeps& deps);

    PresetValues Presets;
    // The preset that ended the last run (None: the last run was stopped otherwise, or none ran),
    // and what the status line said then.
    PresetKind EndedBy = PresetKind::None;
    std::string EndedText;

    // Every timer tick, after reading and decoding: ends a running acquisition when a preset is
    // reached and shows the progress (hides it when no run goes on). True when it ended the run now
    // (the tick then makes the final rate update).
    bool PresetMfntCheck();
    // While a Wait advisory waits (no tick runs then): the same check, about once per tick period.
    // Returns what the status line says when it ended the run, else "".
    std::string PresetMfntDuringWait();
    // The interval of the next tick: shorter than `normal` when the real-time preset falls due
    // before it, so that the run ends on time to the millisecond instead of to the tick.
    int PresetMfntNextTickMs(int normal);

    PresetReading PresetMfntRead();
    // The first preset that `reading` has reached (None: none).
    PresetKind PresetMfntReached(const PresetReading& reading) const;
    PresetProgress PresetMfntProgress(const PresetReading& reading) const;

    // The Presets dialog: fills and shows it; OK applies it (a bad entry is said in a box and the
    // dialog stays); Cancel hides it.
    void PresetMsbrShowDialog();
    void PresetMsbrDialogOk();
    void PresetMsbrDialogCancel();

    // For the link. Set: blank- or comma-separated KEY=value pairs, keys REALTIME (seconds), COUNTS,
    // ROICOUNTS, ROISIGMA (percent), SAVE (0 or 1), in any case; a value of 0 turns that preset off,
    // keys not given keep their value. All or nothing: returns "" when applied, else why not.
    std::string PresetMfntSet(const std::string& text);
    // The presets as Set reads them, then PROGRESS (percent of the nearest preset while running, else
    // 0), LEFT (expected seconds, -1 when unknown) and ENDED (the preset that ended the last run, or
    // NONE), e.g. "REALTIME=60 COUNTS=0 ROICOUNTS=0 ROISIGMA=1 SAVE=1 PROGRESS=42 LEFT=34.8 ENDED=NONE".
    std::string PresetMfntStatus();

    static const char* PresetMfntName(PresetKind kind);

    void OrvMsbrReadOrvSection(const std::string& line) override;
    void OrvMsbrWriteOrvSection(std::string& out) override;

private:
    // Stops the run as the Stop advisory does, saves it when asked, says why on the status line;
    // returns that text.
    std::string EndRun(PresetKind kind);
    // Save Data's steps for the run just ended; returns what to add to the status text.
    std::string SaveRun();
    void ShowProgress(const PresetReading* reading);
    std::string LimitText(PresetKind kind) const;

    PresetMDeps core_;
    double lastWaitCheck_ = -1;
};

}  // namespace orv
