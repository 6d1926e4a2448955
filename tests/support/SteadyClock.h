#pragma once
// The real monotonic clock, which an engine's thread may read while the caller's thread runs the
// window. Start-up's scan waits 3 s on it; `skipping` lets that wait pass at once.
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include "core/Platform.h"

namespace orv::test {

class SteadyClock : public IClock {
public:
    std::atomic<bool> skipping{false};
    std::uint32_t TickCount() override { return static_cast<std::uint32_t>(std::llround(MonotonicSeconds() * 1000.0)); }
    double TimeOfDay() override { return std::fmod(MonotonicSeconds(), 86400.0); }
    double MonotonicSeconds() override {
        if (skipping) offsetNs_ += 10'000'000;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() + offsetNs_) / 1e9;
    }
    std::string DateText() override { return "2027-01-04"; }
    std::string TimeText() override { return "09:00:00"; }

private:
    std::atomic<long long> offsetNs_{0};
};

}  // namespace orv::test
