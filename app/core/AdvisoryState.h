#pragma once
// The advisory flags: owned by the advisory dispatcher (AdvisoryM); a start that fails to open a
// module queues a Stop through DeferredAdvisory. Here, below both, so that the acquisition need
// not know the dispatcher.
#include <cstdint>

namespace orv {

// The advisory codes. The link and scripts send the positive code (and the older 4 and 5 for Start
// and Stop), which the status line names ("Advisory 8"); the window's buttons and menu items
// dispatch the same code negated, which runs alike without the prefix.
namespace Advisory {
enum Code : int {
    None = 0,
    Start = 1,
    Stop = 2,
    ZeroAllSpectra = 3,
    LinkStart = 4,
    LinkStop = 5,
    NewFile = 7,
    SaveData = 8,
    Wait = 9,
};
constexpr int FromWindow(Code code) { return -static_cast<int>(code); }
}  // namespace Advisory

struct AdvisoryState {
    std::int16_t PendingAdvisory = 0;
    std::int16_t DeferredAdvisory = 0;
    std::int16_t AdvisoryBusy = 0;
    std::int16_t AbortAdvisory = 0;
    std::int16_t DdeNoWait = 0;
    std::int16_t WaitPending = 0;
    // -1 while the tick executes an advisory; the data-log routines report on the status line
    // instead of in a message box then.
    std::int16_t ExecutingAdvisory = 0;
};

}  // namespace orv
