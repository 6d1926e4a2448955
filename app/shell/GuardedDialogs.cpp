#include "shell/GuardedDialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/SettingsM.h"

namespace orv {

void GuardedDialogs::BeginUnattended(const std::string& reportPath) {
    unattended_ = true;
    reportPath_ = reportPath;
}

MsgResult GuardedDialogs::MessageBox(const std::string& title, const std::string& text, MsgButtons buttons,
                                     MsgIcon icon) {
    if (!unattended_) return operator_.MessageBox(title, text, buttons, icon);
    std::string flat = text;
    for (char& c : flat) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    const std::string line = title + ": " + flat;
    system_.ReportToLog(line);
    if (!reportPath_.empty()) {
        int fd = -1;
        if (SettingsMfntMakeUserFolder(reportPath_) == 0) {
            // O_NONBLOCK: a FIFO at the name must not stop a shutdown that nobody can answer.
            fd = ::open(reportPath_.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
            struct stat st {};
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                ::close(fd);
                fd = -1;
                errno = EINVAL;
            }
        }
        if (fd < 0) {
            system_.ReportToLog("Could not keep this report for the next start: " + reportPath_ + ": " +
                                std::strerror(errno));
        } else {
            const std::string record = line + "\n";
            std::size_t done = 0;
            while (done < record.size()) {
                const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }
    switch (buttons) {
        case MsgButtons::YesNo: return MsgResult::No;
        case MsgButtons::AbortRetryIgnore: return MsgResult::Ignore;
        case MsgButtons::Ok: break;
    }
    return MsgResult::Ok;
}

std::optional<std::string> GuardedDialogs::FileDialog(const FileDialogRequest& request) {
    if (!unattended_) return operator_.FileDialog(request);
    return std::nullopt;
}

}  // namespace orv
