// Player movement and collision against the map. For now: the box test that
// the spectator, follow and death cameras use.
#pragma once

// Game frame (x, y up, z), blocks. True when a solid map cell [x, x+1] x
// [y, y+1] x [z, z+1] touches the box from `min` to `max` (touching faces
// count). Only cells inside the 512 x 64 x 512 map are tested; each solid
// test holds the read side of map_lock for that one test.
bool physics_box_hits_map(const float min[3], const float max[3]);
