#pragma once
// A -1/0 busy flag (UiBusy, ModCfgBusy) set for a scope: the change events that the scope's own
// writes to controls raise see it and do nothing. The flag goes back to what it was on every way
// out of the scope, an exception (an "Ignore" at a trapped step) included, so that a failure in one
// handler never leaves every later handler switched off.
#include <cstdint>

namespace orv {

class BusyScope {
public:
    explicit BusyScope(std::int16_t& flag) : flag_(flag), saved_(flag) { flag_ = -1; }
    ~BusyScope() { flag_ = saved_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::int16_t& flag_;
    std::int16_t saved_;
};

}  // namespace orv
