#pragma once
// The platform services the program logic uses, each behind a small interface so that a test can
// build a whole program from fakes (tests/support) and the real program from Qt (QtPlatform).
// Nothing in here includes a Qt header.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"

namespace orv {

// Colours travel as 0x00RRGGBB.
constexpr std::uint32_t Rgb(int r, int g, int b) {
    return (std::uint32_t(r & 0xFF) << 16) | (std::uint32_t(g & 0xFF) << 8) | std::uint32_t(b & 0xFF);
}

class IClock {
public:
    virtual ~IClock() = default;
    // The system's 32-bit millisecond tick counter; it wraps after about 49.7 days.
    virtual std::uint32_t TickCount() = 0;
    // Seconds since local midnight (fractional).
    virtual double TimeOfDay() = 0;
    // Seconds on a clock that never jumps or wraps; for waits that must neither end early nor hang.
    virtual double MonotonicSeconds() = 0;
    // Local date and time as text, for file headers: "yyyy-mm-dd" and "hh:mm:ss".
    virtual std::string DateText() = 0;
    virtual std::string TimeText() = 0;
    // Wall-clock time in seconds since 1970-01-01 00:00 UTC, for the start dates of the counts.
    virtual double UtcSeconds() {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};

enum class MsgButtons { Ok, YesNo, AbortRetryIgnore };
enum class MsgIcon { None, Error, Warning, Information, Question };
enum class MsgResult { Ok, Yes, No, Abort, Retry, Ignore };

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string fileName;    // initial file name or path
    std::string defaultExt;  // without the dot
    // "Description (*.ext)|*.ext|All Files (*.*)|*.*" pairs, as the callers write them.
    std::string filter;
    int filterIndex = 1;
    bool confirmOverwrite = true;
    bool pathMustExist = true;
    // Choose a folder, not a file (an export of several files).
    bool folder = false;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual MsgResult MessageBox(const std::string& title, const std::string& text, MsgButtons buttons,
                                 MsgIcon icon) = 0;
    // The chosen path, or nothing when the operator cancelled.
    virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
    // A question with buttons of its own ("Stop and Save", "Exit Without Saving", "Cancel"): the
    // index of the one chosen. The last button is the cancelling one: Escape and the window's
    // close button choose it, and so does anything that cannot ask.
    virtual int Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                    MsgIcon icon) = 0;
    // A box that tells and asks nothing, shown without waiting for it to be closed: the program
    // (its timer, the advisory link) goes on meanwhile. Where no window can stand apart (a tool), it
    // is an ordinary box.
    virtual void Notice(const std::string& title, const std::string& text, MsgIcon icon) {
        MessageBox(title, text, MsgButtons::Ok, icon);
    }
};

class IEventPump {
public:
    virtual ~IEventPump() = default;
    // Lets pending window events run (repaints, clicks, link traffic) from inside a waiting loop.
    virtual void ProcessEvents() = 0;
    // Runs `work` (a file write that may wait on a slow disk) and returns when it is done, with its
    // exception rethrown here. The program's pump runs it on a thread of its own and lets window
    // events run meanwhile, so that the window and the link answer while the disk waits; `work`
    // may touch nothing but what it was given. Here it simply runs.
    virtual void RunWhileWaiting(const std::function<void()>& work) { work(); }
    // Runs `work` (a file write that may wait on a slow disk) and returns at once; `done` runs later
    // on this thread, from the event loop, with the exception `work` left (null when it succeeded).
    // For a caller that must not wait inside a handler of its own (the link's requests). The
    // program's pump runs `work` on a thread of its own, which `work` shares with nothing but what
    // it was given; the program's end waits for it. Here both simply run, `done` before returning.
    virtual void RunAside(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done(failure);
    }
};

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class IScreen {
public:
    virtual ~IScreen() = default;
    virtual int WidthTwips() = 0;
    virtual int HeightTwips() = 0;
    virtual double TwipsPerPixelX() = 0;
    virtual double TwipsPerPixelY() = 0;
};

// The main window's timer.
class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};

