// GateSet files: loading into and saving from the editor text, the open and save dialogs, and the
// default file kept beside the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/FileIo.h"
#include "core/StringM.h"
#include "core/Windows1252.h"
#include "gatesets/GtBldrM.h"

namespace orv {

namespace {

const char* kGstFilter = "GateSet Files (*.gst)|*.gst|All Files (*.*)|*.*";

FileDialogRequest GstDialog(bool save) {
    FileDialogRequest r;
    r.save = save;
    r.title = save ? "Save As" : "Open";
    r.fileName = "";
    r.defaultExt = "gst";
    r.filter = kGstFilter;
    r.filterIndex = 1;
    r.confirmOverwrite = true;
    r.pathMustExist = true;
    return r;
}

// The editor text with every line end written as CR LF (an editor may hand back LF alone).
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The 1-based number of the line of CR LF text that holds byte `offset`.
long long LineOfOffset(const std::string& text, std::size_t offset) {
    long long line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

// What a GateSet file's text adds to the end of the editor text.
std::string LinesToAdd(const std::string& editorText, const std::string& bytes) {
    std::string text;
    // The file's first line is a line of its own even when the editor's last line has no line
    // end: glued to it, it would silently become part of that definition.
    if (!editorText.empty() && editorText.back() != '\n' && editorText.back() != '\r') text += "\r\n";
    // Lines end at CR, LF or both; blank lines are dropped and indentation goes.
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = Trim(std::string_view(bytes).substr(start, end - start));
        if (!line.empty()) {
            text += line;
            text += "\r\n";
        }
        start = end + 1;
    }
    return text;
}

}  // namespace

SettingsPlace GtBldrM::DefaultPlace() {
    const ShellState& o = core_.Orv;
    return SettingsMfntPlace(o.AppDir, o.AppName, o.AppName + "Gst", o.AppName + ".gst",
                             core_.svc.system.UserConfigFolder());
}

std::string GtBldrM::GtBldrMfntDefaultPath() { return DefaultPlace().writePath; }

bool GtBldrM::GtBldrMfntLoad(const std::string& path) {
    IControls& c = core_.svc.controls;
    std::string file = path;
    if (path.empty()) {
        defaultPlace_ = DefaultPlace();
        // Temporaries older than a minute are left over from a save that never finished.
        SettingsMfntRemoveStaleTemporaries(defaultPlace_.writePath, std::time(nullptr) - 60);
        file = defaultPlace_.readPath;
        DefaultLoadProblem.clear();
    }
    LastLoadError = 0;
    // Only a regular file of sane size; a FIFO or a device in its place must not hang the program.
    SettingsFileRead read = SettingsMfntReadFile(file, kGsMaxFileBytes);
    if (read.status == SettingsFileRead::Status::Read) {
        // A line no definition needs would cost the editor hundreds of MB to lay out.
        std::size_t lineNo = 1, length = 0;
        for (const char ch : read.bytes) {
            if (ch == '\r' || ch == '\n') {
                if (ch == '\n') ++lineNo;
                length = 0;
            } else if (++length > kGsMaxLineChars) {
                read.status = SettingsFileRead::Status::Unreadable;
                read.reason = "line " + IntText(static_cast<long long>(lineNo)) + " is longer than " +
                              IntText(static_cast<long long>(kGsMaxLineChars)) +
                              " characters, the most a GateSet line may hold";
                read.bytes.clear();
                break;
            }
        }
    }
    LastLoadReason = read.reason;
    if (path.empty()) {
        // The default file is written back at shutdown only when it was read or did not exist; the
        // user's own file is another one than the defaults beside the executable.
        defaultLoaded_ =
            read.status != SettingsFileRead::Status::Unreadable || defaultPlace_.readPath != defaultPlace_.writePath;
        if (read.status == SettingsFileRead::Status::Unreadable) DefaultLoadProblem = file + ": " + read.reason;
    }
    if (read.status != SettingsFileRead::Status::Read) {
        // A file that cannot be read leaves the editor as it was: what it holds is the operator's.
        LastLoadError = FileErrorNumber(read.error != 0 ? read.error : EACCES, file);
        return false;
    }
    const std::string old = c.Text(kGtStTxtBox);
    const std::string added = LinesToAdd(old, Windows1252ToUtf8(read.bytes));
    if (path.empty()) {
        c.SetText(kGtStTxtBox, old + added);
    } else {
        // An opened file is one edit of the text, which the operator can take back (Ctrl+Z).
        c.AppendText(kGtStTxtBox, added);
    }
    return true;
}

bool GtBldrM::GtBldrMfntSave(const std::string& path) {
    if (path.empty() && defaultPlace_.writePath.empty()) defaultPlace_ = DefaultPlace();
    const std::string file = path.empty() ? defaultPlace_.writePath : path;
    const std::string text = WithCrLf(core_.svc.controls.Text(kGtStTxtBox)) + "\r\n";
    // GateSet files are 8-bit text. A character the encoding cannot hold is refused and the file
    // left as it was: written as anything else, it would come back as a different character.
    const Windows1252Result encoded = Utf8ToWindows1252(text);
    if (!encoded.ok) {
        core_.svc.dialogs.MessageBox("GtBldrMfntSave",
                                     "Error Saving GateSet File.\n" + file + "\nLine " +
                                         IntText(LineOfOffset(text, encoded.badOffset)) + " holds the character \"" +
                                         encoded.badCharacter +
                                         "\", which a GateSet file (Windows-1252 text) cannot hold.\n"
                                         "Replace it and save again; the file was not changed.",
                                     MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    int number = 0;
    try {
        const int err = path.empty() && defaultPlace_.userFolder ? SettingsMfntMakeUserFolder(file) : 0;
        if (err != 0) throw OrvError(FileErrorNumber(err, file));
        // A GateSet file saved under a chosen name never takes the place of the data log, the
        // configuration or the list-mode file; the default GateSet file is this routine's own.
        const std::vector<FileIdentity> keep = OwnFileIds(core_.Orv.OrvMfntOwnFiles(), kDefaultGateSetFile);
        // The bytes are the editor's text of now; the window and the link answer while the disk waits.
        core_.svc.pump.RunWhileWaiting([&] { ReplaceFile(file, encoded.bytes, keep); });
        return true;
    } catch (const OrvError& e) {
        number = e.Number();
        // The box gives the number; the log keeps the system's words too.
        core_.svc.log.Error("gatesets", "The GateSet file " + file + " could not be saved: error " + IntText(number) +
                                            " (" + e.Description() + ")");
    }
    core_.svc.dialogs.MessageBox("GtBldrMfntSave", "Error Saving GateSet File.\n" + file + "\n" + IntText(number),
                                 MsgButtons::Ok, MsgIcon::Error);
    return false;
}

void GtBldrM::GtBldrMsbrOpenGtSt() {
    openCancelled_ = true;
    const std::optional<std::string> chosen = core_.svc.dialogs.FileDialog(GstDialog(false));
    if (!chosen || chosen->empty()) return;
    openCancelled_ = false;
    const std::string& path = *chosen;
    core_.Orv.OrvMsbrSetStatus(" GateSet File Loaded: " + path);
    if (!GtBldrMfntLoad(path)) {
        core_.Orv.OrvMsbrSetStatus(" Failed to Open GateSet File: " + path);
        core_.svc.dialogs.MessageBox("GtBldrMsbrOpenGtSt",
                                     "Error During GateSet File Open.\n" + path + "\n" + IntText(LastLoadError) +
                                         (LastLoadReason.empty() ? "" : "\n" + LastLoadReason),
                                     MsgButtons::Ok, MsgIcon::Error);
    }
}

void GtBldrM::GtBldrMfntSaveGtStAs() {
    const std::optional<std::string> chosen = core_.svc.dialogs.FileDialog(GstDialog(true));
    if (!chosen || chosen->empty()) return;
    const std::string& path = *chosen;
    core_.Orv.OrvMsbrSetStatus(" Saving GateSet AS File: " + path);
    if (GtBldrMfntSave(path)) {
        core_.Orv.OrvMsbrSetStatus("GateSet(s) Saved As " + path);
    } else {
        core_.Orv.OrvMsbrSetStatus(" Failed to Save GateSet File: " + path);
    }
}

void GtBldrM::GtBldrMsbrUnload() {
    // The editor holds the default file's text only once start-up has read it; a start-up that
    // ended before that point must not replace the file with an empty editor.
    if (defaultLoaded_) GtBldrMfntSave("");
    core_.svc.controls.SetVisible("GtBldrF", false);
}

}  // namespace orv
