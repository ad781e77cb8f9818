// SPDX-License-Identifier: GPL-3.0-or-later
// Model building: cube quads with face factors and greedy merge, point data,
// team colours and the sunlight level, all without GL.
#include "model/kv6build.h"

#include <algorithm>
#include <mutex>

#include "base/constants.h"
#include "world/mapstore.h"

std::optional<size_t> kv6_find_voxel(const Kv6Model& model, uint16_t x, uint16_t y, uint16_t z) {
    // File order: x ascending, y ascending, upward z descending.
    auto before = [](const Kv6Voxel& v, const std::array<uint16_t, 3>& key) {
        if(v.x != key[0])
            return v.x < key[0];
        if(v.y != key[1])
            return v.y < key[1];
        return v.z > key[2];
    };
    std::array<uint16_t, 3> key = {x, y, z};
    auto it = std::lower_bound(model.voxels.begin(), model.voxels.end(), key, before);
    if(it == model.voxels.end() || it->x != x || it->y != y || it->z != z)
        return std::nullopt;
    return static_cast<size_t>(it - model.voxels.begin());
}

namespace {

// Position of cell `c` of row `r` of a rectangle starting at a voxel, and how
// far rows and cells may run, for one face direction.
struct MergeAxes {
    int row_dx, row_dy, row_dz;
    int cell_dx, cell_dy, cell_dz;
};

MergeAxes kv6_merge_axes(uint8_t bit) {
    switch(bit) {
    case KV6_FACE_TOP:
    case KV6_FACE_BOTTOM: return {1, 0, 0, 0, 1, 0}; // rows along +x, cells along +y
    case KV6_FACE_NEG_Y:
    case KV6_FACE_POS_Y: return {1, 0, 0, 0, 0, -1}; // rows along +x, cells down in z
    default: return {0, 0, -1, 0, 1, 0};             // rows down in z, cells along +y
    }
}

// Steps available from `start` along direction d (+1 or -1) inside a size.
int kv6_room(int start, int d, int size) {
    if(d > 0)
        return size - start;
    if(d < 0)
        return start + 1;
    return 1 << 30;
}

struct MergeState {
    const Kv6Model& model;
    std::vector<uint8_t>& marks; // per voxel: face bits already covered
};

// The voxel at the cell qualifies for the face: it exists, shows the face,
// has the colour and is not covered yet.
std::optional<size_t> kv6_merge_cell(const MergeState& s, int x, int y, int z, uint8_t bit, uint32_t rgb) {
    auto idx = kv6_find_voxel(s.model, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z));
    if(!idx)
        return std::nullopt;
    const Kv6Voxel& v = s.model.voxels[*idx];
    if(!(v.visible_faces & bit) || kv6_color_rgb(v.color) != rgb || (s.marks[*idx] & bit))
        return std::nullopt;
    return idx;
}

// Grows the rectangle of face `bit` from voxel v; marks its cells and returns
// (rows, cells).
std::pair<int, int> kv6_merge_face(const MergeState& s, const Kv6Voxel& v, uint8_t bit) {
    const MergeAxes a = kv6_merge_axes(bit);
    const uint32_t rgb = kv6_color_rgb(v.color);
    const int row_limit = std::min({kv6_room(v.x, a.row_dx, s.model.size_x), kv6_room(v.y, a.row_dy, s.model.size_y),
                                    kv6_room(v.z, a.row_dz, s.model.size_z)});
    const int cell_limit = std::min({kv6_room(v.x, a.cell_dx, s.model.size_x), kv6_room(v.y, a.cell_dy, s.model.size_y),
                                     kv6_room(v.z, a.cell_dz, s.model.size_z)});
    int width = 0;
    for(int c = 0; c < cell_limit; c++) {
        auto idx = kv6_merge_cell(s, v.x + c * a.cell_dx, v.y + c * a.cell_dy, v.z + c * a.cell_dz, bit, rgb);
        if(!idx)
            break;
        s.marks[*idx] |= bit;
        width++;
    }
    int rows = 1;
    std::vector<size_t> row;
    for(int r = 1; r < row_limit && width > 0; r++) {
        row.clear();
        for(int c = 0; c < width; c++) {
            auto idx = kv6_merge_cell(s, v.x + r * a.row_dx + c * a.cell_dx, v.y + r * a.row_dy + c * a.cell_dy,
                                      v.z + r * a.row_dz + c * a.cell_dz, bit, rgb);
            if(!idx)
                break;
            row.push_back(*idx);
        }
        if(static_cast<int>(row.size()) < width)
            break; // a short row ends the rectangle; its cells stay free
        for(size_t idx : row)
            s.marks[idx] |= bit;
        rows++;
    }
    return {rows, std::max(width, 1)};
}

