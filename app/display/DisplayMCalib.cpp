// The figures of the region of interest on their own text line, the energy scale of a spectrum
// (cursor text, axis, figures), the Energy Calibration window's routines and the configuration
// lines that keep the calibrations.
//
// Figures are computed in double precision by PeakFiguresOf on the displayed selection; energies go
// through FullChannelOf with the selection's divisor, so that one calibration serves every
// selection of a spectrum.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/ConfigM.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "display/DisplayMInternal.h"

namespace orv {

using namespace display;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kCalSpectrum = "LblCalSpectrum";
constexpr const char* kCalBox[3] = {"TbxCalA", "TbxCalB", "TbxCalC"};
constexpr const char* kCalUnit = "TbxCalUnit";
constexpr const char* kCalEnergy = "TbxCalEnergy";
constexpr const char* kCalPoints = "LblCalPoints";
constexpr const char* kCalMessage = "LblCalMessage";
constexpr std::size_t kMaxUnit = 8;

// A number typed into a box: the whole text (blanks around it aside) must be one finite decimal
// number. Empty is no number.
std::optional<double> NumberOf(std::string_view raw) {
    const std::string text = Trim(raw);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    // strtod also reads hexadecimal numbers and "nan(...)": only plain decimals are numbers here.
    for (char ch : text)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '+' || ch == 'e' ||
              ch == 'E'))
            return std::nullopt;
    return v;
}

