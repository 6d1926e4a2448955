/*
 * Provides clock, dialogs, event handling, screen measures, program paths and quitting on top of
 * Qt and Linux. MessageBox, Ask and FileDialog block in a nested event loop and translate the
 * answer into the program's own values, while Notice returns at once. The event pump keeps windows
 * alive during long work: RunWhileWaiting holds its caller until the work ends, whereas RunAside
 * returns and a timer later delivers the result through DeliverFinished. mutex_ guards the list
 * that the asides' worker threads share with the pump. The twips conversions all rest on the
 * primary screen's logical dpi.
 */
#include "qt/QtPlatform.h"
#include <atomic>
#include <exception>
#include <thread>

#include <cmath>
#include <ctime>
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "core/ShownText.h"

namespace orv {

// MonotonicSeconds counts from this moment, so only differences between its readings carry
// meaning.
QtClock::QtClock() { monotonic_.start(); }

std::uint32_t QtClock::TickCount() {
    // Milliseconds since boot, truncated to 32 bits like the classic tick counter.
    timespec ts{};
    // This clock does not jump when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and cut afterwards, so the count wraps to 0 after about 49.7
    // days. Unsigned subtraction still works across the wrap: 5 - 4294967290 gives 11 ms.
    const std::uint64_t ms = std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

// Seconds since local midnight with a millisecond fraction: 01:00:00.250 gives 3600.25. The value
// falls back to 0 at midnight, so it does not suit measuring intervals.
double QtClock::TimeOfDay() {
    const QTime t = QTime::currentTime();
    return t.msecsSinceStartOfDay() / 1000.0;
}

double QtClock::MonotonicSeconds() { return monotonic_.nsecsElapsed() / 1e9; }

// Date and time are read by separate calls, so a pair taken around midnight can belong to
// different days.
std::string QtClock::DateText() { return QDate::currentDate().toString("yyyy-MM-dd").toStdString(); }
std::string QtClock::TimeText() { return QTime::currentTime().toString("hh:mm:ss").toStdString(); }

namespace {
QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Error: return QMessageBox::Critical;
        case MsgIcon::Warning: return QMessageBox::Warning;
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::Question: return QMessageBox::Question;
        case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

void QtDialogs::Notice(const std::string& title, const std::string& text, MsgIcon icon) {
    // Not modal and not waited for: it stays until the operator closes it, and goes with its parent.
    auto* box = new QMessageBox(BoxIcon(icon), QString::fromStdString(title), QString(), QMessageBox::Ok, parent_);
    // The constructor was given an empty text so that the format is fixed before the real text
    // arrives and markup in it is not interpreted.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(ClipLines(text)));
    box->setWindowModality(Qt::NonModal);
    // Nobody waits for this box or keeps its pointer, so closing it has to free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Answers the box that MessageBox has open by clicking the first button it has of Ignore, No and
// Ok: a yes/no box ends as No, an abort/retry/ignore box as Ignore. True means the click was made;
// MessageBox itself returns only once its nested loop regains control. Boxes from Ask and Notice
// are not tracked.
bool QtDialogs::ReleaseStanding() {
    if (!standing_) return false;
    for (const QMessageBox::StandardButton b : {QMessageBox::Ignore, QMessageBox::No, QMessageBox::Ok}) {
        if (QAbstractButton* button = standing_->button(b)) {
            button->click();
            return true;
        }
    }
    return false;
}

MsgResult QtDialogs::MessageBox(const std::string& title, const std::string& text, MsgButtons buttons, MsgIcon icon) {
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(title));
    // The text often carries what came from outside (a path, a definition line, an advisory):
    // shown as it is, never read as markup, and no line longer than a box can sensibly hold.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(ClipLines(text)));
    switch (icon) {
        case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MsgIcon::None: break;
    }
    switch (buttons) {
        case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MsgButtons::AbortRetryIgnore:
            box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
            break;
    }
    // Points to a local object, so it may be set only while exec() runs. Events handled in that
    // nested loop are what can reach ReleaseStanding meanwhile.
    standing_ = &box;
    const int answer = box.exec();
    standing_ = nullptr;
    switch (answer) {
        case QMessageBox::Yes: return MsgResult::Yes;
        case QMessageBox::No: return MsgResult::No;
        case QMessageBox::Abort: return MsgResult::Abort;
        case QMessageBox::Retry: return MsgResult::Retry;
        case QMessageBox::Ignore: return MsgResult::Ignore;
        // Ok lands here too. If an abort/retry/ignore box ends without one of its buttons, that
        // counts as Abort.
        default: return buttons == MsgButtons::AbortRetryIgnore ? MsgResult::Abort : MsgResult::Ok;
    }
}

int QtDialogs::Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                   MsgIcon icon) {
    // With no buttons nothing is shown, and -1 cannot be mistaken for a button's index.
    if (buttons.empty()) return -1;
    QMessageBox box(parent_);
    box.setObjectName(QStringLiteral("AskBox"));
    box.setWindowTitle(QString::fromStdString(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(ClipLines(text)));
    switch (icon) {
        case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MsgIcon::None: break;
    }
    std::vector<QPushButton*> made;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The last button is the way out: it gets the reject role, answers Escape and is the
        // result when no button was clicked. For {"Save", "Discard", "Cancel"}, Escape therefore
        // returns 2.
        const bool last = i + 1 == buttons.size();
        QPushButton* b =
            box.addButton(QString::fromStdString(buttons[i]), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        b->setObjectName(QStringLiteral("AskButton_%1").arg(i));
        made.push_back(b);
    }
    // Enter picks the first button. With a single button, it is both the default and the way out.
    box.setDefaultButton(made.front());
    box.setEscapeButton(made.back());
    box.exec();
    // exec() returns no usable index for custom buttons, so the clicked one is found by comparing
    // pointers.
    for (std::size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i]) return static_cast<int>(i);
    return static_cast<int>(made.size()) - 1;
}

std::optional<std::string> QtDialogs::FileDialog(const FileDialogRequest& request) {
    // "Text (*.a)|*.a|All (*.*)|*.*" -> "Text (*.a);;All (*.*)"
    const QStringList parts = QString::fromStdString(request.filter).split('|');
    QStringList filters;
    // Descriptions sit at even positions and already carry their pattern in brackets, so the odd
    // parts are skipped. The bound drops a last part without a partner, and an empty filter string
    // yields no filters.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    QFileDialog dialog(parent_, QString::fromStdString(request.title));
    dialog.setNameFilters(filters);
    // The index counts from 1, so 2 selects filters[1]; 0 or a number past the end leaves the
    // dialog's own choice.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Must follow the save and open settings, because a folder request overrides both.
    if (request.folder) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.fileName.empty()) {
        const QFileInfo info(QString::fromStdString(request.fileName));
        // A relative name does not move the dialog; only its last part is offered, in the folder
        // the dialog starts in.
        if (info.isAbsolute()) dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
}

void QtEventPump::ProcessEvents() {
    // The 20 ms limit gives the caller's loop its turn even when events keep arriving.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The waiting loops call this back to back; a short sleep keeps them from spinning a core
    // while costing nothing noticeable in responsiveness.
    QThread::msleep(3);
}

// Runs the work on a second thread while this one goes on handling events. Event handlers can
// therefore run in the middle of the caller, and the work itself must not touch widgets.
void QtEventPump::RunWhileWaiting(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is carried
            // over and thrown again in the caller.
            failure = std::current_exception();
        }
        // Set last: the release store pairs with the acquire load in the loop, so the waiting
        // thread sees everything written before it.
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) ProcessEvents();
    // Joining comes before the rethrow, because destroying a thread that is still joinable ends
    // the program.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

QtEventPump::QtEventPump() {
    // Only configured here; RunAside starts the timer, so it does not tick while nothing is
    // running.
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] { DeliverFinished(); });
}

