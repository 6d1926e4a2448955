#pragma once
// The application object: every code module of the program and the platform services they use,
// wired together once. A test builds one from fakes; main() builds one from Qt.
#include "acquisition/AcquireM.h"
#include "advisory/AdvisoryM.h"
#include "advisory/DataFileM.h"
#include "config/ConfigM.h"
#include "config/HelpM.h"
#include "config/SysinfoM.h"
#include "display/DisplayM.h"
#include "core/IGraph.h"
#include "gatesets/GtBldrM.h"
#include "core/FT_D2XXM.h"
#include "modules/OrvModCfgM.h"
#include "shell/OrvM.h"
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
};

class OrvCore {
public:
    explicit OrvCore(const Services& services);
    OrvCore(const OrvCore&) = delete;
    OrvCore& operator=(const OrvCore&) = delete;

    Services svc;

    OrvM Orv;
    OrvModCfgM ModCfg;
    AcquireM Acquire;
    GtBldrM GtBldr;
    DisplayM Display;
    AdvisoryM Advisory;
    DataFileM DataFile;
    ConfigM Config;
    HelpM Help;
    SysinfoM Sysinfo;
};

}  // namespace orv
