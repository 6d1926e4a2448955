#pragma once
// The acquisition's run time as the modules below it need it: the display and the data files
// bring the acquisition time of the counts up to date before they zero, move or save them.
namespace orv {

class IRunTime {
public:
    // Adds the time since the last addition to the acquisition time of every active spectrum.
    virtual void AcquireMsbrAddRunTime() = 0;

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
};

}  // namespace orv
