// SPDX-License-Identifier: GPL-3.0-or-later
// Collapse check: the request queue, the worker thread, the lowest-first flood
// fill that tells floating structures from grounded ones, their removal in one
// pass, and the debris record (voxel table, pivot and outer faces) handed to
// the main thread.
#include "world/collapse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "world/map.h"
#include "world/mapstore.h"
#include "world/openair.h"

Channel<CollapseRequest> collapse_requests;
Channel<Debris> collapse_results;

namespace {

// The worker, joined by collapse_shutdown; guarded by worker_lock.
std::mutex worker_lock;
std::thread worker;

// Game heights below this are ground.
constexpr int32_t GROUND_HEIGHT = 2;

bool in_map(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < MAP_WIDTH && z >= 0 && z < MAP_LENGTH && y >= 0 && y < MAP_DEPTH;
}

// Min-heap of voxel keys by height (the key's lowest byte), lowest first.
struct HeightHeap {
    std::vector<uint32_t> keys;
    struct Later { // a function object, so that the heap steps inline the test
        bool operator()(uint32_t a, uint32_t b) const { return (a & 0xFF) > (b & 0xFF); }
    };
    void push(uint32_t key) {
        keys.push_back(key);
        std::push_heap(keys.begin(), keys.end(), Later{});
    }
    uint32_t pop() {
        std::pop_heap(keys.begin(), keys.end(), Later{});
        uint32_t key = keys.back();
        keys.pop_back();
        return key;
    }
};

// Neighbour offsets in the order the fill visits them: +x, -x, +y, -y, +z, -z.
constexpr int32_t FILL_STEPS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// The structure table's own hash and compare for its 32-bit keys: the same
// values the byte-wise default gives (so buckets, and with them the order of
// the faces, stay as they were), without the byte loop and memcmp.
uint32_t voxel_key_hash(const void* key, size_t) {
    uint32_t k;
    std::memcpy(&k, key, sizeof k);
    uint32_t h = 5381;
    for(int i = 0; i < 4; i++)
        h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(k >> (8 * i))));
    return h;
}
int voxel_key_compare(const void* a, const void* b, size_t) {
    uint32_t ka, kb;
    std::memcpy(&ka, a, sizeof ka);
    std::memcpy(&kb, b, sizeof kb);
    return ka != kb;
}

// The voxels a fill has found: one 64-bit mask per column (bit y set for a
// found voxel at game height y), kept in tiles of 16 x 16 columns that are
// made as the fill reaches them, and the keys with their colours in the order
// they were found (the colours taken when the structure is removed), from
// which the debris table is built once the structure is known to float.
struct FoundVoxels {
    static constexpr int32_t TILE = 16;
    static constexpr int32_t TILES_X = MAP_WIDTH / TILE;
    static constexpr int32_t TILES_Z = MAP_LENGTH / TILE;
    static constexpr int32_t NO_TILE = -1;
    std::vector<int32_t> tile_of;                     // tile (x / 16, z / 16) -> its index in `masks` / 256, or NO_TILE
    std::vector<uint64_t> masks;                      // 256 masks per tile, row-major in z then x
    std::vector<std::pair<uint32_t, uint32_t>> order; // key, colour (game order)
};

static_assert(MAP_DEPTH <= 64, "a column's found voxels fit one mask");

void found_setup(FoundVoxels& found) {
    found.tile_of.assign(static_cast<size_t>(FoundVoxels::TILES_X) * FoundVoxels::TILES_Z, FoundVoxels::NO_TILE);
    found.masks.clear();
    found.masks.reserve(64 * 256);
    found.order.clear();
}

size_t found_tile(int32_t x, int32_t z) {
    return static_cast<size_t>(z / FoundVoxels::TILE) * FoundVoxels::TILES_X +
           static_cast<size_t>(x / FoundVoxels::TILE);
}
size_t found_cell(int32_t x, int32_t z) {
    return static_cast<size_t>(z % FoundVoxels::TILE) * FoundVoxels::TILE + static_cast<size_t>(x % FoundVoxels::TILE);
}

// The found voxels of column (x, z) inside the map.
uint64_t found_column(const FoundVoxels& found, int32_t x, int32_t z) {
    const int32_t tile = found.tile_of[found_tile(x, z)];
    return tile == FoundVoxels::NO_TILE ? 0 : found.masks[static_cast<size_t>(tile) * 256 + found_cell(x, z)];
}

bool found_contains(const FoundVoxels& found, uint32_t key) {
    return (found_column(found, debris_key_x(key), debris_key_z(key)) >> debris_key_y(key)) & 1u;
}

// Adds a voxel (inside the map) that is not in the set yet.
void found_add(FoundVoxels& found, uint32_t key, uint32_t color) {
    const int32_t x = debris_key_x(key), z = debris_key_z(key);
    int32_t& tile = found.tile_of[found_tile(x, z)];
    if(tile == FoundVoxels::NO_TILE) {
        tile = static_cast<int32_t>(found.masks.size() / 256);
        found.masks.resize(found.masks.size() + 256, 0);
    }
    found.masks[static_cast<size_t>(tile) * 256 + found_cell(x, z)] |= 1ull << debris_key_y(key);
    found.order.emplace_back(key, color);
}

