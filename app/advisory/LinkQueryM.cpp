/*
 * Answers the query requests of the control link. A verb is looked up in a table of member
 * functions, and the handler found there parses the rest of the line and returns one JSON object
 * whose "ok" member tells success from refusal. Most handlers read the program's state through
 * core_, while SET changes settings and EXPORT writes files. EXPORT can also be queued: its
 * snapshot is taken when its turn comes, one write runs at a time beside the window, and the reply
 * goes out through a callback once that write has ended. The queue rests on later_, writing_ and
 * writingReply_, which have to change together.
 */
#include "advisory/LinkQueryM.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "acquisition/AcquireM.h"
#include "advisory/AdvisoryLinkProtocol.h"
#include "advisory/AdvisoryM.h"
#include "advisory/DataFileM.h"
#include "advisory/ExportM.h"
#include "advisory/PeakTableM.h"
#include "advisory/PresetM.h"
#include "core/Errors.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "gatesets/GtBldrM.h"
#include "matrix/MatrixM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

// One row of the request table. The handler is a pointer to member, so that one loop can serve the
// verbs and adding a request takes a row here and its method. The handler gets the text after the
// verb untrimmed.
struct LinkQueryM::Request {
    const char* verb;
    const char* usage;  // the request line as the error for an unknown request lists it
    std::string (LinkQueryM::*answer)(std::string_view args);
};

// One row of the SET table. Set passes `apply` the text after the setting's name with the blanks
// at both ends removed.
struct LinkQueryM::Setting {
    const char* name;
    std::string (LinkQueryM::*apply)(std::string_view value);
};

// The order here is the order in which LinkQueryMfntRequestList names the requests. Verbs are
// compared exactly, so they stand in capitals and the caller has to pass them so. EXPORT has a row
// although LinkQueryMfntAnswerLater takes the same verb: the row serves a caller that wants the
// answer as a return value.
const LinkQueryM::Request LinkQueryM::kRequests[] = {
    {"STATUS", "STATUS", &LinkQueryM::Status},
    {"SPECTRA", "SPECTRA", &LinkQueryM::Spectra},
    {"SPECTRUM", "SPECTRUM <name> [<selection>]", &LinkQueryM::Spectrum},
    {"SET", "SET DATALOG <path>, SET PRESET <key>=<value> ...", &LinkQueryM::Set},
    {"EXPORT", "EXPORT [REPLACE] <csv|n42|spe> <path> [<spectrum> [<selection>|all]]", &LinkQueryM::Export},
    {"PEAKS", "PEAKS <name> [<selection>] [THRESHOLD=<sd>] [FWHM=<channels>]", &LinkQueryM::Peaks},
    {"FIT", "FIT <name> <lo> <hi> [<n>] [<selection>] [BACKGROUND=linear|quadratic] [TAIL=0|1] [STEP=0|1]",
     &LinkQueryM::Fit},
    {"LOG", "LOG [<n>]", &LinkQueryM::Log},
    {"FORMATS", "FORMATS", &LinkQueryM::Formats},
    {"MATRIX", "MATRIX [<name> [<x0> <y0> <x1> <y1>]]", &LinkQueryM::Matrix},
};

// Set compares these with the client's word after UpperCase, so a name written here in small
// letters would never match.
const LinkQueryM::Setting LinkQueryM::kSettings[] = {
    {"DATALOG", &LinkQueryM::SetDataLog},
    {"PRESET", &LinkQueryM::SetPreset},
};

namespace {

// The matrix form of EXPORT has another word order than the form in the request table; ParseExport
// quotes this text when the number of words after MATRIX is wrong.
constexpr const char kExportMatrixUsage[] = "EXPORT [REPLACE] MATRIX <csv|npy> <path> <matrix>";

// A newline is not a blank here, so TrimBlanks leaves it in place.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

using link::NextWord;

// The next word of `rest` as NextWord reads it, except that a word that begins with a double
// quote runs to the next double quote (a path or a name with blanks); false when that quote is
// missing.
bool NextQuotedWord(std::string_view& rest, std::string& word) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    // A quote counts only at the beginning of a word; one further inside is left to NextWord like
    // any other character.
    if (rest.empty() || rest.front() != '"') {
        word = std::string(NextWord(rest));
        return true;
    }
    // The search starts behind the opening quote. There is no escape, so a quoted word cannot
    // itself hold a double quote.
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    // For "/data/run 1.csv" csv, with the quotes, the word is /data/run 1.csv and `rest` goes on
    // at csv. Two quotes side by side give an empty word and still return true, so callers have to
    // expect empty words.
    word = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    return true;
}

// The result is a view into the caller's text and lives no longer than that text. A text of blanks
// alone gives an empty view, which the handlers take as "nothing given".
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The advisory number a controlling program sends for the dispatcher's code (Start and Stop are
// 1 and 2 inside, 4 and 5 on the link).
int LinkNumber(int code) {
    // The sign is dropped first: 1 and -1 both give 4, 2 and -2 give 5, and 7 or 9 stay as they
    // are.
    const int n = std::abs(code);
    return n == 1 ? 4 : n == 2 ? 5 : n;
}

std::string AllSelections() {
    std::string list;
    // The bound is the number of data selections and has to follow DataFileM if selections are
    // added there, or error replies would list too few.
    for (int sel = 0; sel < 7; ++sel) list += std::string(sel ? " " : "") + DataFileM::SelectionLabel(sel);
    return list;
}

}  // namespace

LinkQueryM::LinkQueryM(const LinkQueryMDeps& deps) : core_(deps) {}

// Refusals go out in this one shape, so a client can test "ok" before it looks for another member.
// The text is passed plain; giving it a reply that is already JSON would wrap it twice.
std::string LinkQueryM::ErrorReply(std::string_view text) {
    JsonWriter w;
    w.BeginObject().Member("ok", false).Member("error", text).EndObject();
    return w.Take();
}

std::string LinkQueryM::LinkQueryMfntRequestList() {
    // The advisory request comes first by hand because it has no row in kRequests and is answered
    // elsewhere.
    std::string list = "EXECUTE OrvF ADVISORY=n";
    for (const Request& r : kRequests) list += std::string(", ") + r.usage;
    return list;
}

