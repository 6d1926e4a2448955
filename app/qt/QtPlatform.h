#pragma once
// The real platform services, on Qt.
#include <QElapsedTimer>

#include <list>
#include <mutex>
#include <thread>

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/Platform.h"

namespace orv {

class QtClock final : public IClock {
public:
    QtClock();
    std::uint32_t TickCount() override;
    double TimeOfDay() override;
    double MonotonicSeconds() override;
    std::string DateText() override;
    std::string TimeText() override;

private:
    QElapsedTimer monotonic_;
};

class QtDialogs final : public IDialogs {
public:
    // Boxes are parented to the window this returns (the main window once it exists).
    void SetParentWindow(QWidget* parent) { parent_ = parent; }
    MsgResult MessageBox(const std::string& title, const std::string& text, MsgButtons buttons, MsgIcon icon) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    int Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
            MsgIcon icon) override;
    void Notice(const std::string& title, const std::string& text, MsgIcon icon) override;
    // Answers the box that waits for the operator now, if any, the way that leaves things as they
    // are (Ignore, No, OK), as if the operator had; true when there was one.
    bool ReleaseStanding();

private:
    QPointer<QWidget> parent_;
    QPointer<QMessageBox> standing_;
};

class QtEventPump final : public IEventPump {
public:
    QtEventPump();
    // Waits for the writes still running aside; their `done` no longer runs.
    ~QtEventPump() override;
    QtEventPump(const QtEventPump&) = delete;
    QtEventPump& operator=(const QtEventPump&) = delete;
    void ProcessEvents() override;
    void RunWhileWaiting(const std::function<void()>& work) override;
    void RunAside(std::function<void()> work, std::function<void(std::exception_ptr)> done) override;

private:
    struct Aside {
        std::thread thread;
        std::function<void(std::exception_ptr)> done;
        std::exception_ptr failure;  // under mutex_, like finished
        bool finished = false;
    };
    // On the window's thread: joins the writes that have ended and runs their `done`.
    void DeliverFinished();

    std::mutex mutex_;
    std::list<Aside> asides_;
    // Looks for ended writes while any runs; a write's end is seen within one interval.
    QTimer poll_;
};

class QtScreen final : public IScreen {
public:
    int WidthTwips() override;
    int HeightTwips() override;
    double TwipsPerPixelX() override;
    double TwipsPerPixelY() override;
};

class QtSystem final : public ISystem {
public:
    std::string ExecutablePath() override;
    std::string UserConfigFolder() override;
    std::string UserStateFolder() override;
};

class QtQuit final : public IQuit {
public:
    void Quit(int exitCode) override;
    bool Requested() const { return requested_; }
    int ExitCode() const { return exitCode_; }

private:
    bool requested_ = false;
    int exitCode_ = 0;
};

class QtWindowTimer final : public ITimer {
public:
    // A precise timer: the default coarse one may fire up to 5 % of its interval off, which the
    // tick's pacing on the monotonic clock would only be able to make up for at the next tick.
    explicit QtWindowTimer(QTimer& timer) : timer_(timer) { timer_.setTimerType(Qt::PreciseTimer); }
    void SetInterval(int milliseconds) override { timer_.setInterval(milliseconds); }
    int Interval() const override { return timer_.interval(); }
    void SetEnabled(bool enabled) override {
        if (enabled) timer_.start();
        else timer_.stop();
    }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer& timer_;
};

// Pixels <-> twips with the primary screen's logical DPI (15 twips per pixel at 96 dpi).
double TwipsPerPixel();
int PixelsFromTwips(int twips);
int TwipsFromPixels(int pixels);

}  // namespace orv
