// SPDX-License-Identifier: GPL-3.0-or-later
// Map store: the solid bitmap, the per-area colour lists and their exposure
// invariant, voxel edits, and worker snapshots. The VXL codec is in mapstore_vxl.cpp.
#include "world/mapstore.h"

#include <bit>

#include "world/mapstore_internal.h"

#include <algorithm>
#include <cstring>

// ---- colour lists ----------------------------------------------------------

namespace {

// Index of the first entry whose key is not below `key`.
int32_t list_lower_bound(const MapColorList& list, uint32_t key) {
    // The list must be sorted by ascending key with no duplicates. The result is `count` when
    // every key is below `key`, and 0 for an empty list, so callers compare it with `count` before
    // reading the entry.
    const MapColorEntry* begin = list.entries;
    const MapColorEntry* end = begin + list.count;
    const MapColorEntry* it =
        std::lower_bound(begin, end, key, [](const MapColorEntry& e, uint32_t k) { return e.key < k; });
    return static_cast<int32_t>(it - begin);
}

} // namespace

// Moves the list to a new owned array of `capacity` entries, which must be at least `count`. The
// new array is left uninitialised beyond the copied entries. Pointers into the old storage are
// invalid afterwards.
void mapstore_list_reallocate(MapColorList& list, uint32_t capacity) {
    auto fresh = std::make_unique_for_overwrite<MapColorEntry[]>(capacity);
    // The copy comes before `owned` is replaced, because `entries` may point into the array that
    // the assignment below frees.
    if(list.count > 0)
        std::memcpy(fresh.get(), list.entries, static_cast<size_t>(list.count) * sizeof(MapColorEntry));
    list.owned = std::move(fresh);
    list.entries = list.owned.get();
    list.capacity = capacity;
}

// Adds at the end without searching, so the caller must supply keys in ascending order and never
// one already present. An unsorted list would break the binary search in find, insert and delete.
void mapstore_list_append(MapColorList& list, uint32_t key, uint32_t color) {
    // The minimum matters for a list with capacity 0, as a VXL read starts out with: doubling
    // alone would leave it at 0.
    if(static_cast<uint32_t>(list.count) == list.capacity)
        mapstore_list_reallocate(list, std::max(list.capacity * 2, MAPSTORE_LIST_MIN_CAPACITY));
    list.entries[list.count++] = {key, color};
}

// The returned pointer lasts only until the list is next changed, since inserts and deletes shift
// entries and may reallocate the array.
const MapColorEntry* mapstore_list_find(const MapColorList& list, uint32_t key) {
    int32_t i = list_lower_bound(list, key);
    if(i < list.count && list.entries[i].key == key)
        return &list.entries[i];
    return nullptr;
}

// Adds or recolours one entry, keeping the list sorted. x and y wrap around the map edges, while a
// z outside the map is ignored. The exposure test reads the current geometry, so an edit must
// change the solid bits before calling this.
void mapstore_list_insert(Map& map, int32_t x, int32_t y, int32_t z, uint32_t color) {
    if(z < 0 || static_cast<uint32_t>(z) >= map.depth)
        return;
    uint32_t ux = mapstore_wrap(x, map.width);
    uint32_t uy = mapstore_wrap(y, map.height);
    uint32_t uz = static_cast<uint32_t>(z);
    // A solid voxel with all sides covered gets no entry, which keeps buried voxels out of the
    // colour lists.
    if(mapstore_solid_bit(map, ux, uy, uz) && !mapstore_exposed_at(map, ux, uy, uz))
        return;
    MapColorList& list = mapstore_list_of(map, ux, uy);
    uint32_t key = mapstore_key(ux, uy, uz);
    int32_t i = list_lower_bound(list, key);
    // A key already present is recoloured in place, so keys stay unique.
    if(i < list.count && list.entries[i].key == key) {
        list.entries[i].color = color;
        return;
    }
    if(static_cast<uint32_t>(list.count) == list.capacity)
        mapstore_list_reallocate(list, std::max(list.capacity * 2, MAPSTORE_LIST_MIN_CAPACITY));
    // Taken only after the possible reallocation, which moves the entries; the index `i` remains
    // valid across it.
    MapColorEntry* at = list.entries + i;
    // Source and destination overlap, hence memmove. With count 5 and i = 2, entries 2 to 4 move
    // to 3 to 5 and slot 2 becomes free.
    std::memmove(at + 1, at, static_cast<size_t>(list.count - i) * sizeof(MapColorEntry));
    *at = {key, color};
    list.count++;
}

