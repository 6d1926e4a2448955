// Placeholder: the spectrum table, drawing and display controls are being written.
#include "display/DisplayM.h"

#include "shell/OrvCore.h"

namespace orv {

DisplayM::DisplayM(OrvCore& core) : core_(core) {}
void DisplayM::InitSpectrumTable() {
    CurSpectrum = -1;
    LastSpectrum = -1;
}
void DisplayM::SetSpectrumCount(int) {}
void DisplayM::AddSpectrum(int) {}
int DisplayM::FindOrAddSpectrum(const std::string&) { return -1; }
void DisplayM::ZeroSelection() {}
void DisplayM::ZeroAllSpectra() {}
void DisplayM::WriteDisplaySection(std::string&) {}
void DisplayM::ReadDisplayLine(const std::string&) {}
void DisplayM::SelectSavedSpectrum() {}
void DisplayM::SelectionFor(int, int, std::int16_t& start, std::int16_t& width, std::int16_t& divisor) {
    start = 0;
    width = 8192;
    divisor = 1;
}
const char* DisplayM::SelectionLabel(int) { return "1/1"; }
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
