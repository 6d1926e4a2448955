#pragma once
// The application object: every code module of the program and the platform services they use,
// wired together once. A test builds one from fakes; main() builds one from Qt.
#include "acquisition/AcquireM.h"
#include "advisory/AdvisoryM.h"
#include "advisory/DataFileM.h"
#include "advisory/ExportM.h"
#include "advisory/LinkQueryM.h"
#include "advisory/PeakTableM.h"
#include "advisory/PresetM.h"
#include "config/ConfigM.h"
#include "config/HelpM.h"
#include "config/SysinfoM.h"
#include "core/Services.h"
#include "display/DisplayM.h"
#include "display/OverviewM.h"
#include "gatesets/GtBldrM.h"
#include "listmode/ListModeM.h"
#include "listmode/ReplayM.h"
#include "matrix/MatrixM.h"
#include "modules/OrvModCfgM.h"
#include "shell/OrvM.h"

namespace orv {

class OrvCore {
public:
    explicit OrvCore(const Services& services);
    OrvCore(const OrvCore&) = delete;
    OrvCore& operator=(const OrvCore&) = delete;

    Services svc;
    // Stand for modules that are built after those that call them (see their headers).
    RunTimeRelay runTimeRelay;
    ListModeHooksRelay listModeRelay;

    // In the order of construction: a module is built after those it holds by one of their
    // base tables or interfaces.
    OrvM Orv;
    DisplayM Display;
    OrvModCfgM ModCfg;
    AdvisoryM Advisory;
    DataFileM DataFile;
    AcquireM Acquire;
    GtBldrM GtBldr;
    MatrixM Matrix;
    HelpM Help;
    ConfigM Config;
    SysinfoM Sysinfo;
    ListModeM ListMode;
    ExportM Export;
    PresetM Preset;
    PeakTableM PeakTable;
    LinkQueryM LinkQuery;
    ReplayM Replay;
    OverviewM Overview;
};

}  // namespace orv
