#pragma once
// GateSets: the definition language and its builder, per-event evaluation, and the GateSet files
// behind the editor window.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class OrvCore;

struct GateSet {
    std::int16_t GsActive = 0;
    std::int16_t GsGroup = 0;
    std::int16_t GsSpectrum = 0;
    std::int16_t GsNext = -1;
    std::int16_t GsChain = 0;
    std::int16_t GsParams = 0;
    std::int16_t GsFill = 0;
    std::int16_t GsNegative = 0;
    std::array<std::int16_t, 8> GsLow{};        // parameter k+1 at index k
    std::array<std::int16_t, 8> GsHigh{};
    std::array<std::int16_t, 8> GsRoiSpectrum{};
};

struct GsParserState {
    std::int16_t Chain = 0;
    std::int16_t Params = 0;
    std::int16_t Enable = 0;
};

class GtBldrM {
public:
    explicit GtBldrM(OrvCore& core);

    std::vector<GateSet> GateSets;
    std::int16_t LastGateSet = -1;
    std::vector<std::array<std::string, 8>> GsRoiNames;
    GsParserState GsCurrent;

    // Language and builder.
    std::int16_t GtBldrMfntBuild();
    std::int16_t GtBldrMfntParseLine(const std::string& line);
    void GtBldrMsbrLink();
    void GtBldrMsbrFillSpectrumList();

    // Called by the decoder for every good event; values[k] is the value of parameter k+1.
    void GtBldrMsbrEvaluate(std::int16_t head, const std::int16_t* values);

    // Files and editor.
    std::string GtBldrMfntDefaultPath();
    bool GtBldrMfntLoad(const std::string& path);
    bool GtBldrMfntSave(const std::string& path);
    void GtBldrMsbrOpenGtSt();
    void GtBldrMfntSaveGtStAs();
    void GtBldrMsbrSetMenus(int state);
    void GtBldrMsbrUnload();
    void ShowHelp();

private:
    OrvCore& core_;
};

}  // namespace orv
