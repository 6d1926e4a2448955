/*
 * Lets the program read and change widgets and menu actions by object name, so callers hold no Qt
 * pointers. Calls go through Find, which searches the windows given to AddWindow and remembers its
 * hits; a chain of qobject_casts then picks the property that suits the kind of object found. When
 * nothing fits, setters do nothing and getters give a neutral value such as false, 0 or empty
 * text. Sizes come and go in twips and are scaled by the widget's design factor, and top-level
 * windows are also fitted to the screens. A window has to be added before its controls can be
 * reached.
 */
#include "qt/QtControls.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include "qt/QtPlatform.h"
#include "qt/WindowFit.h"

namespace orv {

namespace {
// Text crosses this boundary as UTF-8. The length is passed on because a string_view need not end
// in a null byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// The text of a text box as typed or loaded: toPlainText() would also turn no-break spaces into
// spaces, which changes what a file saved from the box holds.
std::string PlainText(const QPlainTextEdit& box) {
    // The raw text marks the end of a paragraph with U+2029 and a soft break with U+2028. Both
    // become a newline, so two paragraphs "a" and "b" read back as "a\nb".
    QString raw = box.document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    raw.replace(QChar::LineSeparator, u'\n');
    return S(raw);
}
// Keeps the last colour set on the widget itself, so that BackColor can return it even when a
// style sheet paints the background and the palette knows nothing of it.
const char* kBackColorProperty = "orvBackColor";
}  // namespace

void QtControls::AddWindow(QWidget* window) {
    // The list holds guarded pointers and does not own the windows: one destroyed elsewhere turns
    // null here and Find skips it.
    windows_.append(window);
    // Names are looked up afresh once a window joins. missing_ stays as it is, so a name already
    // reported is not reported twice.
    cache_.clear();
}

// Windows are searched in the order they were added, each before its own children, so the earliest
// match wins when a name occurs twice. A cached object that has since been destroyed reads as null
// and leads to a new search, which overwrites the entry.
QObject* QtControls::Find(std::string_view name) {
    const QString key = Q(name);
    auto it = cache_.find(key);
    if (it != cache_.end() && !it.value().isNull()) return it.value().data();
    for (const auto& w : windows_) {
        if (w.isNull()) continue;
        if (w->objectName() == key) {
            cache_.insert(key, w.data());
            return w.data();
        }
        // The search is recursive and asks for QObject, not QWidget, because a QAction is not a
        // widget and would otherwise be missed.
        if (QObject* child = w->findChild<QObject*>(key)) {
            cache_.insert(key, child);
            return child;
        }
    }
    // Once per name: the program asked for a control that no window has, so whatever it meant to
    // do with it does not happen.
    if (!missing_.contains(key)) {
        missing_.insert(key);
        qWarning("No window has a control named \"%s\"", qUtf8Printable(key));
    }
    return nullptr;
}

// Asking about an absent name also triggers Find's one-time warning.
bool QtControls::Exists(std::string_view name) { return Find(name) != nullptr; }

void QtControls::SetEnabled(std::string_view name, bool enabled) {
    QObject* o = Find(name);
    // QMenu is tested first because it is a widget too: the entry the operator sees greyed out
    // belongs to its menuAction, not to the popup.
    if (auto* menu = qobject_cast<QMenu*>(o)) menu->menuAction()->setEnabled(enabled);
    else if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(enabled);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(enabled);
}

bool QtControls::Enabled(std::string_view name) {
    QObject* o = Find(name);
    if (auto* menu = qobject_cast<QMenu*>(o)) return menu->menuAction()->isEnabled();
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    // This is the effective state: a widget inside a disabled parent reads as disabled even if it
    // was enabled itself.
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
    return false;
}

void QtControls::SetVisible(std::string_view name, bool visible) {
    QObject* o = Find(name);
    if (auto* a = qobject_cast<QAction*>(o)) a->setVisible(visible);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setVisible(visible);
}

bool QtControls::Visible(std::string_view name) {
    QObject* o = Find(name);
    if (auto* a = qobject_cast<QAction*>(o)) return a->isVisible();
    // A child counts as visible only when its ancestors are shown too, so it can still read false
    // right after SetVisible(name, true) if its window is hidden.
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isVisible();
    return false;
}

// The first matching cast decides. A plain widget takes the text only when it is a window, as its
// title; a combo box ignores the call, since its entry is chosen with SetListIndex.
void QtControls::SetText(std::string_view name, std::string_view text) {
    QObject* o = Find(name);
    const QString t = Q(text);
    if (auto* label = qobject_cast<QLabel*>(o)) {
        // Captions the program sets carry paths, names and advisory strings: text, never markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) button->setText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(o)) group->setTitle(t);
    else if (auto* line = qobject_cast<QLineEdit*>(o)) line->setText(t);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(o)) plain->setPlainText(t);
    else if (auto* rich = qobject_cast<QTextEdit*>(o)) rich->setPlainText(t);
    else if (auto* menu = qobject_cast<QMenu*>(o)) menu->setTitle(t);
    else if (auto* a = qobject_cast<QAction*>(o)) a->setText(t);
    else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) w->setWindowTitle(t);
}