// An empty optional means that the verb is not in the table and that the caller still has to
// answer the client. A request that is known but fails gives a text with "ok" false instead.
std::optional<std::string> LinkQueryM::LinkQueryMfntAnswer(std::string_view verb, std::string_view args) {
    for (const Request& r : kRequests) {
        if (verb != r.verb) continue;
        try {
            return (this->*r.answer)(args);
        } catch (...) {
            // A table out of step (an index past its end) is reported, never taken down with the link.
            const ErrorInfo e = ErrorOf(std::current_exception());
            return ErrorReply(std::string(r.verb) + " failed: error " + IntText(e.number) + " (" + e.description + ")");
        }
    }
    return std::nullopt;
}

// ---- STATUS ----

std::string LinkQueryM::Status(std::string_view args) {
    if (!TrimBlanks(args).empty()) return ErrorReply("STATUS takes nothing after it");
    JsonWriter w;
    w.BeginObject().Member("ok", true);
    // Each helper adds its members to the object opened here and has to close whatever it opens,
    // since the next one writes on at the same level.
    StatusRun(w);
    StatusAdvisory(w);
    w.Member("status", core_.svc.controls.Text("Status"));
    StatusModules(w);
    StatusDataLog(w);
    StatusPresets(w);
    StatusGateSets(w);
    StatusProgram(w);
    w.EndObject();
    return w.Take();
}

void LinkQueryM::StatusProgram(JsonWriter& w) {
    const ShellState& orv = core_.Orv;
    w.Member("ready", orv.Ready);
    // The key is written in both cases, so a client can tell "no question open" (null) from a
    // reply that lacks the member.
    w.Key("question");
    if (orv.Question.empty()) w.Null();
    else w.String(orv.Question);
    w.Key("notices").BeginArray();
    for (const std::string& notice : orv.Notices) w.String(notice);
    w.EndArray();
}

// ---- LOG ----

std::string LinkQueryM::Formats(std::string_view args) {
    if (!TrimBlanks(args).empty()) return ErrorReply("FORMATS takes nothing after it");
    JsonWriter w;
    w.BeginObject().Member("ok", true).Key("formats").BeginArray();
    for (const IExportFormat* f : ExportFormats()) {
        w.BeginObject().Member("name", f->Name()).Member("caption", f->Caption());
        // True means that the path of an EXPORT is one file whatever is selected. With false, an
        // export of several selections takes the path as a folder.
        w.Key("one_file").Bool(f->OneDocument()).EndObject();
    }
    w.EndArray().EndObject();
    return w.Take();
}

