#pragma once
// The platform services, handed to every module that uses one. A test builds them from fakes
// (tests/support); the program from Qt (app/qt).
#include "core/FT_D2XXM.h"
#include "core/IGraph.h"
#include "core/Log.h"
#include "core/Platform.h"

namespace orv {

struct Services {
    IClock& clock;
    IDialogs& dialogs;
    IEventPump& pump;
    IScreen& screen;
    IControls& controls;
    ITimer& timer;
    ID2xx& driver;
    ISystem& system;
    IQuit& quit;
    IGraph& graph;
    IHelpBrowser& help;
    ISingleInstance& instance;
    ILog& log;
};

}  // namespace orv
