#pragma once
// The event groups of a module table, worked out from the modules' setups alone: what the
// acquisition builds at every Start and the offline sorter builds from a recording's header.
#include <cstdint>
#include <vector>

#include "core/EventGroupTable.h"
#include "core/ModuleSetup.h"

namespace orv {

// The module table as the event groups read it: each module's setup (index = module number) and
// the bounds of the module table's search (chains 1..ChainCount, device IDs 1..MaxModuleId).
struct GroupModules {
    std::vector<const ModuleSetup*> Modules;
    int ChainCount = 0;
    int MaxModuleId = 0;
    // The first module at that place of a chain, -1 when none is (or the place is out of bounds).
    int Find(int chain, int id) const;
};

// Builds the groups of the enabled modules into `table`, chain by chain: each module not in MP
// mode is a group of its own, and the modules of a chain in MP mode are one group (its words in
// device-ID order), read through the first of them. The group array only grows: entries past
// LastEventGroup keep what they held. Returns, per module, 1 when a group reads it, else 0.
std::vector<std::int16_t> BuildEventGroups(const GroupModules& modules, EventGroupTable& table);

}  // namespace orv
