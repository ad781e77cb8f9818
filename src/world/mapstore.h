// SPDX-License-Identifier: GPL-3.0-or-later
// Map store: the voxel world as a solid bitmap plus colours of exposed voxels,
// the VXL column codec (reader and streaming writer) and worker snapshots.
//
// Store frame: x (0..width-1), y (0..height-1), z (0..depth-1) with z pointing
// down (z = 0 is the top layer under open sky, z = depth-1 the closed floor).
// Store colours are 0x00RRGGBB read little-endian: blue in bits 0-7, green in
// 8-15, red in 16-23 (bits 24-31 keep a file's fourth byte).
//
// The store has no locks and is not thread-safe: a World (world/map.h) keeps
// its Map behind its lock (write side for every edit and load, read side for
// queries, saves and snapshots; each holder keeps it for one store call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <shared_mutex>
#include <span>
#include <vector>

#include "base/constants.h"

// The colour of a solid voxel that carries no entry (red 0x67, green 0x40, blue 0x28).
inline constexpr uint32_t MAPSTORE_DEFAULT_COLOR = 0x674028;

// Entries a colour list starts with; halving never takes a list below this.
inline constexpr uint32_t MAPSTORE_LIST_CAPACITY = 512;
inline constexpr uint32_t MAPSTORE_LIST_MIN_CAPACITY = 8;

// One coloured voxel: key = y << 20 | x << 8 | z, colour in store order.
struct MapColorEntry {
    uint32_t key;
    uint32_t color;
};

// The colours of one 16 x 16 column area, sorted by key (y, then x, then z).
// Holds exactly one entry for every exposed solid voxel of its area.
struct MapColorList {
    MapColorEntry* entries = nullptr;       // `capacity` slots: in `owned`, or in the map's arena
    std::unique_ptr<MapColorEntry[]> owned; // the list's own array once an edit has grown or rewritten it
    uint32_t capacity = 0;                  // entries allocated
    int32_t count = 0;                      // entries in use
};

// One anonymous mapping that holds the colour lists a VXL load reads, packed
// one after another (huge pages asked for, so a first load does not fault its
// way in 4 KiB at a time). Kept across loads; a list that an edit grows moves
// out into its own array. Move-only owner of the mapping.
struct MapArena {
    MapColorEntry* base = nullptr; // `capacity` entries
    size_t capacity = 0;
    size_t used = 0;    // entries handed out by the current load
    size_t touched = 0; // high-water mark of `used` over the loads since the pages were last given back

    MapArena() = default;
    MapArena(MapArena&& other) noexcept;
    MapArena& operator=(MapArena&& other) noexcept;
    MapArena(const MapArena&) = delete;
    MapArena& operator=(const MapArena&) = delete;
    ~MapArena();
};

// Maps and gives back anonymous memory on a huge-page boundary with huge
// pages asked for (nullptr when no mapping can be made).
void* mapstore_pages_map(size_t bytes);
void mapstore_pages_unmap(void* pages, size_t bytes);

