// Energy calibration of a spectrum: E = A + B*ch + C*ch^2 (C = 0 for a linear one).
//
// ch is the full-resolution channel numbered as the display numbers the whole-spectrum selection
// "1/1": an event value v (0 .. 8191) is channel v + 1. A channel k (1-based) of a selection that
// divides the values by d covers the values (k - 1) d .. k d - 1, so its middle is the fractional
// channel (k - 1) d + (d + 1) / 2; at d = 1 that is k itself. So one calibration serves every
// selection of the spectrum.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv {

struct EnergyCalibration {
    bool Present = false;
    double A = 0;
    double B = 0;
    double C = 0;
    std::string Unit = "keV";

    double EnergyOf(double ch) const { return A + B * ch + C * ch * ch; }
    bool operator==(const EnergyCalibration&) const = default;
};

// The full-resolution channel of the fractional channel k of a selection with divisor d.
inline double FullChannelOf(double k, int divisor) { return (k - 1.0) * divisor + (divisor + 1) / 2.0; }

struct CalibrationPoint {
    double Channel = 0;  // full-resolution channel
    double Energy = 0;
};

struct CalibrationFit {
    std::optional<EnergyCalibration> Calibration;
    std::string Error;  // why there is none, in words for the operator
};

// Two points give a line, three a parabola through them. Refused (with the reason) when two points
// share a channel, when the energies do not rise or fall with the channel in a usable way (a line
// of slope zero), or for fewer than two or more than three points.
CalibrationFit FitCalibration(const std::vector<CalibrationPoint>& points, const std::string& unit = "keV");

}  // namespace orv
