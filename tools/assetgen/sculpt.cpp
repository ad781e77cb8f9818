// SPDX-License-Identifier: GPL-3.0-or-later
// Voxel sculpting: grid fills and the conversion into a KV6 model.
#include "sculpt.h"

#include <algorithm>

// Keeps a voxel model as a flat array of cells, lets shapes be written into it and turns the
// result into a KV6 model. Every shape writes through sculpt_set, which drops cells outside the
// grid, so shapes may overhang the edges, and a later shape overwrites an earlier one. Recolouring
// and grain change only cells that are already filled, so they belong after the fills. The
// conversion comes last and reads the grid without changing it.
Sculpt sculpt_create(int sx, int sy, int sz) {
    Sculpt s;
    s.sx = sx;
    s.sy = sy;
    s.sz = sz;
    s.cells.assign(static_cast<size_t>(sx) * sy * sz, SCULPT_EMPTY);
    return s;
}

bool sculpt_inside(const Sculpt& s, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < s.sx && y < s.sy && z < s.sz;
}

// z varies fastest, then y, then x: in a 4x5x6 grid, cell (1, 2, 3) is at (1 * 5 + 2) * 6 + 3 =
// 45. There is no range check here, so callers test sculpt_inside first.
static size_t sculpt_index(const Sculpt& s, int x, int y, int z) {
    return (static_cast<size_t>(x) * s.sy + y) * s.sz + z;
}

// Outside reads as empty, which lets sculpt_to_kv6 look past the border without checks of its own
// and treat border cells as exposed.
int32_t sculpt_get(const Sculpt& s, int x, int y, int z) {
    return sculpt_inside(s, x, y, z) ? s.cells[sculpt_index(s, x, y, z)] : SCULPT_EMPTY;
}

void sculpt_set(Sculpt& s, int x, int y, int z, int32_t value) {
    if(sculpt_inside(s, x, y, z))
        s.cells[sculpt_index(s, x, y, z)] = value;
}

// Passing SCULPT_EMPTY carves a hole; a range whose end lies below its start does nothing.
void sculpt_box(Sculpt& s, int x0, int y0, int z0, int x1, int y1, int z1, int32_t value) {
    for(int x = x0; x <= x1; x++)
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                sculpt_set(s, x, y, z, value);
}

void sculpt_ellipsoid(Sculpt& s, float cx, float cy, float cz, float rx, float ry, float rz, int32_t value) {
    for(int x = 0; x < s.sx; x++)
        for(int y = 0; y < s.sy; y++)
            for(int z = 0; z < s.sz; z++) {
                // Measures from the cell centre: with centre 2 and radius 2 along x, cell 0 gives
                // -0.75 and is in, cell 4 gives 1.25 and is out.
                float dx = (x + 0.5F - cx) / rx, dy = (y + 0.5F - cy) / ry, dz = (z + 0.5F - cz) / rz;
                if(dx * dx + dy * dy + dz * dz <= 1.0F)
                    sculpt_set(s, x, y, z, value);
            }
}

void sculpt_cylinder_y(Sculpt& s, float cx, float cz, float r, int y0, int y1, int32_t value) {
    for(int x = 0; x < s.sx; x++)
        for(int z = 0; z < s.sz; z++) {
            // The round section is tested once per x, z column, then the whole run y0 to y1 is
            // filled, both ends included.
            float dx = x + 0.5F - cx, dz = z + 0.5F - cz;
            if(dx * dx + dz * dz <= r * r)
                for(int y = y0; y <= y1; y++)
                    sculpt_set(s, x, y, z, value);
        }
}

void sculpt_paint(Sculpt& s, int x0, int y0, int z0, int x1, int y1, int z1, int32_t value) {
    for(int x = x0; x <= x1; x++)
        for(int y = y0; y <= y1; y++)
            for(int z = z0; z <= z1; z++)
                if(sculpt_get(s, x, y, z) != SCULPT_EMPTY)
                    sculpt_set(s, x, y, z, value);
}

