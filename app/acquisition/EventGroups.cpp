/*
 * Walks chains and device IDs, asks Find which module sits at each place, and packs the enabled
 * ones into event groups. The module index Find returns serves as group module, word spectrum and
 * position in the returned flags. LastEventGroup stays -1 when no module qualifies.
 */
#include "acquisition/EventGroups.h"

namespace orv {

int GroupModules::Find(int chain, int id) const {
    if (chain < 1 || chain > ChainCount || id < 1 || id > MaxModuleId) return -1;
    for (std::size_t i = 0; i < Modules.size(); ++i) {
        const ModuleSetup& m = *Modules[i];
        if (m.Chain == chain && m.DevID == id) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::int16_t> BuildEventGroups(const GroupModules& modules, EventGroupTable& table) {
    std::vector<std::int16_t> active(modules.Modules.size(), 0);
    const auto appendGroup = [&](int m, int chain) -> EventGroup& {
        ++table.LastEventGroup;
        if (table.EventGroups.size() < static_cast<std::size_t>(table.LastEventGroup) + 1)
            table.EventGroups.resize(static_cast<std::size_t>(table.LastEventGroup) + 1);
        EventGroup& g = table.EventGroups[static_cast<std::size_t>(table.LastEventGroup)];
        // The entry may still hold a group from an earlier build, so it is reset before being
        // filled.
        g = EventGroup{};
        g.GroupModule = static_cast<std::int16_t>(m);
        g.GroupChain = static_cast<std::int16_t>(chain);
        g.WordCount = 1;
        return g;
    };
    table.LastEventGroup = -1;
    for (int chain = 1; chain <= 8; ++chain) {
        // Pass 0 makes the single-module groups, pass 1 the chain's shared one. With IDs 1 and 3
        // in MP mode and ID 2 not, ID 2's group comes first, then one with WordIDs 1, 3 and
        // WordCount 2.
        for (int pass = 0; pass <= 1; ++pass) {
            int d = -1;
            for (int id = 1; id <= 8; ++id) {
                const int m = modules.Find(chain, id);
                if (m < 0) continue;
                const ModuleSetup& rec = *modules.Modules[static_cast<std::size_t>(m)];
                if (rec.Enabled != 1) continue;
                if (pass == 0 && rec.MP == 0) {
                    EventGroup& g = appendGroup(m, chain);
                    g.WordIDs[0] = static_cast<std::int16_t>(id);
                    g.WordSpectra[0] = static_cast<std::int16_t>(m);
                    active[static_cast<std::size_t>(m)] = 1;
                } else if (pass == 1 && rec.MP == 1) {
                    // Only the first MP module appends; later ones find the same group at
                    // LastEventGroup, since nothing else is appended during this pass.
                    if (d == -1) appendGroup(m, chain);
                    EventGroup& g = table.EventGroups[static_cast<std::size_t>(table.LastEventGroup)];
                    ++d;
                    g.WordCount = static_cast<std::int16_t>(d + 1);
                    g.WordIDs[static_cast<std::size_t>(d)] = static_cast<std::int16_t>(id);
                    g.WordSpectra[static_cast<std::size_t>(d)] = static_cast<std::int16_t>(m);
                    active[static_cast<std::size_t>(m)] = 1;
                }
            }
        }
    }
    return active;
}

}  // namespace orv