QtEventPump::~QtEventPump() {
    poll_.stop();
    std::list<Aside> running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A worker needs the mutex to finish, so joining under the lock would deadlock. Swapping a
        // list keeps its nodes in place, and the workers' pointers stay valid.
        running.swap(asides_);
    }
    // Waits for work still in progress. The `done` callbacks of these asides are not called.
    for (Aside& a : running) a.thread.join();
}

// Call this on the thread that owns the timer: a QTimer can only be started there, and the thread
// member is written outside the lock, relying on DeliverFinished running on that same thread.
void QtEventPump::RunAside(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    Aside* aside = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The worker keeps this address, which holds because elements of a std::list do not move
        // when others are added or removed.
        aside = &asides_.emplace_back();
        aside->done = std::move(done);
    }
    aside->thread = std::thread([this, aside, work = std::move(work)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Written together under the lock, so DeliverFinished cannot see a finished aside without
        // its failure.
        aside->failure = failure;
        aside->finished = true;
    });
    // Starting an active timer restarts its interval, so frequent calls could keep putting off the
    // delivery.
    if (!poll_.isActive()) poll_.start();
}

void QtEventPump::DeliverFinished() {
    std::list<Aside> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = asides_.begin(); it != asides_.end();) {
            // Taken first, because after the splice `it` belongs to the other list and its
            // successor is no longer one in asides_.
            const auto next = std::next(it);
            if (it->finished) ended.splice(ended.end(), asides_, it);
            it = next;
        }
        if (asides_.empty()) poll_.stop();
    }
    // Runs without the lock, as a callback that calls RunAside would otherwise block on the mutex
    // its own thread holds.
    for (Aside& a : ended) {
        // The wait is short: the worker has already set its flag and has only to leave.
        a.thread.join();
        // `done` may start the next write aside.
        a.done(a.failure);
    }
}

