// GateSet files: loading into and saving from the editor text, the open and save dialogs, and the
// default file kept beside the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/FileIo.h"
#include "core/StringM.h"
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

}  // namespace

std::string GtBldrM::GtBldrMfntDefaultPath() {
    return core_.Orv.AppDir + core_.Orv.AppName + "Gst/" + core_.Orv.AppName + ".gst";
}

bool GtBldrM::GtBldrMfntLoad(const std::string& path) {
    IControls& c = core_.svc.controls;
    const std::string file = path.empty() ? GtBldrMfntDefaultPath() : path;
    if (path.empty()) defaultLoaded_ = true;
    LastLoadError = 0;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        LastLoadError = FileErrorNumber(errno, file);
        c.SetText(kGtStTxtBox, "");
        return false;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        bytes.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        LastLoadError = FileErrorNumber(err, file);
        c.SetText(kGtStTxtBox, "");
        return false;
    }

    // Lines end at CR, LF or both; blank lines are dropped and indentation goes.
    std::string text = c.Text(kGtStTxtBox);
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
    c.SetText(kGtStTxtBox, text);
    return true;
}

bool GtBldrM::GtBldrMfntSave(const std::string& path) {
    const std::string file = path.empty() ? GtBldrMfntDefaultPath() : path;
    const std::string bytes = WithCrLf(core_.svc.controls.Text(kGtStTxtBox)) + "\r\n";
    int number = 0;
    try {
        ReplaceFile(file, bytes);
        return true;
    } catch (const OrvError& e) {
        number = e.Number();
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
                                     "Error During GateSet File Open.\n" + path + "\n" + IntText(LastLoadError),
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
