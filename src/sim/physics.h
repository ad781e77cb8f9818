// Player movement and collision against the map. For now: the box test that
// the spectator, follow and death cameras use.
#pragma once

#include <cstdint>

// What the simulation asks of a world: is game cell (x, y up, z) solid? The
// same step serves the client's map, korvid-server's map and tests' fixtures.
struct WorldQuery {
    bool (*solid)(const void* context, int32_t x, int32_t y, int32_t z) = nullptr;
    const void* context = nullptr;
};

// Game frame (x, y up, z), blocks. True when a solid map cell [x, x+1] x
// [y, y+1] x [z, z+1] touches the box from `min` to `max` (touching faces
// count). Only cells inside the 512 x 64 x 512 map are asked about.
bool physics_box_hits(const WorldQuery& world, const float min[3], const float max[3]);

struct World;
// The query over a World (map_solid_at: each test holds the read side of the
// world's lock for that one test). `world` must outlive the query.
WorldQuery physics_world_query(const World& world);