std::string LinkQueryM::Log(std::string_view args) {
    const std::string_view text = TrimBlanks(args);
    std::size_t count = kLogLinesByDefault;
    if (!text.empty()) {
        std::size_t n = 0;
        // Nine digits at most keep n at 999999999 or below, which fits in 32 bits. For a longer
        // text `digits` is already false, so it does not matter that n may wrap in the loop.
        bool digits = text.size() <= 9;
        for (char c : text) {
            if (c < '0' || c > '9') digits = false;
            else n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // A sign, a point or a blank inside the number is refused, as is 0; leading zeros pass, so
        // "007" asks for 7 lines.
        if (!digits || n == 0)
            return ErrorReply("LOG takes a number of lines from 1 to 999999999, not \"" + std::string(text) + "\"");
        count = n;
    }
    const std::vector<LogEntry> entries = core_.svc.log.Last(count);
    // The newest lines that fit in one reply a client reads comfortably.
    std::size_t first = entries.size();
    std::size_t bytes = 0;
    // Walks back from the newest entry and counts each as its text plus a fixed 64 bytes. Lines of
    // 36 bytes cost 100 each, so a limit of 1000 would take ten. The walk stops at the first entry
    // that does not fit, which keeps the lines without a gap; if the newest alone is too long, the
    // reply has an empty list.
    while (first > 0 && bytes + entries[first - 1].text.size() + 64 <= kMaxLogReplyBytes) {
        --first;
        bytes += entries[first].text.size() + 64;
    }
    JsonWriter w;
    w.BeginObject().Member("ok", true);
    w.Key("lines").BeginArray();
    // The lines go out in the order of the log, so the newest is the last one in the reply.
    for (std::size_t i = first; i < entries.size(); ++i) {
        const LogEntry& e = entries[i];
        w.BeginObject();
        w.Member("time", e.time);
        w.Member("level", LogLevelName(e.level));
        w.Member("area", e.area);
        w.Member("text", e.text);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Take();
}

void LinkQueryM::StatusRun(JsonWriter& w) {
    const ShellState& orv = core_.Orv;
    const bool running = orv.Running != 0;
    // A confirmed start counts as "starting" only until Running is set; after that "running" wins
    // even if StartConfirmed is still set.
    const bool starting = !running && orv.StartConfirmed != 0;
    w.Member("running", running);
    w.Member("run_state", running ? "running" : starting ? "starting" : "stopped");
    // The run's real time on the acquisition's own clock: up to now while it runs, else the length
    // of the last run up to its stop bytes.
    w.Member("elapsed_s", running || starting ? core_.Acquire.AcquireMfntRunSeconds() : core_.Acquire.LastRunSeconds);
}

void LinkQueryM::StatusAdvisory(JsonWriter& w) {
    const AdvisoryM& adv = core_.Advisory;
    // The tests below are in order of precedence, since several flags can be set together: waiting
    // for the operator hides executing, which hides pending, which hides busy. `code` stays 0 for
    // idle, executing and busy, and "number" is then null. A pending code 1 is reported as
    // "pending" with number 4.
    const char* state = "idle";
    int code = 0;
    if (adv.WaitPending != 0) {
        state = "waiting_for_operator";
        code = 9;
    } else if (adv.ExecutingAdvisory != 0) {
        state = "executing";
    } else if (adv.PendingAdvisory != 0) {
        state = "pending";
        code = adv.PendingAdvisory;
    } else if (adv.AdvisoryBusy != 0) {
        state = "busy";
    }
    w.Key("advisory").BeginObject();
    w.Member("state", state);
    w.Key("number");
    if (code != 0) w.Integer(LinkNumber(code));
    else w.Null();
    w.Member("mode", adv.DdeNoWait != 0 ? "NoWait" : "Wait");
    w.EndObject();
}

void LinkQueryM::StatusModules(JsonWriter& w) {
    const OrvModCfgM& mc = core_.ModCfg;
    w.Key("modules").BeginArray();
    // LastModule is an index, not a count, so -1 gives an empty list. The second test keeps the
    // loop inside Modules should LastModule run ahead of it.
    for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m) {
        const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        const AcquireM::ModuleFigures f = core_.Acquire.AcquireMfntModuleFigures(m);
        w.BeginObject();
        w.Member("serial", rec.SerialNumber);
        w.Member("chain", static_cast<int>(rec.Chain));
        w.Member("id", static_cast<int>(rec.DevID));
        w.Member("enabled", rec.Enabled == 1);
        w.Member("mp", rec.MP == 1);
        w.Member("events_per_s", f.EventsPerSecond);
        w.Member("events", f.Events);
        w.Member("framing_error_episodes", f.ErrorEpisodes);
        w.Member("ring_full", f.RingFull);
        w.EndObject();
    }
    w.EndArray();
}

void LinkQueryM::StatusDataLog(JsonWriter& w) {
    const DataFileM& files = core_.DataFile;
    w.Key("datalog");
    // Null means that no data-log file is open, which is also the state right after SET DATALOG.
    if (files.DataLogPath.empty()) w.Null();
    else w.String(files.DataLogPath);
    // Where New File numbers from when no data-log file is open.
    w.Member("datalog_base", files.DefaultDataLogPath);
}

// ---- SPECTRA, SPECTRUM ----

int LinkQueryM::FindSpectrum(std::string_view name) {
    // Looks only among the spectra in the selection list and ignores case; of two equal names the
    // first listed wins. Both arrays are checked here, so callers may index SpcNames and SpcDefs
    // with a result of 0 or more without testing again. -1 means not found.
    const DisplayM& d = core_.Display;
    for (const int s : core_.DataFile.ListedSpectra()) {
        if (s >= 0 && static_cast<std::size_t>(s) < d.SpcNames.size() &&
            static_cast<std::size_t>(s) < d.SpcDefs.size() &&
            EqualsIgnoreCase(d.SpcNames[static_cast<std::size_t>(s)], name))
            return s;
    }
    return -1;
}

std::string LinkQueryM::Spectra(std::string_view args) {
    if (!TrimBlanks(args).empty()) return ErrorReply("SPECTRA takes nothing after it");
    const DisplayM& d = core_.Display;
    JsonWriter w;
    w.BeginObject().Member("ok", true).Key("spectra").BeginArray();
    for (const int s : core_.DataFile.ListedSpectra()) {
        // An index that one of the arrays does not cover is left out, so that the rest of the list
        // still reaches the client.
        if (s < 0 || static_cast<std::size_t>(s) >= d.SpcDefs.size() ||
            static_cast<std::size_t>(s) >= d.SpcNames.size())
            continue;
        const SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
        w.BeginObject();
        w.Member("name", d.SpcNames[static_cast<std::size_t>(s)]);
        w.Member("length", static_cast<int>(def.Length));
        // Spectrum indices up to LastModule belong to the modules and the GateSet spectra follow.
        // With LastModule 3, spectra 0 to 3 are "module" and 4 is the first "gateset".
        w.Member("kind", s <= core_.ModCfg.LastModule ? "module" : "gateset");
        w.Member("active", def.Active == 1);
        w.Member("selection", DataFileM::SelectionLabel(def.DataSel));
        w.EndObject();
    }
    w.EndArray().EndObject();
    return w.Take();
}

std::string LinkQueryM::Spectrum(std::string_view args) {
    std::string_view rest = TrimBlanks(args);
    if (rest.empty()) return ErrorReply("SPECTRUM needs a spectrum name (SPECTRA lists them)");
    // The selection, when given, is the last word; the name is what comes before it.
    std::string_view name = rest;
    std::string_view label;
    if (const std::size_t blank = rest.find_last_of(" \t"); blank != std::string_view::npos) {
        // Blanks in a name need no quotes here, because only a last word with a slash is taken as
        // the selection. "Gate A 1/2" is spectrum "Gate A" in selection 1/2, while in "Gate A" the
        // last word has no slash and stays part of the name.
        const std::string_view last = rest.substr(blank + 1);
        if (last.find('/') != std::string_view::npos) {
            label = last;
            name = TrimBlanks(rest.substr(0, blank));
        }
    }
    const int s = FindSpectrum(name);
    if (s < 0) return ErrorReply("no spectrum is named \"" + std::string(name) + "\" (SPECTRA lists them)");
    const SpectrumDef& def = core_.Display.SpcDefs[static_cast<std::size_t>(s)];
    // Without a selection in the request, the one the spectrum is displayed with is used.
    int sel = def.DataSel;
    if (!label.empty()) {
        sel = DataFileM::SelectionIndex(label);
        if (sel < 0)
            return ErrorReply("no data selection \"" + std::string(label) + "\"; the selections are " +
                              AllSelections());
    }
    // The reply carries the spelling of the list, which can differ in case from what the client
    // sent.
    const std::string shownName = core_.Display.SpcNames[static_cast<std::size_t>(s)];
    // The time acquired up to now, as a Save Data during the run would write it.
    if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
    // Read after the run time is brought up to date, so that the time in the block belongs to its
    // counts. No block comes back for a spectrum that is not active or a selection without
    // acquisition time; the two errors below tell these cases apart.
    const std::optional<SelectionBlock> block = core_.DataFile.SelectionBlockOf(s, sel);
    if (!block) {
        if (def.Active != 1)
            return ErrorReply("spectrum " + shownName + " is not active (no enabled module or GateSet fills it)");
        return ErrorReply("spectrum " + shownName + " has no acquired data in selection " +
                          DataFileM::SelectionLabel(sel) + " (acquisition time 0); Save Data writes no block for it");
    }
    JsonWriter w;
    w.BeginObject().Member("ok", true);
    w.Member("name", shownName);
    w.Member("selection", block->Label);
    w.Member("length", block->Channels);
    w.Member("time", block->Time);
    w.Key("counts").BeginArray();
    std::string number;
    for (int i = 0; i < block->Channels; ++i) {
        // JSON has no text for a count that is not a number; it stays visible as null.
        if (!std::isfinite(block->Counts[i])) {
            w.Null();
            continue;
        }
        // AppendCountText adds to the end of its string, so the buffer is emptied for each count;
        // without this, 5 followed by 7 would go out as 5 and 57. One string serves the whole loop
        // to spare an allocation per channel.
        number.clear();
        DataFileM::AppendCountText(number, block->Counts[i]);
        w.RawNumber(number);
    }
    w.EndArray().EndObject();
    return w.Take();
}

// ---- MATRIX ----

std::string LinkQueryM::Matrix(std::string_view args) {
    std::string_view rest = TrimBlanks(args);
    DisplayM& d = core_.Display;
    if (rest.empty()) {
        // The matrices of the GateSet text, without their cells.
        JsonWriter w;
        w.BeginObject().Member("ok", true).Key("matrices").BeginArray();
        for (const MatrixCounts& m : d.Matrices) {
            w.BeginObject();
            w.Member("name", m.Def.Name);
            w.Member("x_channels", static_cast<double>(m.Def.XChannels));
            w.Member("y_channels", static_cast<double>(m.Def.YChannels));
            w.Member("gated", m.Def.Gated);
            w.EndObject();
        }
        w.EndArray().EndObject();
        return w.Take();
    }
    // The window, when given, is the last four words: whole numbers.
    std::string_view name = rest;
    // The order is x0, y0, x1, y1, and both ends belong to the window: 0 0 9 4 covers 10 by 5
    // channels.
    std::array<long, 4> box{};
    bool window = false;
    {
        // Takes words off the end and fills `last` from its back, so that they stand in the order
        // typed. "Gate A 0 0 9 4" leaves "Gate A" in `scan` and 0, 0, 9, 4 in `last`.
        std::string_view scan = rest;
        std::array<std::string_view, 4> last{};
        int found = 0;
        while (found < 4) {
            while (!scan.empty() && IsBlank(scan.back())) scan.remove_suffix(1);
            const std::size_t blank = scan.find_last_of(" \t");
            // The first word of the text is never taken for a number: "0 0 9 4" stops here with
            // three words found, and the whole text is then looked up as a name.
            if (blank == std::string_view::npos) break;
            last[static_cast<std::size_t>(3 - found)] = scan.substr(blank + 1);
            scan = scan.substr(0, blank);
            ++found;
        }
        // Accepts digits alone and at most six of them, so v cannot overflow. It may leave a
        // partial value in `box` when it fails; that does no harm, as the whole box is set again
        // when there is no window.
        const auto whole = [](std::string_view w, long& v) {
            if (w.empty() || w.size() > 6) return false;
            v = 0;
            for (const char c : w) {
                if (c < '0' || c > '9') return false;
                v = v * 10 + (c - '0');
            }
            return true;
        };
        // If one of the four words is not a number, all of them count as part of the name, so a
        // matrix called "Gate 1 2 3" can be asked for without quotes.
        if (found == 4 && !TrimBlanks(scan).empty() && whole(last[0], box[0]) && whole(last[1], box[1]) &&
            whole(last[2], box[2]) && whole(last[3], box[3])) {
            window = true;
            name = TrimBlanks(scan);
        }
    }
    const int mi = FindMatrix(d.Matrices, std::string(name));
    if (mi < 0) return ErrorReply("no matrix is named \"" + std::string(name) + "\" (MATRIX alone lists them)");
    // Counts of the moment of the query, as a SPECTRUM reply's.
    if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
    const MatrixCounts& m = d.Matrices[static_cast<std::size_t>(mi)];
    const long nx = m.Def.XChannels, ny = m.Def.YChannels;
    if (!window) box = {0, 0, nx - 1, ny - 1};
    // Has a meaning only for a window that passes the check below; a reversed one can give zero or
    // a negative number. The window 0 0 9 4 gives 10 * 5 = 50 cells.
    const long cells = (box[2] - box[0] + 1) * (box[3] - box[1] + 1);
    if (box[0] > box[2] || box[1] > box[3] || box[2] >= nx || box[3] >= ny)
        return ErrorReply("the window " + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                          std::to_string(box[2]) + " " + std::to_string(box[3]) + " lies outside matrix " + m.Def.Name +
                          " (x 0.." + std::to_string(nx - 1) + ", y 0.." + std::to_string(ny - 1) + ")");
    // Summed over the whole matrix, not just the window, and in 64 bits because a few full 32-bit
    // cells would already overflow a 32-bit sum.
    std::uint64_t sum = 0;
    for (const std::uint32_t c : m.Cells) sum += c;
    JsonWriter w;
    w.BeginObject().Member("ok", true);
    w.Member("name", m.Def.Name);
    w.Member("chain", static_cast<int>(m.Def.Chain));
    w.Member("params", static_cast<int>(m.Def.Params));
    w.Member("x_param", static_cast<int>(m.Def.XParam));
    w.Member("y_param", static_cast<int>(m.Def.YParam));
    w.Member("x_channels", static_cast<int>(nx));
    w.Member("y_channels", static_cast<int>(ny));
    w.Member("gated", m.Def.Gated);
    // JSON numbers go out as doubles here, which hold whole numbers exactly up to 2^53
    // (9007199254740992).
    w.Member("events", static_cast<double>(m.Events));
    w.Member("sum", static_cast<double>(sum));
    w.Key("window").BeginArray();
    for (const long v : box) w.Number(static_cast<double>(v));
    w.EndArray();
    // A reply stays well below the clients' 1 MiB: larger matrices are read window by window.
    if (cells > kLinkMatrixCells) {
        // The reply is still "ok" and has the size, events and sum, so that a client can work out
        // from it which smaller windows to ask for. It has to look for "cells" before reading
        // them.
        w.Member("cells_left_out", "the window has " + std::to_string(cells) + " cells; ask for at most " +
                                       std::to_string(kLinkMatrixCells) + " at a time");
        w.EndObject();
        return w.Take();
    }
    w.Key("cells").BeginArray();
    // One inner array per y, lowest first: element i of row j is the cell at x0 + i, y0 + j.
    for (long y = box[1]; y <= box[3]; ++y) {
        w.BeginArray();
        for (long x = box[0]; x <= box[2]; ++x)
            w.Number(static_cast<double>(m.Cell(static_cast<int>(x), static_cast<int>(y))));
        w.EndArray();
    }
    w.EndArray().EndObject();
    return w.Take();
}

// ---- SET ----

std::string LinkQueryM::Set(std::string_view args) {
    std::string_view rest = args;
    const std::string name = UpperCase(NextWord(rest));
    for (const Setting& s : kSettings) {
        // The name is looked up before the state is tested, so a misspelt setting is reported as
        // such even while an advisory runs.
        if (name != s.name) continue;
        const AdvisoryM& adv = core_.Advisory;
        // The same rule as for an advisory: nothing changes under an advisory that is pending or
        // running (a Save Data must write where it was told to when it was sent).
        if (adv.AdvisoryBusy != 0 || adv.PendingAdvisory != 0) return ErrorReply("Orv Busy, SET " + name + " Ignored.");
        // Start-up is about to read the settings; this one would be lost under them.
        if (core_.Orv.StartingUp)
            return ErrorReply("Orv Is Starting Up, SET " + name +
                              " Ignored; send it again once STATUS says \"ready\":true");
        return (this->*s.apply)(TrimBlanks(rest));
    }
    std::string known;
    for (const Setting& s : kSettings) known += std::string(known.empty() ? "" : ", ") + s.name;
    return ErrorReply(name.empty() ? "SET needs a setting: " + known
                                   : "no setting \"" + name + "\"; the settings are " + known);
}

std::string LinkQueryM::SetDataLog(std::string_view value) {
    if (value.empty()) return ErrorReply("SET DATALOG needs the path of the first file of the series");
    // The cast matters for names in UTF-8: their bytes from 0x80 up are negative where char is
    // signed and would be refused as control characters without it.
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return ErrorReply("the data-log path holds a control character");
    }
    if (value.front() != '/')
        return ErrorReply("the data-log path must be absolute (begin with /), not \"" + std::string(value) + "\"");
    if (value.back() == '/') return ErrorReply("the data-log path names a folder, not a file: " + std::string(value));
    // Moving the data log is held to the same permission as the New File advisory, so switching
    // that advisory off also blocks this way to a new series.
    if (!core_.Advisory.Allowed(Advisory::NewFile)) return ErrorReply("Disabled Advisory 7, SET DATALOG ignored.");
    const std::string path(value);
    // Worked out before any setting is touched: NextNumberedPath throws when the number cannot go
    // on, and the request is then refused with the old path and the open file unchanged. The
    // result also tells the client the name that follows.
    std::string next;
    try {
        next = DataFileM::NextNumberedPath(path);
    } catch (...) {
        return ErrorReply("the number after the last \".\" of " + path + " leaves no next file (at most 32766)");
    }
    DataFileM& files = core_.DataFile;
    // The open file is closed (every Save Data into it is complete); New File and Save Data number
    // on from the new path.
    files.DefaultDataLogPath = path;
    // Path and id describe the same open file and are cleared together, or the id of the old file
    // would outlive its path.
    files.DataLogPath.clear();
    files.DataLogId = {};
    JsonWriter w;
    w.BeginObject().Member("ok", true).Member("datalog_base", path).Member("next", next).EndObject();
    return w.Take();
}

