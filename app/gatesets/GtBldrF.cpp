#include "gatesets/GtBldrF.h"

#include <functional>
#include <string>
#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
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
    explicit GateSetTextBox(QWidget* parent) : QPlainTextEdit(parent), numbers_(new LineNumbers(*this)) {
        numbers_->setObjectName("GtStLineNumbers");
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargin(); });
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
            if (dy) numbers_->scroll(0, dy);
            else numbers_->update(0, r.y(), numbers_->width(), r.height());
        });
        updateMargin();
    }
    std::function<void(const std::string& refused)> onRefused;

    // The line numbers' width: the digits of the last line and a little room.
    int numbersWidth() const {
        int digits = 1;
        for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
        return fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2) + 10;
    }
    // Marks line `line` (1-based; 0: none) as the one the build stopped at, and shows it.
    void markLine(int line, bool moveThere) {
        QList<QTextEdit::ExtraSelection> marks;
        const QTextBlock block = document()->findBlockByNumber(line - 1);
        if (line > 0 && block.isValid()) {
            QTextEdit::ExtraSelection mark;
            mark.format.setBackground(QColor(255, 200, 200));
            mark.format.setForeground(QColor(0, 0, 0));
            mark.format.setProperty(QTextFormat::FullWidthSelection, true);
            mark.cursor = QTextCursor(block);
            marks.append(mark);
            if (moveThere) {
                setTextCursor(QTextCursor(block));
                centerCursor();
            }
        }
        markedLine_ = marks.isEmpty() ? 0 : line;
        setExtraSelections(marks);
        numbers_->update();
    }
    int markedLine() const { return markedLine_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        const QRect r = contentsRect();
        numbers_->setGeometry(QRect(r.left(), r.top(), numbersWidth(), r.height()));
    }
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange) updateMargin();
    }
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

    // The numbers the builder's messages name lines by, left of the text.
    class LineNumbers final : public QWidget {
    public:
        explicit LineNumbers(GateSetTextBox& box) : QWidget(&box), box_(box) {}
        QSize sizeHint() const override { return QSize(box_.numbersWidth(), 0); }

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter p(this);
            p.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
            QTextBlock block = box_.firstVisibleBlock();
            int number = block.blockNumber() + 1;
            int top = qRound(box_.blockBoundingGeometry(block).translated(box_.contentOffset()).top());
            const int h = box_.fontMetrics().height();
            while (block.isValid() && top <= event->rect().bottom()) {
                const int height = qRound(box_.blockBoundingRect(block).height());
                if (block.isVisible() && top + height >= event->rect().top()) {
                    QFont f = box_.font();
                    f.setBold(number == box_.markedLine());
                    p.setFont(f);
                    p.setPen(number == box_.markedLine() ? QColor(200, 0, 0)
                                                         : palette().color(QPalette::PlaceholderText));
                    p.drawText(0, top, width() - 5, h, Qt::AlignRight, QString::number(number));
                }
                block = block.next();
                top += height;
                ++number;
            }
        }

    private:
        GateSetTextBox& box_;
    };
    void updateMargin() {
        setViewportMargins(numbersWidth(), 0, 0, 0);
        const QRect r = contentsRect();
        numbers_->setGeometry(QRect(r.left(), r.top(), numbersWidth(), r.height()));
        numbers_->update();
    }
    LineNumbers* numbers_;
    int markedLine_ = 0;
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

    // What each GateSet tested and accepted; hidden while no GateSet is built, so that the text
    // then has the whole window.
    counts_ = new QTableWidget(0, 5, this);
    counts_->setObjectName("GtStCountTbl");
    counts_->setHorizontalHeaderLabels({"GateSet", "Spectrum", "Tested", "Accepted", "%"});
    counts_->verticalHeader()->setVisible(false);
    counts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    counts_->setSelectionMode(QAbstractItemView::NoSelection);
    counts_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    counts_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    counts_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    const int margin = Pixels(kMarginTwips);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setMenuBar(menuBar_);
    auto* row = new QHBoxLayout();
    row->addWidget(text_, 1);
    row->addWidget(counts_);
    layout->addLayout(row);
    // Where the last build stopped, and why; hidden while the text builds.
    problem_ = new QLabel(this);
    problem_->setObjectName("GtStProblem");
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    problem_->setVisible(false);
    layout->addWidget(problem_);
    // Wide enough for the definition lines beside the counters table.
    resize(Pixels(13500), Pixels(7800));

    // Twice a second is enough to watch a run, and costs nothing while the window is hidden.
    refresh_ = new QTimer(this);
    refresh_->setInterval(500);
    connect(refresh_, &QTimer::timeout, this, [this] {
        if (isVisible()) RefreshCounters();
    });
}

