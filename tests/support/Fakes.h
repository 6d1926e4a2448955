#pragma once
// Test doubles of the platform services and a whole program built from them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ControlNames.h"
#include "core/NullServices.h"
#include "core/Platform.h"
#include "shell/OrvCore.h"

namespace orv::test {

// A clock the test moves by hand. TickCount wraps at 2^32 like the real counter.
class FakeClock : public IClock {
public:
    double seconds = 1000.0;  // monotonic
    double timeOfDay = 12 * 3600.0;
    std::uint64_t tickBase = 5000;
    std::string date = "2026-12-21";
    std::string time = "12:00:00";

    void Advance(double s) {
        seconds += s;
        timeOfDay = std::fmod(timeOfDay + s, 86400.0);
        tickBase += static_cast<std::uint64_t>(std::llround(s * 1000.0));
    }
    std::uint32_t TickCount() override { return static_cast<std::uint32_t>(tickBase); }
    // When set, every reading of the monotonic clock or of the time of day moves all clocks on by
    // this much, so that a busy wait on either ends in a test.
    double autoAdvance = 0;
    double TimeOfDay() override {
        if (autoAdvance > 0) Advance(autoAdvance);
        return timeOfDay;
    }
    double MonotonicSeconds() override {
        if (autoAdvance > 0) Advance(autoAdvance);
        return seconds;
    }
    std::string DateText() override { return date; }
    std::string TimeText() override { return time; }
};

struct RecordedBox {
    std::string title;
    std::string text;
    MsgButtons buttons;
    MsgIcon icon;
    // Shown without waiting (IDialogs::Notice).
    bool notice = false;
};

// Records every box; answers from a script (default: Ok / Ignore for Abort-Retry-Ignore / No).
class FakeDialogs : public IDialogs {
public:
    std::vector<RecordedBox> boxes;
    std::deque<MsgResult> answers;
    std::vector<FileDialogRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;  // nullopt = cancel

    // Runs while a box stands, before it is answered: what the program does meanwhile (the link).
    std::function<void(const RecordedBox&)> whileShown;

    MsgResult MessageBox(const std::string& title, const std::string& text, MsgButtons buttons, MsgIcon icon) override {
        boxes.push_back({title, text, buttons, icon});
        if (whileShown) whileShown(boxes.back());
        if (!answers.empty()) {
            const MsgResult r = answers.front();
            answers.pop_front();
            return r;
        }
        switch (buttons) {
            case MsgButtons::Ok: return MsgResult::Ok;
            case MsgButtons::YesNo: return MsgResult::No;
            case MsgButtons::AbortRetryIgnore: return MsgResult::Ignore;
        }
        return MsgResult::Ok;
    }
    // The questions asked with Ask, and the button indexes to answer them with (none left: the
    // last, cancelling button).
    struct RecordedQuestion {
        std::string title, text;
        std::vector<std::string> buttons;
    };
    std::vector<RecordedQuestion> questions;
    std::deque<int> choices;
    int Ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
            MsgIcon) override {
        questions.push_back({title, text, buttons});
        if (!choices.empty()) {
            const int r = choices.front();
            choices.pop_front();
            return r;
        }
        return static_cast<int>(buttons.size()) - 1;
    }
    void Notice(const std::string& title, const std::string& text, MsgIcon icon) override {
        boxes.push_back({title, text, MsgButtons::Ok, icon, true});
    }
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) return std::nullopt;
        auto r = fileAnswers.front();
        fileAnswers.pop_front();
        return r;
    }
};