// ---- EXPORT ----

bool LinkQueryM::ParseExport(std::string_view args, ExportWords& out, std::string& error) {
    // On false, `error` holds a finished JSON reply, which callers send as it is, and `out` may be
    // partly filled and is not to be used.
    std::string_view rest = args;
    std::vector<std::string> words;
    while (!TrimBlanks(rest).empty()) {
        std::string word;
        if (!NextQuotedWord(rest, word)) {
            error = ErrorReply("EXPORT: a double quote is not closed");
            return false;
        }
        words.push_back(word);
    }
    // REPLACE before the format: no format is called so, and a spectrum may be.
    out.replace = !words.empty() && UpperCase(words.front()) == "REPLACE";
    if (out.replace) words.erase(words.begin());
    // Counted without REPLACE. The line REPLACE csv "/data/run 1.csv" Gate leaves three words
    // here: the format, the path and a spectrum.
    if (words.size() < 2 || words.size() > 4) {
        error = ErrorReply(
            "EXPORT needs a format and a path: EXPORT [REPLACE] <csv|n42|spe> <path> [<spectrum> "
            "[<selection>|all]]");
        return false;
    }
    for (const std::string& w : words) {
        for (const char c : w) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                error = ErrorReply("EXPORT: a word holds a control character");
                return false;
            }
        }
    }
    // MATRIX stands where a format would and moves the other words up by one: MATRIX npy
    // /data/m.npy Gate gives format npy, path /data/m.npy and the matrix name Gate in `spectrum`.
    if (UpperCase(words[0]) == "MATRIX") {
        if (words.size() != 4) {
            error = ErrorReply(std::string("EXPORT MATRIX needs a format, a path and a matrix: ") + kExportMatrixUsage);
            return false;
        }
        out.matrix = true;
        out.format = words[1];
        out.path = words[2];
        out.spectrum = words[3];
        return true;
    }
    out.path = words[1];
    if (out.path.empty() || out.path.front() != '/') {
        error = ErrorReply("the export path must be absolute (begin with /), not \"" + out.path + "\"");
        return false;
    }
    // The format name is taken unchecked; the export itself refuses one it does not know. A
    // spectrum or selection left out stays empty, which the export reads as all of them.
    out.format = words[0];
    out.spectrum = words.size() > 2 ? words[2] : std::string();
    out.selection = words.size() > 3 ? words[3] : std::string();
    return true;
}