// Inserts at the end through a separate cursor, which keeps the undo history that setPlainText()
// would drop. Controls other than a plain text box take the base class's way.
void QtControls::AppendText(std::string_view name, std::string_view text) {
    auto* plain = qobject_cast<QPlainTextEdit*>(Find(name));
    if (!plain) {
        IControls::AppendText(name, text);
        return;
    }
    QString t = Q(text);
    // Pairs must be replaced before single returns, or "a\r\nb" would end up with an empty line
    // between a and b.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QTextCursor cursor(plain->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(t);
    cursor.endEditBlock();
}

std::string QtControls::Text(std::string_view name) {
    QObject* o = Find(name);
    if (auto* label = qobject_cast<QLabel*>(o)) return S(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(o)) return S(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(o)) return S(group->title());
    if (auto* line = qobject_cast<QLineEdit*>(o)) return S(line->text());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(o)) return PlainText(*plain);
    // Unlike the plain text box above, a rich text box gives its no-break spaces back as ordinary
    // spaces.
    if (auto* rich = qobject_cast<QTextEdit*>(o)) return S(rich->toPlainText());
    if (auto* combo = qobject_cast<QComboBox*>(o)) return S(combo->currentText());
    if (auto* menu = qobject_cast<QMenu*>(o)) return S(menu->title());
    if (auto* a = qobject_cast<QAction*>(o)) return S(a->text());
    if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) return S(w->windowTitle());
    return {};
}

void QtControls::SetBackColor(std::string_view name, std::uint32_t rgb) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    if (!w) return;
    // Repeating the current colour returns early, which spares a new style sheet or palette and
    // the repaint that follows.
    if (w->property(kBackColorProperty).isValid() && w->property(kBackColorProperty).toUInt() == rgb) return;
    w->setProperty(kBackColorProperty, rgb);
    // The low 24 bits are read as red, green and blue from high to low, so 0x0000FF becomes
    // "#0000ff". The zero padding matters: "#ff" is not a valid colour.
    const QString colour = QString::asprintf("#%06x", rgb & 0xFFFFFFu);
    // Native styles may ignore a button's palette colour, hence the style sheet. A check box is an
    // abstract button as well, but the QPushButton selector would not match it, so it takes the
    // palette branch.
    if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QCheckBox*>(w)) {
        // The text takes the colour that reads on this background, whatever the desktop's theme.
        const QColor back(colour);
        // Lightness is the mean of the largest and smallest channel: #ffffc0 gives about 223 and
        // black text, #800000 gives 64 and white text.
        const QString text = back.lightness() >= 128 ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
        w->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid #808080; "
                                        "padding: 3px; } QPushButton:disabled { color: #808080; }")
                             .arg(colour, text));
    } else {
        // Without this a child such as a label leaves its background to its parent, and the new
        // Window colour would not show.
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        const QColor back(colour);
        // Which role paints the background depends on the kind of widget: Window for labels, Base
        // for text boxes, Button for button-like controls. Setting all three covers them without
        // further casts.
        p.setColor(QPalette::Window, back);
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Button, back);
        // Texts that read on this background, under a dark desktop theme too.
        const QColor text = back.lightness() >= 128 ? QColor(0, 0, 0) : QColor(255, 255, 255);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, text);
        w->setPalette(p);
    }
}

