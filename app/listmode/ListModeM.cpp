/*
 * Keeps the operator's list-mode setting and file name, and turns each acquisition into one
 * recording. The setting arrives from controls, link commands or configuration lines, but is read
 * only when a run begins, so later changes wait for the next start. Begin picks an unused path,
 * opens a sink and hands it with a header to a writer; Record passes each driver read on with a
 * time stamp; End finishes the file and adds the outcome to the status line. A null writer_ means
 * nothing is being recorded, and pendingStatus_ then carries the reason until Record or End can
 * show it.
 */
#include "listmode/ListModeM.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "core/StringM.h"
#include "listmode/ListModeWriter.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
constexpr const char* kSpectrumList = "OrvGphCmBx";
// Loss and failure reports on the status line, at most this often.
constexpr double kReportSeconds = 1.0;
}  // namespace

ListModeM::ListModeM(OrvCore& core) : core_(core) {
    // The default sink writes a real file. A sink that did not open is dropped here and only its
    // error text goes back, so callers need to test for null alone.
    OpenSink = [](const std::string& path, std::string& error) -> std::unique_ptr<IListSink> {
        auto sink = std::make_unique<FileListSink>(path);
        if (sink->Ok()) return sink;
        error = sink->Error();
        return nullptr;
    };
}

// Defined here because the header only forward-declares ListModeWriter, and destroying the
// unique_ptr needs the complete type.
ListModeM::~ListModeM() = default;

void ListModeM::ListModeMsbrSetRecord(int value) {
    RecordListMode = value != 0 ? 1 : 0;
    // Setting a control may call back into this method. The nested call stores the value and stops
    // here, so the check box and the menu item cannot keep setting each other.
    if (syncing_) return;
    syncing_ = true;
    IControls& c = core_.svc.controls;
    c.SetValue(kChkListMode, RecordListMode);
    c.SetValue(kMenuRecordListMode, RecordListMode);
    syncing_ = false;
}

int ListModeM::ListModeMfntLinkExecute(const std::string& command) {
    const std::string t = Trim(command);
    // Only the first eight characters decide, in either case. Other commands go to Replay, whose
    // result is returned unchanged. "LISTMODE" without "=" stays here and is refused below, as its
    // value is empty.
    if (UpperCase(std::string_view(t).substr(0, 8)) != "LISTMODE") return core_.Replay.ReplayMfntLinkExecute(command);
    const std::size_t eq = t.find('=');
    const std::string value = eq == std::string::npos ? std::string() : Trim(std::string_view(t).substr(eq + 1));
    OrvM& orv = core_.Orv;
    if (value != "0" && value != "1") {
        orv.OrvMsbrSetStatus("Bad List Mode Setting [" + t + "], Use LISTMODE=1 Or LISTMODE=0");
        return -1;
    }
    ListModeMsbrSetRecord(value == "1" ? 1 : 0);
    std::string status = RecordListMode ? "List Mode Recording On" : "List Mode Recording Off";
    if (orv.Running == -1) status += " From The Next Start";
    orv.OrvMsbrSetStatus(status);
    return 1;
}

void ListModeM::ListModeMsbrChooseFileName() {
    IDialogs& d = core_.svc.dialogs;
    // The question comes up only while a name is set. Yes clears it and ends; any other answer
    // goes on to the file dialog, which starts from the current name.
    if (!ListModeFileName.empty()) {
        const MsgResult back = d.MessageBox("List Mode File Name",
                                            "List-mode files are named " + ListModeFileName +
                                                ".\n\nName them beside the data log again (datafile.001.lst "
                                                "for datafile.001)?",
                                            MsgButtons::YesNo, MsgIcon::Question);
        if (back == MsgResult::Yes) {
            ListModeFileName.clear();
            core_.Orv.OrvMsbrSetStatus("List-Mode Files Named Beside The Data Log From The Next Start");
            return;
        }
    }
    FileDialogRequest r;
    r.save = true;
    r.title = "List Mode File Name";
    r.fileName = ListModeFileName;
    r.defaultExt = "lst";
    r.filter = "List-Mode Files (*.lst)|*.lst|All Files (*.*)|*.*";
    // An existing file is never overwritten: the run gets the next free number instead.
    r.confirmOverwrite = false;
    r.pathMustExist = false;
    const std::optional<std::string> path = d.FileDialog(r);
    // A cancelled dialog or a blank name keeps the previous setting.
    if (!path || Trim(*path).empty()) return;
    ListModeFileName = Trim(*path);
    core_.Orv.OrvMsbrSetStatus("List-Mode Files Named " + ListModeFileName + " From The Next Start");
}

namespace {
// The text after the first "=" of a setting line, trimmed.
std::string SettingValue(const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : Trim(std::string_view(line).substr(eq + 1));
}
}  // namespace

