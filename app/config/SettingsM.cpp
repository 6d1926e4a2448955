#include "config/SettingsM.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace orv {

namespace {

// The result is never empty, so it can go straight to opendir or stat: "Orv.cfg" gives "." and
// "/Orv.cfg" gives "/".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creating or replacing a file in a folder takes search permission as well as write permission,
// hence both flags.
bool WritableFolder(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

SettingsPlace SettingsMfntPlace(const std::string& appDir, const std::string& appName, const std::string& folder,
                                const std::string& file, const std::string& userBase) {
    const std::string besideFolder = appDir + folder;
    const std::string beside = besideFolder + "/" + file;
    if (userBase.empty()) return {beside, beside, false};
    bool writable = false;
    struct stat st {};
    if (::stat(besideFolder.c_str(), &st) == 0) {
        writable = S_ISDIR(st.st_mode) && WritableFolder(besideFolder);
    } else if (errno == ENOENT) {
        // No folder yet where the user could make one: the place stays beside the executable, and
        // a save shows the missing folder as every other failure.
        writable = WritableFolder(appDir.empty() ? "." : appDir);
    }
    if (writable) return {beside, beside, false};
    const std::string own = userBase + "/" + appName + "/" + file;
    struct stat ownSt {};
    // Whatever stands at the user's path is the user's file, also when it cannot be read.
    const bool hasOwn = ::lstat(own.c_str(), &ownSt) == 0 || errno != ENOENT;
    // Without a copy of the user's own, the file beside the program supplies the defaults while
    // saves go to the user's path. Once a file stands there, both paths are the same.
    return {hasOwn ? own : beside, own, true};
}

int SettingsMfntMakeUserFolder(const std::string& path) {
    const std::string folder = FolderOf(path);
    // Starting at 1 steps over a leading slash, so "/home/u" is made as "/home" and then
    // "/home/u", never as an empty name.
    std::size_t pos = 1;
    for (;;) {
        const std::size_t slash = folder.find('/', pos);
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    // EEXIST also comes back when a plain file holds the name, so the last part is checked to be a
    // folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

namespace {

// What follows "<file>." in the name of a temporary of an interrupted save: "tmp<pid>_<n>" as the
// program's file writer names them, or six letters and digits as earlier versions did.
bool IsTemporaryName(std::string_view rest) {
    if (rest.size() == 6) {
        bool alnum = true;
        for (char c : rest) alnum = alnum && std::isalnum(static_cast<unsigned char>(c));
        if (alnum) return true;
    }
    if (rest.substr(0, 3) != "tmp") return false;
    rest.remove_prefix(3);
    // For "tmp412_7" the rest is "412_7" and bar is 3. "tmp_7" and "tmp412_" lack one of the
    // numbers and are refused.
    const std::size_t bar = rest.find('_');
    if (bar == 0 || bar == std::string_view::npos || bar + 1 == rest.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i != bar && !std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    }
    return true;
}

// True when the temporary "tmp<pid>_<n>" was made by a process that no longer runs (a program
// killed while it saved, started again at once): no save of it can still be under way.
bool WriterIsGone(std::string_view rest) {
    if (rest.substr(0, 3) != "tmp") return false;
    rest.remove_prefix(3);
    const std::size_t bar = rest.find('_');
    long long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + bar, pid);
    if (ec != std::errc() || end != rest.data() + bar || pid <= 0 || pid > 0x7FFFFFFF) return false;
    if (pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

void SettingsMfntRemoveStaleTemporaries(const std::string& path, std::time_t notAfter) {
    const std::string folder = FolderOf(path);
    const auto slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!IsTemporaryName(std::string_view(name).substr(prefix.size()))) continue;
        const std::string full = folder + "/" + name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtime >= notAfter && !WriterIsGone(std::string_view(name).substr(prefix.size()))) continue;
        ::unlink(full.c_str());
    }
    ::closedir(dir);
}

}  // namespace orv
