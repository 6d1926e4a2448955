/*
 * Builds the export window's widgets in code and turns their final state into an ExportChoice. Ask
 * runs the whole sequence: it constructs the window, blocks in exec, and reads Choice only after
 * OK, while the widgets still exist. The constructor keeps pointers to just the three widgets that
 * Choice reads; Qt parents own all of them.
 */
#include "advisory/ExportF.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orv {

ExportF::ExportF(QWidget* parent) : QDialog(parent) {
    setObjectName("ExportF");
    setWindowTitle("Export");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    format_ = new QComboBox(this);
    format_->setObjectName("ExportFormatCmBx");
    // The user sees the caption, while the short name travels as item data, so Choice can look the
    // format up again. The first format added becomes the current one, which matches the default
    // in ExportChoice.
    for (const IExportFormat* f : ExportFormats())
        format_->addItem(QString::fromUtf8(f->Caption().data(), static_cast<qsizetype>(f->Caption().size())),
                         QString::fromUtf8(f->Name().data(), static_cast<qsizetype>(f->Name().size())));
    form->addRow("&Format:", format_);
    layout->addLayout(form);

    const auto pair = [&](const char* title, const char* one, const char* all, const char* oneName,
                          const char* allName) {
        auto* box = new QGroupBox(title, this);
        auto* v = new QVBoxLayout(box);
        auto* a = new QRadioButton(one, box);
        auto* b = new QRadioButton(all, box);
        a->setObjectName(oneName);
        b->setObjectName(allName);
        // Radio buttons exclude each other within one parent, so each group box holds its own
        // independent pair. The narrower option starts checked, and only the "all" button is
        // returned, since its state decides the pair.
        a->setChecked(true);
        v->addWidget(a);
        v->addWidget(b);
        layout->addWidget(box);
        return b;
    };
    allSpectra_ =
        pair("Spectra", "The &displayed spectrum", "&All spectra", "ExportOneSpectrumOpt", "ExportAllSpectraOpt");
    allSelections_ = pair("Data selections", "The displayed &selection", "All acquired s&elections",
                          "ExportOneSelectionOpt", "ExportAllSelectionsOpt");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("ExportButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ExportChoice ExportF::Choice() const {
    ExportChoice c;
    // An unknown name leaves the first format in place, so Format is not overwritten with null.
    if (const IExportFormat* f = ExportFormatNamed(format_->currentData().toString().toStdString())) c.Format = f;
    c.AllSpectra = allSpectra_->isChecked();
    c.AllSelections = allSelections_->isChecked();
    return c;
}

std::optional<ExportChoice> ExportF::Ask(QWidget* parent) {
    ExportF window(parent);
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    return window.Choice();
}

}  // namespace orv