// Drops the entry of a voxel that is still solid. For an air voxel it does nothing, so a removal
// has to call this before it clears the solid bit. A missing entry is ignored too.
void mapstore_list_delete(Map& map, int32_t x, int32_t y, int32_t z) {
    if(z < 0 || static_cast<uint32_t>(z) >= map.depth)
        return;
    uint32_t ux = mapstore_wrap(x, map.width);
    uint32_t uy = mapstore_wrap(y, map.height);
    uint32_t uz = static_cast<uint32_t>(z);
    if(!mapstore_solid_bit(map, ux, uy, uz))
        return;
    MapColorList& list = mapstore_list_of(map, ux, uy);
    uint32_t key = mapstore_key(ux, uy, uz);
    int32_t i = list_lower_bound(list, key);
    if(i >= list.count || list.entries[i].key != key)
        return;
    MapColorEntry* at = list.entries + i;
    std::memmove(at, at + 1, static_cast<size_t>(list.count - i - 1) * sizeof(MapColorEntry));
    // Shrinking waits for a quarter so that the list has spare room afterwards. If the minimum
    // allows it, capacity 256 becomes 128 at 64 entries, and 64 more fit before it grows again;
    // shrinking at half would reallocate on alternating inserts and deletes.
    list.count--;
    // Halve at a quarter full; the floor keeps a list that empties from ever
    // reaching capacity 0, from which doubling could not grow it again.
    if(static_cast<uint32_t>(list.count) * 4 <= list.capacity && list.capacity / 2 >= MAPSTORE_LIST_MIN_CAPACITY)
        mapstore_list_reallocate(list, list.capacity / 2);
}

// ---- creation ----------------------------------------------------------------

bool mapstore_allocate(Map& map, uint32_t width, uint32_t height, uint32_t depth, MapStart start) {
    // The dimensions are cleared first and set only once the size is accepted, so a refused size
    // leaves an empty map with no dimensions, not the old ones over released storage.
    map.width = 0;
    map.height = 0;
    map.depth = 0;
    map.streams = 0;
    if(width == 0 || height == 0 || depth == 0 || width > MAPSTORE_MAX_SIDE || height > MAPSTORE_MAX_SIDE ||
       depth > MAPSTORE_MAX_DEPTH) {
        log_error("map size %ux%ux%u is not supported", width, height, depth);
        map.color_lists.clear();
        map.geometry.clear();
        mapstore_arena_release(map.arena);
        return false;
    }
    map.width = width;
    map.height = height;
    map.depth = depth;
    // The storage of a map held before is reused: the bitmap keeps its
    // allocation, the arena its mapping, and outside a VXL read each list its
    // own array unless that has grown past MAPSTORE_LIST_REUSE_MAX, so a new
    // map does not fault its pages in again.
    size_t lists = static_cast<size_t>((width + 15) / 16) * ((height + 15) / 16);
    // One list per 16 x 16 area of columns, rounded up at the edges: 512 x 512 gives 32 x 32 =
    // 1024 lists, and a width of 100 gives 7 across.
    map.color_lists.resize(lists);
    map.arena.used = 0;
    for(auto& list : map.color_lists) {
        // Emptied before any reallocation below, so that no entries of the previous map are copied
        // over.
        list.count = 0;
        // For a VXL read the lists start without storage of their own. The other starts need an
        // owned array, and a list that lacks one gets it in the branch below.
        if(start == MapStart::VxlRead) {
            list.owned.reset();
            list.entries = nullptr;
            list.capacity = 0;
        } else if(list.capacity < MAPSTORE_LIST_CAPACITY || list.capacity > MAPSTORE_LIST_REUSE_MAX || !list.owned) {
            mapstore_list_reallocate(list, MAPSTORE_LIST_CAPACITY);
        }
    }
    // One bit per voxel, rounded up to whole 32-bit words; 512 x 512 x 64 takes 524288 words. The
    // cast makes the whole product size_t, not 32-bit.
    size_t words = (static_cast<size_t>(width) * height * depth + 31) / 32;
    if(start == MapStart::VxlRead && depth == 64)
        map.geometry.resize(words); // every word is stored by the reader (or its fill after a failure)
    else
        map.geometry.assign(words, start == MapStart::Air ? 0u : 0xFFFFFFFFu);
    return true;
}

