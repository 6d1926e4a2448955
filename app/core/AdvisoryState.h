#pragma once
// The advisory flags: owned by the advisory dispatcher (AdvisoryM); a start that fails to open a
// module queues a Stop through DeferredAdvisory. Here, below both, so that the acquisition need
// not know the dispatcher.
#include <cstdint>

namespace orv {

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
