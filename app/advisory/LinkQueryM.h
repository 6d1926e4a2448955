#pragma once
// The link's requests beside EXECUTE: queries of the program's state and spectra (STATUS,
// SPECTRA, SPECTRUM) and settings (SET). Each is answered at once with one line of JSON, also
// while an advisory is pending or the Wait advisory waits for the operator. A query changes
// nothing; a SET is refused while an advisory is pending or running, as an advisory would be.
//
// A new request is one row of kRequests in LinkQueryM.cpp and one routine; a new setting one row
// of kSettings; new STATUS members one more Status... routine called from Status.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/JsonWriter.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class AcquireM;
class AdvisoryM;
class DataFileM;
class DisplayM;
class ExportM;
struct ExportJob;
struct ExportOutcome;
class GtBldrM;
class MatrixM;
class PresetM;
class PeakTableM;
struct PeakInput;
class OrvModCfgM;

// What the link's queries read (and SET changes) of the program.
struct LinkQueryMDeps {
    Services svc;
    ShellState& Orv;
    AdvisoryM& Advisory;
    AcquireM& Acquire;
    OrvModCfgM& ModCfg;
    DisplayM& Display;
    DataFileM& DataFile;
    ExportM& Export;
    PresetM& Preset;
    GtBldrM& GtBldr;
    PeakTableM& PeakTable;
    MatrixM& Matrix;
};

// The most cells one MATRIX reply holds (a 256 x 256 window): at 10 digits a cell, well below the
// 8 MiB that the clients read of a reply.
inline constexpr long kLinkMatrixCells = 65536;

class LinkQueryM {
public:
    // The log lines LOG sends when it is not given a number.
    static constexpr std::size_t kLogLinesByDefault = 50;
    // LOG sends at most about this much: the newest lines that fit.
    static constexpr std::size_t kMaxLogReplyBytes = 256 * 1024;

    explicit LinkQueryM(const LinkQueryMDeps& deps);

    // The reply (one line of JSON, without its LF) to the request `verb` (upper case) with the
    // rest of its line `args`; nothing when `verb` names no request of this kind.
    std::optional<std::string> LinkQueryMfntAnswer(std::string_view verb, std::string_view args);
    // The link's form of the requests that write files (EXPORT): false when `verb` is none of them.
    // Otherwise the request is taken, and `reply` gets its line (JSON, without its LF) on this
    // thread once its files are written or it failed, while the window and the link go on. One
    // such write runs at a time: a request that comes while one is written waits its turn, and
    // its snapshot is taken and its targets judged when its turn comes. `reply` may run before this
    // returns (a refusal, or a pump that writes at once).
    using LinkReply = std::function<void(const std::string&)>;
    bool LinkQueryMfntAnswerLater(std::string_view verb, std::string_view args, LinkReply reply);
    // Requests taken by LinkQueryMfntAnswerLater whose reply has not gone out (the one being
    // written included).
    int LinkQueryMfntRepliesOwed() const { return static_cast<int>(later_.size()) + (writing_ ? 1 : 0); }
    // The link goes away: replies still owed are dropped (a write under way still ends).
    void LinkQueryMsbrForgetReplies();
    // The request lines the link takes, for the message that answers an unknown one.
    static std::string LinkQueryMfntRequestList();

    // The reply of a request that could not be carried out: {"ok":false,"error":text}.
    static std::string ErrorReply(std::string_view text);

private:
    struct Request;
    struct Setting;
    static const Request kRequests[];
    static const Setting kSettings[];

    std::string Status(std::string_view args);
    std::string Spectra(std::string_view args);
    std::string Spectrum(std::string_view args);
    std::string Set(std::string_view args);
    std::string SetDataLog(std::string_view value);
    std::string Export(std::string_view args);
    // EXPORT's words: false with `error` set to the reply when they do not make a request.
    struct ExportWords {
        std::string format, path, spectrum, selection;  // for a matrix, spectrum is its name
        bool replace = false;
        bool matrix = false;  // EXPORT [REPLACE] MATRIX <csv|npy> <path> <matrix>
    };
    // A matrix's export: its file's bytes of now into `job` ("" or the reason), and the reply
    // once it is written.
    std::string MatrixPrepare(const ExportWords& words, ExportJob& job);
    static std::string MatrixReply(const ExportOutcome& out);
    static bool ParseExport(std::string_view args, ExportWords& words, std::string& error);
    static std::string ExportReply(const ExportOutcome& out);
    // Starts the next waiting request of LinkQueryMfntAnswerLater when none is being written.
    void StartNextLater();
    std::string SetPreset(std::string_view value);
    std::string Peaks(std::string_view args);
    // The counts PEAKS and FIT work on: spectrum `name`, selection `label` ("" for its own).
    std::optional<PeakInput> PeakCounts(const std::string& name, const std::string& label, std::string& error);
    std::string Fit(std::string_view args);
    std::string Log(std::string_view args);
    std::string Formats(std::string_view args);
    std::string Matrix(std::string_view args);

    void StatusRun(JsonWriter& w);
    void StatusAdvisory(JsonWriter& w);
    void StatusModules(JsonWriter& w);
    void StatusDataLog(JsonWriter& w);
    void StatusPresets(JsonWriter& w);
    void StatusGateSets(JsonWriter& w);
    void StatusProgram(JsonWriter& w);

    // The listed spectrum named `name` (in any case), -1 when there is none.
    int FindSpectrum(std::string_view name);

    LinkQueryMDeps core_;
    struct Later {
        std::string args;
        LinkReply reply;
    };
    std::deque<Later> later_;  // waiting their turn
    bool writing_ = false;
    LinkReply writingReply_;  // the reply of the one being written
    // Lets a write's end that comes after this object is gone know it.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace orv