// The render-axis box (origin, size) covered by a rows x cells rectangle of
// face `bit` starting at voxel v. Render axes: (model x, model z up, model y).
void kv6_rect_box(const Kv6Voxel& v, uint8_t bit, int rows, int cells, int16_t origin[3], int16_t size[3]) {
    int ox = v.x, oy = v.z, oz = v.y, sx = 1, sy = 1, sz = 1;
    switch(bit) {
    case KV6_FACE_TOP:
    case KV6_FACE_BOTTOM:
        sx = rows;
        sz = cells;
        break;
    case KV6_FACE_NEG_Y:
    case KV6_FACE_POS_Y:
        sx = rows;
        sy = cells;
        oy = v.z - (cells - 1);
        break;
    default:
        sy = rows;
        sz = cells;
        oy = v.z - (rows - 1);
        break;
    }
    origin[0] = static_cast<int16_t>(ox);
    origin[1] = static_cast<int16_t>(oy);
    origin[2] = static_cast<int16_t>(oz);
    size[0] = static_cast<int16_t>(sx);
    size[1] = static_cast<int16_t>(sy);
    size[2] = static_cast<int16_t>(sz);
}

uint32_t kv6_shade(uint32_t r, uint32_t g, uint32_t b, float factor) {
    // Truncation toward zero; the fourth byte stays 0.
    return tesselator_rgba(static_cast<uint32_t>(r * factor), static_cast<uint32_t>(g * factor),
                           static_cast<uint32_t>(b * factor), 0);
}

} // namespace

void kv6_build_cubes(const Kv6Model& model, bool greedy, Tesselator& own, Tesselator& team) {
    std::vector<uint8_t> marks(greedy ? model.voxels.size() : 0, 0);
    MergeState state{model, marks};
    const size_t n = std::min<size_t>(model.voxel_count, model.voxels.size());
    for(size_t i = 0; i < n; i++) {
        const Kv6Voxel& v = model.voxels[i];
        const bool is_team = kv6_is_team_colored(v.color);
        Tesselator& t = is_team ? team : own;
        uint32_t r = 255, g = 255, b = 255;
        if(!is_team && !model.colorize) {
            r = (v.color >> 16) & 0xFF;
            g = (v.color >> 8) & 0xFF;
            b = v.color & 0xFF;
        }
        auto normal = kv6_normal_render(kv6_color_normal(v.color));
        tesselator_set_normal(t, normal[0], normal[1], normal[2]);
        for(const Kv6FaceRule& rule : KV6_FACE_RULES) {
            if(!(v.visible_faces & rule.bit))
                continue;
            int rows = 1, cells = 1;
            if(greedy) {
                if(marks[i] & rule.bit)
                    continue; // covered by an earlier rectangle
                std::tie(rows, cells) = kv6_merge_face(state, v, rule.bit);
            }
            int16_t origin[3], size[3];
            kv6_rect_box(v, rule.bit, rows, cells, origin, size);
            tesselator_set_color(t, kv6_shade(r, g, b, rule.factor));
            tesselator_add_box_face(t, rule.box_face, origin[0], origin[1], origin[2], size[0], size[1], size[2]);
        }
    }
}

Kv6PointMeshes kv6_build_points(const Kv6Model& model) {
    Kv6PointMeshes out;
    const size_t n = std::min<size_t>(model.voxel_count, model.voxels.size());
    for(size_t i = 0; i < n; i++) {
        const Kv6Voxel& v = model.voxels[i];
        const bool is_team = kv6_is_team_colored(v.color);
        Kv6Points& p = is_team ? out.team : out.own;
        p.positions.push_back(model.scale * (static_cast<float>(v.x) - model.pivot_x + 0.5F));
        p.positions.push_back(model.scale * (static_cast<float>(v.z) - model.pivot_z + 0.5F));
        p.positions.push_back(model.scale * (static_cast<float>(v.y) - model.pivot_y + 0.5F));
        auto normal = kv6_normal_render(kv6_color_normal(v.color));
        p.normals.insert(p.normals.end(), normal.begin(), normal.end());
        if(!is_team && !model.colorize) {
            p.colors.push_back(static_cast<uint8_t>(v.color >> 16));
            p.colors.push_back(static_cast<uint8_t>(v.color >> 8));
            p.colors.push_back(static_cast<uint8_t>(v.color));
            p.colors.push_back(255);
        }
    }
    return out;
}

std::array<uint8_t, 3> kv6_team_rgb(int index, const std::array<uint32_t, 2>& team_colors) {
    if(index != 0 && index != 1)
        return {0, 0, 0};
    uint32_t c = team_colors[static_cast<size_t>(index)];
    auto part = [](uint32_t byte) { return static_cast<uint8_t>(static_cast<float>(byte) * 0.75F); };
    return {part(c & 0xFF), part((c >> 8) & 0xFF), part((c >> 16) & 0xFF)};
}

float kv6_light_level(const Map& map, std::shared_mutex* lock, int x, int y, int z) {
    if(x < 0 || y < 0 || z < 0)
        return 0.5F;
    int shade = 127;
    int penalty = 18;
    for(int k = 1; y + k - 1 < 64 && penalty >= 2; k++, penalty -= 2) {
        bool solid;
        if(lock) {
            std::shared_lock hold(*lock);
            solid = mapstore_is_solid(map, x, z - k, game_y_to_store_z(y + k));
        } else {
            solid = mapstore_is_solid(map, x, z - k, game_y_to_store_z(y + k));
        }
        if(solid)
            shade -= penalty;
    }
    return static_cast<float>(shade) / 127.0F * 0.5F;
}
