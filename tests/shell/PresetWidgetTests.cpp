// The Presets dialog and the progress bar as real widgets of the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "core/NullServices.h"
#include "shell/App.h"
#include "shell/OrvCore.h"

namespace orv {
namespace {

// Never destroyed: destroyed by the exit handlers it would outlive the input devices it owns.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "preset_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name) return w;
    return nullptr;
}

// The menu item opens the dialog filled from the presets; what is typed there and taken with OK
// becomes the presets.
TEST(PresetsDialog, MenuItemShowsThePresetsAndOkTakesWhatWasTyped) {
    Application();
    orv::App program(std::make_unique<EmptyDriver>(), true);
    OrvCore& core = program.Core();
    core.Preset.Presets = {90, 0, 0, 2, 1};
    QWidget* main = TopLevel("OrvF");
    QWidget* dialog = TopLevel("PresetsF");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(dialog, nullptr);
    QAction* item = main->findChild<QAction*>("Menu_Presets");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(dialog->isVisible());
    auto* realTime = dialog->findChild<QLineEdit*>("TbxPresetRealTime");
    auto* counts = dialog->findChild<QLineEdit*>("TbxPresetCounts");
    ASSERT_NE(realTime, nullptr);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(realTime->text(), "90");
    EXPECT_EQ(counts->text(), "");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("TbxPresetRoiSigma")->text(), "2");
    EXPECT_TRUE(dialog->findChild<QCheckBox*>("ChkPresetSave")->isChecked());

    counts->setText("250000");
    QApplication::processEvents();
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog->grab().save(QString(ORV_SCREENSHOT_DIR) + "/Presets.png"));
    dialog->findChild<QPushButton*>("CmdPresetOk")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(core.Preset.Presets.Counts, 250000);
    EXPECT_EQ(core.Preset.Presets.RealTime, 90);

    // The progress bar takes its value through the program's controls.
    core.svc.controls.SetValue("PrbPreset", 420);
    EXPECT_EQ(core.svc.controls.Value("PrbPreset"), 420);
    EXPECT_EQ(main->findChild<QProgressBar*>("PrbPreset")->value(), 420);
}

}  // namespace
}  // namespace orv
