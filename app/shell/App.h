#pragma once
// The composition root: builds the platform services, the windows and the program, and wires them.
#include <memory>

#include "core/FT_D2XXM.h"

namespace orv {

class OrvCore;

class App {
public:
    // `simulated`: the program is bound to the simulated bench, and its windows say so.
    App(std::unique_ptr<ID2xx> driver, bool simulated);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the program: entry, then the event loop until the main window is unloaded.
    int Run();
    OrvCore& Core();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace orv