int mapstore_create(Map& map, uint32_t width, uint32_t height, uint32_t depth, std::span<const uint8_t> vxl) {
    return mapstore_create_threads(map, width, height, depth, vxl, mapstore_read_threads());
}

int mapstore_create_threads(Map& map, uint32_t width, uint32_t height, uint32_t depth, std::span<const uint8_t> vxl,
                            unsigned threads) {
    if(!mapstore_allocate(map, width, height, depth, MapStart::VxlRead))
        return 0;
    // At least one thread is passed on, even when the caller asks for 0.
    return mapstore_read_vxl(map, vxl, std::max(threads, 1u));
}

int mapstore_create(Map& map, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* bytes, size_t length) {
    // Only a null pointer selects the flat map. A non-null pointer with length 0 still goes to the
    // VXL reader.
    if(bytes)
        return mapstore_create(map, width, height, depth, std::span<const uint8_t>(bytes, length));
    if(!mapstore_allocate(map, width, height, depth, MapStart::Air))
        return 0;
    // The flat map: one exposed floor voxel per column. Columns are visited in
    // key order, so entries append in sorted order, as mapstore_set would leave them.
    for(uint32_t y = 0; y < height; y++) {
        for(uint32_t x = 0; x < width; x++) {
            // z grows downwards, so depth - 1 is the bottom layer.
            mapstore_bit_set(map.geometry, mapstore_bit_index(map, x, y, depth - 1));
            mapstore_list_append(mapstore_list_of(map, x, y), mapstore_key(x, y, depth - 1), MAPSTORE_DEFAULT_COLOR);
        }
    }
    return 1;
}

// Builds the map from one 64-bit mask per column, at index y * width + x with bit z for voxel z.
// `color` is called once for each exposed voxel, with `user` passed through. A wrong depth or
// column count is refused before allocation and leaves the map as it was, whereas a size refused
// by mapstore_allocate empties it.
int mapstore_create_columns(Map& map, uint32_t width, uint32_t height, uint32_t depth,
                            std::span<const uint64_t> columns, MapColorSource color, const void* user) {
    if(depth > 64 || columns.size() != static_cast<size_t>(width) * height) {
        log_error("Map columns refused: %zu columns for %u x %u x %u", columns.size(), width, height, depth);
        return 0;
    }
    if(!mapstore_allocate(map, width, height, depth, MapStart::Air))
        return 0;
    // Both passes read the columns through this mask, so the geometry and the colour lists agree
    // on which voxels exist.
    const uint64_t inside = mapstore_depth_mask(depth);
    auto column = [&](uint32_t x, uint32_t y) { return columns[static_cast<size_t>(y) * width + x] & inside; };
    for(uint32_t y = 0; y < height; y++) {
        for(uint32_t x = 0; x < width; x++) {
            const uint64_t bits = column(x, y);
            const size_t first = mapstore_bit_index(map, x, y, 0);
            if(depth == 64) { // a column is two whole words
                // The low word holds z 0 to 31 and the high word z 32 to 63. This works because
                // 64-bit columns begin on a word boundary.
                map.geometry[first >> 5] = static_cast<uint32_t>(bits);
                map.geometry[(first >> 5) + 1] = static_cast<uint32_t>(bits >> 32);
                continue;
            }
            // Clearing the lowest set bit each round visits only solid voxels: 0b1010 gives z = 1,
            // then z = 3.
            for(uint64_t b = bits; b; b &= b - 1)
                mapstore_bit_set(map.geometry, first + static_cast<size_t>(std::countr_zero(b)));
        }
    }
    // A voxel is covered when its four side neighbours (wrapping), the voxel
    // above (z = 0 has open sky) and the one below (the floor is closed) are solid.
    const uint64_t floor = 1ull << (depth - 1);
    for(uint32_t y = 0; y < height; y++) {
        const uint32_t yp = y + 1 == height ? 0 : y + 1, ym = y == 0 ? height - 1 : y - 1;
        for(uint32_t x = 0; x < width; x++) {
            const uint32_t xp = x + 1 == width ? 0 : x + 1, xm = x == 0 ? width - 1 : x - 1;
            const uint64_t c = column(x, y);
            // Works on all voxels of a column at once. `c << 1` brings voxel z - 1 to bit z and
            // leaves bit 0 clear, so z = 0 is never covered; `c >> 1` brings z + 1 to bit z. With
            // depth 4 and this column and its neighbours all 0b1110, the shifts give 0b11100 and
            // 0b0111 | 0b1000, so covered is 0b1100 and only z = 1 is exposed.
            const uint64_t covered =
                column(x, yp) & column(x, ym) & column(xp, y) & column(xm, y) & (c << 1) & ((c >> 1) | floor);
            MapColorList& list = mapstore_list_of(map, x, y);
            // Bits come out in ascending z, inside ascending x and y. mapstore_list_append does
            // not sort, so this order is what keeps each list searchable.
            for(uint64_t exposed = c & ~covered; exposed; exposed &= exposed - 1) {
                const uint32_t z = static_cast<uint32_t>(std::countr_zero(exposed));
                mapstore_list_append(list, mapstore_key(x, y, z), color(user, x, y, z));
            }
        }
    }
    return 1;
}

