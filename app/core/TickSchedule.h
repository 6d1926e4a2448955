#pragma once
// Paces a repeating tick on the monotonic clock. A timer re-armed with the whole period after each
// tick drifts by the tick's own work and by every late wake-up; here each tick is due one period
// after the previous one was due, so the intervals keep the period however long the work takes.
// Periods that a long tick (or a stall of the event loop) has passed over are skipped, never
// caught up with a burst of ticks.
#include <cmath>

namespace orv {

class TickSchedule {
public:
    explicit TickSchedule(int periodMs) : periodMs_(periodMs) {}

    // Called when a tick has done its work, `now` being the monotonic clock in seconds: how many
    // milliseconds to arm the timer for so that the next tick comes when it is due, 1..period.
    int NextIntervalMs(double now) {
        const double period = periodMs_ / 1000.0;
        if (!armed_) {
            due_ = now + period;
            armed_ = true;
        } else {
            due_ += period;
            // Behind: the first due time still ahead, on the same grid.
            if (due_ <= now) due_ += std::floor((now - due_) / period + 1) * period;
            // More than a period ahead (the tick came early or the timer was re-armed from
            // elsewhere): start a new grid from here instead of waiting longer than a period.
            if (due_ - now > period) due_ = now + period;
        }
        const double ms = std::ceil((due_ - now) * 1000.0 - 1e-3);
        if (ms < 1) return 1;
        return ms > periodMs_ ? periodMs_ : static_cast<int>(ms);
    }

    // The next tick starts a new grid (the timer was stopped and is started again).
    void Restart() { armed_ = false; }

private:
    int periodMs_;
    double due_ = 0;
    bool armed_ = false;
};

}  // namespace orv
