#pragma once
// The help window: a browser for the HTML manual with Back, Forward and Home commands.
#include <memory>

#include "core/Platform.h"
#include "qt/SecondaryWindow.h"

class QTextBrowser;

namespace orv {

class OrvCore;

// The help browser service on the window's QTextBrowser.
class QtHelpBrowser final : public IHelpBrowser {
public:
    explicit QtHelpBrowser(QTextBrowser& browser) : browser_(browser) {}
    void Navigate(const std::string& url) override;
    void Back() override;
    void Forward() override;
    std::string CurrentUrl() override;

private:
    QTextBrowser& browser_;
};

class HelpF : public SecondaryWindow {
public:
    explicit HelpF(QWidget* parent = nullptr);
    ~HelpF() override;
    void Wire(OrvCore& core);
    IHelpBrowser& Browser() { return *service_; }

private:
    QTextBrowser* browser_;
    std::unique_ptr<QtHelpBrowser> service_;
};

}  // namespace orv
