// SPDX-License-Identifier: GPL-3.0-or-later
// Map generator: seeded, deterministic 512 x 512 x 64 VXL maps that look like a
// place to play: rolling terrain over a water floor, hills, terraced cliffs with
// overhangs, caves, a few buildings and bridges, coloured by height and material.
#pragma once

#include <cstdint>
#include <vector>

struct Map;

// The VXL bytes of the map for `seed` (the same seed always gives the same bytes).
std::vector<uint8_t> mapgen_generate_vxl(uint32_t seed);

// Replaces `map` (mapstore_free, then mapstore_create_columns) with the map for `seed`.
// Returns 1 on success. The caller holds the write lock when `map` is a World's map.
int mapgen_generate(Map& map, uint32_t seed);
