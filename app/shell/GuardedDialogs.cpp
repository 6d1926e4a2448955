/*
 * Passes dialog calls on to operator_ until BeginUnattended is called, and from then on answers
 * them here without opening a window. MessageBox holds the unattended path: it logs the box,
 * appends one line to the report file and picks an answer from the button set. Ask goes through it
 * for the log and the report, while Notice goes to the log alone and FileDialog returns no file.
 * Nothing here turns unattended_ off again.
 */
#include "shell/GuardedDialogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/SettingsM.h"

namespace orv {

namespace {
// Keeps a box to one line in the log and the report: "a\r\nb" becomes "a", two spaces, "b", so the
// length stays the same.
std::string Flat(const std::string& text) {
    std::string flat = text;
    for (char& c : flat) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return flat;
}

const char* AnswerText(MsgResult r) {
    switch (r) {
        case MsgResult::Ok: return "OK";
        case MsgResult::Yes: return "Yes";
        case MsgResult::No: return "No";
        case MsgResult::Abort: return "Abort";
        case MsgResult::Retry: return "Retry";
        case MsgResult::Ignore: return "Ignore";
    }
    return "?";
}
}  // namespace

void GuardedDialogs::BeginUnattended(const std::string& reportPath) {
    unattended_ = true;
    reportPath_ = reportPath;
}

void GuardedDialogs::Record(const std::string& title, const std::string& text, MsgIcon icon) {
    const LogLevel level = icon == MsgIcon::Error     ? LogLevel::Error
                           : icon == MsgIcon::Warning ? LogLevel::Warning
                                                      : LogLevel::Info;
    log_.Write(level, "box", title + ": " + Flat(text));
}

MsgResult GuardedDialogs::MessageBox(const std::string& title, const std::string& text, MsgButtons buttons,
                                     MsgIcon icon) {
    Record(title, text, icon);
    if (!unattended_) {
        const MsgResult answer = operator_.MessageBox(title, text, buttons, icon);
        // A box with just an OK button has one possible answer, so only real choices are logged.
        if (buttons != MsgButtons::Ok) log_.Info("box", title + ": the operator answered " + AnswerText(answer));
        return answer;
    }
    const std::string line = title + ": " + Flat(text);
    if (!reportPath_.empty()) {
        int fd = -1;
        if (SettingsMfntMakeUserFolder(reportPath_) == 0) {
            // O_NONBLOCK: a FIFO at the name must not stop a shutdown that nobody can answer.
            fd = ::open(reportPath_.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
            struct stat st {};
            // The check is made on the open descriptor, so it judges the very object that would be
            // written, whatever happens to the name meanwhile.
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                ::close(fd);
                fd = -1;
                // Set after close, which may change errno itself; the log line below prints this
                // value.
                errno = EINVAL;
            }
        }
        if (fd < 0) {
            log_.Error("shell",
                       "Could not keep this report for the next start: " + reportPath_ + ": " + std::strerror(errno));
        } else {
            const std::string record = line + "\n";
            std::size_t done = 0;
            // write may take only part of the record, so the loop goes on from done. An
            // interrupted call is repeated.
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

int GuardedDialogs::Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                        MsgIcon icon) {
    if (!unattended_) {
        // Logged only on this path, because MessageBox does its own logging for the unattended
        // one.
        Record(title, text, icon);
        const int chosen = operator_.Ask(title, text, buttons, icon);
        const bool named = chosen >= 0 && static_cast<std::size_t>(chosen) < buttons.size();
        log_.Info("box",
                  title + ": the operator answered " +
                      (named ? "\"" + buttons[static_cast<std::size_t>(chosen)] + "\"" : std::string("nothing")));
        return chosen;
    }
    // Logged and reported as a box is; the answer leaves things as they are.
    MessageBox(title, text, MsgButtons::Ok, icon);
    // The last button counts as the one that changes nothing: of three buttons the answer is 2.
    // Callers must order their buttons accordingly; an empty list gives -1.
    return buttons.empty() ? -1 : static_cast<int>(buttons.size()) - 1;
}

void GuardedDialogs::Notice(const std::string& title, const std::string& text, MsgIcon icon) {
    Record(title, text, icon);
    if (!unattended_) operator_.Notice(title, text, icon);
}

std::optional<std::string> GuardedDialogs::FileDialog(const FileDialogRequest& request) {
    if (!unattended_) return operator_.FileDialog(request);
    return std::nullopt;
}

}  // namespace orv