void mapstore_free(Map& map) {
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. The queries below recognise a freed map by its empty geometry.
    std::vector<MapColorList>().swap(map.color_lists);
    mapstore_arena_release(map.arena);
    MapWords().swap(map.geometry);
    map.width = 0;
    map.height = 0;
    map.depth = 0;
}

// ---- queries -----------------------------------------------------------------

bool mapstore_exposed_at(const Map& map, uint32_t x, uint32_t y, uint32_t z) {
    // Open sky lies above the top layer. This return also keeps `z - 1` in the last test from
    // wrapping below zero. Whether the voxel itself is solid is not checked here, and x, y and z
    // must already lie inside the map.
    if(z == 0)
        return true;
    uint32_t xp = x + 1 == map.width ? 0 : x + 1;
    uint32_t xm = x == 0 ? map.width - 1 : x - 1;
    uint32_t yp = y + 1 == map.height ? 0 : y + 1;
    uint32_t ym = y == 0 ? map.height - 1 : y - 1;
    // Side neighbours wrap around the map edges. The bottom layer has no test below it, so the
    // floor alone never exposes a voxel.
    return !mapstore_solid_bit(map, x, yp, z) || !mapstore_solid_bit(map, x, ym, z) ||
           !mapstore_solid_bit(map, xp, y, z) || !mapstore_solid_bit(map, xm, y, z) ||
           (z + 1 < map.depth && !mapstore_solid_bit(map, x, y, z + 1)) || !mapstore_solid_bit(map, x, y, z - 1);
}

bool mapstore_is_solid(const Map& map, int32_t x, int32_t y, int32_t z) {
    // Above the map is air, below it is solid. An empty map counts as solid from z = 0 down, and
    // that test must come before the wrap, which would otherwise work with a width of 0.
    if(z < 0)
        return false;
    if(static_cast<uint32_t>(z) >= map.depth || map.geometry.empty())
        return true;
    return mapstore_solid_bit(map, mapstore_wrap(x, map.width), mapstore_wrap(y, map.height), static_cast<uint32_t>(z));
}

bool mapstore_is_exposed(const Map& map, int32_t x, int32_t y, int32_t z) {
    // Gives false outside the depth range and for an empty map. Air can be reported as exposed, so
    // callers that mean solid voxels test mapstore_is_solid as well.
    if(z < 0 || static_cast<uint32_t>(z) >= map.depth || map.geometry.empty())
        return false;
    return mapstore_exposed_at(map, mapstore_wrap(x, map.width), mapstore_wrap(y, map.height),
                               static_cast<uint32_t>(z));
}

