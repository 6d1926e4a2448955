#pragma once
// The spectrum table (parallel arrays) and the display state: owned by the display (DisplayM),
// read and written by the module scan, the decoder, the GateSets and the data files. Here, below
// them all, so that the module table and the display need not know each other.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/EnergyCalibration.h"
#include "core/MatrixTable.h"

namespace orv {

inline constexpr int kChannels = 8192;
inline constexpr int kPlotParams = 7;

struct SpectrumDef {
    std::int16_t Defined = 0;
    std::int16_t Active = 0;
    std::array<double, 7> SelTime{};
    std::int16_t Length = 8192;
    std::int16_t ZoomExp = 13;
    std::int16_t ScaleStep = 5;
    std::int16_t DataSel = 0;
    std::int16_t SelStart = 0;
    std::int16_t SelWidth = 8192;
    std::int16_t SelDivisor = 1;
    std::int16_t Overlay = 0;
    std::int16_t OvlSel = 0;
    std::int16_t OvlStart = 0;
    std::int16_t ViewOffset = 0;
    std::int16_t CursorPos = 0;
    std::int16_t OvlScroll = 1000;
    double OvlFactor = 1.0;
    std::int16_t LogScale = 0;
    std::int16_t Rollover = 0;
    std::int16_t Strip = 0;
    std::int16_t RoiLow = 1;
    std::int16_t RoiHigh = 1;
    // Auto full scale: at every redraw the full scale becomes the smallest step at or above the
    // largest count in view. Kept as its own "DspAuto" line of the [Display] section.
    std::int16_t AutoScale = 0;
    // Energy scale of the spectrum, kept in a configuration section of its own.
    EnergyCalibration Calib;
    // When counting into each data selection began (seconds since 1970-01-01 00:00 UTC): the
    // wall-clock time of the first acquisition time added since the selection was last empty of
    // time; 0 while it has none. The exports give it as the start date of the counts.
    std::array<double, 7> SelStartUtc{};
};

struct DisplayState {
    std::int16_t ZoomMinExp = 8;
    std::int16_t ZoomMaxExp = 13;
    std::int16_t ZoomExp = 13;
    double DisplayWidth = 8192;
    std::int16_t ScaleStep = 5;
    double FullScale = 500;
    std::int16_t DataSel = 0;
    std::int16_t SelStart = 0;
    std::int16_t SelWidth = 8192;
    std::int16_t SelDivisor = 1;
    std::int16_t OvlSel = 0;
    std::int16_t OvlStart = 0;
    std::uint8_t RedrawFlags = 0;
    std::int16_t UiBusy = 0;
    std::int16_t PreviousO = 0;
};

inline constexpr std::uint8_t kRedrawData = 1;
inline constexpr std::uint8_t kRedrawLabels = 2;

// What counting writes: the counts, the event totals and the acquisition times, with the
// definitions that say where an event's value lands. The window's spectrum table is one; during a
// run on the acquisition engine's thread the engine counts into a copy of its own, and the two
// meet only under the engine's lock (see app/acquisition/README.md).
struct SpectrumCounts {
    // Rows 0..LastSpectrum. Channel arrays are flat, kChannels per row, so that a whole array can
    // be handed to the graph.
    std::vector<SpectrumDef> SpcDefs;
    std::vector<double> SpcData;
    std::vector<double> SpcEventTotal;
    std::int16_t LastSpectrum = -1;
    // How many times all spectra were zeroed: the GateSet counters start again when it changes.
    std::uint64_t SpectraZeroed = 0;
    // The matrices of the GateSet text, in the order of its lines (see core/MatrixTable.h).
    // (A member added here is also copied by the offline sorter's CountsFiling.)
    std::vector<MatrixCounts> Matrices;

    double* Data(int s) { return SpcData.data() + std::size_t(s) * kChannels; }
    const double* Data(int s) const { return SpcData.data() + std::size_t(s) * kChannels; }
};

class SpectrumTable : public SpectrumCounts {
public:
    // Spectrum table: parallel arrays, rows 0..LastSpectrum (the counting part is SpectrumCounts).
    std::vector<std::string> SpcNames;
    std::vector<double> SpcRollData;
    std::vector<double> SpcScaledData;
    std::vector<double> SpcPlotParams;  // kPlotParams per row
    std::vector<double> SpcEventPrev;
    std::int16_t CurSpectrum = -1;
    std::string SavedGraphName;

    double* RollData(int s) { return SpcRollData.data() + std::size_t(s) * kChannels; }
    double* ScaledData(int s) { return SpcScaledData.data() + std::size_t(s) * kChannels; }
    double* PlotParams(int s) { return SpcPlotParams.data() + std::size_t(s) * kPlotParams; }

    DisplayState State;

    // Works out the display anew after a spectrum's length changed (the module configuration
    // changes the length of the module spectra).
    virtual void RecomputeDisplay() = 0;
    // Recomputes SelStart, SelWidth, SelDivisor and OvlStart of spectrum s from its selections and
    // its Length, displayed or not (the module configuration changes the length).
    virtual void SelectionsFollowLength(int s) = 0;

protected:
    SpectrumTable() = default;
    ~SpectrumTable() = default;
    SpectrumTable(const SpectrumTable&) = delete;
    SpectrumTable& operator=(const SpectrumTable&) = delete;
};

}  // namespace orv
