// SPDX-License-Identifier: GPL-3.0-or-later
// Player movement and collision against the map. For now: the box test that
// the spectator, follow and death cameras use.
#pragma once

#include <cstdint>

#include "sim/worldquery.h"

// Game frame (x, y up, z), blocks. True when a solid map cell [x, x+1] x
// [y, y+1] x [z, z+1] touches the box from `min` to `max` (touching faces
// count). Only cells inside the 512 x 64 x 512 map are asked about; a box with
// a non-finite corner counts as hitting. The player step's test
// (physics_box_hits_map) with the corners as arrays.
bool physics_box_hits(const WorldQuery& world, const float min[3], const float max[3]);

struct World;
// The query over a World: each test holds the read side of the world's lock
// for that one test. `world` must outlive the query.
MapWorld physics_world_query(const World& world);
