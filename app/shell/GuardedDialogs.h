#pragma once
// The message boxes of the program, with two guards. Every box is put on record in the log
// first (its title and text, and the answer to a question), so that a run nobody watched can be
// followed afterwards. And a shutdown started by a signal (logout, a service manager) has nobody
// to answer a box, so from then on no box waits: each one goes to the log and is appended to a
// report file that the next start shows the operator.
#include <string>

#include "core/Log.h"
#include "core/Platform.h"

namespace orv {

class GuardedDialogs final : public IDialogs {
public:
    GuardedDialogs(IDialogs& operatorDialogs, ILog& log) : operator_(operatorDialogs), log_(log) {}

    // From now on boxes are not shown: their title and text go to the log and to `reportPath`
    // (appended; its folder is made when missing; empty: the log alone), and each is answered the
    // way that leaves things as they are (Ok, No, Ignore; no file chosen).
    void BeginUnattended(const std::string& reportPath);
    bool Unattended() const { return unattended_; }

    MsgResult MessageBox(const std::string& title, const std::string& text, MsgButtons buttons, MsgIcon icon) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    int Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
            MsgIcon icon) override;
    void Notice(const std::string& title, const std::string& text, MsgIcon icon) override;

private:
    void Record(const std::string& title, const std::string& text, MsgIcon icon);

    IDialogs& operator_;
    ILog& log_;
    bool unattended_ = false;
    std::string reportPath_;
};

}  // namespace orv