// Access to the controls of every window by their object names ("OrvStartcmdbtn", "CmdMS_3",
// "Menu_Exit", "OrvModCfgF"). The program logic reads and sets controls only through this, so that
// it runs without a window system in tests. As with real controls, setting a list selection, a
// check box or a scroll value raises the control's change event; the busy flags of the handlers
// make them ignore such programmatic changes.
class IControls {
public:
    virtual ~IControls() = default;
    virtual bool Exists(std::string_view name) = 0;
    virtual void SetEnabled(std::string_view name, bool enabled) = 0;
    virtual bool Enabled(std::string_view name) = 0;
    virtual void SetVisible(std::string_view name, bool visible) = 0;
    virtual bool Visible(std::string_view name) = 0;
    // Caption of labels, buttons, frames, windows and menu items; the text of text boxes.
    virtual void SetText(std::string_view name, std::string_view text) = 0;
    virtual std::string Text(std::string_view name) = 0;
    // Adds text at the end of a text box as one edit, which the operator can undo.
    virtual void AppendText(std::string_view name, std::string_view text) {
        SetText(name, Text(name) + std::string(text));
    }
    virtual void SetBackColor(std::string_view name, std::uint32_t rgb) = 0;
    virtual std::uint32_t BackColor(std::string_view name) = 0;
    // Check boxes: 0 or 1. Check-marked menu items: 0 or 1.
    virtual void SetValue(std::string_view name, int value) = 0;
    virtual int Value(std::string_view name) = 0;

    // Drop-down lists: entries with a text and an integer item data; index -1 = no selection.
    virtual void ListClear(std::string_view name) = 0;
    virtual void ListAdd(std::string_view name, std::string_view text, int itemData) = 0;
    virtual void ListRemove(std::string_view name, int index) = 0;
    virtual int ListCount(std::string_view name) = 0;
    virtual std::string ListText(std::string_view name, int index) = 0;
    virtual int ListData(std::string_view name, int index) = 0;
    virtual void SetListIndex(std::string_view name, int index) = 0;
    virtual int ListIndex(std::string_view name) = 0;

    // Windows and controls, in twips.
    virtual TwipsRect Geometry(std::string_view name) = 0;
    virtual void SetGeometry(std::string_view name, const TwipsRect& rect) = 0;
    virtual bool Minimized(std::string_view name) = 0;
    virtual void SetMinimized(std::string_view name, bool minimized) = 0;
    // Brings a window to the front and repaints it at once.
    virtual void Raise(std::string_view name) = 0;
    virtual void Repaint(std::string_view name) = 0;
};

// What the program needs to know about the machine it runs on.
class ISystem {
public:
    virtual ~ISystem() = default;
    // Full path of the running executable.
    virtual std::string ExecutablePath() = 0;
    // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when there is none,
    // and then every settings file stays beside the executable.
    virtual std::string UserConfigFolder() { return {}; }
    // The user's state folder ($XDG_STATE_HOME, else ~/.local/state); empty when there is none.
    virtual std::string UserStateFolder() { return {}; }
};

// Ends the program: the event loop quits after the current handler returns.
class IQuit {
public:
    virtual ~IQuit() = default;
    virtual void Quit(int exitCode) = 0;
};

}  // namespace orv

namespace orv {

// The help window's browser.
class IHelpBrowser {
public:
    virtual ~IHelpBrowser() = default;
    virtual void Navigate(const std::string& url) = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    virtual std::string CurrentUrl() = 0;
};

// The single-instance key: a second instance asks the first (found by the exact main window title)
// to restore and raise itself.
class ISingleInstance {
public:
    virtual ~ISingleInstance() = default;
    // False, with the reason in `why`, when the key cannot be used safely: its folder belongs to
    // another user or is open to others, so an earlier instance could not be told from a stranger.
    virtual bool KeyUsable(const std::string& title, std::string& why) = 0;
    // True when an earlier instance with this title runs; it has been asked to come to the front.
    virtual bool ActivatePrevious(const std::string& title) = 0;
    // Makes this instance the one that later instances find.
    virtual void Claim(const std::string& title) = 0;
};

}  // namespace orv
