/*
 * Declares the about box, a secondary window with fixed texts, a notice for simulated modules and
 * the paths of the user's settings.
 */
#pragma once
// The about box.
#include "qt/SecondaryWindow.h"

class QLabel;

namespace orv {

class OrvCore;

class VrsionF : public SecondaryWindow {
public:
    explicit VrsionF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

    // Settings of the about box.
    static constexpr const char* kBuildDate = "2023_10_10";
    static constexpr const char* kAuthor = "The Orv developers";
    static constexpr const char* kDepartment = "Laboratory data acquisition";
    static constexpr const char* kInstitution = "The Orv project";
    static constexpr const char* kAddress = "Distributed with its source code";

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Centre();
    QLabel* name_;
    QLabel* simulated_;
    QLabel* settings_;
    // Not owned. Null until Wire is called, and until then a show leaves the settings label as it
    // is.
    OrvCore* core_ = nullptr;
};

}  // namespace orv
