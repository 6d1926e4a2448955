#pragma once
// GateSets: the definition language and its builder, per-event evaluation, and the GateSet files
// behind the editor window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/SettingsM.h"
#include "core/EventGroupTable.h"
#include "core/Services.h"
#include "core/ShellState.h"
#include "core/SpcTable.h"
#include "gatesets/GsBuilder.h"
#include "gatesets/GsEvaluation.h"

namespace orv {

class DisplayM;
class HelpM;
class OrvModCfgM;

// What the GateSets use of the program.
struct GtBldrMDeps {
    Services svc;
    ShellState& Orv;
    DisplayM& Display;
    EventGroupTable& Acquire;
    OrvModCfgM& ModCfg;
    HelpM& Help;
};

// The window's GateSet builder: the builder (GsBuilder) on the program's spectrum table and event
// groups, with the editor text, the "GateSet Error" box and the spectrum selection list.
class GtBldrM : public GsBuilder {
public:
    explicit GtBldrM(const GtBldrMDeps& deps);

    // Language and builder.
    std::int16_t GtBldrMfntBuild();
    std::int16_t GtBldrMfntParseLine(const std::string& line);
    void GtBldrMsbrLink();
    void GtBldrMsbrFillSpectrumList();

    // Called by the decoder for every good event; values[k] is the value of parameter k+1 (8 entries).
    // Walks the list from `head` as linking left it: the lists are laid out once more, contiguously
    // and with their bounds worked out, when they are linked, so records changed by hand take
    // effect at the next link (region-of-interest bounds are always read at the event).
    void GtBldrMsbrEvaluate(std::int16_t head, const std::int16_t* values);

    // The same for `count` events (at most kGsBatch) at once, column by column: parameter k+1 of
    // event e is values[k * stride + e]. The spectra and counters come out exactly as from
    // GtBldrMsbrEvaluate called for each event in turn, since nothing can move a region of
    // interest between the events of one call; the bounds of a region are read once per call.
    // Each GateSet is evaluated over all the events before the next one: its bounds as a mask of
    // the passing events, built without a branch per event, then only the passing events filled.
    void GtBldrMsbrEvaluateBatch(std::int16_t head, const std::int16_t* values, int stride, int count) noexcept;

    // Called by the decoder: whether group g fills a matrix, and the filling of its matrices from
    // `count` events (at most kGsBatch) laid out as for GtBldrMsbrEvaluateBatch.
    bool GtBldrMfntFillsMatrices(int group) const noexcept;
    void GtBldrMsbrFillMatrices(int group, const std::int16_t* values, int stride, int count) noexcept;

    // The counters of every GateSet of the table, in table order.
    std::vector<GsCounter> GtBldrMfntCounters() const;
    // The same as one line of text for scripts: "n:tested:accepted" per linked GateSet, separated
    // by commas, e.g. "1:5120:380,3:5120:0"; empty when none is linked.
    std::string GtBldrMfntCounterText() const;
    // Adds the counters of a GateSet builder linked alike (a sorter thread's) to these.
    void GtBldrMsbrAddCounters(const GtBldrM& other);

    // Where evaluation counts: the window's spectrum table (nullptr), or the acquisition engine's
    // own counts while it runs on its thread. Changed only while nothing evaluates.
    void GtBldrMsbrCountInto(SpectrumCounts* counts);
    // Copies the counters for GtBldrMfntCounters while the engine counts elsewhere: called by the
    // engine's hand-over, under its lock.
    void GtBldrMsbrPublishCounters();
    // The evaluation lists as the last link laid them out (the decoder evaluates through them).
    GsEvaluation& GtBldrMfntEvaluation() { return Evaluation(); }
    const GsEvaluation& GtBldrMfntEvaluation() const { return Evaluation(); }

    // Files and editor.
    std::string GtBldrMfntDefaultPath();
    bool GtBldrMfntLoad(const std::string& path);
    bool GtBldrMfntSave(const std::string& path);
    void GtBldrMsbrOpenGtSt();
    void GtBldrMfntSaveGtStAs();
    void GtBldrMsbrSetMenus(int state);
    void GtBldrMsbrUnload();
    void ShowHelp();

    // Editor menu "&Open GateSet File": the open dialog and load, then a build of the whole text.
    // A cancelled dialog changes nothing, so nothing is built then.
    void MenuOpenGateSetFile();

    // Error number of the last failed load (for the open command's message), and its reason in
    // words when the reader gave one ("it is a FIFO ...", "line 3 is longer than ...").
    int LastLoadError = 0;
    std::string LastLoadReason;
    // "path: reason" when start-up found a default GateSet file it could not read, else empty.
    // Such a file is never written over at shutdown.
    std::string DefaultLoadProblem;

protected:
    void EvaluationCleared() override { GtBldrMsbrPublishCounters(); }

private:
    // The spectrum table as the builder sees it.
    class Spectra final : public IGsSpectra {
    public:
        explicit Spectra(DisplayM& d) : d_(d) {}
        SpectrumCounts& Counts() override;
        const std::vector<std::string>& Names() const override;
        int FindOrAdd(const std::string& name) override;

    private:
        DisplayM& d_;
    };
    GsTables Tables();

    // The lists as last handed over to the window (see GtBldrMsbrPublishCounters).
    GsEvaluation shown_;

    GtBldrMDeps core_;
    Spectra spectra_;
    bool openCancelled_ = false;
    bool defaultLoaded_ = false;
    // Where the default file is read and written, fixed by the load at start-up.
    SettingsPlace defaultPlace_;
    SettingsPlace DefaultPlace();
};

// Object names of the editor's controls.
inline constexpr const char* kGtStTxtBox = "GtStTxtBox";
inline constexpr const char* kMenuGtBldrOpen = "Menu_GtBldr_Open";
inline constexpr const char* kMenuGtBldrSave = "Menu_GtBldr_Save";
inline constexpr const char* kMenuGtBldrTest = "Menu_GtBldr_Test";
inline constexpr const char* kMenuGtBldrHelp = "Menu_GtBldr_Help";

}  // namespace orv
