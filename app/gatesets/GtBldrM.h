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

inline constexpr int kGsMaxParams = 8;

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
    std::vector<std::array<std::string, 8>> GsRoiNames;
    GsParserState GsCurrent;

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

    // Error number of the last failed load (for the open command's message).
    int LastLoadError = 0;
    // "path: reason" when start-up found a default GateSet file it could not read, else empty.
    // Such a file is never written over at shutdown.
    std::string DefaultLoadProblem;

private:
    // One GateSet of an evaluation list as evaluation reads it. A parameter bounded by channels
    // passes when (v - low) as unsigned is at most span; `roi` names the spectrum of a region
    // instead, or is -1.
    struct EvalGate {
        std::array<std::int32_t, 8> low{};
        std::array<std::uint32_t, 8> span{};
        std::array<std::int16_t, 8> roi{};
        std::int16_t params = 0;
        std::int16_t fill = 0;  // 0-based
        std::int16_t target = 0;
        bool negative = false;
        bool hasRoi = false;
        bool last = false;  // the end of its list
    };
    void BuildEvaluationLists();
    void ClearEvaluationLists();
    void CollectTextTargets(const std::vector<std::string_view>& lines);
    bool RoiNamesKnown(const GsParsedLine& parsed) const;

    // While a build runs: the upper-cased names of the spectra its lines create.
    std::unordered_set<std::string> textTargets_;

    std::vector<EvalGate> eval_;
    std::vector<std::int32_t> evalStart_;  // per GateSet, its place in eval_ or -1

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