// Each ProcessEvents advances the clock (so waiting loops end) and runs the test's hook.
class FakePump : public IEventPump {
public:
    explicit FakePump(FakeClock& clock) : clock_(clock) {}
    double step = 0.01;
    std::function<void()> onProcess;
    int calls = 0;
    void ProcessEvents() override {
        ++calls;
        clock_.Advance(step);
        if (onProcess) onProcess();
    }
    // What the window does while a write waits on the disk: runs before the write.
    std::function<void()> duringWrite;
    int writes = 0;
    void RunWhileWaiting(const std::function<void()>& work) override {
        ++writes;
        if (duringWrite) duringWrite();
        work();
    }
    // With holdAside, RunAside keeps its write (and its end) until RunHeldAside; else both run at once.
    bool holdAside = false;
    struct Held {
        std::function<void()> work;
        std::function<void(std::exception_ptr)> done;
    };
    std::deque<Held> heldAside;
    void RunAside(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
        ++writes;
        if (!holdAside) {
            IEventPump::RunAside(std::move(work), std::move(done));
            return;
        }
        heldAside.push_back({std::move(work), std::move(done)});
    }
    // Runs the oldest write held, then its end; false when none is held.
    bool RunHeldAside() {
        if (heldAside.empty()) return false;
        Held h = std::move(heldAside.front());
        heldAside.pop_front();
        std::exception_ptr failure;
        try {
            h.work();
        } catch (...) {
            failure = std::current_exception();
        }
        h.done(failure);
        return true;
    }

private:
    FakeClock& clock_;
};

class FakeScreen : public IScreen {
public:
    int widthPixels = 1280;
    int heightPixels = 1024;
    int WidthTwips() override { return widthPixels * 15; }
    int HeightTwips() override { return heightPixels * 15; }
    double TwipsPerPixelX() override { return 15; }
    double TwipsPerPixelY() override { return 15; }
};

class FakeTimer : public ITimer {
public:
    int interval = 0;
    bool enabled = false;
    void SetInterval(int ms) override { interval = ms; }
    int Interval() const override { return interval; }
    void SetEnabled(bool e) override { enabled = e; }
    bool Enabled() const override { return enabled; }
};

class FakeSystem : public ISystem {
public:
    std::string exePath = "/opt/lab/Orv";
    // Empty: no user folders, every settings file stays beside the executable.
    std::string userConfig;
    std::string userState;
    std::string ExecutablePath() override { return exePath; }
    std::string UserConfigFolder() override { return userConfig; }
    std::string UserStateFolder() override { return userState; }
};

// Keeps every entry, stamped with a fixed time.
class FakeLog : public ILog {
public:
    std::vector<LogEntry> entries;
    void Write(LogLevel level, std::string_view area, std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.push_back({"2026-12-21 12:00:00.000", level, std::string(area), std::string(text)});
    }
    std::vector<LogEntry> Last(std::size_t count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t n = std::min(count, entries.size());
        return std::vector<LogEntry>(entries.end() - static_cast<std::ptrdiff_t>(n), entries.end());
    }
    // The texts of the entries of one level, in order.
    std::vector<std::string> Texts(LogLevel level) const {
        std::vector<std::string> out;
        for (const LogEntry& e : entries) {
            if (e.level == level) out.push_back(e.text);
        }
        return out;
    }
    // The first entry whose text holds `fragment`, or null.
    const LogEntry* Find(std::string_view fragment) const {
        for (const LogEntry& e : entries) {
            if (e.text.find(fragment) != std::string::npos) return &e;
        }
        return nullptr;
    }

private:
    std::mutex mutex_;
};

class FakeQuit : public IQuit {
public:
    bool requested = false;
    int code = 0;
    void Quit(int exitCode) override {
        requested = true;
        code = exitCode;
    }
};

class FakeInstance : public ISingleInstance {
public:
    bool previousRunning = false;
    std::string keyProblem;  // not empty: the key's folder is refused with this reason
    std::vector<std::string> claimed;
    bool KeyUsable(const std::string&, std::string& why) override {
        why = keyProblem;
        return keyProblem.empty();
    }
    bool ActivatePrevious(const std::string&) override { return previousRunning; }
    void Claim(const std::string& title) override { claimed.push_back(title); }
};

class FakeHelpBrowser : public IHelpBrowser {
public:
    std::vector<std::string> visited;
    void Navigate(const std::string& url) override { visited.push_back(url); }
    void Back() override {}
    void Forward() override {}
    std::string CurrentUrl() override { return visited.empty() ? std::string() : visited.back(); }
};

// Controls kept in memory. Any name may be used; a control springs into being when first set.
// onChange(name) runs after a programmatic change that a real control would report (list
// selection, check box, value), so a test can route it to the handler the window would call.
class FakeControls : public IControls {
public:
    struct Control {
        bool enabled = true;
        bool visible = false;
        std::string text;
        std::uint32_t backColor = 0;
        int value = 0;
        std::vector<std::pair<std::string, int>> items;
        int index = -1;
        TwipsRect geometry;
        bool minimized = false;
        int repaints = 0;
    };
    std::map<std::string, Control, std::less<>> controls;
    std::function<void(const std::string&)> onChange;