void sculpt_grain(Sculpt& s, int amount, uint32_t seed) {
    for(int x = 0; x < s.sx; x++)
        for(int y = 0; y < s.sy; y++)
            for(int z = 0; z < s.sz; z++) {
                int32_t c = sculpt_get(s, x, y, z);
                // Both reserved values are negative, so one test skips empty and team cells.
                if(c < 0)
                    continue;
                // The hash depends on seed and position alone, so the order of the loops does not
                // affect the pattern.
                uint32_t h = seed ^ (static_cast<uint32_t>(x) * 73856093U) ^ (static_cast<uint32_t>(y) * 19349663U) ^
                             (static_cast<uint32_t>(z) * 83492791U);
                h = (h ^ (h >> 13)) * 0x5bd1e995U;
                h ^= h >> 15;
                // With amount 3 the remainder of 7 is 0 to 6, giving -3 to 3. All three channels
                // share this delta, so brightness shifts more than hue.
                int delta = static_cast<int>(h % static_cast<uint32_t>(2 * amount + 1)) - amount;
                int32_t out = 0;
                for(int shift = 0; shift <= 16; shift += 8) {
                    // The lower limit of 1 keeps a grained cell from turning into pure black.
                    int channel = std::clamp(((c >> shift) & 0xFF) + delta, 1, 255);
                    out |= channel << shift;
                }
                sculpt_set(s, x, y, z, out);
            }
}

Kv6Model sculpt_to_kv6(const Sculpt& s, float pivot_x, float pivot_y, float pivot_z) {
    Kv6Model m;
    m.size_x = static_cast<uint16_t>(s.sx);
    m.size_y = static_cast<uint16_t>(s.sy);
    m.size_z = static_cast<uint16_t>(s.sz);
    m.pivot_x = pivot_x;
    m.pivot_y = pivot_y;
    m.pivot_z = pivot_z;
    auto empty = [&](int x, int y, int z) { return sculpt_get(s, x, y, z) == SCULPT_EMPTY; };
    // Voxels come out grouped by x, then y, each column from its top cell down.
    for(int x = 0; x < s.sx; x++)
        for(int y = 0; y < s.sy; y++)
            for(int z = s.sz - 1; z >= 0; z--) {
                int32_t c = sculpt_get(s, x, y, z);
                if(c == SCULPT_EMPTY)
                    continue;
                // Only the six direct neighbours decide visibility; a cell enclosed on all six
                // gets 0 and is dropped.
                uint8_t faces = (empty(x - 1, y, z) ? KV6_FACE_NEG_X : 0) | (empty(x + 1, y, z) ? KV6_FACE_POS_X : 0) |
                                (empty(x, y - 1, z) ? KV6_FACE_NEG_Y : 0) | (empty(x, y + 1, z) ? KV6_FACE_POS_Y : 0) |
                                (empty(x, y, z + 1) ? KV6_FACE_TOP : 0) | (empty(x, y, z - 1) ? KV6_FACE_BOTTOM : 0);
                if(!faces)
                    continue; // hidden inside: never seen
                // Normal: toward the open cells around the voxel, in file axes (z down).
                float nx = 0, ny = 0, nz = 0;
                // Sums the directions of the empty cells among the 26 neighbours. On a flat top
                // the nine cells above are empty, x and y cancel and nz is -9, which is up when z
                // points down. A lone voxel cancels to zero on all axes.
                for(int dx = -1; dx <= 1; dx++)
                    for(int dy = -1; dy <= 1; dy++)
                        for(int dz = -1; dz <= 1; dz++)
                            if(empty(x + dx, y + dy, z + dz)) {
                                nx += static_cast<float>(dx);
                                ny += static_cast<float>(dy);
                                nz -= static_cast<float>(dz);
                            }
                uint8_t normal = kv6_nearest_normal(nx, ny, nz);
                // Colour 0 stands for the team colour in the model.
                uint32_t rgb = c == SCULPT_TEAM ? 0 : static_cast<uint32_t>(c);
                if(c != SCULPT_TEAM && rgb == 0)
                    rgb = 0x010101; // pure black would read as the team colour
                Kv6Voxel v;
                v.x = static_cast<uint16_t>(x);
                v.y = static_cast<uint16_t>(y);
                v.z = static_cast<uint16_t>(z);
                v.visible_faces = faces;
                // Colour fills the low 24 bits and the normal index the top byte: index 5 with
                // 0x3f7a3a gives 0x053f7a3a.
                v.color = rgb | static_cast<uint32_t>(normal) << 24;
                m.voxels.push_back(v);
            }
    m.voxel_count = static_cast<uint32_t>(m.voxels.size());
    return m;
}
