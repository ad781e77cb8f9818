// SPDX-License-Identifier: GPL-3.0-or-later
// MapWorld: the world query over a map store, with the store <-> game colour swap.
#include "sim/worldquery.h"

#include <mutex>

#include "world/map.h"

bool MapWorld::solid(int32_t x, int32_t y, int32_t z) const {
    if(lock_ == nullptr)
        return mapstore_is_solid(map_, x, y, z);
    std::shared_lock guard(*lock_);
    return mapstore_is_solid(map_, x, y, z);
}

uint32_t MapWorld::color(int32_t x, int32_t y, int32_t z) const {
    uint32_t c = 0;
    if(lock_ == nullptr) {
        c = mapstore_get_color(map_, x, y, z);
    } else {
        std::shared_lock guard(*lock_);
        c = mapstore_get_color(map_, x, y, z);
    }
    return map_color_convert(c) & 0xFFFFFFu;
}

MapWorld worldquery_of(const World& world) {
    return MapWorld(world.map, &world.lock);
}
