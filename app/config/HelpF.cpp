#include "config/HelpF.h"

#include <QAction>
#include <QMenuBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/OrvCore.h"

namespace orv {

void QtHelpBrowser::Navigate(const std::string& url) { browser_.setSource(QUrl(QString::fromStdString(url))); }
void QtHelpBrowser::Back() { browser_.backward(); }
void QtHelpBrowser::Forward() { browser_.forward(); }
std::string QtHelpBrowser::CurrentUrl() {
    const QUrl url = browser_.source();
    // Encoded as HelpMfntFileUrl encodes, so that the start page compares equal to its address.
    return url.isEmpty() ? std::string() : url.toString(QUrl::FullyEncoded).toStdString();
}

HelpF::HelpF(QWidget* parent) : SecondaryWindow("HelpF", "ORV Documentation", parent) {
    // Sizable, with neither a minimise nor a maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    for (auto [name, text] : {std::pair{"Menu_Back", " << "}, {"Menu_Forward", " >>"}, {"Menu_Home", "  Home  "}}) {
        QAction* a = bar->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
    }
    layout->setMenuBar(bar);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("HelpBrowser");
    // Pages of the manual open here; a web address goes to the desktop's own browser.
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_);
    service_ = std::make_unique<QtHelpBrowser>(*browser_);
    resize(820, 640);
}

HelpF::~HelpF() = default;

void HelpF::Wire(OrvCore& core) {
    auto on = [this](const char* name, auto fn) {
        if (QAction* a = findChild<QAction*>(name)) connect(a, &QAction::triggered, this, fn);
    };
    on("Menu_Back", [&core] { core.Help.MenuBackClick(); });
    on("Menu_Forward", [&core] { core.Help.MenuForwardClick(); });
    on("Menu_Home", [&core] { core.Help.MenuHomeClick(); });
}

}  // namespace orv
