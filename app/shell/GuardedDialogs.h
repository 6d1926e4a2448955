#pragma once
// The message boxes of the program, with one guard: a shutdown started by a signal (logout, a
// service manager) has nobody to answer a box, so from then on no box waits. Each one goes to
// standard error and is appended to a report file that the next start shows the operator.
#include <string>

#include "core/Platform.h"

namespace orv {

class GuardedDialogs final : public IDialogs {
public:
    GuardedDialogs(IDialogs& operatorDialogs, ISystem& system) : operator_(operatorDialogs), system_(system) {}

    // From now on boxes are not shown: their title and text go to the log and to `reportPath`
    // (appended; its folder is made when missing; empty: the log alone), and each is answered the
    // way that leaves things as they are (Ok, No, Ignore; no file chosen).
    void BeginUnattended(const std::string& reportPath);
    bool Unattended() const { return unattended_; }

    MsgResult MessageBox(const std::string& title, const std::string& text, MsgButtons buttons, MsgIcon icon) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    int Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
            MsgIcon icon) override;

private:
    IDialogs& operator_;
    ISystem& system_;
    bool unattended_ = false;
    std::string reportPath_;
};

}  // namespace orv
