// Placeholder: the spectrum table, drawing and display controls are being written.
#include "display/DisplayM.h"

#include "shell/OrvCore.h"

namespace orv {

DisplayM::DisplayM(OrvCore& core) : core_(core) {}
void DisplayM::ClearGraph() {}
void DisplayM::RedrawSpectrum() {}
void DisplayM::UpdateSelectionStats() {}
void DisplayM::DrawSelection(int) {}
void DisplayM::DrawRoi() {}
void DisplayM::UpdateLabels() {}
void DisplayM::InitDisplay() {}
void DisplayM::SetDataSelection(int, int) {}
void DisplayM::StepZoom(int) {}
void DisplayM::StepScale(int) {}
void DisplayM::UpdateScrollRanges() {}
void DisplayM::RecomputeDisplay() {}
void DisplayM::SelectSpectrum(int) {}
void DisplayM::TrackScroll() {}
void DisplayM::SpectrumListClick() {}
void DisplayM::DataSelectionClick(int) {}
void DisplayM::WidthClick(int) {}
void DisplayM::HeightClick(int) {}
void DisplayM::SetChanClick(int) {}
void DisplayM::CheckBoxClick(const char*) {}
void DisplayM::OverlayClick() {}
void DisplayM::OScrollChanged() {}
void DisplayM::HScrollChanged() {}
void DisplayM::VScrollChanged() {}

}  // namespace orv
