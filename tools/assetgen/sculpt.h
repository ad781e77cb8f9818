// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel sculpting for the model painters: a grid of coloured cells filled with
// boxes, ellipsoids and cylinders, then turned into a KV6 model (surface voxels
// only, visible faces and normals from the neighbourhood).
//
// Grid axes are the model's: x across (+x is the figure's left), y forward,
// z up from the bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "model/kv6.h"

// Cell contents: empty, team-coloured (the reserved colour) or 0xRRGGBB.
inline constexpr int32_t SCULPT_EMPTY = -1;
inline constexpr int32_t SCULPT_TEAM = -2;

struct Sculpt {
    int sx = 0, sy = 0, sz = 0;
    std::vector<int32_t> cells;
};

Sculpt sculpt_create(int sx, int sy, int sz);
bool sculpt_inside(const Sculpt& s, int x, int y, int z);
int32_t sculpt_get(const Sculpt& s, int x, int y, int z);
// Sets one cell; outside the grid nothing happens.
void sculpt_set(Sculpt& s, int x, int y, int z, int32_t value);

// Fills the cells of [x0, x1] x [y0, y1] x [z0, z1] (inclusive).
void sculpt_box(Sculpt& s, int x0, int y0, int z0, int x1, int y1, int z1, int32_t value);
// Fills the cells whose centres lie in the ellipsoid of centre c and radii r.
void sculpt_ellipsoid(Sculpt& s, float cx, float cy, float cz, float rx, float ry, float rz, int32_t value);
// Fills a cylinder along y from y0 to y1 with centre (cx, cz) and radius r.
void sculpt_cylinder_y(Sculpt& s, float cx, float cz, float r, int y0, int y1, int32_t value);
// Recolours every filled cell of the box (team cells included).
void sculpt_paint(Sculpt& s, int x0, int y0, int z0, int x1, int y1, int z1, int32_t value);

// Fixed per-cell variation of up to +-amount per channel, so that flat areas
// read as voxels; team cells and empty cells are left alone. Deterministic.
void sculpt_grain(Sculpt& s, int amount, uint32_t seed);

// Surface cells become voxels; pivot_z is measured from the bottom.
Kv6Model sculpt_to_kv6(const Sculpt& s, float pivot_x, float pivot_y, float pivot_z);
