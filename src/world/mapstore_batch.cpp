// SPDX-License-Identifier: GPL-3.0-or-later
// Map store batch edits: removing many voxels at once (a fallen structure)
// with one rewrite per colour list instead of one shifted insert or delete
// per voxel and neighbour.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "world/mapstore.h"
#include "world/mapstore_internal.h"

namespace {

// One change to a colour list, packed so that changes sort by list, then key:
// list index in bits 32..63, voxel key in bits 0..31.
using ListEdit = uint64_t;

ListEdit edit_make(uint32_t list, uint32_t key) {
    return static_cast<uint64_t>(list) << 32 | key;
}
uint32_t edit_list(ListEdit e) {
    return static_cast<uint32_t>(e >> 32);
}
uint32_t edit_key(ListEdit e) {
    return static_cast<uint32_t>(e);
}

// A removed voxel's change, with the index of its cell in the caller's list.
struct Removal {
    ListEdit edit;
    uint32_t cell;
    bool operator<(const Removal& o) const { return edit < o.edit; }
};

uint32_t list_index(const Map& map, uint32_t x, uint32_t y) {
    return (y >> 4) * ((map.width + 15) >> 4) + (x >> 4);
}

// The capacity a list of `count` entries gets after a rewrite from `capacity`:
// doubled while too small, halved while at most a quarter full (never below
// the floor), the same growth and shrink steps single edits take.
uint32_t fitted_capacity(uint32_t capacity, uint32_t count) {
    capacity = std::max(capacity, MAPSTORE_LIST_MIN_CAPACITY);
    while(capacity < count)
        capacity *= 2;
    while(count * 4 <= capacity && capacity / 2 >= MAPSTORE_LIST_MIN_CAPACITY)
        capacity /= 2;
    return capacity;
}

// Rewrites one list in one merge: the entries of the sorted removals
// [r, r_end) dropped (their colours, or the default for a solid voxel without
// an entry, written to `colors` at their cells when it is not empty) and the
// sorted keys of [a, a_end) added with the default colour. No key is both
// removed and added; a removal may repeat.
void list_apply(MapColorList& list, const Removal* r, const Removal* r_end, const ListEdit* a, const ListEdit* a_end,
                std::span<uint32_t> colors) {
    const size_t bound = static_cast<size_t>(list.count) + static_cast<size_t>(a_end - a);
    auto merged = std::make_unique_for_overwrite<MapColorEntry[]>(std::max<size_t>(bound, 1));
    size_t n = 0;
    int32_t i = 0;
    uint32_t last_key = 0, last_color = 0; // the removal before, for a repeated cell
    bool any = false;
    while(r != r_end || a != a_end) {
        const bool take_removal = a == a_end || (r != r_end && edit_key(r->edit) < edit_key(*a));
        const uint32_t key = take_removal ? edit_key(r->edit) : edit_key(*a);
        while(i < list.count && list.entries[i].key < key)
            merged[n++] = list.entries[i++];
        const bool present = i < list.count && list.entries[i].key == key;
        if(!take_removal) {
            // Over an entry a file left on a hidden voxel: recoloured, as a single insert does.
            merged[n++] = {key, MAPSTORE_DEFAULT_COLOR};
            i += present;
            a++;
            continue;
        }
        uint32_t color = MAPSTORE_DEFAULT_COLOR;
        if(present)
            color = list.entries[i++].color;
        else if(any && last_key == key)
            color = last_color;
        if(!colors.empty())
            colors[r->cell] = color;
        last_key = key;
        last_color = color;
        any = true;
        r++;
    }
    while(i < list.count)
        merged[n++] = list.entries[i++];
    const uint32_t count = static_cast<uint32_t>(n);
    const uint32_t capacity = fitted_capacity(list.capacity, count);
    auto fresh = std::make_unique_for_overwrite<MapColorEntry[]>(capacity);
    if(count > 0)
        std::memcpy(fresh.get(), merged.get(), n * sizeof(MapColorEntry));
    list.owned = std::move(fresh);
    list.entries = list.owned.get();
    list.capacity = capacity;
    list.count = static_cast<int32_t>(count);
}

// The six neighbours of an in-range voxel with their z inside the map (sides wrap).
template <class Fn>
void for_each_neighbour(const Map& map, uint32_t x, uint32_t y, uint32_t z, Fn fn) {
    const uint32_t xp = x + 1 == map.width ? 0 : x + 1, xm = x == 0 ? map.width - 1 : x - 1;
    const uint32_t yp = y + 1 == map.height ? 0 : y + 1, ym = y == 0 ? map.height - 1 : y - 1;
    fn(x, yp, z);
    fn(x, ym, z);
    fn(xp, y, z);
    fn(xm, y, z);
    if(z + 1 < map.depth)
        fn(x, y, z + 1);
    if(z > 0)
        fn(x, y, z - 1);
}

} // namespace