bool ListModeM::ListModeMfntReadSetting(const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = UpperCase(Trim(std::string_view(line).substr(0, eq)));
    if (key == "RECORD_LIST_MODE") {
        // Only the exact text "1" turns recording on; "2", "yes" or an empty value turns it off.
        ListModeMsbrSetRecord(SettingValue(line) == "1" ? 1 : 0);
        return true;
    }
    if (key == "LISTMODE_FILE") {
        // An empty value stays empty, which selects naming beside the data log. AppDir is put in
        // front as it is, with no separator added.
        std::string path = SettingValue(line);
        // A relative name belongs to the program's folder, as the data log's does.
        if (!path.empty() && path[0] != '/') path = core_.Orv.AppDir + path;
        ListModeFileName = path;
        return true;
    }
    return false;
}

// The keys are matched in upper case when read back, so their spelling may differ from
// ListModeMfntReadSetting only in case.
void ListModeM::ListModeMsbrWriteSettings(std::string& out) {
    out += "Record_List_Mode = " + std::to_string(RecordListMode == 1 ? 1 : 0) + "\r\n";
    out += "ListMode_File = " + ListModeFileName + "\r\n";
}

std::string ListModeM::ListModePathFor(const std::string& dataLogPath) {
    std::string path = dataLogPath + ".lst";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as taken. With
    // datafile.001.lst and datafile.001-2.lst present, the result is datafile.001-3.lst. A path
    // whose status cannot be read ends the search, and opening it then reports the error.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, ec)); ++n)
        path = dataLogPath + "-" + std::to_string(n) + ".lst";
    return path;
}

ListHeader ListModeM::ComposeHeader() {
    ListHeader h;
    h.StartMicrosUtc =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    IControls& c = core_.svc.controls;
    const OrvModCfgM& mc = core_.ModCfg;
    const int entries = c.ListCount(kSpectrumList);
    // A module's position here is the number recorded with its bytes, and a sort looks modules up
    // by it. Disabled modules are therefore listed too; skipping one would shift all that follow.
    for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m) {
        const ModuleRecord& r = mc.Modules[static_cast<std::size_t>(m)];
        ListModule lm;
        static_cast<ModuleSetup&>(lm) = r;  // the table's setup of the module, field for field
        // The first list entry whose data is this module's number supplies the text. A module
        // without an entry gets none, and a sort then names it by its serial number.
        for (int i = 0; i < entries; ++i) {
            if (c.ListData(kSpectrumList, i) == m) {
                lm.ListText = c.ListText(kSpectrumList, i);
                break;
            }
        }
        h.Modules.push_back(std::move(lm));
    }
    const DisplayM& d = core_.Display;
    // A sort without a configuration text of its own finds these rows by name to restore
    // selections and regions of interest.
    for (int s = 0; s <= d.LastSpectrum && static_cast<std::size_t>(s) < d.SpcDefs.size(); ++s) {
        const SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
        ListSpectrum ls;
        ls.Name =
            static_cast<std::size_t>(s) < d.SpcNames.size() ? d.SpcNames[static_cast<std::size_t>(s)] : std::string();
        ls.Length = def.Length;
        ls.DataSel = def.DataSel;
        ls.SelStart = def.SelStart;
        ls.SelWidth = def.SelWidth;
        ls.SelDivisor = def.SelDivisor;
        ls.RoiLow = def.RoiLow;
        ls.RoiHigh = def.RoiHigh;
        h.Spectra.push_back(std::move(ls));
    }
    h.ConfigText = core_.Config.ComposeText();
    // A sort builds its GateSets from this text unless its options supply another.
    h.GateSetText = c.Text("GtStTxtBox");
    return h;
}

// Microseconds since Begin on the monotonic clock, so setting the system time during a run does
// not shift the stamps. 1.2345678 s gives 1234568; a negative difference gives 0, as the result is
// unsigned.
std::uint64_t ListModeM::MicrosNow() {
    const double s = core_.svc.clock.MonotonicSeconds() - startSeconds_;
    return s <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(s * 1e6));
}

