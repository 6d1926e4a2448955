// GateSet files: loading into and saving from the editor text, the open and save dialogs, and the
// default file kept beside the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/StringM.h"
#include "gatesets/GtBldrM.h"

namespace orv {

namespace {

constexpr int kErrDiskFull = 61;

const char* kGstFilter = "GateSet Files (*.gst)|*.gst|All Files (*.*)|*.*";

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The classic number for a failed file operation.
int FileErrorNumber(int err, const std::string& path) {
    switch (err) {
        case ENOENT: return IsDirectory(Folder(path)) ? kErrFileNotFound : kErrPathNotFound;
        case ENOTDIR: return kErrPathNotFound;
        case ENOSPC:
        case EDQUOT: return kErrDiskFull;
        case ENAMETOOLONG: return kErrBadFileName;
        default: return kErrPathFileAccess;
    }
}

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

// Writes `bytes` to a temporary file in the same folder and renames it over `path`, so that a
// crash or a full disk leaves either the old file or the new one. Returns 0 or an errno value.
int ReplaceFile(const std::string& path, const std::string& bytes) {
    if (IsDirectory(path)) return EISDIR;
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return errno;
    temp.assign(name.data());

    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    struct stat old{};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int err = 0;
    if (::fchmod(fd, mode) != 0) err = errno;
    std::size_t done = 0;
    while (err == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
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
    const int err = ReplaceFile(file, bytes);
    if (err == 0) return true;
    core_.svc.dialogs.MessageBox("GtBldrMfntSave",
                                 "Error Saving GateSet File.\n" + file + "\n" + IntText(FileErrorNumber(err, file)),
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