std::string LinkQueryM::ExportReply(const ExportOutcome& out) {
    if (out.Error != 0) return ErrorReply(out.Text);
    JsonWriter w;
    w.BeginObject().Member("ok", true).Member("text", out.Text).Key("files").BeginArray();
    for (const std::string& f : out.Files) w.String(f);
    w.EndArray().EndObject();
    return w.Take();
}

// Returns "" with `job` ready for ExportMfntWrite, or the reason for a refusal as plain text that
// the caller still has to wrap in ErrorReply. In the second case job.Writes stays empty.
std::string LinkQueryM::MatrixPrepare(const ExportWords& words, ExportJob& job) {
    // Of the moment of the request, as a spectrum's export.
    if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
    job = {};
    std::string bytes;
    const std::string why =
        core_.Matrix.MatrixMfntExportBytes(words.format, words.path, words.spectrum, words.replace, bytes, job.Keep);
    if (why.empty()) job.Writes.emplace_back(words.path, std::move(bytes));
    return why;
}

// Differs from ExportReply in having no "text": MatrixPrepare sets no DoneText, so there would be
// nothing to say in it.
std::string LinkQueryM::MatrixReply(const ExportOutcome& out) {
    if (out.Error != 0) return ErrorReply(out.Text);
    JsonWriter w;
    w.BeginObject().Member("ok", true).Key("files").BeginArray();
    for (const std::string& f : out.Files) w.String(f);
    w.EndArray().EndObject();
    return w.Take();
}