void ListModeM::ListModeMsbrBegin() {
    // A writer left from an earlier run goes first, so that every early return below leaves
    // nothing recording.
    writer_.reset();
    pendingStatus_.clear();
    if (RecordListMode != 1) return;
    DataFileM& files = core_.DataFile;
    if (!ListModeFileName.empty()) {
        // The operator's name, without its ".lst", numbered like the data log's when it exists.
        std::string base = ListModeFileName;
        // Without this, run.lst would become run.lst.lst. A name that is only ".lst" is kept
        // whole, since cutting it would leave an empty base.
        if (base.size() > 4 && UpperCase(std::string_view(base).substr(base.size() - 4)) == ".LST")
            base.resize(base.size() - 4);
        path_ = ListModePathFor(base);
    } else {
        // The recording is named after the data log the run's spectra go to; without one, the
        // next file of the numbered series is opened, as Save Data would do.
        if (files.DataLogPath.empty()) files.NextDataLogFile();
        if (files.DataLogPath.empty()) {
            pendingStatus_ = "List Mode Not Recorded: No Data Logging File Could Be Opened";
            return;
        }
        path_ = ListModePathFor(files.DataLogPath);
    }
    std::string error;
    std::unique_ptr<IListSink> sink = OpenSink(path_, error);
    if (!sink) {
        pendingStatus_ = "List Mode Not Recorded: Cannot Create " + path_ + " (" + error + ")";
        return;
    }
    // The zero point of MicrosNow, set before any read can be stamped.
    startSeconds_ = core_.svc.clock.MonotonicSeconds();
    // Far enough back that the run's first loss is reported at once.
    lastReport_ = -1e9;
    writer_ = std::make_unique<ListModeWriter>(std::move(sink), ComposeHeader(), QueueBytes);
    // The writer can fail while it is being set up. Its failure text has to be read before the
    // reset destroys it.
    if (!writer_->Ok()) {
        pendingStatus_ = "List Mode Not Recorded: Cannot Write " + path_ + " (" + writer_->FailureText() + ")";
        writer_.reset();
    }
}

void ListModeM::ReportLoss() {
    const double now = core_.svc.clock.MonotonicSeconds();
    // Reports inside the interval are dropped, not queued: losses at 5.0, 5.4 and 6.1 s give
    // reports at 5.0 and 6.1, the later one with the figures of that moment.
    if (now - lastReport_ < kReportSeconds) return;
    lastReport_ = now;
    const ListWriterStats st = writer_->Stats();
    // Called from the engine's reads: the text reaches the status line through the engine.
    if (st.Failed) {
        core_.Acquire.AcquireMsbrPostStatus("List Mode Recording Failed: " + writer_->FailureText() + ", " +
                                            FormatNumber(static_cast<double>(st.BytesLost), "###,###,##0") +
                                            " Bytes Not Recorded; Counting Goes On");
    } else {
        core_.Acquire.AcquireMsbrPostStatus(
            "List Mode Disk Too Slow: " + FormatNumber(static_cast<double>(st.BytesLost), "###,###,##0") +
            " Bytes Not Recorded (Marked In The File); Counting Goes On");
    }
}

void ListModeM::ListModeMsbrRecord(int module, const std::uint8_t* bytes, std::uint32_t size) {
    // Comes before the writer test because a pending reason goes with a null writer. Clearing it
    // shows it once and keeps End from repeating it.
    if (!pendingStatus_.empty()) {
        core_.Acquire.AcquireMsbrPostStatus(pendingStatus_);
        pendingStatus_.clear();
    }
    // The module number is stored in one byte; without the range test, 256 would be recorded as
    // module 0.
    if (!writer_ || size == 0 || module < 0 || module > 255) return;
    if (!writer_->Record(static_cast<std::uint8_t>(module), MicrosNow(), bytes, size)) ReportLoss();
}

void ListModeM::ListModeMsbrEnd() {
    if (!pendingStatus_.empty()) {
        // No read came to show it during the run: the stop must not pass for a recorded run.
        core_.Orv.OrvMsbrSetStatus(core_.svc.controls.Text("Status") + "; " + pendingStatus_);
        pendingStatus_.clear();
    }
    if (!writer_) return;
    // The run's acquisition time as its spectra got it: from its start to its stop bytes, and none
    // when it stopped before it ran (the acquisition then added no time since the start).
    const AcquireM& a = core_.Acquire;
    const double acquired = a.LastTimeTick != a.RunStartTick ? a.LastRunSeconds : 0.0;
    // The acquired time is held at zero or above before the unsigned conversion; 12.5 s is passed
    // as 12500000.
    const bool ok =
        writer_->Finish(MicrosNow(), static_cast<std::uint64_t>(std::llround(std::max(0.0, acquired) * 1e6)));
    // Figures and failure text are copied out before the reset destroys the writer. path_ stays,
    // so the last run's file can still be named.
    const ListWriterStats st = writer_->Stats();
    const std::string failure = writer_->FailureText();
    writer_.reset();
    IControls& c = core_.svc.controls;
    if (!ok) {
        // The final figure: everything the file lacks, also what was still queued at the failure.
        core_.Orv.OrvMsbrSetStatus(c.Text("Status") + "; List Mode File " + path_ + " Incomplete: " + failure + ", " +
                                   FormatNumber(static_cast<double>(st.BytesLost), "###,###,##0") +
                                   " Bytes Not Recorded");
    } else if (st.BytesLost > 0) {
        // The file was finished properly but has gaps. A complete recording leaves the status line
        // as it was.
        core_.Orv.OrvMsbrSetStatus(c.Text("Status") + "; List Mode File " + path_ + " Lacks " +
                                   FormatNumber(static_cast<double>(st.BytesLost), "###,###,##0") +
                                   " Bytes (Marked As Gaps)");
    }
}

}  // namespace orv
