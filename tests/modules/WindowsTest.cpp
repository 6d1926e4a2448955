/*
 * Drives the configuration, device information and splash windows as real Qt widgets over a
 * scripted bus, and checks what they show and what their controls change. Each test builds its rig
 * with Make after SetUp has filled the bus; tests that need scanned modules then call StartUp,
 * which scans, fills the windows and enables the controls. Widgets are found by object name, with
 * the row number appended for those that repeat. Changes made in a widget are checked in the
 * program's tables, and changes in the program are checked in the widgets. The windows are not
 * shown, so visibility is asked relative to the window and layouts are run by hand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>

#include "GuiRig.h"
#include "qt/QtPlatform.h"
#include "support/FontChecks.h"
#include "support/ScriptedDriver.h"

namespace orv {
namespace {

// One application serves all tests, since Qt allows a single QApplication at a time. It keeps a
// reference to argc and uses argv for its whole life, so both are static too.
QApplication& App() {
    static int argc = 1;
    static char name[] = "modules_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Object name of a repeated widget: base "OrvResCmBx" and row 0 give "OrvResCmBx_0". Rows count
// from 0 here, while the ID labels count from 1.
QString Row(const char* base, int r) { return QStringLiteral("%1_%2").arg(base).arg(r); }

// The rig's core keeps a reference to the bus, so the bus is declared first and destroyed last.
struct Windows : ::testing::Test {
    test::ScriptedDriver bus;
    std::unique_ptr<test::GuiRig> rig;
    void SetUp() override {
        // The application must exist before Make constructs the first widget.
        App();
        // The first module names USB_ADC_0002 as its successor, so these two form chain 1. The
        // other two modules stand alone, which makes three chains of four modules.
        bus.AddModule("USB_ADC_0001", 1, "USB_ADC_0002");
        bus.AddModule("USB_ADC_0003", 1);
        bus.AddModule("USB_ADC_0002", 2);
        bus.AddModule("USB_TMR_0001", 1);
    }
    // Kept apart from SetUp so that a test can add modules to the bus or choose the simulated
    // bench first.
    void Make(bool simulated = false) { rig = std::make_unique<test::GuiRig>(bus, simulated); }
    // Searches all descendants of w, so passing a row's frame also proves that the widget lies
    // inside that frame. A missing widget fails the test but still returns null, because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    template <typename T>
    T* Find(QWidget& w, const QString& name) {
        T* t = w.findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }
};

TEST_F(Windows, ConfigurationWindowHasItsRowsAtTheirPlacesAndColours) {
    Make();
    OrvModCfgF& w = rig->modCfg;
    EXPECT_EQ(w.windowTitle(), "ORV - Acquisition Module Configuration");
    // Equal minimum and maximum sizes mean that the operator cannot resize the window.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_NE(Find<QComboBox>(w, "OrvChainCmBx"), nullptr);
    // The captions are looked up by text, not by object name; padding spaces count in the
    // comparison.
    QStringList texts;
    for (auto* l : w.findChildren<QLabel*>()) texts << l->text();
    for (const char* t :
         {"Acquisition Module Configuration", "I/O Module Chain #", "         Installed Module(s)         ",
          "      Module Control      ", "          Module Status          ", "ID", "Serial #", "Resolution",
          "Timer Interval", "MP", "Enable", "Events/Sec.", "Event Errors"})
        EXPECT_TRUE(texts.contains(t)) << t;

    // Seven colours serve eight rows: row 0 keeps the window's own background and row r takes
    // entry r - 1, so row 7 takes the last.
    const std::uint32_t colours[] = {0xFFC0C0, 0xFFE0C0, 0xFFFFC0, 0xC0FFC0, 0xC0FFFF, 0xC0C0FF, 0xFFC0FF};
    for (int r = 0; r < 8; ++r) {
        auto* frame = Find<QFrame>(w, Row("OrvCtrlFrm", r));
        ASSERT_NE(frame, nullptr);
        // Rows are 480 twips apart from 1320 down, so row 7 starts at 1320 + 3360 = 4680.
        EXPECT_EQ(frame->y(), PixelsFromTwips(1320 + 480 * r));
        EXPECT_EQ(frame->frameShape(), QFrame::NoFrame);
        auto* id = Find<QLabel>(*frame, Row("OrvDevIDlbl", r));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->text(), QString::number(r + 1));
        for (const char* base : {"OrvDevSNlbl", "OrvCPSlbl", "OrvErrlbl"})
            EXPECT_NE(Find<QLabel>(*frame, Row(base, r)), nullptr);
        EXPECT_TRUE(Find<QLabel>(*frame, Row("OrvCPSlbl", r))->alignment() & Qt::AlignRight);
        EXPECT_TRUE(Find<QLabel>(*frame, Row("OrvErrlbl", r))->alignment() & Qt::AlignRight);
        auto* res = Find<QComboBox>(*frame, Row("OrvResCmBx", r));
        auto* tmr = Find<QComboBox>(*frame, Row("OrvTmrCmBx", r));
        ASSERT_TRUE(res && tmr);
        // The checked entries fit doubling from 32: entry 5 is 32 * 2^5 = 1024 and entry 8 is 32 *
        // 2^8 = 8192.
        ASSERT_EQ(res->count(), 9);
        EXPECT_EQ(res->itemText(0), "32");
        EXPECT_EQ(res->itemData(5).toInt(), 1024);
        EXPECT_EQ(res->itemData(8).toInt(), 8192);
        // The item data is the timer code, which must fit the four bits of a command byte's high
        // nibble, hence sixteen entries ending at 15.
        ASSERT_EQ(tmr->count(), 16);
        EXPECT_EQ(tmr->itemText(0), "100us");
        EXPECT_EQ(tmr->itemText(3), "1ms");
        EXPECT_EQ(tmr->itemText(15), "10s");
        EXPECT_EQ(tmr->itemData(15).toInt(), 15);
        EXPECT_NE(Find<QCheckBox>(*frame, Row("OrvMPChBx", r)), nullptr);
        EXPECT_NE(Find<QCheckBox>(*frame, Row("OrvEnabledChBx", r)), nullptr);
        const std::uint32_t want = r == 0 ? rig->controls.BackColor("OrvModCfgF") : colours[r - 1];
        EXPECT_EQ(rig->controls.BackColor(Row("OrvDevSNlbl", r).toStdString()), want) << r;
        EXPECT_EQ(rig->controls.BackColor(Row("OrvResCmBx", r).toStdString()), want) << r;
    }
}

TEST_F(Windows, ScanFillsTheWindowsAndTheRowControlsReachTheTable) {
    Make();
    rig->StartUp();
    OrvModCfgF& w = rig->modCfg;
    OrvModCfgM& m = rig->core->ModCfg;
    EXPECT_EQ(m.ChainCount, 3);
    // isVisible would be false for every child of a window that is not shown; isVisibleTo tells
    // whether the row would appear with it.
    EXPECT_TRUE(Find<QFrame>(w, Row("OrvCtrlFrm", 0))->isVisibleTo(&w));
    EXPECT_TRUE(Find<QFrame>(w, Row("OrvCtrlFrm", 1))->isVisibleTo(&w));
    EXPECT_FALSE(Find<QFrame>(w, Row("OrvCtrlFrm", 2))->isVisibleTo(&w));
    EXPECT_EQ(Find<QLabel>(w, Row("OrvDevSNlbl", 1))->text(), "USB_ADC_0002");
    // The height follows the rows in use: two rows need 1320 + 480 + 960 = 2760 twips, and the
    // one-row chain below needs 2280.
    EXPECT_EQ(w.height(), PixelsFromTwips(1320 + 480 + 960));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(Find<QComboBox>(w, Row("OrvTmrCmBx", 0))->isVisibleTo(&w));

    // The operator's clicks go to the handlers; the chain selector switches rows.
    Find<QCheckBox>(w, Row("OrvMPChBx", 1))->setChecked(true);
    // Row 1 of chain 1 is table entry 2, not 1: a row reaches its module through the chain, not by
    // its own number.
    EXPECT_EQ(m.Modules[2].MP, 1);
    Find<QComboBox>(w, Row("OrvResCmBx", 0))->setCurrentIndex(5);
    EXPECT_EQ(m.Modules[0].ResIndex, 5);
    // Choosing a resolution also sets the length of the module's spectrum, here entry 5, 1024
    // channels.
    EXPECT_EQ(rig->core->Display.SpcDefs[0].Length, 1024);
    Find<QComboBox>(w, "OrvChainCmBx")->setCurrentIndex(2);
    // The selector's index counts from 0 and ShownChain from 1. From here on row 0 stands for the
    // timer, entry 3, so the same widgets write to another module.
    EXPECT_EQ(m.ShownChain, 3);
    EXPECT_TRUE(Find<QComboBox>(w, Row("OrvTmrCmBx", 0))->isVisibleTo(&w));
    Find<QComboBox>(w, Row("OrvTmrCmBx", 0))->setCurrentIndex(7);
    EXPECT_EQ(m.Modules[3].TmrCode, 7);
    Find<QCheckBox>(w, Row("OrvEnabledChBx", 0))->setChecked(true);
    EXPECT_EQ(m.Modules[3].Enabled, 1);
    EXPECT_EQ(w.height(), PixelsFromTwips(1320 + 960));

    // Locking the rows leaves the chain selector usable, so the other chains can still be looked
    // at.
    m.OrvModCfgMsbrEnableControls(0);
    EXPECT_FALSE(Find<QCheckBox>(w, Row("OrvEnabledChBx", 0))->isEnabled());
    EXPECT_TRUE(Find<QComboBox>(w, "OrvChainCmBx")->isEnabled());
}

TEST_F(Windows, DeviceInfoShowsTheReportReadOnlyInABoldFixedFont) {
    Make();
    rig->StartUp();
    DevInfoF& w = rig->devInfo;
    EXPECT_EQ(w.windowTitle(), "ORV - I/O Module Device Info");
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    auto* text = Find<QPlainTextEdit>(w, "txtboxDInfo");
    ASSERT_NE(text, nullptr);
    // The report grows with the window (a long report is read better larger).
    EXPECT_NE(w.minimumSize(), w.maximumSize());
    ASSERT_NE(w.layout(), nullptr);
    w.layout()->activate();
    const QSize before = text->size();
    w.resize(w.width() + 200, w.height() + 150);
    // Without a shown window the resize does not lay out the children, and activate does nothing
    // on a layout it holds to be up to date, so it is invalidated first.
    w.layout()->invalidate();
    w.layout()->activate();
    EXPECT_EQ(text->size(), before + QSize(200, 150));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The report's columns line up in the face really drawn, whatever fonts the machine has.
    EXPECT_TRUE(test::SameAdvanceForEveryCharacter(text->font(), text->toPlainText()));
    // QFontInfo describes the font actually matched, whereas font() gives the one asked for.
    EXPECT_TRUE(QFontInfo(text->font()).bold());
    EXPECT_EQ(text->font().pointSize(), 10);
    EXPECT_EQ(text->toPlainText().toStdString(), [&] {
        std::string r = rig->core->ModCfg.DeviceReport;
        // The text box keeps line ends as line breaks.
        std::string out;
        // Drops a carriage return only where a line feed follows: "a\r\nb" becomes "a\nb", and a
        // lone one stays.
        for (std::size_t i = 0; i < r.size(); ++i)
            if (!(r[i] == '\r' && i + 1 < r.size() && r[i + 1] == '\n')) out += r[i];
        return out;
    }());
    EXPECT_NE(text->toPlainText().indexOf("    ID #2,  USB_ADC_0002"), -1);
}

// Serial numbers come from the devices: a serial holding markup is shown as the text it is, in
// the device report and in the configuration window's rows.
TEST_F(Windows, SerialNumbersFromTheDevicesAreShownAsText) {
    const std::string serial = "USB_ADC_<b>9</b>";  // a serial number holds at most 16 characters
    bus.AddModule(serial, 3);
    Make();
    rig->StartUp();
    auto* report = Find<QPlainTextEdit>(rig->devInfo, "txtboxDInfo");
    ASSERT_NE(report, nullptr);
    EXPECT_NE(report->toPlainText().indexOf(QString::fromStdString("SerialNumber = " + serial)), -1)
        << report->toPlainText().toStdString();
    // The rows show the chain chosen in the window: look through every chain.
    bool shown = false;
    for (int chain = 0; chain < rig->controls.ListCount("OrvChainCmBx"); ++chain) {
        rig->controls.SetListIndex("OrvChainCmBx", chain);
        for (QLabel* label : rig->modCfg.findChildren<QLabel*>()) {
            if (!label->objectName().startsWith("OrvDevSNlbl") || label->text().isEmpty()) continue;
            // text() returns the raw string in either format, so equality alone would not show
            // that the markup is left uninterpreted.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            shown |= label->text().toStdString() == serial;
        }
    }
    EXPECT_TRUE(shown) << "the serial's row was not filled";
}

TEST_F(Windows, SplashBarsGrowPerChainAndASimulatedBenchIsSaidSo) {
    Make(true);
    SplashF& w = rig->splash;
    EXPECT_EQ(w.windowTitle(), "Scanning For I/O Modules");
    for (int k = 0; k < 8; ++k) {
        EXPECT_FALSE(Find<QFrame>(w, Row("DevCntPBox", k))->isVisibleTo(&w));
        EXPECT_EQ(Find<QLabel>(w, Row("CHlbl", k))->text(), QString::number(k + 1));
    }
    auto* sim = w.findChild<QLabel*>("SplashSimlbl");
    ASSERT_NE(sim, nullptr);
    EXPECT_TRUE(sim->isVisibleTo(&w));
    EXPECT_EQ(sim->text(), "Simulated modules (OrvSim bench)");
    rig->StartUp();
    auto* bar0 = Find<QFrame>(w, Row("DevCntPBox", 0));
    EXPECT_TRUE(bar0->isVisibleTo(&w));
    EXPECT_EQ(bar0->height(), PixelsFromTwips(250));
    // Bars stand on a common base line at 2800 twips and grow upwards; the count's label starts
    // 280 above the bar's top, at 2270.
    EXPECT_EQ(bar0->y() + bar0->height(), PixelsFromTwips(2800));
    EXPECT_EQ(Find<QLabel>(w, Row("DVlbl", 0))->text(), "2");
    EXPECT_EQ(Find<QLabel>(w, Row("DVlbl", 0))->y(), PixelsFromTwips(2800 - 250 - 280));
    EXPECT_TRUE(Find<QFrame>(w, Row("DevCntPBox", 2))->isVisibleTo(&w));
    EXPECT_FALSE(Find<QFrame>(w, Row("DevCntPBox", 3))->isVisibleTo(&w));

    // Wiring alone decides the label, so this rig needs no StartUp.
    auto real = std::make_unique<test::GuiRig>(bus, false);
    EXPECT_FALSE(real->splash.findChild<QLabel*>("SplashSimlbl")->isVisibleTo(&real->splash));
}

}  // namespace
}  // namespace orv
