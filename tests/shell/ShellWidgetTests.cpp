#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocalServer>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "TempDir.h"
#include "core/ControlNames.h"
#include "core/NullServices.h"
#include "modules/OrvModCfgF.h"
#include "qt/FixedPitchFont.h"
#include "qt/QtControls.h"
#include "qt/QtPlatform.h"
#include "qt/WindowFit.h"
#include "shell/App.h"
#include "shell/EXITM.h"
#include "shell/OrvCore.h"
#include "shell/OrvF.h"
#include "support/Fakes.h"
#include "support/FontChecks.h"
#include "support/TempDir.h"

#include <QDialog>
#include <QRadioButton>
#include <QTimer>

namespace orv {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "shell_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// The user's folders follow the XDG rules: the variable when it holds an absolute path, else the
// usual folder below HOME, and none without a HOME to put it in.
TEST(UserFolders, FollowTheXdgVariablesAndHome) {
    struct Case {
        const char* home;       // nullptr: unset
        const char* xdgConfig;  // nullptr: unset
        const char* xdgState;
        const char* config;
        const char* state;
    } cases[] = {
        {"/home/lab", nullptr, nullptr, "/home/lab/.config", "/home/lab/.local/state"},
        {"/home/lab", "/srv/cfg", "/srv/state", "/srv/cfg", "/srv/state"},
        {"/home/lab", "relative/cfg", "", "/home/lab/.config", "/home/lab/.local/state"},
        {nullptr, nullptr, nullptr, "", ""},
        {"relative", nullptr, nullptr, "", ""},
        {nullptr, "/srv/cfg", nullptr, "/srv/cfg", ""},
    };
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    const auto home = keep("HOME"), config = keep("XDG_CONFIG_HOME"), state = keep("XDG_STATE_HOME");
    QtSystem system;
    for (const Case& c : cases) {
        put("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        put("XDG_CONFIG_HOME", c.xdgConfig ? std::optional<std::string>(c.xdgConfig) : std::nullopt);
        put("XDG_STATE_HOME", c.xdgState ? std::optional<std::string>(c.xdgState) : std::nullopt);
        EXPECT_EQ(system.UserConfigFolder(), c.config) << (c.home ? c.home : "(no HOME)");
        EXPECT_EQ(system.UserStateFolder(), c.state) << (c.home ? c.home : "(no HOME)");
    }
    put("HOME", home);
    put("XDG_CONFIG_HOME", config);
    put("XDG_STATE_HOME", state);
}

TEST(MainWindow, HasEveryControlTheProgramAddresses) {
    App();
    OrvF window;
    QtControls controls;
    controls.AddWindow(&window);
    const char* names[] = {"OrvF",
                           "Status",
                           "OrvStartcmdbtn",
                           "OrvStopcmdbtn",
                           "OrvClearcmdbtn",
                           "OrvClearAllcmdbtn",
                           "TbxCntRate",
                           "TbxTime",
                           "OrvGphCmBx",
                           "DisplayGraph",
                           "CmdMS_0",
                           "CmdMS_6",
                           "CmdWidth_0",
                           "CmdWidth_1",
                           "CmdHeight_0",
                           "CmdHeight_1",
                           "CmdChan_0",
                           "CmdChan_1",
                           "TbxChan_0",
                           "TbxChan_1",
                           "ChkOverlay",
                           "ChkVLinLog",
                           "ChkVTrnRol",
                           "ChkStrip",
                           "Menu_Exit",
                           "Menu_Advisory_1",
                           "Menu_Advisory_9",
                           "Menu_Abort_Advisory",
                           "Menu_DDE_Wait",
                           "Menu_DDE_NoWait",
                           "Menu_Execute_Advisory",
                           "Menu_Initialize_USB_Devices",
                           "Menu_Help_Documentation"};
    for (const char* n : names) EXPECT_TRUE(controls.Exists(n)) << n;
    EXPECT_EQ(controls.Text("OrvF"), "Orv - USB Acquisition");
    EXPECT_EQ(controls.Text("Menu_Advisory_1"), "[&1]  Start");
    EXPECT_EQ(controls.Text("ChkStrip"), "Sum / Strip");
}

// The list the logic and its test doubles go by against the windows the program really builds.
TEST(ControlNames, EveryNameOnTheListIsAControlOfARealWindow) {
    App();
    orv::App program(std::make_unique<EmptyDriver>(), true);
    IControls& controls = program.Core().svc.controls;
    const std::vector<std::string> names = AllControlNames();
    for (const std::string& n : names) EXPECT_TRUE(controls.Exists(n)) << n;
    // The list's own check, on the edges of a family and on near misses.
    for (const char* n : {"CmdMS_0", "CmdMS_6", "OrvResCmBx_7", "OrvF"}) EXPECT_TRUE(IsControlName(n)) << n;
    for (const char* n : {"CmdMS_7", "CmdMS_", "CmdMS_01", "CmdMS", "OrvF_0", "orvf", "Menu_Advisory_4"})
        EXPECT_FALSE(IsControlName(n)) << n;
}

TEST(MainWindow, ControlsReachTheRealWidgets) {
    App();
    OrvF window;
    QtControls c;
    c.AddWindow(&window);
    c.SetText("Status", "Acquisition Running");
    EXPECT_EQ(c.Text("Status"), "Acquisition Running");
    c.SetEnabled("Menu_Execute_Advisory", false);
    EXPECT_FALSE(c.Enabled("Menu_Execute_Advisory"));
    c.SetBackColor("OrvStartcmdbtn", Rgb(128, 255, 128));
    EXPECT_EQ(c.BackColor("OrvStartcmdbtn"), Rgb(128, 255, 128));

    // Programmatic changes raise the same signals as the operator's.
    auto* list = window.findChild<QComboBox*>("OrvGphCmBx");
    QSignalSpy changed(list, &QComboBox::currentIndexChanged);
    c.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
    c.ListAdd("OrvGphCmBx", "Gated", 3);
    c.SetListIndex("OrvGphCmBx", 1);
    EXPECT_EQ(c.ListData("OrvGphCmBx", c.ListIndex("OrvGphCmBx")), 3);
    EXPECT_GE(changed.count(), 1);
    auto* box = window.findChild<QCheckBox*>("ChkVLinLog");
    QSignalSpy toggled(box, &QCheckBox::stateChanged);
    c.SetValue("ChkVLinLog", 1);
    EXPECT_EQ(c.Value("ChkVLinLog"), 1);
    EXPECT_EQ(toggled.count(), 1);

    // A control inside a window takes its geometry as it is (windows are fitted to the screen:
    // WindowFit below).
    c.SetGeometry("OrvStartcmdbtn", {1500, 1500, 1800, 600});
    const TwipsRect g = c.Geometry("OrvStartcmdbtn");
    EXPECT_EQ(g.width, 1800);
    EXPECT_EQ(g.height, 600);
}

// Every window, frame included, on a screen of the common laptop and small sizes, and a window
// that was on a screen no longer there back on the one that is.
TEST(WindowFit, WindowsGoWhollyOntoAScreen) {
    const QMargins frame = kAssumedFrame;
    const QRect small(0, 0, 1024, 700);
    const QRect laptop(0, 0, 1366, 768);
    const QRect right(1366, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRect want;
        QSize minimum;
        std::vector<QRect> screens;
        QRect fitted;
    } cases[] = {
        {"the first window on a small screen", {0, 0, 1200, 800}, {800, 560}, {small}, {0, 0, 1016, 666}},
        {"centred above the top", {83, -16, 1200, 800}, {800, 560}, {laptop}, {83, 0, 1200, 734}},
        {"fits already", {50, 40, 900, 600}, {800, 560}, {laptop}, {50, 40, 900, 600}},
        {"below the bottom", {100, 600, 500, 300}, {0, 0}, {laptop}, {100, 434, 500, 300}},
        {"off every screen", {5000, 3000, 400, 300}, {0, 0}, {laptop}, {958, 434, 400, 300}},
        {"on the second screen", {1500, 100, 600, 400}, {0, 0}, {laptop, right}, {1500, 100, 600, 400}},
        {"mostly on the second screen", {1300, 900, 600, 400}, {0, 0}, {laptop, right}, {1366, 646, 600, 400}},
        {"larger than its minimum allows", {0, 0, 1200, 800}, {1100, 720}, {small}, {0, 0, 1100, 720}},
    };
    for (const Case& c : cases) {
        const QRect got = FitWindowToScreens(c.want, c.minimum, frame, c.screens, 0);
        EXPECT_EQ(got, c.fitted) << c.what;
        const QRect outer(got.topLeft(), got.size().grownBy(frame));
        if (c.minimum.width() + 8 <= 1024 && c.minimum.height() + 34 <= 700) {
            bool inside = false;
            for (const QRect& s : c.screens) inside = inside || s.contains(outer);
            EXPECT_TRUE(inside) << c.what;
        }
    }
}

// The module configuration window is laid out in the design's twips; with a larger font every
// text still fits its box (the window grows in proportion), and the program still reads and sets
// its size in the design's twips.
TEST(WindowFit, TheModuleWindowsTextsFitAtLargerFonts) {
    App();
    const QFont before = QApplication::font();
    int defaultWidth = 0;
    for (const double points : {9.0, 11.0, 14.0}) {
        QFont f = before;
        f.setPointSizeF(points);
        QApplication::setFont(f);
        OrvModCfgF window;
        QtControls controls;
        controls.AddWindow(&window);
        EXPECT_LE(window.NeededScale(), 1.0 + 1e-9) << points << " pt";
        if (points == 9.0) defaultWidth = window.width();
        else EXPECT_GT(window.width(), defaultWidth) << points << " pt";
        // Every label's whole text within its box.
        for (const QLabel* l : window.findChildren<QLabel*>()) {
            if (l->text().trimmed().isEmpty()) continue;
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text().trimmed()), l->width())
                << points << " pt: " << l->text().toStdString();
        }
        const int grownWidth = window.width();
        controls.SetGeometry("OrvModCfgF", {600, 600, OrvModCfgF::kWidthTwips, 3000});
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (grownWidth + kAssumedFrame.left() + kAssumedFrame.right() <= screen.width()) {
            // Within the pixel that rounding the larger size may add.
            EXPECT_NEAR(controls.Geometry("OrvModCfgF").width, OrvModCfgF::kWidthTwips, 15) << points << " pt";
        } else {
            // Larger than the screen: the screen wins.
            EXPECT_LE(window.width() + kAssumedFrame.left() + kAssumedFrame.right(), screen.width()) << points << " pt";
        }
    }
    QApplication::setFont(before);
}

