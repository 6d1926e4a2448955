/*
 * Turns the spectrum list and the display's channel data into tiles ready to paint, and passes a
 * choice back through the same list. The tiles are reused from call to call, and the returned
 * reference shows the new content after the next call. Rates need a memory of their own: the count
 * and time of the last measurement, kept by spectrum index and not by tile position.
 */
#include "display/OverviewM.h"

#include <algorithm>
#include <cmath>

#include "core/StringM.h"
#include "display/DisplayM.h"
#include "display/DisplayMInternal.h"

namespace orv {

using namespace display;

OverviewM::OverviewM(const OverviewMDeps& deps) : core_(deps) {}

const std::vector<OverviewTile>& OverviewM::OverviewMfntTiles(int columns) {
    IControls& c = core_.svc.controls;
    DisplayM& d = core_.Display;
    columns = std::clamp(columns, 1, kChannels);
    const double now = core_.svc.clock.MonotonicSeconds();
    const int entries = c.ListCount(kSpectrumList);
    std::size_t n = 0;
    for (int i = 0; i < entries; ++i) {
        const int s = c.ListData(kSpectrumList, i);
        // Entries that name no usable spectrum are skipped, so there can be fewer tiles than list
        // entries; n counts those kept.
        if (s < 0 || s > d.LastSpectrum || std::size_t(s) >= d.SpcDefs.size()) continue;
        if (tiles_.size() <= n) tiles_.emplace_back();
        OverviewTile& t = tiles_[n++];
        t.Spectrum = s;
        t.Name = std::size_t(s) < d.SpcNames.size() ? d.SpcNames[std::size_t(s)] : std::string();
        t.Shown = s == d.CurSpectrum;
        const int length = std::clamp<int>(d.SpcDefs[std::size_t(s)].Length, 1, kChannels);
        const double* data = d.Data(s);
        t.Shape.assign(std::size_t(columns), 0.0f);
        double total = 0;
        double highest = 0;
        // Each column the highest of its channels: a narrow peak is never averaged away.
        for (int col = 0; col < columns; ++col) {
            // With 1000 channels in 160 columns, column 0 covers channels 0 to 5 and column 1
            // covers 6 to 11. The product is formed in long long so that it cannot overflow an
            // int.
            const int first = static_cast<int>(static_cast<long long>(col) * length / columns);
            const int end = std::max(first + 1, static_cast<int>(static_cast<long long>(col + 1) * length / columns));
            double high = 0;
            for (int ch = first; ch < end && ch < length; ++ch) {
                high = std::max(high, data[ch]);
                total += data[ch];
            }
            t.Shape[std::size_t(col)] = static_cast<float>(high);
            highest = std::max(highest, high);
        }
        // An empty spectrum gets scale 0, which avoids dividing by log1p(0) = 0. With a highest
        // count of 999, a column of 9 becomes log(10) / log(1000), a third of the height.
        const double scale = highest > 0 ? 1.0 / std::log1p(highest) : 0.0;
        for (float& v : t.Shape) v = v > 0 ? static_cast<float>(std::log1p(v) * scale) : 0.0f;
        t.Counts = total;

        if (rateCounts_.size() <= std::size_t(s)) {
            // A time of -1 marks a spectrum not measured yet; the test below relies on the clock
            // not being negative.
            rateCounts_.resize(std::size_t(s) + 1, 0.0);
            rateTime_.resize(std::size_t(s) + 1, -1.0);
        }
        const double since = now - rateTime_[std::size_t(s)];
        if (rateTime_[std::size_t(s)] < 0 || total < rateCounts_[std::size_t(s)]) {
            // First seen, or zeroed since: counting starts again from here.
            t.Rate = 0;
            rateCounts_[std::size_t(s)] = total;
            rateTime_[std::size_t(s)] = now;
        } else if (since >= 1.0) {
            // From 1200 to 1500 counts in 1.5 seconds gives 200 per second. Before a full second
            // has passed, neither branch runs: the tile keeps the rate it holds and the base
            // stays, so the interval goes on growing.
            t.Rate = (total - rateCounts_[std::size_t(s)]) / since;
            rateCounts_[std::size_t(s)] = total;
            rateTime_[std::size_t(s)] = now;
        }

        t.Trouble.clear();
        // Module spectra come first, spectrum m being module m's; Trouble knows which are.
        if (core_.Trouble) {
            const ModuleTrouble m = core_.Trouble(s);
            if (m.RingFull) t.Trouble = "ring full";
            if (m.ErrorEpisodes > 0) {
                if (!t.Trouble.empty()) t.Trouble += ", ";
                t.Trouble += "framing errors " + FormatNumber(m.ErrorEpisodes, "###,###,##0");
            }
        }
    }
    // Drops tiles left over from a longer list.
    tiles_.resize(n);
    return tiles_;
}

void OverviewM::OverviewMsbrSelect(int spectrum) {
    IControls& c = core_.svc.controls;
    const int entries = c.ListCount(kSpectrumList);
    for (int i = 0; i < entries; ++i) {
        if (c.ListData(kSpectrumList, i) != spectrum) continue;
        // Through the list, so the module configuration window follows as it does for a click there.
        if (c.ListIndex(kSpectrumList) != i) c.SetListIndex(kSpectrumList, i);
        return;
    }
}

}  // namespace orv
