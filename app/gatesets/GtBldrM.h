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
#include "core/MatrixTable.h"
#include "core/Services.h"
#include "core/ShellState.h"
#include "core/SpcTable.h"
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

// Bounds of a GateSet text, so that no file or paste can cost more than a few hundred MB: the
// spectra the GateSets may add beside the module spectra (each holds 8192 channels three times
// over, 192 KB), the characters of one line, and the size of a GateSet file.
inline constexpr int kGsMaxTargetSpectra = 512;
// GateSets of one text, and the characters of a target spectrum's name: together they keep the
// link's STATUS reply (a line per GateSet) near 1 MB and the per-event evaluation in bounds.
inline constexpr int kGsMaxGateSets = 4096;
inline constexpr std::size_t kGsMaxNameChars = 128;
inline constexpr std::size_t kGsMaxLineChars = 4096;
inline constexpr std::size_t kGsMaxFileBytes = 1u << 20;

// What one GateSet did in this run: the events it tested (every good event of its event group)
// and those it accepted. Zeroed at the Start (the GateSets are linked anew) and by Zero All
// Spectra, so that a gated spectrum's counts and its GateSet's figures tell the same story.
struct GsCounter {
    int Number = 0;        // 1-based place of the GateSet in the table
    std::string Spectrum;  // its target spectrum
    bool Linked = false;   // linked to an event group (else it tests nothing)
    std::uint64_t Tested = 0;
    std::uint64_t Accepted = 0;
};

struct GateSet {
    std::int16_t GsActive = 0;
    std::int16_t GsGroup = 0;
    std::int16_t GsSpectrum = 0;
    std::int16_t GsNext = -1;
    std::int16_t GsChain = 0;
    std::int16_t GsParams = 0;
    std::int16_t GsFill = 0;
    std::int16_t GsNegative = 0;
    std::array<std::int16_t, 8> GsLow{};  // parameter k+1 at index k
    std::array<std::int16_t, 8> GsHigh{};
    std::array<std::int16_t, 8> GsRoiSpectrum{};
};

// A matrix line of the GateSet text as the builder keeps it: the layout, the bounds that gate it
// (as a GateSet's), and the event group it is linked to. Entry i is the window's Matrices[i].
struct GsMatrix {
    MatrixDef Def;
    std::array<std::int16_t, 8> Low{};
    std::array<std::int16_t, 8> High{};
    std::array<std::string, 8> RoiNames{};
    std::array<std::int16_t, 8> RoiSpectrum{};
    std::int16_t Group = -1;  // the linked event group, or -1 (then nothing fills it)
};

struct GsParserState {
    std::int16_t Chain = 0;
    std::int16_t Params = 0;
    std::int16_t Enable = 0;
};

// What one definition line asks for, worked out without touching the program: the verdict and,
// when the line defines a GateSet that is to be created, its fields.
struct GsParsedLine {
    std::int16_t Verdict = -1;  // -1 accepted, 0 rejected
    bool Create = false;        // accepted and a GateSet is to be appended
    std::int16_t Fill = 0;
    std::int16_t Negative = 0;
    std::string SpectrumName;
    std::array<std::int16_t, 8> Low{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<std::int16_t, 8> High{8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192};
    std::array<std::string, 8> RoiNames{};
    // A matrix line (M, X and Y items): the matrix, its axes, and whether B bounds gate it.
    bool Matrix = false;
    std::string MatrixName;
    std::int16_t XParam = 0;
    std::int16_t YParam = 0;
    std::int32_t XChannels = 0;
    std::int32_t YChannels = 0;
    bool Bounded = false;
    // Why a rejected line was rejected, for the operator ("F needs ..."); the first fault found.
    std::string Reason;
};

// Reads the items of one line left to right, applying C, P, E and D to `state` (their effects stay
// even when the line is rejected). Linear in the length of the line whatever it holds.
GsParsedLine GtBldrMfntParseItems(std::string_view line, GsParserState& state);

// Splits the editor text into lines as the builder numbers them: a line ends at CR or LF, and CR LF
// or LF CR count as one terminator. Each line comes back trimmed.
std::vector<std::string_view> GtBldrMfntSplitLines(std::string_view text);

class GtBldrM {
public:
    explicit GtBldrM(const GtBldrMDeps& deps);

    std::vector<GateSet> GateSets;
    std::int16_t LastGateSet = -1;
    // The line (1-based) the last build stopped at, 0 after a build that went through; and why
    // the last line parsed was refused (empty when it was not).
    int ErrorLine = 0;
    std::string LineProblem;
    std::vector<std::array<std::string, 8>> GsRoiNames;
    GsParserState GsCurrent;
    // Why the last line GtBldrMfntParseLine rejected went beyond a bound ("" for a definition error).
    std::string LastRejectReason;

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

    // The matrices of the last build, in the order of their lines.
    std::vector<GsMatrix> MatrixSets;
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
    GsEvaluation& GtBldrMfntEvaluation() { return evaluation_; }
    const GsEvaluation& GtBldrMfntEvaluation() const { return evaluation_; }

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

private:
    // The matrices of a line accepted by the parser: appended to MatrixSets (0, and the reason in
    // LineProblem or LastRejectReason, when a name is taken or the memory limit would be passed).
    std::int16_t AddMatrix(const GsParsedLine& parsed);
    // After a build that accepted every line: the window's matrices as MatrixSets lays them out,
    // keeping the counts of a matrix whose layout is unchanged.
    void InstallMatrices();
    // The matrix lists of the evaluation, one per event group that fills a matrix.
    void LinkMatrices();
    void BuildEvaluationLists();
    void ClearEvaluationLists();
    void CollectTextTargets(const std::vector<std::string_view>& lines);
    bool RoiNamesKnown(const GsParsedLine& parsed) const;

    // While a build runs: the upper-cased names of the spectra its lines create.
    std::unordered_set<std::string> textTargets_;

    // The lists as evaluation reads them, and as last handed over to the window (see
    // GtBldrMsbrPublishCounters).
    GsEvaluation evaluation_;
    GsEvaluation shown_;

    GtBldrMDeps core_;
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