// The Wait window goes to the main window's lower left corner, but never below the screen: its OK
// button stays reachable when the main window reaches the screen's bottom.
TEST(WindowFit, TheWaitWindowStaysOnTheScreen) {
    App();
    orv::App program(std::make_unique<EmptyDriver>(), true);
    IControls& c = program.Core().svc.controls;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    c.SetGeometry("OrvF", {0, TwipsFromPixels(screen.height() / 2), TwipsFromPixels(screen.width()),
                           TwipsFromPixels(screen.height())});
    program.Core().Advisory.WaitFResize();
    QWidget* wait = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "WaitF") wait = w;
    ASSERT_NE(wait, nullptr);
    const QRect outer(wait->pos(), wait->size().grownBy(kAssumedFrame));
    EXPECT_TRUE(screen.contains(outer)) << outer.y() << " + " << outer.height() << " in " << screen.height();
}

// The windows' layouts allow them to be as small as a 1024 x 700 screen needs, frame included.
TEST(WindowFit, EveryWindowCanShrinkToASmallScreen) {
    App();
    orv::App program(std::make_unique<EmptyDriver>(), true);
    QCoreApplication::processEvents();
    const QSize room = QSize(1024, 700).shrunkBy(kAssumedFrame);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName().isEmpty() || qobject_cast<QMenu*>(w)) continue;
        ++windows;
        const QSize least = w->minimumSize().expandedTo(w->minimumSizeHint());
        EXPECT_LE(least.width(), room.width()) << w->objectName().toStdString();
        EXPECT_LE(least.height(), room.height()) << w->objectName().toStdString();
    }
    EXPECT_GE(windows, 8);
}