std::uint32_t QtControls::BackColor(std::string_view name) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    if (!w) return 0;
    // The remembered colour goes first; the palette only answers for widgets that SetBackColor has
    // not touched.
    const QVariant v = w->property(kBackColorProperty);
    if (v.isValid()) return v.toUInt();
    const QColor c = w->palette().color(w->backgroundRole());
    return Rgb(c.red(), c.green(), c.blue());
}

// Check boxes and actions treat any nonzero value as checked. A slider clamps the value to its
// range while a progress bar ignores one outside it, so the range has to be set beforehand.
// Handlers connected to the change signals run inside this call.
void QtControls::SetValue(std::string_view name, int value) {
    QObject* o = Find(name);
    if (auto* check = qobject_cast<QCheckBox*>(o)) check->setChecked(value != 0);
    else if (auto* a = qobject_cast<QAction*>(o)) a->setChecked(value != 0);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(o)) slider->setValue(value);
    else if (auto* bar = qobject_cast<QProgressBar*>(o)) bar->setValue(value);
}

int QtControls::Value(std::string_view name) {
    QObject* o = Find(name);
    if (auto* check = qobject_cast<QCheckBox*>(o)) return check->isChecked() ? 1 : 0;
    if (auto* a = qobject_cast<QAction*>(o)) return a->isChecked() ? 1 : 0;
    if (auto* slider = qobject_cast<QAbstractSlider*>(o)) return slider->value();
    if (auto* bar = qobject_cast<QProgressBar*>(o)) return bar->value();
    return 0;
}

// This and the list calls below act on combo boxes only, with indexes counted from 0.
void QtControls::ListClear(std::string_view name) {
    if (auto* c = qobject_cast<QComboBox*>(Find(name))) c->clear();
}
void QtControls::ListAdd(std::string_view name, std::string_view text, int itemData) {
    if (auto* c = qobject_cast<QComboBox*>(Find(name))) c->addItem(Q(text), itemData);
}
void QtControls::ListRemove(std::string_view name, int index) {
    // An index out of range is ignored. Removing the current entry makes the combo box choose
    // another, so ListIndex may change.
    if (auto* c = qobject_cast<QComboBox*>(Find(name))) c->removeItem(index);
}
int QtControls::ListCount(std::string_view name) {
    auto* c = qobject_cast<QComboBox*>(Find(name));
    return c ? c->count() : 0;
}
std::string QtControls::ListText(std::string_view name, int index) {
    auto* c = qobject_cast<QComboBox*>(Find(name));
    return c && index >= 0 && index < c->count() ? S(c->itemText(index)) : std::string();
}
int QtControls::ListData(std::string_view name, int index) {
    auto* c = qobject_cast<QComboBox*>(Find(name));
    // 0 is the answer for a bad index as well as for an entry whose data is 0; ListCount tells the
    // two apart.
    return c && index >= 0 && index < c->count() ? c->itemData(index).toInt() : 0;
}
void QtControls::SetListIndex(std::string_view name, int index) {
    // An index of -1 clears the choice. ListIndex then returns -1, which is also its answer for a
    // missing control.
    if (auto* c = qobject_cast<QComboBox*>(Find(name))) c->setCurrentIndex(index);
}
int QtControls::ListIndex(std::string_view name) {
    auto* c = qobject_cast<QComboBox*>(Find(name));
    return c ? c->currentIndex() : -1;
}

// Reads the widget's own property only; a child does not inherit its window's factor. A zero,
// negative or non-numeric value counts as 1.0, because Geometry divides by the result.
double QtControls::DesignScale(const QWidget& w) {
    const QVariant v = w.property(kDesignScaleProperty);
    const double f = v.isValid() ? v.toDouble() : 1.0;
    return f > 0 ? f : 1.0;
}

