#pragma once
// Where the settings files live, and how they are read and replaced.
//
// The configuration and the default GateSet file live beside the executable (<AppName>Cfg/,
// <AppName>Gst/) when the user may write there. When that folder is not writable (an installation
// owned by root), the user's own copies live in the user's configuration folder
// (<XDG config>/<AppName>/<AppName>.cfg and .gst); until the user has one, the file beside the
// executable is read as the defaults.
#include <cstddef>
#include <ctime>
#include <string>

#include "core/FileIo.h"

namespace orv {

// Settings files are small; anything larger is not one of ours.
inline constexpr std::size_t kMaxSettingsFileBytes = 16u * 1024u * 1024u;

using SettingsFileRead = FileRead;

// Reads a settings file: only a regular file, at most `limit` bytes, without ever waiting (a FIFO
// or a device in its place is refused at once). A path that does not exist is Missing; anything
// else that stops the reading is Unreadable with its reason.
inline SettingsFileRead SettingsMfntReadFile(const std::string& path, std::size_t limit = kMaxSettingsFileBytes) {
    return ReadWholeFile(path, limit);
}

struct SettingsPlace {
    std::string readPath;   // read at start-up
    std::string writePath;  // replaced at shutdown
    bool userFolder = false;
};

// The place of one settings file. `appDir` ends with "/" (or is empty), `folder` is the folder
// beside the executable ("OrvCfg"), `file` the file's name ("Orv.cfg"), `userBase` the user's
// configuration folder (empty: there is none, the folder beside the executable is used whatever).
SettingsPlace SettingsMfntPlace(const std::string& appDir, const std::string& appName, const std::string& folder,
                                const std::string& file, const std::string& userBase);

// Creates the folder of `path` (and its parents) for the user alone when it is missing; errno of
// the failure, or 0.
int SettingsMfntMakeUserFolder(const std::string& path);

// Removes the temporaries that an interrupted replacement of `path` (core/FileIo.h) left behind:
// files named `path` + ".tmp<pid>_<n>" (or + "." + six letters or digits, as earlier versions
// named them) that were last changed before `notAfter`, and at once those whose process <pid> no
// longer runs (a program killed during a save and started again). A save of this program takes
// milliseconds, so an older one belongs to no save still under way.
void SettingsMfntRemoveStaleTemporaries(const std::string& path, std::time_t notAfter);

}  // namespace orv
