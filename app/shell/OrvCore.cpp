/*
 * Constructs the modules with references to each other, then sets the relays and callbacks that
 * close the remaining loops between them.
 */
#include "shell/OrvCore.h"

namespace orv {

// Members are built in the order of their declaration in the class, whatever the order here.
// Several initializers name members built later, as Display does with ModCfg and Orv, so a
// constructor must not call into those.
OrvCore::OrvCore(const Services& services)
    : svc(services),
      Orv(*this),
      Display({svc, ModCfg, Orv, runTimeRelay}),
      ModCfg({svc, Display}),
      Advisory({svc, Orv, ModCfg, Acquire, GtBldr, Display, DataFile, listModeRelay}),
      DataFile({svc, Orv, Display, Advisory, runTimeRelay}),
      Acquire({svc, ModCfg, Display, GtBldr, Orv, Advisory, listModeRelay}),
      GtBldr({svc, Orv, Display, Acquire, ModCfg, Help}),
      Matrix({svc, Orv, Display, GtBldr, Acquire}),
      Help({svc, Orv}),
      Config({svc, Orv, ModCfg, Display, Advisory}),
      Sysinfo({svc}),
      ListMode(*this),
      Export({svc, Orv, Display, DataFile, runTimeRelay}),
      Preset({svc, Orv, Display, Acquire, Advisory, DataFile}),
      PeakTable({svc, Orv, Display, DataFile, runTimeRelay}),
      LinkQuery({svc, Orv, Advisory, Acquire, ModCfg, Display, DataFile, Export, Preset, GtBldr, PeakTable, Matrix}),

      Replay(*this),
      Overview({svc, Display, [this](int s) {
                    ModuleTrouble t;
                    // A slot outside 0 to LastModule gets default figures, so Acquire is not asked
                    // about it.
                    if (s < 0 || s > ModCfg.LastModule) return t;
                    const AcquireM::ModuleFigures f = Acquire.AcquireMfntModuleFigures(s);
                    t.ErrorEpisodes = f.ErrorEpisodes;
                    t.RingFull = f.RingFull;
                    return t;
                }}) {
    // The targets are set in the body, when all the members exist; a call through a relay before
    // this point has no module behind it.
    runTimeRelay.target = &Acquire;
    listModeRelay.target = &ListMode;
    Advisory.DuringWait = [this] { return Preset.PresetMfntDuringWait(); };
    Acquire.RealTimePreset = [this] { return Preset.Presets.RealTime; };
    Acquire.CountsTaken = [this] { Matrix.MatrixMsbrRefresh(); };
    DataFile.CompanionBytes = [this](const std::string& companion, const std::string& log) {
        return Matrix.MatrixMfntCompanionBytes(companion, log);
    };
    Advisory.MoreOrvLines = {&Preset, &Matrix};
}

}  // namespace orv