// A unit as the file and the texts can carry it: 1 to 8 printable characters, no comma.
bool UnitUsable(std::string_view unit) {
    if (unit.empty() || unit.size() > kMaxUnit) return false;
    for (char ch : unit)
        if (ch == ',' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
    return true;
}

// Round-trip text of a coefficient for the boxes and the file.
std::string Exact(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}
std::string Short(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// Why a calibration cannot serve a spectrum of this length, or empty. Energies must rise (or fall)
// steadily over the channels 1..length, or one energy would name two places; a length of 0 skips
// that test (the file's lines: a spectrum's length may still change after they are read).
std::string CalibrationProblem(const EnergyCalibration& cal, int length) {
    if (!std::isfinite(cal.A) || !std::isfinite(cal.B) || !std::isfinite(cal.C))
        return "The coefficients must be numbers.";
    if (cal.B == 0 && cal.C == 0) return "b and c are both 0: that is no energy scale.";
    if (length <= 0) return {};
    const double s0 = cal.B + 2 * cal.C * 0.5, s1 = cal.B + 2 * cal.C * (length + 0.5);
    if (!(s0 > 0 && s1 > 0) && !(s0 < 0 && s1 < 0))
        return "This energy scale turns back within the spectrum's channels; check the energies.";
    return {};
}

}  // namespace

std::optional<PeakFigures> DisplayM::RegionFigures(int lo, int hi) {
    if (!SpectrumShown()) return std::nullopt;
    const SpectrumDef& r = SpcDefs[std::size_t(CurSpectrum)];
    if (lo > hi) std::swap(lo, hi);
    // Channels 1..width of the selection lie inside the arrays; the length rule alone would let a
    // record with a length beyond 8192 (a hand-edited configuration) reach past them.
    const int start = std::clamp<int>(State.SelStart, 0, kChannels);
    const int width = std::min<int>(State.SelWidth, kChannels - start);
    if (lo < 1 || hi > width || static_cast<long>(hi - 1) * State.SelDivisor >= r.Length) return std::nullopt;
    const PeakFigures f =
        PeakFiguresOf(std::span<const double>(Data(CurSpectrum) + start, std::size_t(std::max(width, 0))), lo, hi);
    if (!f.Valid) return std::nullopt;
    return f;
}

std::optional<PeakFigures> DisplayM::CurrentRegionFigures() {
    IControls& c = core_.svc.controls;
    const auto lo = ChannelBoxValue(c.Text(kChanBox[0]));
    const auto hi = ChannelBoxValue(c.Text(kChanBox[1]));
    if (!lo || !hi || *lo == *hi) return std::nullopt;
    return RegionFigures(*lo, *hi);
}

std::string DisplayM::RoiFiguresText(const PeakFigures& f) {
    const EnergyCalibration* cal = nullptr;
    if (SpectrumShown() && SpcDefs[std::size_t(CurSpectrum)].Calib.Present)
        cal = &SpcDefs[std::size_t(CurSpectrum)].Calib;
    const int d = State.SelDivisor;
    auto energy = [&](double k) { return cal->EnergyOf(FullChannelOf(k, d)); };

    std::string text = "Net = " + FormatNumber(f.Net, "###,###,###,###,##0") + " \u00B1 " +
                       FormatNumber(f.NetSigma, "###,###,###,###,##0");
    text += " : Centroid = ";
    if (f.HasCentroid) {
        text += MeasuredText(f.Centroid, f.CentroidSigma, 2);
        if (cal) {
            // dE/dk = (b + 2c ch) d at the centroid's full channel.
            const double ch = FullChannelOf(f.Centroid, d);
            const double sigmaE = std::fabs(cal->B + 2 * cal->C * ch) * d * f.CentroidSigma;
            text += " (" + MeasuredText(energy(f.Centroid), sigmaE, 2) + " " + cal->Unit + ")";
        }
    } else {
        text += "-";
    }
    text += " : FWHM = ";
    if (f.HasFwhm) {
        text += FormatNumber(f.Fwhm(), "0.00") + " ch";
        if (cal)
            text +=
                " (" + FormatNumber(std::fabs(energy(f.FwhmHigh) - energy(f.FwhmLow)), "0.00") + " " + cal->Unit + ")";
    } else {
        text += "-";
    }
    return text;
}

std::string DisplayM::CursorEnergyText(int k) {
    if (!SpectrumShown()) return {};
    const EnergyCalibration& cal = SpcDefs[std::size_t(CurSpectrum)].Calib;
    if (!cal.Present) return {};
    return " : " + FormatNumber(cal.EnergyOf(FullChannelOf(k, State.SelDivisor)), "0.00") + " " + cal.Unit;
}

// ---- The Energy Calibration window ---------------------------------------------------------

void DisplayM::CalibMessage(const std::string& text) {
    IControls& c = core_.svc.controls;
    c.SetText(kCalSpectrum, SpectrumShown() ? "Spectrum: " + SpcNames[std::size_t(CurSpectrum)]
                                            : std::string("No spectrum is displayed."));
    c.SetText(kCalMessage, text);
}

void DisplayM::CalibFShow() {
    IControls& c = core_.svc.controls;
    if (!SpectrumShown()) {
        c.SetText(kCalSpectrum, "No spectrum is displayed.");
        for (const char* box : kCalBox) c.SetText(box, "");
        c.SetText(kCalPoints, "");
        return;
    }
    const EnergyCalibration& cal = SpcDefs[std::size_t(CurSpectrum)].Calib;
    if (cal.Present) {
        c.SetText(kCalBox[0], Short(cal.A));
        c.SetText(kCalBox[1], Short(cal.B));
        c.SetText(kCalBox[2], Short(cal.C));
        c.SetText(kCalUnit, cal.Unit);
        CalibMessage("Calibrated.");
    } else {
        for (const char* box : kCalBox) c.SetText(box, "");
        if (Trim(c.Text(kCalUnit)).empty()) c.SetText(kCalUnit, "keV");
        CalibMessage("Not calibrated: enter a, b and c, or add two or three peaks and Fit.");
    }
    if (CalibPointsSpectrum != CurSpectrum) CalibPoints.clear();
    CalibShowPoints();
}

void DisplayM::CalibShowPoints() {
    std::string text;
    for (std::size_t i = 0; i < CalibPoints.size(); ++i) {
        if (i) text += "\n";
        text += IntText(static_cast<long long>(i + 1)) + ": channel " + FormatNumber(CalibPoints[i].Channel, "0.00") +
                " = " + Short(CalibPoints[i].Energy);
    }
    core_.svc.controls.SetText(kCalPoints, text);
}

void DisplayM::CalibSet(const EnergyCalibration& cal) {
    SpcDefs[std::size_t(CurSpectrum)].Calib = cal;
    State.RedrawFlags |= kRedrawData | kRedrawLabels;
}

bool DisplayM::CalibUnit(std::string& unit) {
    unit = Trim(core_.svc.controls.Text(kCalUnit));
    if (unit.empty()) unit = "keV";
    if (UnitUsable(unit)) return true;
    CalibMessage("The unit must be 1 to 8 characters, without commas.");
    return false;
}

void DisplayM::CalibApplyClick() {
    IControls& c = core_.svc.controls;
    if (!SpectrumShown()) {
        CalibMessage("No spectrum is displayed.");
        return;
    }
    const auto a = NumberOf(c.Text(kCalBox[0]));
    const auto b = NumberOf(c.Text(kCalBox[1]));
    const std::string cText = Trim(c.Text(kCalBox[2]));
    const auto cc = cText.empty() ? std::optional<double>(0.0) : NumberOf(cText);
    if (!a || !b || !cc) {
        CalibMessage("Enter numbers for a and b (and c, or leave it empty for a straight line).");
        return;
    }
    EnergyCalibration cal;
    cal.Present = true;
    cal.A = *a;
    cal.B = *b;
    cal.C = *cc;
    if (!CalibUnit(cal.Unit)) return;
    const std::string problem = CalibrationProblem(cal, SpcDefs[std::size_t(CurSpectrum)].Length);
    if (!problem.empty()) {
        CalibMessage(problem);
        return;
    }
    CalibSet(cal);
    CalibMessage("Calibrated.");
}

void DisplayM::CalibAddPeakClick() {
    IControls& c = core_.svc.controls;
    if (!SpectrumShown()) {
        CalibMessage("No spectrum is displayed.");
        return;
    }
    if (CalibPointsSpectrum != CurSpectrum) {
        CalibPoints.clear();
        CalibPointsSpectrum = CurSpectrum;
    }
    if (CalibPoints.size() >= 3) {
        CalibMessage("Three peaks are the most a calibration uses: Fit, or Clear Peaks and start again.");
        return;
    }
    const auto f = CurrentRegionFigures();
    if (!f) {
        CalibMessage("Set the region of interest around a peak first (two different limits in the selection).");
        return;
    }
    if (!f->HasCentroid) {
        CalibMessage("The region has no net counts above its background, so no centroid: widen it or pick a peak.");
        return;
    }
    const auto e = NumberOf(c.Text(kCalEnergy));
    if (!e) {
        CalibMessage("Type the energy of the peak in the region (a number) first.");
        return;
    }
    CalibPoints.push_back({FullChannelOf(f->Centroid, State.SelDivisor), *e});
    CalibShowPoints();
    CalibMessage(CalibPoints.size() < 2 ? "Peak added: add one or two more, then Fit."
                                        : "Peak added: Fit, or add one more for a quadratic scale.");
}

void DisplayM::CalibFitClick() {
    IControls& c = core_.svc.controls;
    if (!SpectrumShown()) {
        CalibMessage("No spectrum is displayed.");
        return;
    }
    if (CalibPointsSpectrum != CurSpectrum) CalibPoints.clear();
    std::string unit;
    if (!CalibUnit(unit)) return;
    const CalibrationFit fit = FitCalibration(CalibPoints, unit);
    if (!fit.Calibration) {
        CalibMessage(fit.Error);
        return;
    }
    const std::string problem = CalibrationProblem(*fit.Calibration, SpcDefs[std::size_t(CurSpectrum)].Length);
    if (!problem.empty()) {
        CalibMessage(problem);
        return;
    }
    CalibSet(*fit.Calibration);
    c.SetText(kCalBox[0], Short(fit.Calibration->A));
    c.SetText(kCalBox[1], Short(fit.Calibration->B));
    c.SetText(kCalBox[2], Short(fit.Calibration->C));
    CalibMessage("Calibrated from " + IntText(static_cast<long long>(CalibPoints.size())) + " peaks.");
}

void DisplayM::CalibClearPeaksClick() {
    CalibPoints.clear();
    CalibPointsSpectrum = CurSpectrum;
    CalibShowPoints();
    CalibMessage("Peaks cleared.");
}

void DisplayM::CalibClearClick() {
    if (!SpectrumShown()) {
        CalibMessage("No spectrum is displayed.");
        return;
    }
    CalibSet(EnergyCalibration{});
    for (const char* box : kCalBox) core_.svc.controls.SetText(box, "");
    CalibMessage("Not calibrated: the spectrum shows channels.");
}

// ---- The configuration's [Calibration] section ---------------------------------------------

void DisplayM::WriteCalibrationSection(std::string& out) {
    bool any = false;
    for (int s = 0; s <= LastSpectrum; ++s) {
        const SpectrumDef& d = SpcDefs[std::size_t(s)];
        const std::string& name = SpcNames[std::size_t(s)];
        // Only spectra that have a display line: the reader finds them by it.
        if (name.empty() || d.Defined != 1 || !d.Calib.Present) continue;
        if (!any) {
            // The section stands after all the others, so that a reader that knows none of it
            // reads every section it knows as before, then ignores the lines under this header.
            out += "[Calibration]";
            out += kCrLf;
            out += kCrLf;
            any = true;
        }
        out += "EnergyCal = " + name + ", " + Exact(d.Calib.A) + ", " + Exact(d.Calib.B) + ", " + Exact(d.Calib.C) +
               ", " + d.Calib.Unit;
        out += kCrLf;
    }
    if (any) out += kCrLf;
}

void DisplayM::ReadCalibrationLine(const std::string& line) {
    if (UpperCase(line).rfind("ENERGYCAL", 0) != 0) return;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::vector<std::string> fields;
    std::size_t pos = eq + 1;
    for (;;) {
        const std::size_t comma = line.find(',', pos);
        fields.push_back(Trim(std::string_view(line).substr(pos, comma == std::string::npos ? comma : comma - pos)));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    // name, a, b, c and the unit (a line without the unit is in keV).
    if (fields.size() != 4 && fields.size() != 5) return;
    const int s = FindSpectrum(fields[0]);
    if (fields[0].empty() || s < 0) return;
    const auto a = NumberOf(fields[1]), b = NumberOf(fields[2]), c = NumberOf(fields[3]);
    if (!a || !b || !c) return;
    EnergyCalibration cal;
    cal.Present = true;
    cal.A = *a;
    cal.B = *b;
    cal.C = *c;
    if (fields.size() == 5) cal.Unit = fields[4];
    if (!UnitUsable(cal.Unit)) return;
    if (!CalibrationProblem(cal, 0).empty()) return;
    SpcDefs[std::size_t(s)].Calib = cal;
}

}  // namespace orv
