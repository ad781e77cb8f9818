// SPDX-License-Identifier: GPL-3.0-or-later
// Open air: the cells found against a plain search over every cell, kept
// exact as cells are removed, and the meshes without the faces that only
// enclosed air sees (all others unchanged, byte for byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <random>

#include "test_chunk_fixtures.h"
#include "world/map.h"
#include "world/openair.h"

namespace {

constexpr uint32_t N = 512;
using Solid = std::function<bool(int x, int y, int z)>;

uint32_t column_color(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return ((x * 7 + y * 13 + z * 29) & 0xFF) << 8 | 0x40;
}

void build(Map& map, const Solid& solid) {
    std::vector<uint64_t> columns(N * N);
    for(uint32_t y = 0; y < N; y++)
        for(uint32_t x = 0; x < N; x++)
            for(uint32_t z = 0; z < 64; z++)
                if(solid(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)))
                    columns[y * N + x] |= uint64_t{1} << z;
    ASSERT_EQ(mapstore_create_columns(map, N, N, 64, columns, column_color, nullptr), 1);
}

// Every air cell reached from the sky cell by cell (x and y wrapping).
std::vector<uint64_t> search(const Map& map) {
    std::vector<uint64_t> open(N * N, 0);
    std::deque<MapCell> todo;
    auto visit = [&](int32_t x, int32_t y, int32_t z) {
        x &= N - 1, y &= N - 1;
        if(z < 0 || z > 63)
            return;
        uint64_t bit = uint64_t{1} << z;
        size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * N;
        if((open[i] & bit) || (mapstore_column_solid(map, x, y) & bit))
            return;
        open[i] |= bit;
        todo.push_back({x, y, z});
    };
    for(int32_t y = 0; y < static_cast<int32_t>(N); y++)
        for(int32_t x = 0; x < static_cast<int32_t>(N); x++)
            visit(x, y, 0);
    while(!todo.empty()) {
        MapCell c = todo.front();
        todo.pop_front();
        visit(c.x + 1, c.y, c.z), visit(c.x - 1, c.y, c.z), visit(c.x, c.y + 1, c.z);
        visit(c.x, c.y - 1, c.z), visit(c.x, c.y, c.z + 1), visit(c.x, c.y, c.z - 1);
    }
    return open;
}

// The open air cells only (a placed cell may keep a stale bit).
std::vector<uint64_t> open_cells(const Map& map, std::vector<uint64_t> open) {
    for(uint32_t i = 0; i < N * N; i++)
        open[i] &= ~mapstore_column_solid(map, i % N, i / N);
    return open;
}

bool is_open(const std::vector<uint64_t>& open, int x, int y, int z) {
    return (open[static_cast<size_t>(x) + static_cast<size_t>(y) * N] >> z) & 1u;
}

// Ground from z = 40 down; a 3-cell pocket buried in it at (50..52, 51, 46).
bool ground_with_pocket(int x, int y, int z) {
    return z >= 40 && !(y == 51 && x >= 50 && x <= 52 && z == 46);
}

// Solid where x + y + z is even below z = 32: every air cell there has six
// solid neighbours.
bool checker(int x, int y, int z) {
    return z >= 32 && (x + y + z) % 2 == 0;
}