// An inch has 1440 twips, so 96 dpi gives 15 per pixel and 120 dpi gives 12. Without a screen or a
// usable dpi, 96 is assumed.
double TwipsPerPixel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}
// Rounds to the nearest pixel, so twips may not survive the way back: at 15 per pixel, 100 twips
// become 7 pixels and then 105 twips.
int PixelsFromTwips(int twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel())); }
int TwipsFromPixels(int pixels) { return static_cast<int>(std::lround(pixels * TwipsPerPixel())); }

int QtScreen::WidthTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The available area leaves out panels and docks. With no screen, 1024 pixels are assumed, or
    // 15360 twips at 96 dpi.
    return TwipsFromPixels(screen ? screen->availableGeometry().width() : 1024);
}
int QtScreen::HeightTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return TwipsFromPixels(screen ? screen->availableGeometry().height() : 768);
}
double QtScreen::TwipsPerPixelX() { return TwipsPerPixel(); }
double QtScreen::TwipsPerPixelY() { return TwipsPerPixel(); }

std::string QtSystem::ExecutablePath() {
    // /proc/self/exe names the running binary even when it was started through a symbolic link.
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return (path.isEmpty() ? QCoreApplication::applicationFilePath() : path).toStdString();
}

namespace {
// An XDG base folder: the variable when it holds an absolute path, else the given folder below HOME.
std::string XdgFolder(const char* variable, const char* belowHome) {
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    // An unset variable reads as empty and fails this test, just as a relative path does.
    if (value.startsWith('/')) return value.toStdString();
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    // Without an absolute HOME there is no folder to name, and callers get an empty string. With
    // HOME=/home/u and ".config" the result is /home/u/.config.
    if (!home.startsWith('/')) return {};
    return (home + '/' + QLatin1String(belowHome)).toStdString();
}
}  // namespace

std::string QtSystem::UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string QtSystem::UserStateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }

void QtQuit::Quit(int exitCode) {
    // The request is recorded first because exit() has no effect while no event loop is running.
    // It also returns to its caller, so code after Quit still runs.
    requested_ = true;
    exitCode_ = exitCode;
    QCoreApplication::exit(exitCode);
}

}  // namespace orv
