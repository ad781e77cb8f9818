// SPDX-License-Identifier: GPL-3.0-or-later
// Open air: the air cells of a 512 x 512 x 64 map that connect to the sky
// through air (6-connected, x and y wrapping as the meshers wrap, the sky
// above store z = 0, the floor below z = 63 closed). A face that only touches
// air outside this set shows to no camera in the open air, so the meshers may
// leave it out.
//
// The set only grows while the map is edited: a removed cell next to open air
// (or under the sky) opens the pocket behind it; a placed cell keeps its bit,
// which at worst leaves a few hidden faces in. Store frame, one 64-bit mask
// per column (bit z = store z), column index x + 512 y.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/constants.h"
#include "world/mapstore.h"

// True when the map is of the size open air is found for (512 x 512 x 64).
bool openair_supported(const Map& map);

// Fills `open` (width x height masks) with the open air of `map`; empty when
// the map is of another size.
void openair_compute(const Map& map, std::vector<uint64_t>& open);

// After cells were removed from `map`: every removed cell that touches open
// air or the sky (or was open before it was filled) opens with the air behind
// it. Appends to `changed` the index of every column whose hidden air
// (openair_hidden) may have shrunk: those that gained open cells and the
// columns around them.
void openair_extend(const Map& map, std::vector<uint64_t>& open, std::span<const MapCell> removed,
                    std::vector<uint32_t>& changed);

// True when the cell is open air, or there is no set, or it lies outside the map.
bool openair_is_open(const std::vector<uint64_t>& open, const MapCell& cell);

// Opens the air cell (a camera inside a pocket: a spectator flying through
// the ground) with the air connected to it; `changed` as for openair_extend.
void openair_open_at(const Map& map, std::vector<uint64_t>& open, const MapCell& cell, std::vector<uint32_t>& changed);

// The air cells of column (x, y) that no open air reaches or touches: a cell
// with an open cell among its 26 neighbours counts as seen, since a face
// that meets a seen surface along an edge or at a corner can still win a
// pixel there. x and y in the map; 0 without a computed set.
uint64_t openair_hidden(const Map& map, const std::vector<uint64_t>& open, uint32_t x, uint32_t y);