void GtBldrF::RefreshCounters() {
    if (!core_) return;
    auto* box = static_cast<GateSetTextBox*>(text_);
    if (box->markedLine() != core_->GtBldr.ErrorLine) box->markLine(core_->GtBldr.ErrorLine, false);
    const int bad = core_->GtBldr.ErrorLine;
    // A bound the line went beyond says so in a sentence of its own; a definition error in a phrase.
    const std::string& bound = core_->GtBldr.LastRejectReason;
    const std::string& fault = core_->GtBldr.LineProblem;
    QString problem;
    if (bad != 0 && !bound.empty()) problem = QStringLiteral("Line %1: %2").arg(bad).arg(QString::fromStdString(bound));
    else if (bad != 0)
        problem = QStringLiteral("Line %1: %2.")
                      .arg(bad)
                      .arg(fault.empty() ? QStringLiteral("this line cannot be built") : QString::fromStdString(fault));
    if (problem_->text() != problem) problem_->setText(problem);
    problem_->setVisible(bad != 0);
    const std::vector<GsCounter> rows = core_->GtBldr.GtBldrMfntCounters();
    counts_->setVisible(!rows.empty());
    if (counts_->rowCount() != static_cast<int>(rows.size())) counts_->setRowCount(static_cast<int>(rows.size()));
    const auto set = [this](int r, int c, const QString& text, bool right) {
        QTableWidgetItem* item = counts_->item(r, c);
        if (!item) {
            item = new QTableWidgetItem();
            item->setTextAlignment(right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
            counts_->setItem(r, c, item);
        }
        if (item->text() != text) item->setText(text);
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const GsCounter& g = rows[static_cast<std::size_t>(r)];
        set(r, 0, QString::number(g.Number), true);
        // A spectrum name is the operator's text: shown as plain text, as every table item is.
        set(r, 1, QString::fromStdString(g.Spectrum), false);
        set(r, 2, g.Linked ? QString::number(g.Tested) : QStringLiteral("not linked"), true);
        set(r, 3, g.Linked ? QString::number(g.Accepted) : QString(), true);
        const double share = g.Tested ? 100.0 * static_cast<double>(g.Accepted) / static_cast<double>(g.Tested) : 0.0;
        set(r, 4, g.Linked && g.Tested ? QString::number(share, 'f', 2) : QString(), true);
    }
    // As wide as its columns, so that every figure shows; the text box takes the rest.
    const int width = counts_->horizontalHeader()->length() + 2 * counts_->frameWidth() +
                      counts_->verticalScrollBar()->sizeHint().width();
    if (counts_->width() != width) counts_->setFixedWidth(width);
}

void GtBldrF::Wire(OrvCore& core) {
    core_ = &core;
    refresh_->start();
    GtBldrM& g = core.GtBldr;
    static_cast<GateSetTextBox*>(text_)->onRefused = [&core](const std::string& refused) {
        core.svc.dialogs.MessageBox("GtBldrF",
                                    "A GateSet file is 8-bit text (Windows-1252): it cannot hold \"" + refused +
                                        "\".\nThe GateSet text is left without it.",
                                    MsgButtons::Ok, MsgIcon::Warning);
    };
    connect(open_, &QAction::triggered, this, [&g] { g.MenuOpenGateSetFile(); });
    connect(save_, &QAction::triggered, this, [&g] { g.GtBldrMfntSaveGtStAs(); });
    connect(test_, &QAction::triggered, this, [this, &g] {
        g.GtBldrMfntBuild();
        static_cast<GateSetTextBox*>(text_)->markLine(g.ErrorLine, true);
        RefreshCounters();
    });
    connect(help_, &QAction::triggered, this, [&g] { g.ShowHelp(); });
}

}  // namespace orv
