#include "shell/Drivers.h"

#include "shell/NullServices.h"

namespace orv {

std::unique_ptr<ID2xx> MakeProgramDriver(bool simulated) {
    // Until the driver binding and the bench are in place, both programs see an empty bus.
    (void)simulated;
    return std::make_unique<EmptyDriver>();
}

}  // namespace orv
