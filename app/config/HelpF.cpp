#include "config/HelpF.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/OrvCore.h"

namespace orv {

namespace {

// The largest file the viewer reads for a page or a picture; the manual's are far smaller.
constexpr qint64 kMaxResourceBytes = 16 * 1024 * 1024;

// The help browser. The address it starts at comes from a pointer file that anybody may have
// written, and pages can name pictures anywhere: it reads regular files of a sane size only (a
// FIFO or /dev/zero named as a page or a picture would stop the program for good), and shows a
// document that is not an HTML page as the text it is, never as markup.
class HelpTextBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        if (!url.isLocalFile()) return QTextBrowser::loadResource(type, name);
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // Refused with an empty value rather than none: given none, the document would go and read
        // the file itself.
        if (!info.isFile() || info.size() > kMaxResourceBytes) return QVariant(QByteArray());
        const QString suffix = info.suffix().toLower();
        if (type != QTextDocument::HtmlResource || suffix == "htm" || suffix == "html")
            return QTextBrowser::loadResource(type, name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QVariant(QByteArray());
        return QString("<pre>" + QString::fromUtf8(file.read(kMaxResourceBytes)).toHtmlEscaped() + "</pre>");
    }
};

}  // namespace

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
    browser_ = new HelpTextBrowser(this);
    browser_->setObjectName("HelpBrowser");
    // The manual is a light page with colours of its own (dark blue headings, pale code blocks):
    // it keeps its white paper under a dark desktop theme, where its colours would not read.
    {
        QPalette paper = browser_->palette();
        paper.setColor(QPalette::Base, QColor(255, 255, 255));
        paper.setColor(QPalette::Text, QColor(0, 0, 0));
        paper.setColor(QPalette::Link, QColor(0, 0, 204));
        paper.setColor(QPalette::LinkVisited, QColor(85, 26, 139));
        browser_->setPalette(paper);
    }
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
