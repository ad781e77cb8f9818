// Player movement and collision against the map.
#include "sim/physics.h"

#include <algorithm>
#include <cmath>

#include "world/map.h"

namespace {

// Clamps a cell bound to 0..limit (NaN counts as 0).
int clamp_cell(float v, int limit) {
    if(!(v > 0.0F))
        return 0;
    return v >= static_cast<float>(limit) ? limit : static_cast<int>(v);
}

} // namespace

bool physics_box_hits(const WorldQuery& world, const float min[3], const float max[3]) {
    const int x0 = clamp_cell(std::floor(min[0]) - 1, MAP_WIDTH), x1 = clamp_cell(std::ceil(max[0]) + 1, MAP_WIDTH);
    const int z0 = clamp_cell(std::floor(min[2]) - 1, MAP_LENGTH), z1 = clamp_cell(std::ceil(max[2]) + 1, MAP_LENGTH);
    const int y0 = clamp_cell(std::floor(min[1]) - 1, MAP_DEPTH), y1 = clamp_cell(std::ceil(max[1]) + 1, MAP_DEPTH);
    for(int x = x0; x < x1; x++) {
        for(int z = z0; z < z1; z++) {
            for(int y = y0; y < y1; y++) {
                bool touches =
                    x + 1 >= min[0] && x <= max[0] && y + 1 >= min[1] && y <= max[1] && z + 1 >= min[2] && z <= max[2];
                if(touches && world_solid_game(world, x, y, z))
                    return true;
            }
        }
    }
    return false;
}

MapWorld physics_world_query(const World& world) {
    return MapWorld(world.map, &world.lock);
}
