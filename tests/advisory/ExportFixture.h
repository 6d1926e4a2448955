#pragma once
// Spectra for the export tests, put into a test program the way acquisition leaves them, and a
// reader of the data file's blocks, the reference every export is compared with.
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fakes.h"

namespace orv::test {

// 2026-12-21 17:00:00 UTC: when counting began in selection 0; selection i began i minutes later.
inline constexpr double kFixtureStartUtc = 1797872400.0;

// Appends a spectrum with counts from `count(channel)`, listed under `listText`.
template <class CountOf>
int AddExportSpectrum(TestProgram& t, const std::string& name, const std::string& listText, int length,
                      std::array<double, 7> times, CountOf count, EnergyCalibration calib = {}) {
    DisplayM& d = t->Display;
    const int s = d.LastSpectrum + 1;
    d.LastSpectrum = static_cast<std::int16_t>(s);
    SpectrumDef def;
    def.Defined = 1;
    def.Active = 1;
    def.Length = static_cast<std::int16_t>(length);
    def.SelTime = times;
    def.Calib = calib;
    for (std::size_t i = 0; i < 7; ++i) def.SelStartUtc[i] = times[i] > 0 ? kFixtureStartUtc + 60.0 * double(i) : 0;
    d.SpcDefs.push_back(def);
    d.SpcNames.push_back(name);
    d.SpcData.resize(std::size_t(s + 1) * kChannels);
    d.SpcRollData.resize(std::size_t(s + 1) * kChannels);
    d.SpcScaledData.resize(std::size_t(s + 1) * kChannels);
    d.SpcPlotParams.resize(std::size_t(s + 1) * kPlotParams);
    for (int c = 0; c < kChannels; ++c) d.Data(s)[c] = count(c);
    t.controls.ListAdd("OrvGphCmBx", listText, s);
    return s;
}

inline void ClearSpectra(TestProgram& t) {
    t->Display.LastSpectrum = -1;
    t->Display.CurSpectrum = -1;
    t->Display.SpcDefs.clear();
    t->Display.SpcNames.clear();
    t->Display.SpcData.clear();
    t.controls.ListClear("OrvGphCmBx");
}

// One block of a data file as Save Data wrote it.
struct DataBlock {
    std::string listText;
    std::string label;
    double time = 0;
    std::vector<double> counts;
};

// Every block of a data file, by "list text" + " " + label.
inline std::map<std::string, DataBlock> ReadDataBlocks(const std::string& text) {
    std::map<std::string, DataBlock> out;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    for (std::size_t i = 0; i + 7 < lines.size(); ++i) {
        if (lines[i].rfind("*****-----", 0) != 0 || lines[i + 1].rfind("*   ", 0) != 0) continue;
        DataBlock b;
        b.listText = lines[i + 1].substr(4);
        b.label = lines[i + 2].substr(std::string("*   Data Selection   = ").size());
        const int n = std::stoi(lines[i + 3].substr(std::string("*   Sprectrum Length = ").size()));
        b.time = std::stod(lines[i + 4].substr(std::string("*   Acquisition Time = ").size()));
        for (int k = 0; k < n; ++k) b.counts.push_back(std::stod(lines[i + 7 + std::size_t(k)]));
        out[b.listText + " " + b.label] = b;
        i += 7 + std::size_t(n);
    }
    return out;
}

}  // namespace orv::test
