// Start-up's report of settings files it could not use.
#include <unistd.h>

#include <algorithm>

#include "config/SettingsM.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
// A report file is ours and short; more than this is not shown.
constexpr std::size_t kMaxReportShown = 4000;
}  // namespace

// Lists the files the program itself is using, by file identity and not just by path, so the same
// file reached through another path can be recognised. A file whose identity cannot be found, such
// as one not yet created, is left out.
std::vector<OwnFile> OrvM::OrvMfntOwnFiles() {
    std::vector<OwnFile> own;
    const auto add = [&own](const char* what, const std::string& path, FileIdentity id) {
        if (!id.known) id = IdentityOfPath(path);
        if (id.known) own.push_back({what, path, id});
    };
    // The data log passes the identity it already holds, which takes precedence over looking up
    // the path; the other entries pass none and are looked up now.
    if (!core_.DataFile.DataLogPath.empty()) add(kOpenDataLog, core_.DataFile.DataLogPath, core_.DataFile.DataLogId);
    if (core_.ListMode.Recording()) add("the list-mode file being recorded", core_.ListMode.ListModePath(), {});
    const SettingsPlace config = core_.Config.ConfigMfntPlace();
    add("the configuration file", config.writePath, {});
    // Reading and writing can use different places, and then both are listed.
    if (config.readPath != config.writePath) add("the configuration file", config.readPath, {});
    add(kDefaultGateSetFile, core_.GtBldr.GtBldrMfntDefaultPath(), {});
    return own;
}

// With state folder "/var/state" and AppName "orv" this gives "/var/state/orv/orv-shutdown.txt".
// AppName is filled by OrvMsbrSetAppPaths, so before that step the result is empty.
std::string OrvM::OrvMfntShutdownReportPath() {
    const std::string state = core_.svc.system.UserStateFolder();
    if (state.empty() || AppName.empty()) return {};
    return state + "/" + AppName + "/" + AppName + "-shutdown.txt";
}

std::string OrvM::OrvMfntLogPath() {
    const std::string state = core_.svc.system.UserStateFolder();
    if (state.empty() || AppName.empty()) return {};
    return state + "/" + AppName + "/" + AppName + ".log";
}

void OrvM::OrvMsbrReportSettingsProblems() {
    // A rescan reports again what it finds now; the notices of opening the log and the link stay.
    if (!settingsNoticesFrom_) settingsNoticesFrom_ = Notices.size();
    // The min keeps resize from lengthening Notices with blank entries if it has become shorter
    // than the remembered start.
    Notices.resize(std::min(Notices.size(), *settingsNoticesFrom_));
    std::string text;
    std::string status;
    // An empty string means the file gave no problem. The first problem opens the status with its
    // heading and a second is joined with "; ", while each gets its own notice and log line.
    const auto problem = [&](const char* what, const std::string& pathAndReason) {
        if (pathAndReason.empty()) return;
        text += std::string("The ") + what + " could not be read:\n" + pathAndReason + "\n\n";
        status += (status.empty() ? " Settings Not Read: " : "; ") + pathAndReason;
        const std::string notice = std::string("The ") + what + " could not be read: " + pathAndReason +
                                   "; the program runs on default settings and leaves it as it is at shutdown";
        Notices.push_back(notice);
        core_.svc.log.Warning("config", notice);
    };
    problem("configuration file", core_.Config.LoadProblem);
    problem("default GateSet file", core_.GtBldr.DefaultLoadProblem);
    if (!text.empty()) {
        text +=
            "The program runs on default settings and leaves these files as they are at shutdown. Make "
            "them readable, or move them away, and start the program again to use them.";
    }
    const std::string reportPath = OrvMfntShutdownReportPath();
    if (!reportPath.empty()) {
        const SettingsFileRead report = SettingsMfntReadFile(reportPath, kMaxReportShown * 4);
        // Removed before it is shown, so a report appears at one start only; one that exists but
        // cannot be read is removed too.
        if (report.status != SettingsFileRead::Status::Missing) ::unlink(reportPath.c_str());
        if (report.status == SettingsFileRead::Status::Read && !report.bytes.empty()) {
            std::string shown = report.bytes.substr(0, kMaxReportShown);
            // Reading allows for 16000 bytes but 4000 are shown, and the dots tell that the text
            // was cut.
            if (report.bytes.size() > shown.size()) shown += "\n...";
            text += std::string(text.empty() ? "" : "\n\n") +
                    "The last shutdown, started from outside the program, could not finish its work:\n" + shown;
            // Unreadable settings keep the status line; the shutdown report takes it only when it
            // is still free.
            if (status.empty()) status = " Last Shutdown Failed: see " + reportPath;
            std::string flat = shown;
            // Line breaks become spaces so that the notice and the log entry stay on one line,
            // while the box keeps them.
            for (char& ch : flat) {
                if (ch == '\n' || ch == '\r') ch = ' ';
            }
            const std::string notice =
                "The last shutdown, started from outside the program, could not finish its work: " + flat;
            Notices.push_back(notice);
            core_.svc.log.Warning("shell", notice);
        }
    }
    if (text.empty()) return;
    OrvMsbrSetStatus(status);
    // Told, not asked: start-up goes on (and the link answers) while the box stands.
    core_.svc.dialogs.Notice("ORV Settings", text, MsgIcon::Warning);
}

}  // namespace orv