std::string LinkQueryM::Export(std::string_view args) {
    ExportWords words;
    std::string error;
    if (!ParseExport(args, words, error)) return error;
    if (words.matrix) {
        ExportJob job;
        if (const std::string why = MatrixPrepare(words, job); !why.empty()) return ErrorReply(why);
        ExportOutcome written;
        // The function holds references to `job` and `written`, so this relies on RunWhileWaiting
        // coming back only after the write has ended. The queued way below does not wait and
        // therefore uses shared pointers.
        core_.svc.pump.RunWhileWaiting([&] { written = ExportMfntWrite(job); });
        return MatrixReply(written);
    }
    return ExportReply(
        core_.Export.ExportMfntExport(words.format, words.spectrum, words.selection, words.path, words.replace));
}

// False means that the verb is not one for the queue, that `reply` will not be called and that the
// caller has to answer by LinkQueryMfntAnswer. After true the answer comes through `reply`,
// possibly before this returns, as when nothing is being written and the request is refused at
// once.
bool LinkQueryM::LinkQueryMfntAnswerLater(std::string_view verb, std::string_view args, LinkReply reply) {
    if (verb != "EXPORT") return false;
    // The arguments are copied because the request may wait behind a long write, when the text
    // behind the view may be gone.
    later_.push_back({std::string(args), std::move(reply)});
    StartNextLater();
    return true;
}

// Drops the waiting requests, but a write already under way goes on to its end and just finds no
// one to answer. writing_ stays set until then, so that a request sent meanwhile still waits for
// it.
void LinkQueryM::LinkQueryMsbrForgetReplies() {
    later_.clear();
    writingReply_ = nullptr;
}

// Starts the next request that can be written. Refused ones are answered on the way, and the loop
// ends when a write has begun or the queue is empty. It may be called at any time, since it does
// nothing while a write is under way.
void LinkQueryM::StartNextLater() {
    while (!writing_ && !later_.empty()) {
        // Taken off the queue before anything is called, so that a reply which adds to or clears
        // later_ cannot touch the request in hand.
        Later next = std::move(later_.front());
        later_.pop_front();
        ExportWords words;
        std::string error;
        // Shared because this function returns while the write still reads the job.
        auto job = std::make_shared<ExportJob>();
        if (ParseExport(next.args, words, error)) {
            try {
                // The snapshot is of now, when this request's turn has come.
                if (words.matrix) {
                    if (const std::string why = MatrixPrepare(words, *job); !why.empty()) error = ErrorReply(why);
                } else {
                    const ExportOutcome refused = core_.Export.ExportMfntPrepare(
                        words.format, words.spectrum, words.selection, words.path, words.replace, *job);
                    if (refused.Error != 0) error = ExportReply(refused);
                }
            } catch (...) {
                const ErrorInfo e = ErrorOf(std::current_exception());
                error = ErrorReply("EXPORT failed: error " + IntText(e.number) + " (" + e.description + ")");
            }
        }
        // A parse error, a refusal and an exception all end here as a finished reply. The loop
        // then goes on, so one bad request does not hold up those behind it.
        if (!error.empty()) {
            if (next.reply) next.reply(error);
            continue;
        }
        // Set before the write is handed over; it ends this loop and makes later requests queue up
        // instead of starting a second write.
        writing_ = true;
        writingReply_ = std::move(next.reply);
        auto written = std::make_shared<ExportOutcome>();
        // The write can outlast this object. The weak pointer lets the completion find that out
        // before it touches a member, while `job` and `written` are kept by the functions
        // themselves.
        const std::weak_ptr<char> alive = alive_;
        // The write has its texts and the files' identities; it shares nothing with the window.
        const bool matrix = words.matrix;
        // The first function touches nothing but the job and the outcome. The second uses the
        // members without a lock, so it relies on the pump calling it where the queue is otherwise
        // used.
        core_.svc.pump.RunAside([job, written] { *written = ExportMfntWrite(*job); },
                                [this, alive, written, matrix](std::exception_ptr failure) {
                                    if (alive.expired()) return;
                                    if (failure) {
                                        const ErrorInfo e = ErrorOf(failure);
                                        // An error number of 0 would make the reply report
                                        // success, so a failure without a number gets
                                        // kErrInternal.
                                        written->Error = e.number != 0 ? e.number : kErrInternal;
                                        written->Text = "Export failed: " + e.description;
                                    }
                                    // The state is cleared before the reply is called, because the
                                    // reply may bring in another export, which then starts at once
                                    // and sets writing_ and writingReply_ anew. Clearing them
                                    // afterwards would wipe out that request's reply.
                                    writing_ = false;
                                    const LinkReply reply = std::move(writingReply_);
                                    // A callable that was moved from need not be empty, so it is
                                    // emptied explicitly.
                                    writingReply_ = nullptr;
                                    if (reply) reply(matrix ? MatrixReply(*written) : ExportReply(*written));
                                    StartNextLater();
                                });
    }
}

// ---- presets and GateSets ----

namespace {

// Shared by STATUS and the SET PRESET reply, so that a client reads the presets under the same
// names in both.
void PresetMembers(JsonWriter& w, const PresetValues& p) {
    w.Member("real_time_s", p.RealTime);
    w.Member("counts", p.Counts);
    w.Member("roi_counts", p.RoiCounts);
    w.Member("roi_uncertainty_percent", p.RoiSigma);
    w.Member("save_data", p.SaveData == 1);
}

}  // namespace

void LinkQueryM::StatusPresets(JsonWriter& w) {
    PresetM& presets = core_.Preset;
    w.Key("presets").BeginObject();
    PresetMembers(w, presets.Presets);
    // While a run goes on: the preset it will reach first, how far it is and the time expected.
    if (core_.Orv.Running != 0 && presets.Presets.AnySet()) {
        const PresetProgress p = presets.PresetMfntProgress(presets.PresetMfntRead());
        w.Key("progress").BeginObject();
        w.Member("preset", PresetM::PresetMfntName(p.Kind));
        w.Member("fraction", p.Fraction);
        w.Member("seconds_left", p.SecondsLeft);
        w.EndObject();
    }
    // Written whether or not a run goes on, unlike "progress", which a client has to treat as
    // optional.
    w.Member("ended_by", PresetM::PresetMfntName(presets.EndedBy));
    w.EndObject();
}