// Whatever a family name maps to on this machine (a monospace face, a proportional one, nothing),
// the windows' fixed-pitch font draws every character at one width, at the asked size and weight.
TEST(FixedPitchFont, IsMonospaceWhateverTheFamilyMapsTo) {
    App();
    QString text;
    for (char16_t c = 0x20; c < 0x7F; ++c) text.append(QChar(c));
    text += QString::fromLatin1("\xB5\xB0\xE9\xD7\xFF");
    const struct {
        const char* family;
        int points;
        bool bold;
    } cases[] = {
        {"Courier New", 10, true},  // the windows' own family
        {"DejaVu Sans", 10, true},  // installed, and proportional
        {"Sans Serif", 12, false},  // a generic proportional family
        {"No Such Family 1Xq", 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const QFont font = FixedPitchFont(QString::fromLatin1(c.family), c.points, c.bold);
        EXPECT_TRUE(test::SameAdvanceForEveryCharacter(font, text));
        EXPECT_EQ(font.pointSize(), c.points);
        EXPECT_EQ(QFontInfo(font).bold(), c.bold);
    }
    // The check the choice rests on tells a proportional face from a monospace one.
    QFont proportional(QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(IsMonospace(proportional, QStringLiteral("il WM")));
    EXPECT_TRUE(IsMonospace(FixedPitchFont(QStringLiteral("DejaVu Sans"), 10, false), QStringLiteral("il WM")));
}

// The status line shows what it is given as text: a refused advisory holding markup must not make
// the label load an image (from /dev/zero it would read for ever) or lay out rich text.
TEST(MainWindow, TheStatusLineShowsMarkupAsText) {
    App();
    OrvF window;
    QtControls c;
    c.AddWindow(&window);
    auto* status = window.findChild<QLabel*>("Status");
    ASSERT_NE(status, nullptr);
    for (const char* text : {"Invalid Advisory: EXECUTE OrvF <img src=\"/dev/zero\">",
                             "<b>Acquisition</b> <a href=\"file:///etc\">Running</a>"}) {
        c.SetText("Status", text);
        EXPECT_EQ(status->textFormat(), Qt::PlainText) << text;
        EXPECT_EQ(c.Text("Status"), text);
    }
    window.resize(900, 600);
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    EXPECT_TRUE(image.save(QString(ORV_SCREENSHOT_DIR) + "/StatusMarkup.png"));
}

TEST(MainWindow, RecordListModeCheckBoxAndMenuItemShowOneSetting) {
    App();
    OrvF window;
    QtControls controls;
    controls.AddWindow(&window);
    test::TestProgram p;
    OrvCore core(p.Sharing({.controls = &controls}));
    window.Wire(core);
    auto* box = window.findChild<QCheckBox*>(kChkListMode);
    auto* item = window.findChild<QAction*>(kMenuRecordListMode);
    ASSERT_TRUE(box && item);
    EXPECT_EQ(box->text(), "Record List Mode");
    EXPECT_EQ(item->text(), "Record List Mode");
    ASSERT_TRUE(item->isCheckable());
    box->click();
    EXPECT_EQ(core.ListMode.RecordListMode, 1);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_EQ(core.ListMode.RecordListMode, 0);
    EXPECT_FALSE(box->isChecked());
}

TEST(SingleInstance, ALaterInstanceFindsTheFirstAndAsksItToComeForward) {
    App();
    const std::string title = "Orv - USB Acquisition (test " + std::to_string(QCoreApplication::applicationPid()) + ")";
    EXITM first;
    EXPECT_FALSE(first.ActivatePrevious(title));
    first.Claim(title);
    QSignalSpy raised(&first, &EXITM::activationRequested);
    EXITM second;
    EXPECT_TRUE(second.ActivatePrevious(title));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, 3000));
    // The match is exact: another title finds nobody.
    EXPECT_FALSE(EXITMfntFindWindowByTitle(title + " "));
    EXPECT_TRUE(EXITMfntFindWindowByTitle(title));
}

