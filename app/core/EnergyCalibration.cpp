/*
 * Solves for the coefficients of a line or parabola that passes exactly through the given peaks,
 * with no least squares involved. Input checks come first, so no division below meets a zero
 * channel difference, and the computed coefficients are checked again before they are handed over.
 * A refusal leaves Calibration empty and sets Error; a success does the opposite.
 */
#include "core/EnergyCalibration.h"

#include <cmath>

namespace orv {

CalibrationFit FitCalibration(const std::vector<CalibrationPoint>& points, const std::string& unit) {
    CalibrationFit fit;
    if (points.size() < 2 || points.size() > 3) {
        fit.Error = "A calibration needs two or three peaks (" + std::to_string(points.size()) + " given).";
        return fit;
    }
    for (const auto& p : points)
        if (!std::isfinite(p.Channel) || !std::isfinite(p.Energy)) {
            fit.Error = "A channel or an energy is not a number.";
            return fit;
        }
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            if (std::fabs(points[i].Channel - points[j].Channel) < 1e-9) {
                fit.Error = "Two peaks are at the same channel; choose peaks at different channels.";
                return fit;
            }
    EnergyCalibration cal;
    cal.Present = true;
    cal.Unit = unit;
    const double x0 = points[0].Channel, y0 = points[0].Energy;
    const double x1 = points[1].Channel, y1 = points[1].Energy;
    if (points.size() == 2) {
        cal.B = (y1 - y0) / (x1 - x0);
        cal.A = y0 - cal.B * x0;
    } else {
        // Newton's divided differences through the three points.
        const double x2 = points[2].Channel, y2 = points[2].Energy;
        // Points (1, 1), (2, 4), (3, 9) give d01 = 3 and d12 = 5, so C = 1, B = 3 - 1 * 3 = 0 and
        // A = 0.
        const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
        cal.C = (d12 - d01) / (x2 - x0);
        cal.B = d01 - cal.C * (x0 + x1);
        cal.A = y0 - cal.B * x0 - cal.C * x0 * x0;
    }
    // Finite inputs can still overflow, for instance with huge energies.
    if (!std::isfinite(cal.A) || !std::isfinite(cal.B) || !std::isfinite(cal.C)) {
        fit.Error = "The peaks give no usable calibration.";
        return fit;
    }
    // B alone may be zero for a valid parabola, so both are tested.
    if (cal.B == 0 && cal.C == 0) {
        fit.Error = "The energies are all equal; a calibration needs peaks of different energies.";
        return fit;
    }
    fit.Calibration = cal;
    return fit;
}

}  // namespace orv
