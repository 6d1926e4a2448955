#pragma once
// The GateSet builder on plain tables: the definition language's lines into the GateSet table,
// linked to the event groups and laid out as evaluation lists. It needs nothing of the program (no
// controls, no dialogs, no display): the window's builder (`GtBldrM`) runs it on the spectrum
// table and the acquisition's event groups, the offline sorter on tables of its own. A new kind of
// definition line goes into the parser (`GtBldrMfntParseItems`, GtBldrMParser.cpp) and, when it
// adds to the table, into `GsBuilder::ParseLine` and `Link`; nothing here knows a window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/EventGroupTable.h"
#include "core/MatrixTable.h"
#include "core/SpcTable.h"
#include "gatesets/GsEvaluation.h"

namespace orv {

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
// (as a GateSet's), and the event group it is linked to. Entry i is the counts' Matrices[i].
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

// The spectrum rows a build targets: the counts evaluation fills, the names, and a way to add a
// row for a target spectrum no row has yet.
class IGsSpectra {
public:
    virtual SpectrumCounts& Counts() = 0;
    // Rows 0..Counts().LastSpectrum (at least).
    virtual const std::vector<std::string>& Names() const = 0;
    // The row named `name` (case ignored), appended when no row has it; -1 when none can be added.
    virtual int FindOrAdd(const std::string& name) = 0;

protected:
    ~IGsSpectra() = default;
};

// What a build reads and writes besides the GateSet table: the spectrum rows, the event groups it
// links the GateSets to, and the last module spectrum (rows after it are GateSet targets).
struct GsTables {
    IGsSpectra& Spectra;
    EventGroupTable& Groups;
    int LastModule = -1;
};

class GsBuilder {
public:
    // Evaluation counts into `counts` (the spectrum rows' counts) until told otherwise.
    explicit GsBuilder(SpectrumCounts* counts) : evaluation_(counts) {}
    virtual ~GsBuilder() = default;
    GsBuilder(const GsBuilder&) = delete;
    GsBuilder& operator=(const GsBuilder&) = delete;

    std::vector<GateSet> GateSets;
    std::int16_t LastGateSet = -1;
    // The matrices of the last build, in the order of their lines.
    std::vector<GsMatrix> MatrixSets;
    // The line (1-based) the last build stopped at, 0 after a build that went through; and why
    // the last line parsed was refused (empty when it was not).
    int ErrorLine = 0;
    std::string LineProblem;
    std::vector<std::array<std::string, 8>> GsRoiNames;
    GsParserState GsCurrent;
    // Why the last line ParseLine rejected went beyond a bound ("" for a definition error).
    std::string LastRejectReason;
    // The text of the "GateSet Error" message for the line the last build stopped at ("GateSet
    // Error in Definition Line n :", CR LF, the line's beginning, and the bound when one was
    // passed); empty after a build that went through.
    std::string ErrorText;

    // Builds the whole text: every line into the table, then the link. -1 when it went through, 0
    // when a line was refused (ErrorLine, ErrorText); then nothing is linked.
    std::int16_t Build(std::string_view text, const GsTables& t);
    // One line into the table: -1 accepted, 0 refused (LineProblem or LastRejectReason says why).
    // Nothing is parsed while no event group exists.
    std::int16_t ParseLine(const std::string& line, const GsTables& t);
    // Links the table to the event groups (which GateSets are active, which target spectra receive
    // data) and lays the evaluation lists out anew.
    void Link(const GsTables& t);

    // The target spectrum of every linked GateSet, event group by event group and in table order
    // within a group (a spectrum as often as GateSets fill it); rows at or past `rows` are left out.
    std::vector<int> LinkedTargets(const EventGroupTable& groups, std::size_t rows) const;

    // Every GateSet of the table in table order, with the counters of `source` (evaluation lists
    // laid out alike) unless `zeroed`; `names` gives the target spectra's names.
    std::vector<GsCounter> CountersOf(const std::vector<std::string>& names, const GsEvaluation& source,
                                      bool zeroed) const;

    // The evaluation lists as the last link laid them out (the decoder evaluates through them).
    GsEvaluation& Evaluation() { return evaluation_; }
    const GsEvaluation& Evaluation() const { return evaluation_; }

protected:
    // Called whenever the evaluation lists are emptied (a build or link starting).
    virtual void EvaluationCleared() {}

private:
    // The matrix of a line accepted by the parser: appended to MatrixSets (0, and the reason in
    // LineProblem or LastRejectReason, when a name is taken or the memory limit would be passed).
    std::int16_t AddMatrix(const GsParsedLine& parsed);
    // After a build that accepted every line: the counts' matrices as MatrixSets lays them out,
    // keeping the counts of a matrix whose layout is unchanged.
    void InstallMatrices(const GsTables& t);
    // The matrix lists of the evaluation, one per event group that fills a matrix.
    void LinkMatrices(const GsTables& t);
    void BuildEvaluationLists(const EventGroupTable& groups);
    void ClearEvaluationLists();
    void CollectTextTargets(const std::vector<std::string_view>& lines, const GsTables& t);
    bool RoiNamesKnown(const GsParsedLine& parsed, const GsTables& t) const;

    // While a build runs: the upper-cased names of the spectra its lines create.
    std::unordered_set<std::string> textTargets_;
    GsEvaluation evaluation_;
};

// The row named `name` (case ignored) among rows 0..counts.LastSpectrum, -1 when none is.
int GsFindSpectrum(const SpectrumCounts& counts, const std::vector<std::string>& names, const std::string& name);

}  // namespace orv