uint64_t mapstore_column_solid_any(const Map& map, uint32_t x, uint32_t y) {
    return mapstore_column_bits(map, x, y);
}

// Out-of-range coordinates and air give 0; x and y are not wrapped here. A solid voxel without an
// entry, such as a buried one, gives the default colour.
uint32_t mapstore_get_color(const Map& map, int32_t x, int32_t y, int32_t z) {
    if(!mapstore_in_range(map, x, y, z))
        return 0;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    if(!mapstore_solid_bit(map, ux, uy, uz))
        return 0;
    const MapColorEntry* entry = mapstore_list_find(mapstore_list_of(map, ux, uy), mapstore_key(ux, uy, uz));
    return entry ? entry->color : MAPSTORE_DEFAULT_COLOR;
}

// ---- edits -------------------------------------------------------------------

namespace {

// Coordinates are signed and may lie one step outside the map. The x and y ones wrap when looked
// up, but the edits have to check z themselves.
struct Neighbour {
    int32_t x, y, z;
};

// The six neighbours in the order the edits visit them: +y, -y, +x, -x, below, above.
std::array<Neighbour, 6> neighbours_of(int32_t x, int32_t y, int32_t z) {
    return {{{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z}, {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}}};
}

} // namespace

// Makes a voxel solid and updates the lists around it. On an already solid voxel it only
// recolours, and if that voxel is buried the colour is dropped, since the insert refuses it.
void mapstore_set(Map& map, int32_t x, int32_t y, int32_t z, uint32_t color) {
    if(!mapstore_in_range(map, x, y, z))
        return;
    // The bit is set before the neighbour loop, which must see the new voxel to find out which
    // neighbours it has just covered.
    mapstore_bit_set(map.geometry, mapstore_bit_index(map, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                      static_cast<uint32_t>(z)));
    mapstore_list_insert(map, x, y, z, color);
    for(const Neighbour& n : neighbours_of(x, y, z)) {
        if(n.z < 0 || static_cast<uint32_t>(n.z) >= map.depth)
            continue;
        // Air neighbours may get here too; mapstore_list_delete ignores them because their solid
        // bit is clear.
        if(!mapstore_is_exposed(map, n.x, n.y, n.z))
            mapstore_list_delete(map, n.x, n.y, n.z);
    }
}

// Clears a voxel and gives an entry to each neighbour this uncovers. Removing air changes nothing,
// because its solid neighbours are exposed already and none counts as hidden.
void mapstore_remove(Map& map, int32_t x, int32_t y, int32_t z) {
    if(!mapstore_in_range(map, x, y, z))
        return;
    std::array<Neighbour, 6> around = neighbours_of(x, y, z);
    // Recorded while the voxel is still in place. Afterwards a newly uncovered neighbour would
    // look the same as one that was exposed before, and the default colour would overwrite its
    // real one.
    std::array<bool, 6> hidden{};
    for(size_t i = 0; i < around.size(); i++) {
        const Neighbour& n = around[i];
        if(n.z < 0 || static_cast<uint32_t>(n.z) >= map.depth)
            continue; // above the top layer, or below the closed floor
        hidden[i] = mapstore_is_solid(map, n.x, n.y, n.z) && !mapstore_is_exposed(map, n.x, n.y, n.z);
    }
    // Must precede clearing the bit, since mapstore_list_delete skips voxels that are not solid
    // and the entry would stay behind.
    mapstore_list_delete(map, x, y, z);
    mapstore_bit_clear(map.geometry, mapstore_bit_index(map, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                        static_cast<uint32_t>(z)));
    // Voxels uncovered here never had a colour in the file: they show the default.
    for(size_t i = 0; i < around.size(); i++) {
        const Neighbour& n = around[i];
        if(hidden[i] && mapstore_is_exposed(map, n.x, n.y, n.z))
            mapstore_list_insert(map, n.x, n.y, n.z, MAPSTORE_DEFAULT_COLOR);
    }
}

// ---- snapshots ---------------------------------------------------------------