void LinkQueryM::StatusGateSets(JsonWriter& w) {
    w.Key("gatesets").BeginArray();
    for (const GsCounter& g : core_.GtBldr.GtBldrMfntCounters()) {
        w.BeginObject();
        w.Member("number", g.Number);
        w.Member("spectrum", g.Spectrum);
        w.Member("linked", g.Linked);
        w.Member("tested", static_cast<double>(g.Tested));
        w.Member("accepted", static_cast<double>(g.Accepted));
        w.EndObject();
    }
    w.EndArray();
}

std::string LinkQueryM::SetPreset(std::string_view value) {
    if (value.empty())
        return ErrorReply(
            "SET PRESET needs KEY=value pairs: REALTIME (s), COUNTS, ROICOUNTS, ROISIGMA (%), SAVE (0 or 1)");
    // An empty text means that the presets were accepted. The reply then shows the presets now in
    // force rather than the words sent, so keys the client did not name appear with their current
    // values.
    const std::string refused = core_.Preset.PresetMfntSet(std::string(value));
    if (!refused.empty()) return ErrorReply(refused);
    JsonWriter w;
    w.BeginObject().Member("ok", true).Key("presets").BeginObject();
    PresetMembers(w, core_.Preset.Presets);
    w.EndObject().EndObject();
    return w.Take();
}

// ---- PEAKS, FIT ----

namespace {

// A whole word as a finite decimal number.
std::optional<double> WordNumber(const std::string& word) {
    if (word.empty()) return std::nullopt;
    // strtod by itself would also take "inf", "nan", hexadecimal numbers and leading blanks;
    // letting through only these characters rules them out.
    for (const char c : word)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // Catches what the character test lets pass: "3-4" stops at the minus sign, "1.5e" before the
    // e, and 1e999 overflows to infinity.
    if (end != word.c_str() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Judges the value, not the spelling: "12", "12.0" and "1.2e1" all give 12, while 12.5 is refused.
// The limit of a million keeps the cast within int. Negative numbers pass, so a caller has to deal
// with them.
std::optional<int> WordInteger(const std::string& word) {
    const std::optional<double> v = WordNumber(word);
    if (!v || *v != std::floor(*v) || std::fabs(*v) > 1e6) return std::nullopt;
    return static_cast<int>(*v);
}

// The words of a PEAKS or FIT line after its name and numbers: a selection, and KEY=value pairs.
struct PeakWords {
    std::string name;
    std::vector<std::string> plain;  // words without "=" after the name
    std::vector<std::pair<std::string, std::string>> keys;
    // Empty when the line was read; otherwise plain text for ErrorReply, and the other fields are
    // incomplete.
    std::string error;
};

PeakWords SplitPeakWords(std::string_view args, const char* verb) {
    PeakWords out;
    std::string_view rest = args;
    std::vector<std::string> words;
    while (!TrimBlanks(rest).empty()) {
        std::string word;
        if (!NextQuotedWord(rest, word)) {
            out.error = std::string(verb) + ": a double quote is not closed";
            return out;
        }
        for (const char c : word)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                out.error = std::string(verb) + ": a word holds a control character";
                return out;
            }
        words.push_back(word);
    }
    if (words.empty()) {
        out.error = std::string(verb) + " needs a spectrum name (SPECTRA lists them)";
        return out;
    }
    // The first word is the name even if it holds "=". Unlike in SPECTRUM, a name with blanks
    // needs quotes here, as in "Gate A" 1/2 FWHM=8, because numbers and selections may follow it.
    out.name = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Splits at the first "=": fwhm=8 becomes the key FWHM with value 8. The value keeps its
        // case, and a key given twice is kept twice, so the later one wins when the options are
        // set.
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) out.plain.push_back(words[i]);
        else out.keys.emplace_back(UpperCase(words[i].substr(0, eq)), words[i].substr(eq + 1));
    }
    return out;
}

// The key is written even without a calibration, with null, so that the peaks of a reply all have
// the same members.
void EnergyMembers(JsonWriter& w, const PeakInput& in, const char* key, double value) {
    w.Key(key);
    if (in.Cal.Present) w.Number(value);
    else w.Null();
}

}  // namespace

// An empty label stands for the displayed selection. On failure nothing is returned and `error`
// holds plain text, which Peaks and Fit wrap in ErrorReply.
std::optional<PeakInput> LinkQueryM::PeakCounts(const std::string& name, const std::string& label, std::string& error) {
    const int s = FindSpectrum(name);
    if (s < 0) {
        error = "no spectrum is named \"" + name + "\" (SPECTRA lists them)";
        return std::nullopt;
    }
    int sel = core_.Display.SpcDefs[static_cast<std::size_t>(s)].DataSel;
    if (!label.empty()) {
        sel = DataFileM::SelectionIndex(label);
        if (sel < 0) {
            error = "no data selection \"" + label + "\"; the selections are " + AllSelections();
            return std::nullopt;
        }
    }
    return core_.PeakTable.PeakTableMfntRead(s, sel, error);
}

std::string LinkQueryM::Peaks(std::string_view args) {
    const PeakWords words = SplitPeakWords(args, "PEAKS");
    if (!words.error.empty()) return ErrorReply(words.error);
    PeakSearchOptions options;
    std::string label;
    for (const std::string& w : words.plain) {
        // One word with a slash is taken as the selection; a second one, or a word without a
        // slash, is refused rather than ignored, so that a mistyped option does not pass
        // unnoticed.
        if (w.find('/') == std::string::npos || !label.empty())
            return ErrorReply("PEAKS: \"" + w + "\" is neither a data selection nor KEY=value");
        label = w;
    }
    for (const auto& [key, value] : words.keys) {
        const std::optional<double> v = WordNumber(value);
        // A known key whose value is not a number fails this test too and ends in the same error
        // as an unknown key.
        if (key == "THRESHOLD" && v) options.Threshold = *v;
        else if (key == "FWHM" && v) options.Fwhm = *v;
        else
            return ErrorReply("PEAKS: bad " + key + "=" + value +
                              "; the settings are THRESHOLD=<standard deviations> and FWHM=<channels> (0: measured)");
    }
    std::string error;
    const std::optional<PeakInput> in = PeakCounts(words.name, label, error);
    if (!in) return ErrorReply(error);
    const PeakSearchResult found = PeakFitMfntSearch(in->Counts, options);
    if (!found.Error.empty()) return ErrorReply("PEAKS: " + found.Error);
    JsonWriter w;
    w.BeginObject().Member("ok", true).Member("name", in->Name).Member("selection", in->Label);
    // The threshold is the one asked for, but the width comes from the search result, since a
    // request of 0 leaves it to be measured.
    w.Member("time", in->Time).Member("threshold", options.Threshold).Member("fwhm", found.Fwhm);
    w.Key("unit");
    if (in->Cal.Present) w.String(in->Cal.Unit);
    else w.Null();
    w.Key("peaks").BeginArray();
    for (const FoundPeak& p : found.Peaks) {
        w.BeginObject().Member("channel", p.Channel);
        // The peak's channel counts in channels of the selection, so it is converted with the
        // divisor to the full channel that the calibration works on. Without a calibration the
        // value is dropped and null is written.
        EnergyMembers(w, *in, "energy", in->Cal.EnergyOf(FullChannelOf(p.Channel, in->Divisor)));
        w.Member("significance", p.Significance).Member("height", p.Height).EndObject();
    }
    w.EndArray().EndObject();
    return w.Take();
}