void mapstore_remove_many(Map& map, std::span<const MapCell> cells, std::span<uint32_t> colors) {
    if(colors.size() != cells.size())
        colors = {};
    std::fill(colors.begin(), colors.end(), 0u);
    if(map.geometry.empty())
        return;
    // The solid cells to remove, and the solid neighbours hidden before any of them goes.
    std::vector<Removal> removed;
    std::vector<MapCell> hidden;
    removed.reserve(cells.size());
    for(size_t k = 0; k < cells.size(); k++) {
        const MapCell& c = cells[k];
        if(!mapstore_in_range(map, c.x, c.y, c.z))
            continue;
        const uint32_t x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y), z = static_cast<uint32_t>(c.z);
        if(!mapstore_solid_bit(map, x, y, z))
            continue;
        removed.push_back({edit_make(list_index(map, x, y), mapstore_key(x, y, z)), static_cast<uint32_t>(k)});
        for_each_neighbour(map, x, y, z, [&](uint32_t nx, uint32_t ny, uint32_t nz) {
            if(mapstore_solid_bit(map, nx, ny, nz) && !mapstore_exposed_at(map, nx, ny, nz))
                hidden.push_back({static_cast<int32_t>(nx), static_cast<int32_t>(ny), static_cast<int32_t>(nz)});
        });
    }
    for(const Removal& r : removed) {
        const uint32_t key = edit_key(r.edit);
        mapstore_bit_clear(map.geometry, mapstore_bit_index(map, (key >> 8) & 0xFFF, key >> 20, key & 0xFF));
    }
    // A hidden neighbour that is still solid (not removed itself) and now
    // uncovered never had a colour in the file: it shows the default.
    std::vector<ListEdit> added;
    for(const MapCell& c : hidden) {
        const uint32_t x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y), z = static_cast<uint32_t>(c.z);
        if(mapstore_solid_bit(map, x, y, z) && mapstore_exposed_at(map, x, y, z))
            added.push_back(edit_make(list_index(map, x, y), mapstore_key(x, y, z)));
    }
    // A removed voxel is air afterwards, so no key is both removed and added;
    // neighbours shared by several removed voxels fold here, repeated cells in the merge.
    std::sort(removed.begin(), removed.end());
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    const Removal* r = removed.data();
    const Removal* const r_end = r + removed.size();
    const ListEdit* e = added.data();
    const ListEdit* const e_end = e + added.size();
    while(r != r_end || e != e_end) {
        const uint32_t list = r == r_end   ? edit_list(*e)
                              : e == e_end ? edit_list(r->edit)
                                           : std::min(edit_list(r->edit), edit_list(*e));
        const Removal* r_next = r;
        while(r_next != r_end && edit_list(r_next->edit) == list)
            r_next++;
        const ListEdit* e_next = e;
        while(e_next != e_end && edit_list(*e_next) == list)
            e_next++;
        list_apply(map.color_lists[list], r, r_next, e, e_next, colors);
        r = r_next;
        e = e_next;
    }
}
