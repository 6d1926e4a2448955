#pragma once
// The overview of every spectrum of the run: what each small graph of the Spectrum Overview window
// shows (its shape, name, counts, rate and any trouble of its module), and the choice of one of
// them for the main graph. No Qt: the window paints what this computes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Services.h"

namespace orv {

class DisplayM;

// The trouble a module had in this run, as the module configuration window shows it.
struct ModuleTrouble {
    double ErrorEpisodes = 0;  // framing errors (resynchronisations) of its event group
    bool RingFull = false;     // its receive ring overflowed
};

struct OverviewMDeps {
    Services svc;
    DisplayM& Display;
    // The trouble of the module whose spectrum s is; none for a GateSet spectrum.
    std::function<ModuleTrouble(int spectrum)> Trouble;
};

struct OverviewTile {
    int Spectrum = -1;
    std::string Name;
    double Counts = 0;   // the whole spectrum
    double Rate = 0;     // counts per second over the last second or more
    bool Shown = false;  // the main graph shows it
    // Empty, or what went wrong ("framing errors 3", "ring full").
    std::string Trouble;
    // Per column the highest count of its channels, as a fraction of the spectrum's highest on a
    // logarithmic scale (log(1 + n) / log(1 + highest)): peaks and background both show.
    std::vector<float> Shape;
};

class OverviewM {
public:
    explicit OverviewM(const OverviewMDeps& deps);

    // The tiles of the spectra in the spectrum list, in its order, shapes of `columns` columns.
    const std::vector<OverviewTile>& OverviewMfntTiles(int columns);
    // Shows spectrum s in the main graph, as choosing it in the spectrum list does.
    void OverviewMsbrSelect(int spectrum);

private:
    OverviewMDeps core_;
    std::vector<OverviewTile> tiles_;
    // The counts and the time they were taken at for the rates, per spectrum index.
    std::vector<double> rateCounts_;
    std::vector<double> rateTime_;
};

}  // namespace orv
