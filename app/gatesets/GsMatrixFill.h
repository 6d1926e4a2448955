#pragma once
// The filling of the matrices as the decoder runs it: one list per event group of the matrices
// its events count into, with their axes and bounds worked out. Like GsEvaluation it needs nothing
// of the program: the GateSet builder lays the lists out when it links, and every copy of an
// evaluation (the engine's, each sorter thread's) fills the matrices of the counts it is given.
#include <array>
#include <cstdint>
#include <vector>

#include "core/SpcTable.h"

namespace orv {

class GsMatrixFill {
public:
    // One matrix of a list as filling reads it. A parameter bounded by channels passes when its
    // value is in [low, high]; `roi` names the spectrum of a region instead, or is -1.
    struct Matrix {
        std::array<std::int32_t, 8> low{};
        std::array<std::int32_t, 8> high{};
        std::array<std::int16_t, 8> roi{};
        std::int16_t params = 0;
        bool bounded = false;  // some parameter is bounded: else every event counts
        std::int16_t x = 0;    // 0-based parameters
        std::int16_t y = 0;
        unsigned xShift = 0;  // value >> shift is the channel
        unsigned yShift = 0;
        unsigned xLog = 0;  // xChannels = 2^xLog
        std::size_t xChannels = 0;
        std::size_t cells = 0;
        std::size_t matrix = 0;  // its place in SpectrumCounts::Matrices
    };

    void Clear();
    // Appends a list (none when `matrices` is empty) and returns its number for
    // EventGroup::MatrixList, or -1.
    std::int16_t AddList(const std::vector<Matrix>& matrices);
    bool Empty() const { return eval_.empty(); }
    // Marks in `into` (one entry per matrix of the counts) the matrices list `list` fills.
    void MarkFilled(std::int16_t list, std::vector<char>& into) const;

    // The matrices of list `list` from `count` events (at most kGsBatch), laid out as for
    // GsEvaluation::EvaluateBatch: parameter k+1 of event e is values[k * stride + e]. A region's
    // bounds are read once per call. Matrices of `counts` laid out otherwise than the list says
    // are left alone.
    void Fill(SpectrumCounts& counts, std::int16_t list, const std::int16_t* values, int stride,
              int count) const noexcept;

private:
    std::vector<Matrix> eval_;
    std::vector<std::int32_t> listStart_{0};  // list i is eval_[listStart_[i], listStart_[i + 1])
};

}  // namespace orv
