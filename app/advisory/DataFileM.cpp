#include "advisory/DataFileM.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "advisory/DataLogBlocks.h"
#include "core/DataSelections.h"
#include "core/FileIo.h"
#include "core/StringM.h"
#include "core/Windows1252.h"
#include "display/DisplayM.h"

namespace orv {

namespace {

// Pads to at least three digits and does not cut longer numbers: 7 gives "007", 1000 gives "1000"
// and -5 gives "-005".
std::string ThreeDigits(int value) {
    std::string digits = std::to_string(value < 0 ? -static_cast<long>(value) : value);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return (value < 0 ? "-" : "") + digits;
}

struct Failure {
    int number;
    std::string description;
};

Failure Describe(const std::exception_ptr& e) {
    const ErrorInfo info = ErrorOf(e);
    return {info.number, info.description};
}

// What a path/file access error says of its cause ("it is a FIFO ...", "it is a file the program
// has open ..."), on a line of its own after the number; nothing for other failures.
std::string RefusalLine(const Failure& f) {
    if (f.number != kErrPathFileAccess) return {};
    const auto open = f.description.find(" (");
    if (open == std::string::npos || f.description.back() != ')') return {};
    return "\n" + f.description.substr(open + 2, f.description.size() - open - 3);
}

}  // namespace

DataFileM::DataFileM(const DataFileMDeps& deps) : DefaultDataLogPath(HomeDataLogPath()), core_(deps) {}

// HOME counts when it is an absolute path; otherwise the user's password entry supplies the
// folder. With HOME=/home/a/ the result is /home/a/Data/datafile.000. That name is a starting
// point for numbering, so the first log made from it is datafile.001 or later.
std::string DataFileM::HomeDataLogPath() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') home = env;
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    while (!home.empty() && home.back() == '/') home.pop_back();
    return home.empty() ? std::string("Data/datafile.000") : home + "/Data/datafile.000";
}

const char* DataFileM::SelectionLabel(int sel) { return DataSelectionOf(sel).Label; }

// The label must match exactly, including case; -1 means that there is no such selection.
int DataFileM::SelectionIndex(std::string_view label) {
    for (int sel = 0; sel < kDataSelectionCount; ++sel)
        if (label == kDataSelections[sel].Label) return sel;
    return -1;
}

void DataFileM::AppendCountText(std::string& out, double value) { AppendDataLogCount(out, value); }

std::optional<SelectionBlock> DataFileM::SelectionBlockOf(int spectrum, int sel) {
    std::optional<SelectionBlock> b = SelectionBlockFrom(core_.Display, spectrum, sel);
    if (!b) return b;
    IControls& c = core_.svc.controls;
    const int entries = c.ListCount("OrvGphCmBx");
    for (int i = 0; i < entries; ++i) {
        if (c.ListData("OrvGphCmBx", i) == spectrum) {
            b->ListText = c.ListText("OrvGphCmBx", i);
            break;
        }
    }
    return b;
}

std::string DataFileM::FirstLine(const std::string& path) { return DataLogFirstLine(path); }

void DataFileM::WriteSelection(std::string& out, int spectrum, int sel) {
    if (const std::optional<SelectionBlock> block = SelectionBlockOf(spectrum, sel)) AppendSelectionBlock(out, *block);
}

std::vector<int> DataFileM::ListedSpectra() {
    IControls& c = core_.svc.controls;
    std::vector<int> listed;
    const int entries = c.ListCount("OrvGphCmBx");
    for (int i = 0; i < entries; ++i) listed.push_back(c.ListData("OrvGphCmBx", i));
    return DataLogSpectra(listed, core_.Display.LastSpectrum);
}

void DataFileM::WriteAllSelections(std::string& out) {
    // A save during a run holds the time acquired up to now, not up to the last rate update.
    if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
    // Selections without data add nothing, so `out` can come back unchanged; OrvMfntSave then
    // counts zero bytes.
    for (const int spectrum : ListedSpectra())
        for (int sel = 0; sel <= 6; ++sel) WriteSelection(out, spectrum, sel);
}