TEST(OpenAir, FindsTheAirConnectedToTheSky) {
    struct Case {
        const char* what;
        Solid solid;
        MapCell cell;
        bool open;
    };
    const Case cases[] = {
        {"above the ground", ground_with_pocket, {51, 51, 39}, true},
        {"a buried pocket", ground_with_pocket, {51, 51, 46}, false},
        {"a pocket with a shaft to the sky",
         [](int x, int y, int z) { return ground_with_pocket(x, y, z) && !(x == 52 && y == 51 && z <= 46); },
         {50, 51, 46},
         true},
        {"a tunnel open across the map's edge",
         [](int x, int y, int z) {
             bool tunnel = y == 100 && z == 45 && (x <= 2 || x >= 509);
             bool shaft = x == 510 && y == 100 && z <= 45;
             return z >= 40 && !tunnel && !shaft;
         },
         {1, 100, 45},
         true},
        {"a deep checker cell", checker, {10, 10, 41}, false},
        {"a checker cell under the sky", checker, {10, 11, 32}, true},
        {"the floor of an empty map", [](int, int, int) { return false; }, {300, 300, 63}, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map map;
        build(map, c.solid);
        std::vector<uint64_t> open;
        openair_compute(map, open);
        ASSERT_EQ(open.size(), size_t{N} * N);
        EXPECT_EQ(is_open(open, c.cell.x, c.cell.y, c.cell.z), c.open);
        EXPECT_TRUE(open_cells(map, open) == search(map));
        mapstore_free(map);
    }
}

TEST(OpenAir, StaysExactWhileCellsAreRemoved) {
    // Ground of random cells (six in ten solid) below z = 30.
    std::mt19937 rng(11);
    std::vector<uint8_t> cells(size_t{N} * N * 64);
    for(auto& c : cells)
        c = rng() % 10 < 6;
    Map map;
    build(map, [&](int x, int y, int z) { return z >= 30 && cells[(static_cast<size_t>(y) * N + x) * 64 + z]; });
    std::vector<uint64_t> open;
    openair_compute(map, open);
    ASSERT_TRUE(open_cells(map, open) == search(map));
    for(int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        std::vector<MapCell> removed;
        for(int k = 0; k < 2000; k++) {
            MapCell c{static_cast<int32_t>(rng() % 64), static_cast<int32_t>(rng() % 64),
                      static_cast<int32_t>(30 + rng() % 33)};
            if(mapstore_is_solid(map, c.x, c.y, c.z)) {
                mapstore_remove(map, c.x, c.y, c.z);
                removed.push_back(c);
            }
        }
        std::vector<uint64_t> before = open;
        std::vector<uint32_t> changed;
        openair_extend(map, open, removed, changed);
        EXPECT_TRUE(open_cells(map, open) == search(map));
        for(uint32_t i = 0; i < N * N; i++) {
            if(open[i] != before[i]) {
                ASSERT_NE(std::find(changed.begin(), changed.end(), i), changed.end()) << i;
            }
        }
    }
    mapstore_free(map);
}

Mesh mesh_with(const Map& map, const std::vector<uint64_t>& open, int32_t cx, int32_t cy, Mesher m) {
    MapSnapshot s;
    mesher_snapshot(map, open, s, cx, cy);
    Mesh out = mesh_from(s, cx, cy, m);
    mapstore_snapshot_free(s);
    return out;
}

// True when every corner of the quad lies on the unit cube of render cell (x, y, z).
bool on_cube(const Quad& q, RenderPos p) {
    for(int v = 0; v < 4; v++)
        if(q.v[3 * v] < p.x || q.v[3 * v] > p.x + 1 || q.v[3 * v + 1] < p.y || q.v[3 * v + 1] > p.y + 1 ||
           q.v[3 * v + 2] < p.z || q.v[3 * v + 2] > p.z + 1)
            return false;
    return true;
}

TEST(OpenAir, MeshesLeaveOutOnlyTheFacesEnclosedAirSees) {
    Map map;
    build(map, ground_with_pocket);
    std::vector<uint64_t> open;
    openair_compute(map, open);
    const std::vector<uint64_t> none;
    const RenderPos pocket[3] = {render_of(50, 51, 46), render_of(51, 51, 46), render_of(52, 51, 46)};
    for(Mesher m : {Mesher::Plain, Mesher::PlainAo, Mesher::Greedy}) {
        SCOPED_TRACE(static_cast<int>(m));
        // The chunk holding the pocket (columns 48..63, 48..63).
        Mesh all = mesh_chunk(map, 3, 3, m);
        EXPECT_TRUE(mesh_with(map, none, 3, 3, m).quads == all.quads); // culling off: the mesh as it was
        Mesh culled = mesh_with(map, open, 3, 3, m);
        // What is left is the full mesh less the pocket's inner faces, in order.
        std::vector<Quad> kept;
        for(const Quad& q : all.quads)
            if(!std::any_of(std::begin(pocket), std::end(pocket), [&](RenderPos p) { return on_cube(q, p); }))
                kept.push_back(q);
        EXPECT_LT(kept.size(), all.quads.size());
        EXPECT_TRUE(culled.quads == kept);
        EXPECT_EQ(culled.max_height, all.max_height);
        // A chunk without enclosed air meshes as before.
        EXPECT_TRUE(mesh_with(map, open, 10, 10, m).quads == mesh_chunk(map, 10, 10, m).quads);
    }
    mapstore_free(map);
}

TEST(OpenAir, DiggingIntoAPocketShowsItAndTellsItsColumns) {
    World world;
    build(world.map, ground_with_pocket);
    map_hide_enclosed_faces(world, true);
    std::vector<MapColumn> told;
    world.listener.user = &told;
    world.listener.column_changed = [](void* user, int32_t x, int32_t z) {
        static_cast<std::vector<MapColumn>*>(user)->push_back({x, z});
    };
    auto mesh = [&](bool culled) {
        return culled ? mesh_with(world.map, world.open_air, 3, 3, Mesher::Plain)
                      : mesh_chunk(world.map, 3, 3, Mesher::Plain);
    };
    EXPECT_LT(mesh(true).quads.size(), mesh(false).quads.size());
    // A shaft from the ground's top (z = 40) down to the pocket's end at (52, 51).
    for(int z = 40; z <= 45; z++)
        map_set_block(world, 52, store_z_to_game_y(z), 51, BLOCK_REMOVE);
    auto has = [&](int x, int z) {
        return std::any_of(told.begin(), told.end(), [&](MapColumn c) { return c.x == x && c.z == z; });
    };
    EXPECT_TRUE(has(50, 51));
    EXPECT_TRUE(has(51, 51));
    EXPECT_TRUE(mesh(true).quads == mesh(false).quads);
    // Off again: no open air kept.
    map_hide_enclosed_faces(world, false);
    EXPECT_TRUE(world.open_air.empty());
}

TEST(OpenAir, AnEyeInsideAPocketOpensIt) {
    World world;
    build(world.map, ground_with_pocket);
    map_hide_enclosed_faces(world, true);
    size_t told = 0;
    world.listener.user = &told;
    world.listener.column_changed = [](void* user, int32_t, int32_t) { ++*static_cast<size_t*>(user); };
    const std::vector<uint64_t> before = world.open_air;
    // Eyes that open nothing: in the open air, in solid ground, off the map, not finite.
    const float nothing[][3] = {
        {51.5F, 30.0F, 51.5F}, {51.5F, 20.5F, 40.5F}, {-3.0F, 17.5F, 51.5F}, {51.5F, 17.5F, 3e9F}, {NAN, 17.5F, 51.5F}};
    for(const auto& eye : nothing)
        map_open_air_at(world, eye);
    EXPECT_TRUE(world.open_air == before);
    EXPECT_EQ(told, 0u);
    // Game height 17 is store z 46: the pocket's middle cell.
    const float inside[3] = {51.5F, 17.5F, 51.5F};
    map_open_air_at(world, inside);
    EXPECT_GT(told, 0u);
    for(int x = 50; x <= 52; x++)
        EXPECT_TRUE(is_open(world.open_air, x, 51, 46)) << x;
    EXPECT_TRUE(mesh_with(world.map, world.open_air, 3, 3, Mesher::Plain).quads ==
                mesh_chunk(world.map, 3, 3, Mesher::Plain).quads);
}

} // namespace