// Voxels the fill takes from the heap per hold of the read lock: long enough
// to make the lock cheap, short enough that an edit waits little.
constexpr int FILL_BATCH = 2048;

// Store-frame reads for the fill; the caller holds the world's read lock.
// The solid test reads the column's bits straight from the store when the
// map has the game's size (always, once a map is loaded).
bool store_solid(const World& world, int32_t x, int32_t y, int32_t z) {
    const Map& map = world.map;
    if(map.width == MAP_WIDTH && map.height == MAP_LENGTH && map.depth == MAP_DEPTH && !map.geometry.empty())
        return (mapstore_column_solid(map, static_cast<uint32_t>(x), static_cast<uint32_t>(z)) >>
                game_y_to_store_z(y)) &
               1u;
    return mapstore_is_solid(map, x, z, game_y_to_store_z(y));
}
// Fills `found` with the structure of the start voxel. False as soon as the
// fill reaches the ground. The map is read under the read lock, one hold per batch.
bool fill_structure(const World& world, const CollapseRequest& start, FoundVoxels& found) {
    HeightHeap heap;
    heap.keys.reserve(256);
    found_setup(found);
    uint32_t start_key = debris_key(start.x, start.y, start.z);
    found_add(found, start_key, 0);
    heap.push(start_key);
    while(!heap.keys.empty()) {
        std::shared_lock lock(world.lock);
        for(int n = 0; n < FILL_BATCH && !heap.keys.empty(); n++) {
            uint32_t key = heap.pop();
            int32_t x = debris_key_x(key), y = debris_key_y(key), z = debris_key_z(key);
            if(y < GROUND_HEIGHT)
                return false;
            for(const auto& step : FILL_STEPS) {
                int32_t nx = x + step[0], ny = y + step[1], nz = z + step[2];
                if(!in_map(nx, ny, nz))
                    continue;
                if(((found_column(found, nx, nz) >> ny) & 1u) || !store_solid(world, nx, ny, nz))
                    continue;
                uint32_t nkey = debris_key(nx, ny, nz);
                found_add(found, nkey, 0);
                heap.push(nkey);
            }
        }
    }
    return true;
}

// Removes the structure from the map under one hold of the write lock,
// taking each voxel's colour as it goes, then tells the listener of each
// column once, in the order the voxels were found (in one call when it takes
// a batch). A voxel already made air by an edit since the fill found it falls
// with the default colour.
void remove_structure(World& world, FoundVoxels& found) {
    std::vector<MapCell> cells;
    cells.reserve(found.order.size());
    for(const auto& [key, color] : found.order)
        cells.push_back(cell_game_to_store({debris_key_x(key), debris_key_y(key), debris_key_z(key)}));
    std::vector<uint32_t> colors(cells.size());
    std::vector<uint32_t> opened; // columns whose enclosed air the fall opened
    {
        std::unique_lock lock(world.lock);
        mapstore_remove_many(world.map, cells, colors);
        if(!world.open_air.empty())
            openair_extend(world.map, world.open_air, cells, opened);
    }
    for(size_t i = 0; i < cells.size(); i++)
        found.order[i].second = color_store_to_game(colors[i] ? colors[i] : MAPSTORE_DEFAULT_COLOR);
    const MapListener& listener = world.listener;
    if(!listener.column_changed && !listener.columns_changed)
        return;
    std::vector<bool> told(static_cast<size_t>(MAP_WIDTH) * MAP_LENGTH);
    std::vector<MapColumn> columns;
    for(const MapCell& c : cells) {
        const size_t column = static_cast<size_t>(c.y) * MAP_WIDTH + static_cast<size_t>(c.x);
        if(told[column])
            continue;
        told[column] = true;
        columns.push_back({c.x, c.y});
    }
    for(uint32_t i : opened)
        if(!told[i]) {
            told[i] = true;
            columns.push_back({static_cast<int32_t>(i % MAP_WIDTH), static_cast<int32_t>(i / MAP_WIDTH)});
        }
    if(listener.columns_changed) {
        listener.columns_changed(listener.user, columns);
        return;
    }
    for(const MapColumn& c : columns)
        listener.column_changed(listener.user, c.x, c.z);
}

// Outer faces in the order they are tested: bottom, top, -z, +z, -x, +x, with
// their brightness factors and the neighbour each one faces.
struct DebrisFace {
    int face;
    float factor;
    int32_t dx, dy, dz;
};
constexpr DebrisFace DEBRIS_FACES[6] = {
    {2, 0.5f, 0, -1, 0}, {3, 1.0f, 0, 1, 0},  {4, 0.7f, 0, 0, -1},
    {5, 0.6f, 0, 0, 1},  {0, 0.9f, -1, 0, 0}, {1, 0.8f, 1, 0, 0},
};
constexpr uint32_t DEBRIS_ALPHA = 204;

