/*
 * Builds the presets window and hands its two button clicks to PresetM, holding no preset values
 * itself. PresetM fills the boxes before showing the window and reads them back on OK, using the
 * object names given here, so these must match the constants in PresetM.cpp. Wire comes after
 * construction, since it looks the buttons up by name.
 */
#include "advisory/PresetsF.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/OrvCore.h"

namespace orv {

PresetsF::PresetsF(QWidget* parent) : SecondaryWindow("PresetsF", "Presets", parent) {
    // Qt::Dialog keeps this a window of its own even when it has a parent.
    setWindowFlags(Qt::Dialog);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        "The run ends by itself when the first preset that is set is reached. "
        "Leave a box empty (or 0) for no preset.",
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* form = new QFormLayout();
    // No validator is set: any text can be typed, and PresetM checks it on OK.
    auto box = [this](const char* name, const char* tip) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setToolTip(tip);
        edit->setAlignment(Qt::AlignRight);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("8888888888888")) + 12);
        return edit;
    };
    form->addRow("Real time (seconds):", box("TbxPresetRealTime", "Seconds the run lasts"));
    form->addRow("Counts in the displayed spectrum:",
                 box("TbxPresetCounts", "Counts in the acquisition selection of the displayed spectrum"));
    form->addRow("Counts in the region of interest:",
                 box("TbxPresetRoiCounts", "Gross counts between the two region limits"));
    form->addRow("Uncertainty of the region's net area (%):",
                 box("TbxPresetRoiSigma", "Relative standard deviation of the net area, e.g. 1 for 1 %"));
    layout->addLayout(form);

    auto* save = new QCheckBox("Save the run to the data log when a preset ends it", this);
    // PresetM takes any nonzero value of this box as 1, save the run.
    save->setObjectName("ChkPresetSave");
    layout->addWidget(save);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("CmdPresetOk");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CmdPresetCancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    adjustSize();
}

// The click handlers keep a reference to `core`, so it must outlive every click. A button renamed
// only in the constructor would be found as null and its click left unconnected.
void PresetsF::Wire(OrvCore& core) {
    connect(findChild<QPushButton*>("CmdPresetOk"), &QPushButton::clicked, this,
            [&core] { core.Preset.PresetMsbrDialogOk(); });
    connect(findChild<QPushButton*>("CmdPresetCancel"), &QPushButton::clicked, this,
            [&core] { core.Preset.PresetMsbrDialogCancel(); });
}

}  // namespace orv