std::int16_t DataFileM::OrvMfntSaveData(int all) {
    FileDialogRequest request;
    request.save = true;
    request.title = "Save As";
    request.defaultExt = "dat";
    request.filter = "Data Files (*.dat)|*.dat|All Files (*.*)|*.*";
    request.filterIndex = 1;
    request.confirmOverwrite = true;
    request.pathMustExist = true;
    LastSavedPath.clear();
    const std::optional<std::string> chosen = core_.svc.dialogs.FileDialog(request);
    if (!chosen) return 0;
    const std::string path = *chosen;
    try {
        std::string out = FirstLine(path);
        if (all == 1) {
            WriteAllSelections(out);
        } else {
            if (core_.Orv.Running == -1) core_.Acquire.AcquireMsbrAddRunTime();
            WriteSelection(out, core_.Display.CurSpectrum, core_.Display.State.DataSel);
        }
        // A data file never takes the place of the open data log, the configuration or another
        // file of the program's own, whatever the overwrite prompt was answered.
        ReplaceFile(path, out, OwnFileIds(core_.Orv.OrvMfntOwnFiles()));
    } catch (...) {
        const Failure f = Describe(std::current_exception());
        core_.svc.dialogs.MessageBox("OrvMfntSaveData",
                                     "Error During Data Save.\n" + path + "\n" + IntText(f.number) + RefusalLine(f),
                                     MsgButtons::Ok, MsgIcon::Error);
        return -1;
    }
    core_.Orv.OrvMsbrSetStatus("Data Saved As " + path);
    LastSavedPath = path;
    return 0;
}

void DataFileM::OrvMsbrOpen() {
    IDialogs& dialogs = core_.svc.dialogs;
    if (!DataLogPath.empty()) {
        const MsgResult answer = dialogs.MessageBox(
            "F i l e   O p e n", "Data Logging File Already Open !\n" + DataLogPath + "\nOpen New Data Logging File ?",
            MsgButtons::YesNo, MsgIcon::Error);
        if (answer != MsgResult::Yes) return;
    }
    FileDialogRequest request;
    request.save = true;
    request.title = "Open";
    request.filter = "All Files (*.*)|*.*";
    request.filterIndex = 1;
    request.confirmOverwrite = true;
    request.pathMustExist = true;
    const std::optional<std::string> chosen = dialogs.FileDialog(request);
    if (!chosen) return;
    const std::string path = *chosen;
    DataLogPath = path;
    try {
        // Starting the open log afresh is this command's job; the program's other files are not.
        FileIdentity made;
        const std::string first = FirstLine(path);
        const auto keep = OwnFileIds(core_.Orv.OrvMfntOwnFiles(), kOpenDataLog);
        core_.svc.pump.RunWhileWaiting([&] { made = ReplaceFile(path, first, keep); });
        DataLogId = made;
    } catch (...) {
        const Failure f = Describe(std::current_exception());
        core_.Orv.OrvMsbrSetStatus(" Failed to Open Data Logging File: " + path);
        dialogs.MessageBox("OrvMsbrOpen",
                           "Error During Data File Open.\n" + path + "\n" + IntText(f.number) + RefusalLine(f),
                           MsgButtons::Ok, MsgIcon::Error);
        DataLogPath.clear();
        return;
    }
    core_.Orv.OrvMsbrSetStatus(" Data Logging File Opened: " + path);
}

