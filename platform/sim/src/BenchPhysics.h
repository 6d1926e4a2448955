#pragma once
// The simulated modules' physics: random numbers that repeat for a seed, draws from the shapes of
// their spectra (peaks on a falling background), and the shapes themselves. The driver
// (BenchDriver.cpp) times the events and carries them over the USB link; this is what the events
// hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "OrvSim/Bench.h"

namespace orv::sim::physics {

inline constexpr std::size_t kChannels = 8192;

// splitmix64: one add and a few multiplies per 64 random bits, and the same values everywhere for a seed.
class Rng {
public:
    Rng() = default;
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t operator()() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_ = 0;
};

// A draw from any distribution over the 8192 channels in one random word and two table reads (Walker's
// alias method): the top 13 bits pick a column, the low 32 decide between it and its alias.
class ChannelTable {
public:
    static ChannelTable Build(const std::vector<double>& mass);

    template <class R>
    int Draw(R& rng) const {
        const std::uint64_t r = rng();
        const auto c = static_cast<std::size_t>(r >> 51);
        return static_cast<std::uint32_t>(r) < keep_[c] ? static_cast<int>(c) : alias_[c];
    }

private:
    void Full(std::uint16_t c) {
        keep_[c] = 0xFFFFFFFFu;
        alias_[c] = c;
    }
    std::vector<std::uint32_t> keep_;
    std::vector<std::uint16_t> alias_;
};

// A uniform draw from [0, 1).
double Uniform(Rng& rng);
// Standard normal.
double Gaussian(Rng& rng);
// Exponential with mean 1.
double Exponential(Rng& rng);
// A value rounded to its channel and kept inside 0..8191.
int ClampChannel(double v);
// The share of a peak's values that rounds to each channel, times `scale`, added to `mass`.
void AddPeakMass(const Peak& p, double scale, std::vector<double>& mass);
// The distribution of a peaks module's values over the channels.
std::vector<double> SpectrumMass(const DeviceSpec& spec);
ChannelTable SpectrumTable(const DeviceSpec& spec);
// The index whose running sum first passes u times the last one.
std::size_t PickByWeight(const std::vector<double>& runningSums, double u);

}  // namespace orv::sim::physics
