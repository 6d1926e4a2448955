#pragma once
// File -> Export...: a small modal window that asks for the format and what to export, then
// hands the choice to ExportM, which asks for the file or folder and writes.
#include <optional>
#include <QDialog>

#include "advisory/ExportM.h"

class QComboBox;
class QRadioButton;

namespace orv {

struct ExportChoice {
    const IExportFormat* Format = ExportFormats().front();
    bool AllSpectra = false;
    bool AllSelections = false;
};

class ExportF : public QDialog {
public:
    explicit ExportF(QWidget* parent = nullptr);
    ExportChoice Choice() const;

    // Shows the window modal; the choice, or nothing when the operator cancelled.
    static std::optional<ExportChoice> Ask(QWidget* parent);

private:
    QComboBox* format_ = nullptr;
    QRadioButton* allSpectra_ = nullptr;
    QRadioButton* allSelections_ = nullptr;
};

}  // namespace orv
