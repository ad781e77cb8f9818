// SPDX-License-Identifier: GPL-3.0-or-later
// Player movement and collision against the map.
#include "sim/physics.h"

#include "sim/player.h"
#include "world/map.h"

bool physics_box_hits(const WorldQuery& world, const float min[3], const float max[3]) {
    // The player step's box test: the camera's boxes are tested by the same rule.
    return physics_box_hits_map(world, Vec3{min[0], min[1], min[2]}, Vec3{max[0], max[1], max[2]});
}

MapWorld physics_world_query(const World& world) {
    return MapWorld(world.map, &world.lock);
}
