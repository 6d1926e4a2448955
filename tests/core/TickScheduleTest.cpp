// The pacing of the main timer's ticks on the monotonic clock.
#include "core/TickSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace orv {
namespace {

TEST(TickSchedule, IntervalsAfterTicksThatEndAtGivenTimes) {
    struct Case {
        const char* what;
        std::vector<double> ends;  // seconds on the monotonic clock at which the ticks end
        std::vector<int> want;     // the interval armed after each
    };
    const Case cases[] = {
        {"the first tick waits one period", {10.0}, {166}},
        {"a tick that started on time and worked 5 ms", {10.0, 10.171}, {166, 161}},
        {"a wake-up 3 ms late and 5 ms of work", {10.0, 10.174}, {166, 158}},
        {"a tick that ended just before its successor is due", {10.0, 10.3315}, {166, 1}},
        // Ended 250 ms after its due time 10.166: 10.332 is gone too, the next is 10.498.
        {"a tick that overran skips the due times it missed", {10.0, 10.416}, {166, 82}},
        {"after a skip the grid holds", {10.0, 10.416, 10.503}, {166, 82, 161}},
        {"a clock that stood still never waits longer than a period", {10.0, 10.0, 10.0}, {166, 166, 166}},
        {"an early tick starts a new grid", {10.0, 10.1, 10.271}, {166, 166, 161}},
        // Far from zero the seconds of a double still resolve the milliseconds.
        {"a clock that has run for a year", {3.2e7, 3.2e7 + 0.170}, {166, 162}},
    };
    for (const Case& c : cases) {
        TickSchedule s(166);
        std::vector<int> got;
        for (double t : c.ends) got.push_back(s.NextIntervalMs(t));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(TickSchedule, RestartBeginsANewGrid) {
    TickSchedule s(166);
    EXPECT_EQ(s.NextIntervalMs(10.0), 166);
    s.Restart();
    EXPECT_EQ(s.NextIntervalMs(10.05), 166);
    EXPECT_EQ(s.NextIntervalMs(10.226), 156);
}

// A timer that fires when armed, late by a random wake-up, and ticks of random work: the ticks
// start on the grid the first one set (never drifting by the work) and never closer together
// than a period less the wake-up jitter, also when a tick overruns several periods.
TEST(TickSchedule, TicksStayOnTheirGridWhateverTheirWork) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<double> late(0.0, 0.002);
    std::uniform_real_distribution<double> work(0.001, 0.030);
    constexpr double kPeriod = 0.166;
    TickSchedule s(166);
    double start = 100.0;
    double first = -1;  // when the first tick's successor was due: the grid's origin
    std::vector<double> gaps;
    for (int k = 0; k < 2000; ++k) {
        // Every 300th tick runs for 2.5 periods.
        const double end = start + (k % 300 == 299 ? 2.5 * kPeriod : work(rng));
        const int ms = s.NextIntervalMs(end);
        ASSERT_GE(ms, 1);
        ASSERT_LE(ms, 166);
        const double next = end + ms / 1000.0 + late(rng);
        if (first < 0) first = end + ms / 1000.0;
        // Where the next tick starts against the grid of the first one: at most the wake-up
        // jitter and the millisecond rounding of the timer after a due time.
        const double onGrid = (next - first) / kPeriod;
        const double offGrid = (onGrid - std::round(onGrid)) * kPeriod;
        ASSERT_GT(offGrid, -1e-6) << "tick " << k << " started " << -offGrid * 1000 << " ms before its due time";
        ASSERT_LT(offGrid, 0.0031) << "tick " << k << " started " << offGrid * 1000 << " ms after its due time";
        gaps.push_back(next - start);
        start = next;
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], kPeriod, 0.003) << "the median interval is not the period";
    EXPECT_GT(gaps.front(), kPeriod - 0.003) << "two ticks came closer together than a period";
}

}  // namespace
}  // namespace orv