// Sets or clears environment variables for one test and puts them back after it.
class ScopedEnv {
public:
    void Set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

namespace fs = std::filesystem;

// A scratch folder (mode 0700) removed at the end.
struct Scratch {
    test::TempDir dir;
    fs::path path = dir.Path();
    // A private folder inside, padded to `length` characters of whole path.
    std::string Folder(const std::string& stem, std::size_t length) const {
        std::string p = (path / stem).string();
        if (p.size() < length) p += std::string(length - p.size(), 'r');
        fs::create_directories(p);
        ::chmod(p.c_str(), 0700);
        return p;
    }
};

bool RunUserFolderIsPrivate() {
    struct stat st {};
    const std::string usual = "/run/user/" + std::to_string(getuid());
    return ::lstat(usual.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Without a runtime folder (cron, ssh) the key lives in <tmp>/orv-<uid>, checked like the link's
// folder: a folder that someone else could have placed a socket in is refused with the reason,
// and nothing in it is ever connected to.
TEST(SingleInstance, TheTemporaryFolderIsUsedOnlyWhenItIsPrivate) {
    App();
    if (RunUserFolderIsPrivate()) GTEST_SKIP() << "/run/user/<uid> serves as the runtime folder here";
    Scratch scratch;
    ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", std::nullopt);
    env.Set("TMPDIR", scratch.path.string());
    const std::string title = "Orv - USB Acquisition";
    const fs::path folder = scratch.path / ("orv-" + std::to_string(getuid()));

    // Missing: made, owner-only, and used.
    QString key;
    std::string why;
    ASSERT_TRUE(EXITM::KeyFor(title, key, why)) << why;
    EXPECT_EQ(fs::path(key.toStdString()).parent_path(), folder);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A stranger listens on the key in a folder that is not private.
    QLocalServer stranger;
    ASSERT_TRUE(stranger.listen(key));
    const struct {
        const char* what;
        std::function<bool()> spoil;
        const char* reason;
    } cases[] = {
        {"open to others", [&] { return ::chmod(folder.c_str(), 0777) == 0; }, "is open to other users"},
        {"another user's",
         [&] { return ::chmod(folder.c_str(), 0700) == 0 && ::chown(folder.c_str(), 65534, 65534) == 0; },
         "belongs to another user"},
        {"a link to a private folder",
         [&] {
             const fs::path real = scratch.path / "real";
             fs::create_directories(real);
             ::chmod(real.c_str(), 0700);
             std::error_code ec;
             fs::rename(folder, scratch.path / "moved", ec);
             fs::create_directory_symlink(real, folder, ec);
             return !ec;
         },
         "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.spoil()) {
            // Giving a folder away takes root; without it that row cannot be set up.
            EXPECT_NE(getuid(), 0u);
            continue;
        }
        EXITM instance;
        std::string reason;
        EXPECT_FALSE(instance.KeyUsable(title, reason));
        EXPECT_NE(reason.find(folder.string() + " " + c.reason), std::string::npos) << reason;
        EXPECT_FALSE(instance.ActivatePrevious(title));
        EXPECT_FALSE(EXITMfntFindWindowByTitle(title));
        QCoreApplication::processEvents();
        EXPECT_FALSE(stranger.hasPendingConnections());
    }
}

// Where the first instance claimed its key depends on the folders it found at its start, and those
// can change before the next start: another user's folder (or one open to others) where ours would
// be, removed later; a login that makes the usual runtime folder. A later instance looks in every
// place, so it finds the first one whatever changed, and none once the first has ended.
TEST(SingleInstance, ALaterInstanceFindsTheFirstWhateverChangedInTheFoldersBetween) {
    App();
    const std::string title =
        "Orv - USB Acquisition (places " + std::to_string(QCoreApplication::applicationPid()) + ")";
    const auto privateFolder = [](const fs::path& p) {
        fs::create_directories(p);
        ::chmod(p.c_str(), 0700);
    };
    // Another user's folder when we may give it away, else one open to every user: either is unsafe.
    const auto strangers = [](const fs::path& p) {
        fs::create_directories(p);
        if (::chown(p.c_str(), 65534, 65534) != 0) ::chmod(p.c_str(), 0777);
    };
    struct Case {
        const char* what;
        bool withRuntime;
        std::function<void(const fs::path&)> before;
        std::function<void(const fs::path&)> between;
    } cases[] = {
        {"a stranger's folder as the runtime folder at the first start, a private one at the second", true,
         [&](const fs::path& r) { strangers(r / "xdg"); },
         [&](const fs::path& r) {
             fs::remove_all(r / "xdg");
             privateFolder(r / "xdg");
         }},
        {"the usual runtime folder made between the two starts (a login)", false, [](const fs::path&) {},
         [&](const fs::path& r) { privateFolder(r / "usual"); }},
        {"a stranger's folder in place of the temporary one after the first start", true,
         [&](const fs::path& r) { privateFolder(r / "xdg"); },
         [&](const fs::path& r) { strangers(r / "tmp" / ("orv-" + std::to_string(getuid()))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path& r = scratch.path;
        fs::create_directories(r / "tmp");
        const InstancePlaces places{c.withRuntime ? (r / "xdg").string() : std::string(), (r / "usual").string(),
                                    (r / "tmp").string()};
        c.before(r);
        {
            EXITM first(places);
            ASSERT_FALSE(first.ActivatePrevious(title));
            std::string why;
            ASSERT_TRUE(first.KeyUsable(title, why)) << why;
            first.Claim(title);
            c.between(r);
            QSignalSpy raised(&first, &EXITM::activationRequested);
            EXITM second(places);
            EXPECT_TRUE(second.ActivatePrevious(title)) << "a second instance would start beside the first";
            EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, 3000));
        }
        EXITM later(places);
        EXPECT_FALSE(later.ActivatePrevious(title)) << "the first instance has ended";
    }
}

// Each runtime folder has its own instance, also one too long for a socket path of the usual form.
TEST(SingleInstance, EachRuntimeFolderHasItsOwnInstance) {
    App();
    Scratch scratch;
    ScopedEnv env;
    env.Set("TMPDIR", scratch.path.string());
    const std::string title = "Orv - USB Acquisition";
    for (std::size_t length : {40u, 85u, 150u}) {
        SCOPED_TRACE(length);
        const std::string a = scratch.Folder("a" + std::to_string(length), length);
        const std::string b = scratch.Folder("b" + std::to_string(length), length);
        env.Set("XDG_RUNTIME_DIR", a);
        QString keyA;
        std::string why;
        ASSERT_TRUE(EXITM::KeyFor(title, keyA, why)) << why;
        EXPECT_LE(keyA.toLocal8Bit().size(), 107);
        // Inside the runtime folder whenever the path fits there.
        if (length + 20 <= 107) {
            EXPECT_TRUE(keyA.startsWith(QString::fromStdString(a + "/"))) << keyA.toStdString();
        }
        EXITM first;
        ASSERT_FALSE(first.ActivatePrevious(title));
        first.Claim(title);

        env.Set("XDG_RUNTIME_DIR", b);
        EXITM other;
        EXPECT_FALSE(other.ActivatePrevious(title)) << "an instance of another runtime folder was found";
        env.Set("XDG_RUNTIME_DIR", a);
        QSignalSpy raised(&first, &EXITM::activationRequested);
        EXITM second;
        EXPECT_TRUE(second.ActivatePrevious(title));
        EXPECT_TRUE(QTest::qWaitFor([&] { return raised.count() == 1; }, 3000));
    }
}

// File -> Export... through the real window: the choices made in its window reach the export,
// which writes what was chosen; Cancel writes nothing and asks for no file.
TEST(MainWindow, ExportMenuWritesWhatItsWindowChose) {
    App();
    OrvF window;
    QtControls controls;
    controls.AddWindow(&window);
    test::TestProgram p;
    OrvCore core(p.Sharing({.controls = &controls}));
    window.Wire(core);
    DisplayM& d = core.Display;
    d.LastSpectrum = 0;
    d.CurSpectrum = 0;
    d.SpcDefs.assign(1, SpectrumDef{});
    d.SpcDefs[0].Defined = d.SpcDefs[0].Active = 1;
    d.SpcDefs[0].Length = 256;
    d.SpcDefs[0].SelTime = {2, 0, 3, 0, 0, 0, 0};
    d.SpcNames.assign(1, "USB_ADC_0001");
    d.SpcData.assign(kChannels, 0.0);
    for (int c = 0; c < kChannels; ++c) d.Data(0)[c] = c % 11;
    controls.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)]", 0);
    test::TempDir dir;

    // Runs `choose` on the export window once it is up, then lets it close.
    const auto withWindow = [](std::function<void(QDialog&)> choose) {
        QTimer::singleShot(0, [choose] {
            auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(w && w->objectName() == "ExportF");
            choose(*w);
        });
    };
    QAction* item = window.findChild<QAction*>("Menu_Export");
    ASSERT_TRUE(item);
    withWindow([](QDialog& w) { w.reject(); });
    item->trigger();
    EXPECT_TRUE(p.dialogs.fileRequests.empty());

    p.dialogs.fileAnswers.push_back(dir / "all.n42");
    withWindow([](QDialog& w) {
        auto* format = w.findChild<QComboBox*>("ExportFormatCmBx");
        ASSERT_TRUE(format);
        format->setCurrentIndex(format->findData(QString("n42")));
        w.findChild<QRadioButton*>("ExportAllSelectionsOpt")->setChecked(true);
        w.accept();
    });
    item->trigger();
    ASSERT_EQ(p.dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(p.dialogs.fileRequests[0].defaultExt, "n42");
    const std::string xml = test::ReadWhole(dir / "all.n42");
    // Both acquired selections, "1/1" and "2/2", each with its own measurement.
    EXPECT_NE(xml.find("<Remark>Data Selection 1/1</Remark>"), std::string::npos) << xml.substr(0, 400);
    EXPECT_NE(xml.find("<Remark>Data Selection 2/2</Remark>"), std::string::npos);
    EXPECT_EQ(controls.Text("Status").rfind("Exported 2 selections", 0), 0u) << controls.Text("Status");
}

}  // namespace
}  // namespace orv
