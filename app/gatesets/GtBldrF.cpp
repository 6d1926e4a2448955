#include "gatesets/GtBldrF.h"

#include <functional>
#include <string>
#include <QAction>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "core/Windows1252.h"
#include "gatesets/GtBldrM.h"
#include "qt/FixedPitchFont.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {
// The smallest size the editor may take, and the margin around the text box, in twips.
constexpr int kMinWidthTwips = 3200;
constexpr int kMinHeightTwips = 3500;
constexpr int kMarginTwips = 120;

// The text box of the editor. The text is kept in an 8-bit file, so a character that file cannot
// hold is refused as it is typed, pasted or dropped (and said so), rather than found only when
// the text is saved, perhaps at shutdown, when the edit could no longer be kept.
class GateSetTextBox final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void(const std::string& refused)> onRefused;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        std::string refused;
        if (!event->text().isEmpty() && Filtered(event->text(), refused) != event->text()) {
            Refuse(refused);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (!source->hasText()) return;
        std::string refused;
        const QString text = Filtered(source->text(), refused);
        if (!refused.empty()) Refuse(refused);
        if (text.isEmpty()) return;
        QMimeData kept;
        kept.setText(text);
        QPlainTextEdit::insertFromMimeData(&kept);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        std::string refused;
        const QString commit = Filtered(event->commitString(), refused);
        if (refused.empty()) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        kept.setCommitString(commit, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&kept);
        Refuse(refused);
    }

private:
    // `text` without the characters the file cannot hold; those go into `refused`, once each.
    static QString Filtered(const QString& text, std::string& refused) {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString character = text.mid(i, length);
            i += length - 1;
            const std::string utf8 = character.toStdString();
            if (Utf8ToWindows1252(utf8).ok) {
                out += character;
            } else if (refused.find(utf8) == std::string::npos) {
                refused += utf8;
            }
        }
        return out;
    }
    void Refuse(const std::string& refused) {
        if (onRefused) onRefused(refused);
    }
};

int Pixels(int twips) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return static_cast<int>(twips * dpi / 1440.0 + 0.5);
}
}  // namespace

GtBldrF::GtBldrF(QWidget* parent) : SecondaryWindow("GtBldrF", "Orv -GateSet Definition Editor", parent) {
    // Sizable, with a close button but neither minimise nor maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(Pixels(kMinWidthTwips), Pixels(kMinHeightTwips));

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName("GtBldrMenuBar");
    QMenu* file = menuBar_->addMenu("&File");
    file->setObjectName("Menu_GtBldr_File");
    open_ = file->addAction("&Open GateSet File");
    open_->setObjectName(kMenuGtBldrOpen);
    save_ = file->addAction("&Save GateSet File");
    save_->setObjectName(kMenuGtBldrSave);
    test_ = menuBar_->addAction("&Test GateSet(s)");
    test_->setObjectName(kMenuGtBldrTest);
    help_ = menuBar_->addAction("&Help");
    help_->setObjectName(kMenuGtBldrHelp);

    text_ = new GateSetTextBox(this);
    text_->setObjectName(kGtStTxtBox);
    text_->setFont(FixedPitchFont(QStringLiteral("Courier New"), 10, true));
    // Lines are never wrapped, so long definitions scroll sideways.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setTabChangesFocus(false);

    auto* layout = new QVBoxLayout(this);
    const int margin = Pixels(kMarginTwips);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setMenuBar(menuBar_);
    layout->addWidget(text_);
    resize(Pixels(9000), Pixels(6000));
}

void GtBldrF::Wire(OrvCore& core) {
    GtBldrM& g = core.GtBldr;
    static_cast<GateSetTextBox*>(text_)->onRefused = [&core](const std::string& refused) {
        core.svc.dialogs.MessageBox("GtBldrF",
                                    "A GateSet file is 8-bit text (Windows-1252): it cannot hold \"" + refused +
                                        "\".\nThe GateSet text is left without it.",
                                    MsgButtons::Ok, MsgIcon::Warning);
    };
    connect(open_, &QAction::triggered, this, [&g] { g.MenuOpenGateSetFile(); });
    connect(save_, &QAction::triggered, this, [&g] { g.GtBldrMfntSaveGtStAs(); });
    connect(test_, &QAction::triggered, this, [&g] { g.GtBldrMfntBuild(); });
    connect(help_, &QAction::triggered, this, [&g] { g.ShowHelp(); });
}

}  // namespace orv
