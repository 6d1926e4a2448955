#pragma once
// The acquisition's run time as the modules below it need it: the display and the data files
// bring the acquisition time of the counts up to date before they zero, move or save them.
#include <functional>

namespace orv {

class IRunTime {
public:
    // Adds the time since the last addition to the acquisition time of every active spectrum.
    // While the engine counts on its own thread this also brings the window's spectrum table to
    // this instant: every count and time in it is of the same moment.
    virtual void AcquireMsbrAddRunTime() = 0;
    // Runs `edit`, which changes counts, times or data selections of the window's spectrum table,
    // with the engine held still: before it the table holds the counts and times of this instant,
    // and the engine counts on from what it left. Not for anything that can wait (a box, a disk).
    virtual void AcquireMsbrEditCounts(const std::function<void()>& edit) = 0;

protected:
    IRunTime() = default;
    IRunTime(const IRunTime&) = default;
    IRunTime& operator=(const IRunTime&) = default;
    ~IRunTime() = default;
};

// Stands for the acquisition until it is built (the display, which it writes into, is built
// first); the program object points it at the acquisition once that exists.
class RunTimeRelay final : public IRunTime {
public:
    IRunTime* target = nullptr;
    void AcquireMsbrAddRunTime() override {
        if (target) target->AcquireMsbrAddRunTime();
    }
    void AcquireMsbrEditCounts(const std::function<void()>& edit) override {
        if (target) target->AcquireMsbrEditCounts(edit);
        else edit();
    }
};

}  // namespace orv
