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

// One change to a colour list, packed so that edits sort by list, then key:
// list index in bits 33..63, voxel key in bits 1..32, bit 0 set for adding
// the key with the default colour (clear: removing its entry).
using ListEdit = uint64_t;

ListEdit edit_make(uint32_t list, uint32_t key, bool insert) {
    return static_cast<uint64_t>(list) << 33 | static_cast<uint64_t>(key) << 1 | (insert ? 1u : 0u);
}
uint32_t edit_list(ListEdit e) {
    return static_cast<uint32_t>(e >> 33);
}
uint32_t edit_key(ListEdit e) {
    return static_cast<uint32_t>(e >> 1);
}
bool edit_insert(ListEdit e) {
    return e & 1u;
}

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

// Rewrites one list with the sorted edits [begin, end) applied in one merge.
void list_apply(MapColorList& list, const ListEdit* begin, const ListEdit* end) {
    size_t inserts = 0;
    for(const ListEdit* e = begin; e != end; e++)
        inserts += edit_insert(*e);
    const size_t bound = static_cast<size_t>(list.count) + inserts;
    auto merged = std::make_unique_for_overwrite<MapColorEntry[]>(std::max<size_t>(bound, 1));
    size_t n = 0;
    int32_t i = 0;
    for(const ListEdit* e = begin; e != end; e++) {
        while(i < list.count && list.entries[i].key < edit_key(*e))
            merged[n++] = list.entries[i++];
        const bool present = i < list.count && list.entries[i].key == edit_key(*e);
        if(edit_insert(*e)) {
            // An insert over an existing entry recolours it, as a single insert does.
            merged[n++] = {edit_key(*e), MAPSTORE_DEFAULT_COLOR};
            i += present;
        } else {
            i += present; // dropped
        }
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

void mapstore_remove_many(Map& map, std::span<const MapCell> cells) {
    if(map.geometry.empty())
        return;
    // The solid cells to remove, and the solid neighbours hidden before any of them goes.
    std::vector<MapCell> removed;
    std::vector<MapCell> hidden;
    removed.reserve(cells.size());
    for(const MapCell& c : cells) {
        if(!mapstore_in_range(map, c.x, c.y, c.z))
            continue;
        const uint32_t x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y), z = static_cast<uint32_t>(c.z);
        if(!mapstore_solid_bit(map, x, y, z))
            continue;
        removed.push_back(c);
        for_each_neighbour(map, x, y, z, [&](uint32_t nx, uint32_t ny, uint32_t nz) {
            if(mapstore_solid_bit(map, nx, ny, nz) && !mapstore_exposed_at(map, nx, ny, nz))
                hidden.push_back({static_cast<int32_t>(nx), static_cast<int32_t>(ny), static_cast<int32_t>(nz)});
        });
    }
    std::vector<ListEdit> edits;
    edits.reserve(removed.size() + hidden.size());
    for(const MapCell& c : removed) {
        const uint32_t x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y), z = static_cast<uint32_t>(c.z);
        edits.push_back(edit_make(list_index(map, x, y), mapstore_key(x, y, z), false));
    }
    for(const MapCell& c : removed)
        mapstore_bit_clear(map.geometry, mapstore_bit_index(map, static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y),
                                                            static_cast<uint32_t>(c.z)));
    // A hidden neighbour that is still solid (not removed itself) and now
    // uncovered never had a colour in the file: it shows the default.
    for(const MapCell& c : hidden) {
        const uint32_t x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y), z = static_cast<uint32_t>(c.z);
        if(mapstore_solid_bit(map, x, y, z) && mapstore_exposed_at(map, x, y, z))
            edits.push_back(edit_make(list_index(map, x, y), mapstore_key(x, y, z), true));
    }
    // A removed voxel is air afterwards, so no key is both removed and added;
    // repeated cells and neighbours shared by several removed voxels fold here.
    std::sort(edits.begin(), edits.end());
    edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
    for(size_t begin = 0; begin < edits.size();) {
        size_t end = begin;
        while(end < edits.size() && edit_list(edits[end]) == edit_list(edits[begin]))
            end++;
        list_apply(map.color_lists[edit_list(edits[begin])], edits.data() + begin, edits.data() + end);
        begin = end;
    }
}
