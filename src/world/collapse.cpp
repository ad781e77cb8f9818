// Collapse check: the request queue, the worker thread, the lowest-first flood
// fill that tells floating structures from grounded ones, and the debris record
// (voxel table, pivot and outer faces) handed to the main thread.
#include "world/collapse.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "world/map.h"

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
    static bool later(uint32_t a, uint32_t b) { return (a & 0xFF) > (b & 0xFF); }
    void push(uint32_t key) {
        keys.push_back(key);
        std::push_heap(keys.begin(), keys.end(), later);
    }
    uint32_t pop() {
        std::pop_heap(keys.begin(), keys.end(), later);
        uint32_t key = keys.back();
        keys.pop_back();
        return key;
    }
};

// Neighbour offsets in the order the fill visits them: +x, -x, +y, -y, +z, -z.
constexpr int32_t FILL_STEPS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Fills `set` with the structure of the start voxel. False as soon as the fill
// reaches the ground. Every map read holds the read lock for that one test.
bool fill_structure(const World& world, const CollapseRequest& start, DebrisVoxels& set) {
    HeightHeap heap;
    heap.keys.reserve(256);
    uint32_t start_key = debris_key(start.x, start.y, start.z);
    hashtable_insert(set, start_key, map_color_at(world, start.x, start.y, start.z));
    heap.push(start_key);
    while(!heap.keys.empty()) {
        uint32_t key = heap.pop();
        int32_t x = debris_key_x(key), y = debris_key_y(key), z = debris_key_z(key);
        if(y < GROUND_HEIGHT)
            return false;
        for(const auto& step : FILL_STEPS) {
            int32_t nx = x + step[0], ny = y + step[1], nz = z + step[2];
            if(!in_map(nx, ny, nz))
                continue;
            uint32_t nkey = debris_key(nx, ny, nz);
            if(hashtable_lookup(set, nkey) || !map_solid_at(world, nx, ny, nz))
                continue;
            hashtable_insert(set, nkey, map_color_at(world, nx, ny, nz));
            heap.push(nkey);
        }
    }
    return true;
}

// Outer faces in the order they are tested: bottom, top, -z, +z, -x, +x, with
// their brightness factors and the neighbour each one faces.
struct DebrisFace {
    int face;
    float factor;
    int32_t dx, dy, dz;
};
constexpr DebrisFace DEBRIS_FACES[6] = {
    {2, 0.5f, 0, -1, 0}, {3, 1.0f, 0, 1, 0}, {4, 0.7f, 0, 0, -1},
    {5, 0.6f, 0, 0, 1},  {0, 0.9f, -1, 0, 0}, {1, 0.8f, 1, 0, 0},
};
constexpr uint32_t DEBRIS_ALPHA = 204;

void build_faces(DebrisVoxels& set, const float centre[3], Tesselator& faces) {
    tesselator_create(faces, VERTEX_FLOAT, 0);
    hashtable_for_each(set, [&](uint32_t key, uint32_t color) {
        int32_t x = debris_key_x(key), y = debris_key_y(key), z = debris_key_z(key);
        uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
        for(const DebrisFace& f : DEBRIS_FACES) {
            int32_t nx = x + f.dx, ny = y + f.dy, nz = z + f.dz;
            if(in_map(nx, ny, nz) && hashtable_lookup(set, debris_key(nx, ny, nz)))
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
    auto set = std::make_unique<DebrisVoxels>();
    hashtable_setup(*set, 256);
    if(!fill_structure(world, request, *set))
        return false;

    // Floating: remove it from the map (each removal marks its chunks).
    int64_t sum[3] = {0, 0, 0};
    hashtable_for_each(*set, [&](uint32_t key, uint32_t) {
        int32_t x = debris_key_x(key), y = debris_key_y(key), z = debris_key_z(key);
        map_set_block(world, x, y, z, BLOCK_REMOVE);
        sum[0] += x;
        sum[1] += y;
        sum[2] += z;
    });
    const float n = static_cast<float>(set->size);
    const float centre[3] = {static_cast<float>(sum[0]) / n + 0.5f, static_cast<float>(sum[1]) / n + 0.5f,
                             static_cast<float>(sum[2]) / n + 0.5f};

    Debris debris;
    build_faces(*set, centre, debris.faces);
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