namespace {

// Copies the colours of a single area, the one holding the wrapped column (x, y), not those of the
// whole map.
void snapshot_copy_entries(const Map& map, MapSnapshot& snapshot, int32_t x, int32_t y) {
    const MapColorList& list = mapstore_list_of(map, mapstore_wrap(x, map.width), mapstore_wrap(y, map.height));
    snapshot.entries.assign(list.entries, list.entries + list.count);
    snapshot.count = list.count;
}

} // namespace

void mapstore_snapshot(const Map& map, MapSnapshot& snapshot, int32_t x, int32_t y) {
    snapshot.width = map.width;
    snapshot.height = map.height;
    snapshot.depth = map.depth;
    snapshot.hidden.clear();
    snapshot.origin_x = 0;
    snapshot.origin_y = 0;
    snapshot.columns_x = map.width;
    snapshot.columns_y = map.height;
    snapshot.geometry.assign(map.geometry.begin(), map.geometry.end());
    if(map.geometry.empty()) {
        snapshot.entries.clear();
        snapshot.count = 0;
        return;
    }
    snapshot_copy_entries(map, snapshot, x, y);
}

void mapstore_snapshot_region(const Map& map, MapSnapshot& snapshot, int32_t x, int32_t y, int32_t x_min, int32_t y_min,
                              uint32_t columns_x, uint32_t columns_y) {
    snapshot.width = map.width;
    snapshot.height = map.height;
    snapshot.depth = map.depth;
    if(map.geometry.empty()) {
        snapshot = MapSnapshot{};
        return;
    }
    uint32_t cols_x = std::min(columns_x, map.width);
    uint32_t cols_y = std::min(columns_y, map.height);
    uint32_t ox = mapstore_wrap(x_min, map.width);
    uint32_t oy = mapstore_wrap(y_min, map.height);
    snapshot.hidden.clear();
    snapshot.origin_x = ox;
    snapshot.origin_y = oy;
    snapshot.columns_x = cols_x;
    snapshot.columns_y = cols_y;
    size_t bits = static_cast<size_t>(cols_x) * cols_y * map.depth;
    snapshot.geometry.assign((bits + 31) / 32, 0u);
    for(uint32_t ly = 0; ly < cols_y; ly++) {
        uint32_t sy = oy + ly < map.height ? oy + ly : oy + ly - map.height;
        // One row of columns is at most two runs: up to the map edge, then from x = 0.
        uint32_t first = std::min(cols_x, map.width - ox);
        size_t dst = static_cast<size_t>(ly) * cols_x * map.depth;
        mapstore_bits_copy(snapshot.geometry.data(), dst, map.geometry.data(), mapstore_bit_index(map, ox, sy, 0),
                           static_cast<size_t>(first) * map.depth);
        if(first < cols_x)
            mapstore_bits_copy(snapshot.geometry.data(), dst + static_cast<size_t>(first) * map.depth,
                               map.geometry.data(), mapstore_bit_index(map, 0, sy, 0),
                               static_cast<size_t>(cols_x - first) * map.depth);
    }
    snapshot_copy_entries(map, snapshot, x, y);
}

void mapstore_snapshot_free(MapSnapshot& snapshot) {
    snapshot.geometry = {};
    snapshot.entries = {};
    snapshot.count = 0;
}

size_t mapstore_snapshot_bytes(const MapSnapshot& snapshot) {
    // Counts the contents held, not capacity the containers may have reserved.
    return snapshot.geometry.size() * sizeof(uint32_t) + static_cast<size_t>(snapshot.count) * sizeof(MapColorEntry);
}

// Searches the copied list, so only voxels of the area chosen for the snapshot can be found. The
// coordinates go into the key as given, without wrapping.
uint32_t mapstore_snapshot_get_color(const MapSnapshot& snapshot, int32_t x, int32_t y, int32_t z) {
    uint32_t key = mapstore_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    const MapColorEntry* begin = snapshot.entries.data();
    const MapColorEntry* end = begin + snapshot.count;
    const MapColorEntry* it =
        std::lower_bound(begin, end, key, [](const MapColorEntry& e, uint32_t k) { return e.key < k; });
    // Only the low 24 bits are returned. A voxel without an entry gives 0, unlike
    // mapstore_get_color, which falls back to the default colour for solid voxels.
    if(it != end && it->key == key)
        return it->color & 0xFFFFFFu;
    return 0;
}