void build_faces(DebrisVoxels& set, const FoundVoxels& found, const float centre[3], Tesselator& faces) {
    tesselator_create(faces, VERTEX_FLOAT, 0);
    tesselator_reserve(faces, 2 * set.size); // a slab shows about two faces per voxel
    hashtable_for_each(set, [&](uint32_t key, uint32_t color) {
        int32_t x = debris_key_x(key), y = debris_key_y(key), z = debris_key_z(key);
        uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
        for(const DebrisFace& f : DEBRIS_FACES) {
            int32_t nx = x + f.dx, ny = y + f.dy, nz = z + f.dz;
            if(in_map(nx, ny, nz) && found_contains(found, debris_key(nx, ny, nz)))
                continue;
            tesselator_set_color(faces, tesselator_rgba(static_cast<uint32_t>(static_cast<float>(r) * f.factor),
                                                        static_cast<uint32_t>(static_cast<float>(g) * f.factor),
                                                        static_cast<uint32_t>(static_cast<float>(b) * f.factor),
                                                        DEBRIS_ALPHA));
            tesselator_add_cube_face(faces, f.face, static_cast<float>(x) - centre[0],
                                     static_cast<float>(y) - centre[1], static_cast<float>(z) - centre[2], 1.0f);
        }
    });
}

void collapse_worker(World* world) {
    for(;;) {
        CollapseRequest request;
        channel_pop(collapse_requests, request);
        if(request.stop)
            return;
        Debris debris;
        if(collapse_check(*world, request, debris))
            channel_push(collapse_results, debris);
    }
}

} // namespace

void collapse_init(World& world) {
    std::lock_guard lock(worker_lock);
    if(worker.joinable())
        return;
    channel_setup(collapse_requests, 16);
    channel_setup(collapse_results, 16);
    worker = std::thread(collapse_worker, &world);
}

void collapse_shutdown() {
    std::lock_guard lock(worker_lock);
    if(!worker.joinable())
        return;
    channel_clear(collapse_requests);
    channel_push(collapse_requests, CollapseRequest{0, 0, 0, true});
    worker.join();
    // Structures the main thread never took.
    for(uint32_t n = channel_count(collapse_results); n > 0; n--) {
        Debris fallen;
        channel_pop(collapse_results, fallen);
        collapse_debris_release(fallen);
    }
}

void collapse_request(const World& world, int32_t x, int32_t y, int32_t z) {
    auto queue = [&world](int32_t nx, int32_t ny, int32_t nz) {
        if(map_solid_at(world, nx, ny, nz))
            channel_push(collapse_requests, CollapseRequest{nx, ny, nz});
    };
    if(x + 1 < MAP_WIDTH)
        queue(x + 1, y, z);
    if(x > 0)
        queue(x - 1, y, z);
    if(z + 1 < MAP_LENGTH)
        queue(x, y, z + 1);
    if(z > 0)
        queue(x, y, z - 1);
    if(y > GROUND_HEIGHT)
        queue(x, y - 1, z);
    if(y + 1 < MAP_DEPTH)
        queue(x, y + 1, z);
}

bool collapse_check(World& world, const CollapseRequest& request, Debris& out) {
    if(request.y < GROUND_HEIGHT || !in_map(request.x, request.y, request.z) ||
       !map_solid_at(world, request.x, request.y, request.z))
        return false;
    FoundVoxels found;
    if(!fill_structure(world, request, found))
        return false;

    // Floating: remove it from the map (its columns mark their chunks).
    remove_structure(world, found);
    // The table takes the voxels in the order they were found, so that it ends
    // with the same buckets and chains (and the faces in the same order) as
    // when the fill itself inserted them.
    auto set = std::make_unique<DebrisVoxels>();
    hashtable_setup(*set, 256);
    set->hash = voxel_key_hash;
    set->compare = voxel_key_compare;
    int64_t sum[3] = {0, 0, 0};
    for(const auto& [key, color] : found.order) {
        hashtable_insert(*set, key, color);
        sum[0] += debris_key_x(key);
        sum[1] += debris_key_y(key);
        sum[2] += debris_key_z(key);
    }
    const float n = static_cast<float>(set->size);
    const float centre[3] = {static_cast<float>(sum[0]) / n + 0.5f, static_cast<float>(sum[1]) / n + 0.5f,
                             static_cast<float>(sum[2]) / n + 0.5f};

    Debris debris;
    build_faces(*set, found, centre, debris.faces);
    for(int i = 0; i < 3; i++) {
        debris.position[i] = centre[i];
        debris.pivot[i] = centre[i];
    }
    debris.voxel_count = set->size;
    debris.spin = static_cast<uint32_t>(rand()) & 3;
    debris.voxels = set.release(); // owned by the record from here on
    out = debris;
    return true;
}

void collapse_debris_release(Debris& debris) {
    std::unique_ptr<DebrisVoxels> voxels(debris.voxels);
    debris.voxels = nullptr;
    tesselator_free(debris.faces);
}