std::int16_t DataFileM::OrvMfntSave() {
    LastSaveBytes = 0;
    if (DataLogPath.empty()) return 0;
    const std::string path = DataLogPath;
    int number = 0;
    std::string reason;
    try {
        // The whole set is formatted first and appended in one go, so the log holds the counts of
        // one moment and a formatting failure appends nothing.
        std::string out;
        WriteAllSelections(out);
        // The matrices of the same moment, for the companion file beside the log.
        const std::string companionPath = CompanionPath(path);
        const std::string companion = CompanionBytes && !out.empty() ? CompanionBytes(companionPath, path) : "";
        // The append and its flush wait on the disk; the window and the link answer meanwhile.
        AppendOutcome appended;
        const FileIdentity expected = DataLogId;
        ILogFileIo& io = *LogIo;
        core_.svc.pump.RunWhileWaiting([&] { appended = AppendWholeOrNothing(path, expected, out, io); });
        if (appended.error == 0) {
            LastSaveBytes = out.size();
            LastFailure.clear();
            if (companion.empty()) return 0;
            std::string problem;
            core_.svc.pump.RunWhileWaiting([&] {
                try {
                    AppendFile(companionPath, companion);
                } catch (const OrvError& e) {
                    problem = e.Description();
                } catch (...) {
                    problem = "error " + IntText(Describe(std::current_exception()).number);
                }
            });
            if (problem.empty()) return 0;
            // The spectra are in the log, which stays open; only the matrices are missing.
            LastFailure = companionPath + ": " + problem;
            core_.Orv.OrvMsbrSetStatus("Data Saved to " + path + ", but Its Matrices Were Not: " + LastFailure);
            return -1;
        }
        number = appended.refused ? static_cast<int>(kErrPathFileAccess) : FileErrorNumber(appended.error, path);
        reason = appended.reason;
    } catch (...) {
        const Failure f = Describe(std::current_exception());
        number = f.number;
        reason = "error " + IntText(f.number);
    }
    LastFailure = path + ": " + reason;
    if (core_.Advisory.ExecutingAdvisory != 0) {
        core_.Orv.OrvMsbrSetStatus("Error During Data Save to " + path + ", [File Closed]    " + reason);
    } else {
        core_.svc.dialogs.MessageBox("OrvMfntSave",
                                     "Error During Data Save.\n" + path + "\n" + IntText(number) + "\n" + reason,
                                     MsgButtons::Ok, MsgIcon::Error);
    }
    DataLogPath.clear();
    DataLogId = {};
    return -1;
}

std::string DataFileM::NextNumberedPath(const std::string& path) {
    // Only a "." in the file name counts: a dot in a folder name is no extension, and splitting
    // there would move the log out of the folder it was meant for.
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    std::string base = path;
    double n = 0;
    // "/d/datafile.000" becomes "/d/datafile.001", and "/d.x/log" becomes "/d.x/log.001". An
    // extension that is not a whole number is replaced and counting starts at 1.
    if (dot != std::string::npos && dot >= nameStart) {
        base = path.substr(0, dot);
        if (const auto value = WholeNumber(path.substr(dot + 1))) n = RoundHalfEven(*value);
    }
    const double next = n + 1;
    // The negated form also catches not-a-number. Extension 32767 has no successor and throws,
    // which is also what finally ends the search in NextDataLogFile.
    if (!(n >= -32768 && n <= 32767) || next > 32767) throw OrvError(kErrOverflow, ErrorDescription(kErrOverflow));
    return base + "." + ThreeDigits(static_cast<int>(next));
}

void DataFileM::NextDataLogFile() {
    std::string path;
    try {
        const bool fromDefault = DataLogPath.empty();
        path = fromDefault ? DefaultDataLogPath : DataLogPath;
        if (fromDefault) {
            // The default's folder is made on first use.
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            std::error_code ec;
            if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        }
        for (;;) {
            path = NextNumberedPath(path);
            if (FileExists(path)) continue;
            // A file that exists but cannot be read is skipped too: New File never overwrites.
            std::optional<FileIdentity> id;
            const std::string candidate = path;
            const std::string first = FirstLine(path);
            core_.svc.pump.RunWhileWaiting([&] { id = CreateNewFile(candidate, first); });
            if (id) {
                DataLogId = *id;
                break;
            }
        }
        DataLogPath = path;
        LastFailure.clear();
    } catch (const OrvError& e) {
        DataLogPath.clear();
        DataLogId = {};
        LastFailure = path + ": " + e.Description();
    } catch (...) {
        DataLogPath.clear();
        DataLogId = {};
        LastFailure = path + ": error " + IntText(Describe(std::current_exception()).number);
    }
}

bool DataFileM::FileExists(const std::string& path) {
    if (path.empty()) return false;
    // A FIFO, device or socket at the name is never opened (a FIFO would wait for a writer for
    // ever); the name is taken all the same.
    if (!NotARegularFile(path).empty()) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace orv