std::string LinkQueryM::Fit(std::string_view args) {
    const PeakWords words = SplitPeakWords(args, "FIT");
    if (!words.error.empty()) return ErrorReply(words.error);
    const char* usage = "FIT <name> <lo> <hi> [<n>] [<selection>] [BACKGROUND=linear|quadratic] [TAIL=0|1] [STEP=0|1]";
    if (words.plain.size() < 2) return ErrorReply(std::string("FIT needs a region: ") + usage);
    // Only the form of the limits is checked here; whether they make a usable region is left to
    // the fit, which reports it through Ok and Error.
    const std::optional<int> lo = WordInteger(words.plain[0]), hi = WordInteger(words.plain[1]);
    if (!lo || !hi)
        return ErrorReply("FIT: the region's limits must be whole channel numbers, not \"" + words.plain[0] + "\" \"" +
                          words.plain[1] + "\"");
    PeakFitOptions options;
    std::string label;
    // The number of peaks counts only directly after the region. FIT Gate 100 180 2 1/2 gives the
    // region 100 to 180, two peaks and selection 1/2, whereas with 1/2 before the 2 the number is
    // refused as out of place.
    for (std::size_t i = 2; i < words.plain.size(); ++i) {
        const std::string& w = words.plain[i];
        if (w.find('/') != std::string::npos && label.empty()) {
            label = w;
            continue;
        }
        const std::optional<int> n = WordInteger(w);
        if (i == 2 && n) {
            options.Peaks = *n;
            continue;
        }
        return ErrorReply("FIT: \"" + w + "\" is out of place; " + usage);
    }
    for (const auto& [key, value] : words.keys) {
        // Values are compared in capitals, so background=Linear works as well. A known key with a
        // value outside its list falls through to the error at the end of the chain.
        const std::string v = UpperCase(value);
        const std::optional<double> number = WordNumber(value);
        if (key == "BACKGROUND" && (v == "LINEAR" || v == "QUADRATIC"))
            options.Background = v == "LINEAR" ? FitBackground::Linear : FitBackground::Quadratic;
        else if (key == "TAIL" && (v == "0" || v == "1")) options.Tail = v == "1";
        else if (key == "STEP" && (v == "0" || v == "1")) options.Step = v == "1";
        else if (key == "THRESHOLD" && number) options.Search.Threshold = *number;
        else if (key == "FWHM" && number) options.Search.Fwhm = *number;
        else return ErrorReply("FIT: bad " + key + "=" + value + "; " + usage);
    }
    std::string error;
    const std::optional<PeakInput> in = PeakCounts(words.name, label, error);
    if (!in) return ErrorReply(error);
    const PeakFitResult f = PeakFitMfntFit(in->Counts, *lo, *hi, options);
    if (!f.Ok) return ErrorReply("FIT: " + f.Error);
    JsonWriter w;
    w.BeginObject().Member("ok", true).Member("name", in->Name).Member("selection", in->Label);
    // The limits are those of the fit's result, so a client should draw the region from these and
    // not from its own request.
    w.Member("time", in->Time).Member("lo", f.Lo).Member("hi", f.Hi);
    w.Member("chi2", f.ChiSquare).Member("ndf", f.Ndf).Member("chi2_ndf", f.ChiSquarePerNdf());
    w.Member("iterations", f.Iterations);
    // "note", and below it "tail" and "step_fraction", are written only when they apply, so a
    // client has to treat them as optional.
    if (!f.Note.empty()) w.Member("note", f.Note);
    w.Key("background").BeginObject().Member("a", f.BackgroundA).Member("b", f.BackgroundB);
    w.Member("c", f.BackgroundC).Member("middle", f.Middle).EndObject();
    if (f.HasTail)
        w.Key("tail").BeginObject().Member("fraction", f.TailFraction).Member("length", f.TailLength).EndObject();
    if (options.Step) w.Member("step_fraction", f.StepFraction);
    w.Key("unit");
    if (in->Cal.Present) w.String(in->Cal.Unit);
    else w.Null();
    w.Key("peaks").BeginArray();
    for (const FittedPeak& p : f.Peaks) {
        w.BeginObject();
        w.Member("centroid", p.Centroid).Member("centroid_sigma", p.CentroidSigma);
        w.Member("fwhm", p.Fwhm).Member("fwhm_sigma", p.FwhmSigma);
        w.Member("area", p.Area).Member("area_sigma", p.AreaSigma);
        // Counts per second over the acquisition time: an area of 1200 in 60 s gives 20. Without
        // acquisition time both rates are 0, which avoids a division by zero that JSON could not
        // express.
        w.Member("rate", in->Time > 0 ? p.Area / in->Time : 0.0);
        w.Member("rate_sigma", in->Time > 0 ? p.AreaSigma / in->Time : 0.0);
        const PeakEnergy e = PeakFitMfntEnergy(in->Cal, in->Divisor, p.Centroid, p.CentroidSigma, p.Fwhm, p.FwhmSigma);
        EnergyMembers(w, *in, "energy", e.Energy);
        EnergyMembers(w, *in, "energy_sigma", e.EnergySigma);
        EnergyMembers(w, *in, "fwhm_energy", e.Fwhm);
        w.EndObject();
    }
    w.EndArray().EndObject();
    return w.Take();
}

}  // namespace orv