    // Refuses a name that no window has (see core/ControlNames.h): a test that reaches one fails
    // here, at the call, instead of passing on a control that the real program would not find.
    Control& At(std::string_view name) {
        if (!IsControlName(name)) {
            std::fprintf(stderr, "FakeControls: no window has a control named \"%.*s\"\n", int(name.size()),
                         name.data());
            std::abort();
        }
        auto it = controls.find(name);
        if (it == controls.end()) it = controls.emplace(std::string(name), Control{}).first;
        return it->second;
    }
    std::vector<std::string> ListTexts(std::string_view name) {
        std::vector<std::string> out;
        for (auto& [t, d] : At(name).items) out.push_back(t);
        return out;
    }

    bool Exists(std::string_view name) override { return controls.find(name) != controls.end(); }
    void SetEnabled(std::string_view n, bool e) override { At(n).enabled = e; }
    bool Enabled(std::string_view n) override { return At(n).enabled; }
    void SetVisible(std::string_view n, bool v) override { At(n).visible = v; }
    bool Visible(std::string_view n) override { return At(n).visible; }
    void SetText(std::string_view n, std::string_view t) override { At(n).text = std::string(t); }
    std::string Text(std::string_view n) override { return At(n).text; }
    void SetBackColor(std::string_view n, std::uint32_t c) override { At(n).backColor = c; }
    std::uint32_t BackColor(std::string_view n) override { return At(n).backColor; }
    void SetValue(std::string_view n, int v) override {
        Control& c = At(n);
        if (c.value == v) return;
        c.value = v;
        Notify(n);
    }
    int Value(std::string_view n) override { return At(n).value; }
    void ListClear(std::string_view n) override {
        Control& c = At(n);
        c.items.clear();
        if (c.index != -1) {
            c.index = -1;
            Notify(n);
        }
    }
    void ListAdd(std::string_view n, std::string_view t, int d) override {
        Control& c = At(n);
        c.items.emplace_back(std::string(t), d);
    }
    void ListRemove(std::string_view n, int i) override {
        Control& c = At(n);
        if (i < 0 || i >= static_cast<int>(c.items.size())) return;
        c.items.erase(c.items.begin() + i);
        if (c.index >= static_cast<int>(c.items.size())) {
            c.index = static_cast<int>(c.items.size()) - 1;
            Notify(n);
        }
    }
    int ListCount(std::string_view n) override { return static_cast<int>(At(n).items.size()); }
    std::string ListText(std::string_view n, int i) override {
        Control& c = At(n);
        return i >= 0 && i < static_cast<int>(c.items.size()) ? c.items[static_cast<std::size_t>(i)].first
                                                              : std::string();
    }
    int ListData(std::string_view n, int i) override {
        Control& c = At(n);
        return i >= 0 && i < static_cast<int>(c.items.size()) ? c.items[static_cast<std::size_t>(i)].second : 0;
    }
    void SetListIndex(std::string_view n, int i) override {
        Control& c = At(n);
        if (i < -1 || i >= static_cast<int>(c.items.size())) i = -1;
        if (c.index == i) return;
        c.index = i;
        Notify(n);
    }
    int ListIndex(std::string_view n) override { return At(n).index; }
    TwipsRect Geometry(std::string_view n) override { return At(n).geometry; }
    void SetGeometry(std::string_view n, const TwipsRect& r) override { At(n).geometry = r; }
    bool Minimized(std::string_view n) override { return At(n).minimized; }
    void SetMinimized(std::string_view n, bool m) override { At(n).minimized = m; }
    void Raise(std::string_view) override {}
    void Repaint(std::string_view n) override { ++At(n).repaints; }

private:
    void Notify(std::string_view n) {
        if (onChange) onChange(std::string(n));
    }
};