QRect QtControls::FitToScreens(const QWidget& w, const QRect& want) {
    std::vector<QRect> areas;
    std::size_t primary = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        // Taken before the push, when size() is still the index this screen is about to get.
        if (s == QGuiApplication::primaryScreen()) primary = areas.size();
        areas.push_back(s->availableGeometry());
    }
    // A framed window tells its frame; one not shown yet gets the common one.
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    // The margins are the gaps between frame and client area: a frame starting at x 100 around a
    // client at 104 has a left margin of 4. Equal rectangles mean no frame has been reported, so
    // the assumed one is used.
    const QMargins margins = w.isVisible() && frame != client
                                 ? QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                            frame.right() - client.right(), frame.bottom() - client.bottom())
                                 : kAssumedFrame;
    // A fixed-size window is sized by the program, which knows what it holds.
    const QSize minimum =
        w.minimumSize() == w.maximumSize() ? QSize(0, 0) : w.minimumSize().expandedTo(w.minimumSizeHint());
    return FitWindowToScreens(want, minimum, margins, areas, primary);
}

TwipsRect QtControls::Geometry(std::string_view name) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    if (!w) return {};
    // For a window, pos() is the corner of the frame, the same point that move() sets in
    // SetGeometry. geometry() would give the client corner and shift the window by its frame on
    // every read and write back.
    const QRect g = w->isWindow() ? QRect(w->pos(), w->size()) : w->geometry();
    const double f = DesignScale(*w);
    // Only the size is divided by the factor; the position is not. At 96 dpi and a factor of 1.25,
    // a window 600 pixels wide reads as 480 design pixels, or 7200 twips.
    return {TwipsFromPixels(g.x()), TwipsFromPixels(g.y()),
            TwipsFromPixels(static_cast<int>(std::lround(g.width() / f))),
            TwipsFromPixels(static_cast<int>(std::lround(g.height() / f)))};
}

void QtControls::SetGeometry(std::string_view name, const TwipsRect& r) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    if (!w) return;
    const double f = DesignScale(*w);
    // Sizes are rounded up so that scaling does not cut off the last fraction of a pixel: 101
    // pixels at 1.25 make 126.25 and become 127.
    QRect g(PixelsFromTwips(r.left), PixelsFromTwips(r.top), static_cast<int>(std::ceil(PixelsFromTwips(r.width) * f)),
            static_cast<int>(std::ceil(PixelsFromTwips(r.height) * f)));
    if (w->isWindow()) {
        // Fitting comes after scaling, since the enlarged size is the one that has to find room on
        // a screen.
        g = FitToScreens(*w, g);
        w->move(g.topLeft());
        // A fixed-size window keeps its border fixed for the operator, but the program may size it.
        if (w->minimumSize() == w->maximumSize()) w->setFixedSize(g.size());
        else w->resize(g.size());
    } else {
        // A child's position is relative to its parent, so the screens play no part here.
        w->setGeometry(g);
    }
}

bool QtControls::Minimized(std::string_view name) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    return w && w->isMinimized();
}

void QtControls::SetMinimized(std::string_view name, bool minimized) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    if (!w) return;
    // Both calls also show a window that was hidden, and showNormal() ends a maximized state too.
    if (minimized) w->showMinimized();
    else w->showNormal();
}

void QtControls::Raise(std::string_view name) {
    auto* w = qobject_cast<QWidget*>(Find(name));
    if (!w) return;
    w->raise();
    // raise() changes only the stacking order. Keyboard focus has to be requested separately, and
    // the window manager may refuse it.
    w->activateWindow();
}

void QtControls::Repaint(std::string_view name) {
    // repaint() draws at once instead of queueing an update, so progress appears even while the
    // caller is busy and no events are handled.
    if (auto* w = qobject_cast<QWidget*>(Find(name))) w->repaint();
}

}  // namespace orv