// Allocator of the bitmap's words: arrays of MAPSTORE_PAGES_MIN bytes or more
// (a full map's 2 MiB) get a mapping of their own backed by huge pages, so
// that a first load does not fault the bitmap in 4 KiB at a time.
inline constexpr size_t MAPSTORE_PAGES_MIN = size_t{1} << 20;
template <class T>
struct MapPageAllocator {
    using value_type = T;
    MapPageAllocator() = default;
    template <class U>
    MapPageAllocator(const MapPageAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if(n * sizeof(T) < MAPSTORE_PAGES_MIN)
            return std::allocator<T>().allocate(n);
        if(void* pages = mapstore_pages_map(n * sizeof(T)))
            return static_cast<T*>(pages);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) noexcept {
        if(n * sizeof(T) < MAPSTORE_PAGES_MIN)
            std::allocator<T>().deallocate(p, n);
        else
            mapstore_pages_unmap(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const MapPageAllocator<U>&) const noexcept {
        return true;
    }
};
using MapWords = std::vector<uint32_t, MapPageAllocator<uint32_t>>;

struct Map {
    uint32_t width = 0;  // columns along x
    uint32_t height = 0; // columns along y
    uint32_t depth = 0;  // voxels per column
    // ceil(width/16) x ceil(height/16) lists, row-major: (y/16) * ceil(width/16) + x/16.
    std::vector<MapColorList> color_lists;
    // One bit per voxel, 1 = solid: voxel (x, y, z) is bit z + depth * (x + y * width),
    // in word b / 32 at bit b % 32. A column is `depth` consecutive bits, top first.
    MapWords geometry;
    int32_t streams = 0; // file encodings in progress
    MapArena arena;      // storage of the lists the last VXL load read
};

// A worker's private copy of the map for meshing one area: the colour entries of
// that area and the solid bits of a rectangle of columns around it. The full form
// (`mapstore_snapshot`) copies every column; the region form copies only the
// columns a mesher reads. Columns are addressed in map coordinates either way.
struct MapSnapshot {
    uint32_t width = 0;                 // as in the map
    uint32_t depth = 0;                 // as in the map
    std::vector<uint32_t> geometry;     // bits of the copied columns, layout as in the map
    std::vector<MapColorEntry> entries; // one area's entries, sorted by key
    int32_t count = 0;                  // entries copied
    uint32_t height = 0;                // as in the map
    // The copied rectangle: columns origin_x .. origin_x + columns_x - 1 (mod width),
    // likewise in y. The full snapshot has origin 0 and columns width x height.
    uint32_t origin_x = 0;
    uint32_t origin_y = 0;
    uint32_t columns_x = 0;
    uint32_t columns_y = 0;
    // Per copied column (row-major like `geometry`), the air cells no open air
    // reaches (mesher_snapshot with the open air); empty: all air is seen.
    std::vector<uint64_t> hidden;
};

// Builds a map of the given size (width and height 1..4096, depth 1..64) from
// a VXL file of `vxl.size()` bytes. Returns 1 on success, 0 when the data is
// truncated or malformed (columns read so far keep their content; the rest
// stays solid without entries; an empty span reads nothing) or the size is
// unusable. Bytes after the last complete column are ignored with a WARN. The
// map may be empty (fresh or after `mapstore_free`) or hold an earlier map,
// whose content goes and whose storage is reused (no one may hold a snapshot
// or stream of it).
int mapstore_create(Map& map, uint32_t width, uint32_t height, uint32_t depth, std::span<const uint8_t> vxl);

// The same read by up to `threads` threads (at least one: the caller's). A
// depth-64 map of 1 MiB or more is read in bands of 16 rows while the calling
// thread finds where they start; the map, the result and the log line of a
// malformed file are the same for every count. mapstore_create uses
// mapstore_read_threads(): the machine's hardware threads, at most 4.
int mapstore_create_threads(Map& map, uint32_t width, uint32_t height, uint32_t depth, std::span<const uint8_t> vxl,
                            unsigned threads);
unsigned mapstore_read_threads();

// The same with the bytes given as pointer and length; bytes == nullptr builds
// the flat map instead (one brown floor layer at z = depth-1). Callers holding
// possibly empty data use the span form, so that no data never means flat.
int mapstore_create(Map& map, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* bytes, size_t length);

// Builds a map from its solid columns (`columns[y * width + x]`, bit z set for
// a solid voxel z, depth at most 64) and the colour of every exposed solid
// voxel, asked of `color` (store order; the fourth byte is kept as the VXL
// writer's fourth byte) in key order. Returns 1, or 0 (with a log line) for an
// unusable size or a column count that does not match. The map must be empty.
using MapColorSource = uint32_t (*)(const void* user, uint32_t x, uint32_t y, uint32_t z);
int mapstore_create_columns(Map& map, uint32_t width, uint32_t height, uint32_t depth,
                            std::span<const uint64_t> columns, MapColorSource color, const void* user);

// Releases every colour list, the list grid and the bitmap; the record stays usable.
void mapstore_free(Map& map);

// Solid test: z < 0 is air, z >= depth is solid; x and y wrap modulo width/height.
bool mapstore_is_solid(const Map& map, int32_t x, int32_t y, int32_t z);

// Exposure of a voxel: true when one of its six neighbours is air (sides wrap,
// the floor below z = depth-1 is closed, z = 0 always has open sky above).
// The voxel's own state is not looked at.
bool mapstore_is_exposed(const Map& map, int32_t x, int32_t y, int32_t z);

// Column (x, y) as a mask, bit z set when voxel z is solid: x and y in range
// and the map not empty (no check, no wrap).
uint64_t mapstore_column_solid_any(const Map& map, uint32_t x, uint32_t y);
inline uint64_t mapstore_column_solid(const Map& map, uint32_t x, uint32_t y) {
    if(map.depth != 64)
        return mapstore_column_solid_any(map, x, y);
    const size_t word = 2 * (x + static_cast<size_t>(y) * map.width); // a column is two whole words
    return map.geometry[word] | static_cast<uint64_t>(map.geometry[word + 1]) << 32;
}

// Colour of a voxel: 0 outside the map (no wrap) or for air; the entry's colour;
// MAPSTORE_DEFAULT_COLOR for a solid voxel without an entry.
uint32_t mapstore_get_color(const Map& map, int32_t x, int32_t y, int32_t z);

// Makes the voxel solid with this colour (recolours a solid one); ignored out of range.
void mapstore_set(Map& map, int32_t x, int32_t y, int32_t z, uint32_t color);

// Makes the voxel air; uncovered neighbours get MAPSTORE_DEFAULT_COLOR. Ignored out of range.
void mapstore_remove(Map& map, int32_t x, int32_t y, int32_t z);

// Makes every listed voxel air in one pass (store frame; out-of-range and air
// cells are skipped, a cell may repeat). The store ends exactly as after one
// `mapstore_remove` per cell in any order: voxels that were hidden before and
// are uncovered now get MAPSTORE_DEFAULT_COLOR. Each colour list touched is
// rewritten once, so a structure in a dense area costs one merge per list.
// When `colors` has one slot per cell, each slot receives the colour its cell
// had before the call, as `mapstore_get_color` gave it (0 for air and cells
// out of range).
void mapstore_remove_many(Map& map, std::span<const MapCell> cells, std::span<uint32_t> colors = {});

// Writes the VXL encoding to `path` in 1024-byte pieces (into a temporary file
// that then replaces `path`, or the file a symbolic link `path` points to); returns the bytes written, or 0 (with a log line)
// when path is null or the file cannot be created, written or renamed.
size_t mapstore_write_file(Map& map, const char* path);

// Encodes the whole map into memory (the same bytes `mapstore_write_file` writes).
std::vector<uint8_t> mapstore_encode(Map& map);

// Copies the whole bitmap and the colour list of the area holding column (x, y).
void mapstore_snapshot(const Map& map, MapSnapshot& snapshot, int32_t x, int32_t y);

// Copies the colour list of the area holding column (x, y) and the solid bits of
// the columns x_min .. x_min + columns_x - 1 by y_min .. y_min + columns_y - 1,
// wrapping around the map edges (columns are clamped to the map's size).
void mapstore_snapshot_region(const Map& map, MapSnapshot& snapshot, int32_t x, int32_t y, int32_t x_min, int32_t y_min,
                              uint32_t columns_x, uint32_t columns_y);

// Releases both copies (the record can be filled again).
void mapstore_snapshot_free(MapSnapshot& snapshot);

// Bytes a snapshot copied (bitmap words and entries).
size_t mapstore_snapshot_bytes(const MapSnapshot& snapshot);

// Solid bit of the copy. x, y in 0..width-1/height-1 and inside the copied
// rectangle, z in 0..depth-1: the caller keeps them in range (no check, no wrap).
inline bool mapstore_snapshot_is_solid(const MapSnapshot& s, uint32_t x, uint32_t y, uint32_t z) {
    uint32_t lx = x - s.origin_x;
    if(lx >= s.width) // x below the origin: the rectangle wraps past the map edge
        lx += s.width;
    uint32_t ly = y - s.origin_y;
    if(ly >= s.height)
        ly += s.height;
    size_t bit = (static_cast<size_t>(ly) * s.columns_x + lx) * s.depth + z;
    return (s.geometry[bit >> 5] >> (bit & 31)) & 1u;
}

// Binary search of the copied entries: the colour's low 24 bits, 0 without an entry.
uint32_t mapstore_snapshot_get_color(const MapSnapshot& snapshot, int32_t x, int32_t y, int32_t z);