// A graph that records what it is asked to draw and raises scroll events through onScroll.
class RecordingGraph : public NullGraph {
public:
    struct Call {
        std::string op;  // "cls", "pset", "line", "crs", "plot"
        double x = 0, y = 0, err = 0, y2 = 0;
        std::uint32_t color = 0;
        SpectrumPlotParams params;
        std::vector<double> plotted;  // the channels a plot call covered (Offset .. Offset+RLFactor-1)
    };
    std::vector<Call> calls;
    std::function<void(GraphBar)> onScroll;

    static Call Make(const char* op, double x = 0, double y = 0, double err = 0, std::uint32_t color = 0) {
        Call c;
        c.op = op;
        c.x = x;
        c.y = y;
        c.err = err;
        c.color = color;
        return c;
    }
    void GphCls() override { calls.push_back(Make("cls")); }
    void GphPSet(double x, double y, std::uint32_t c) override { calls.push_back(Make("pset", x, y, 0, c)); }
    void GphLine(double x, double y, std::uint32_t c) override { calls.push_back(Make("line", x, y, 0, c)); }
    void DrwCrs(double x, double y, double e, std::uint32_t c) override { calls.push_back(Make("crs", x, y, e, c)); }
    // A box is recorded with its first corner as (x, y) and its second as (err, x2y).
    void GphBox(double x1, double y1, double x2, double y2, std::uint32_t c) override {
        Call call = Make("box", x1, y1, x2, c);
        call.y2 = y2;
        calls.push_back(std::move(call));
    }
    void DrwGphSPD2D2(const SpectrumPlotParams& p, const double*, const double* data, int rows, int channels) override {
        Call call = Make("plot");
        call.params = p;
        call.color = p.Color;
        const long first = std::lround(p.Offset);
        for (long c = first; c < first + std::lround(p.RLFactor); ++c) {
            if (p.Slct >= 0 && p.Slct < rows && c >= 0 && c < channels)
                call.plotted.push_back(data[std::size_t(p.Slct) * std::size_t(channels) + std::size_t(c)]);
        }
        calls.push_back(std::move(call));
    }
    int Count(const std::string& op) const {
        int n = 0;
        for (const auto& c : calls) n += c.op == op;
        return n;
    }

protected:
    void Changed(GraphBar b) override {
        if (onScroll) onScroll(b);
    }
};

// A whole program on fakes. `driver` defaults to an empty bus; pass your own to test with modules.
struct TestProgram {
    FakeClock clock;
    FakeDialogs dialogs;
    FakePump pump{clock};
    FakeScreen screen;
    FakeControls controls;
    FakeTimer timer;
    std::unique_ptr<ID2xx> ownedDriver;
    ID2xx* driver;
    FakeSystem system;
    FakeQuit quit;
    RecordingGraph graph;
    FakeHelpBrowser help;
    FakeInstance instance;
    FakeLog log;
    std::unique_ptr<OrvCore> core;

    explicit TestProgram(ID2xx* externalDriver = nullptr, const std::string& exePath = "/opt/lab/Orv")
        : ownedDriver(externalDriver ? nullptr : std::make_unique<EmptyDriver>()),
          driver(externalDriver ? externalDriver : ownedDriver.get()) {
        system.exePath = exePath;
        core = std::make_unique<OrvCore>(
            Services{clock, dialogs, pump, screen, controls, timer, *driver, system, quit, graph, help, instance, log});
        core->Orv.OrvMsbrSetAppPaths();
    }
    OrvCore& operator*() { return *core; }
    OrvCore* operator->() { return core.get(); }

    // The services a program of the test's own builds on these fakes with, some of them replaced
    // (a window's real controls, a help browser, guarded dialogs, a system that fails); those left
    // null stay the fakes.
    struct Replaced {
        IControls* controls = nullptr;
        IDialogs* dialogs = nullptr;
        IHelpBrowser* help = nullptr;
        ISystem* system = nullptr;
    };
    Services Sharing(const Replaced& r) {
        IDialogs& boxes = r.dialogs ? *r.dialogs : dialogs;
        IControls& shown = r.controls ? *r.controls : controls;
        ISystem& os = r.system ? *r.system : system;
        IHelpBrowser& browser = r.help ? *r.help : help;
        return Services{clock, boxes, pump, screen, shown, timer, *driver, os, quit, graph, browser, instance, log};
    }
};

}  // namespace orv::test
