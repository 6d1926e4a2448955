#pragma once
// A driver over a bench text, on a clock that moves only when told, with short ways to talk to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrvSim/Bench.h"

namespace orv::sim::test {

using namespace std::chrono_literals;

class SimBench {
public:
    explicit SimBench(const std::string& text, const std::filesystem::path& baseDir = {}) {
        std::string error;
        auto bench = ParseBench(text, baseDir, &error);
        EXPECT_TRUE(bench.has_value()) << error;
        driver = MakeDriver(bench ? std::move(*bench) : Bench{}, clock.AsClock());
    }

    FT_HANDLE Open(const std::string& serial) {
        FT_HANDLE h = 0;
        EXPECT_EQ(driver->FT_OpenEx(serial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK) << serial;
        EXPECT_EQ(driver->FT_SetTimeouts(h, 50, 100), FT_OK);
        return h;
    }
    void Write(FT_HANDLE h, std::uint8_t byte) {
        std::uint32_t written = 0;
        EXPECT_EQ(driver->FT_Write(h, &byte, 1, &written), FT_OK);
        EXPECT_EQ(written, 1u);
    }
    // Whatever the device holds now, without waiting.
    std::vector<std::uint8_t> Drain(FT_HANDLE h) {
        std::uint32_t q = 0;
        EXPECT_EQ(driver->FT_GetQueueStatus(h, &q), FT_OK);
        std::vector<std::uint8_t> out(q);
        std::uint32_t got = 0;
        EXPECT_EQ(driver->FT_Read(h, out.data(), q, &got), FT_OK);
        EXPECT_EQ(got, q);
        return out;
    }
    std::vector<std::uint8_t> Read(FT_HANDLE h, std::uint32_t length) {
        std::vector<std::uint8_t> out(length);
        std::uint32_t got = 0;
        EXPECT_EQ(driver->FT_Read(h, out.data(), length, &got), FT_OK);
        out.resize(got);
        return out;
    }
    // Runs the clock for `total` in steps of `step`, collecting what the device delivers.
    std::vector<std::uint8_t> Collect(FT_HANDLE h, std::chrono::nanoseconds total,
                                      std::chrono::nanoseconds step = 10ms) {
        std::vector<std::uint8_t> all;
        for (std::chrono::nanoseconds t{0}; t < total; t += step) {
            clock.Advance(step);
            const auto part = Drain(h);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    ManualClock clock;
    std::unique_ptr<BenchDriver> driver;
};

// Words of a byte stream that is framed as 2-byte words, low byte first.
inline std::vector<std::uint16_t> Words(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint16_t> w;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        w.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return w;
}

inline int WordId(std::uint16_t w) { return (w >> 13) + 1; }
inline int WordValue(std::uint16_t w) { return w & 0x1FFF; }

}  // namespace orv::sim::test
