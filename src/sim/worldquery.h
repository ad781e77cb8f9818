// SPDX-License-Identifier: GPL-3.0-or-later
// WorldQuery: the one way the simulation steps ask about the world (is this
// cell solid, what colour is it), so the client, the server and tests each run
// the same steps on their own map. Also the adapter over a map store `Map`.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "base/constants.h"
#include "world/mapstore.h"

// Store frame: x and y span the columns, z points down (0 top, 63 bottom).
// Rules of the map store: x and y wrap around the map, z < 0 is air, z at or
// below the bottom (z >= 64) is solid. Callers that want other edge rules
// check the coordinates before asking.
class WorldQuery {
  public:
    virtual ~WorldQuery() = default;
    virtual bool solid(int32_t x, int32_t y, int32_t z) const = 0;
    // Colour in game order (0x00BBGGRR); 0 for air and outside the map.
    virtual uint32_t color(int32_t x, int32_t y, int32_t z) const = 0;
};

// Game-frame cell (x, y up, z) tested through the store frame (x, z, 63 - y).
inline bool world_solid_game(const WorldQuery& world, int32_t x, int32_t y, int32_t z) {
    return world.solid(x, z, game_y_to_store_z(y));
}
inline uint32_t world_color_game(const WorldQuery& world, int32_t x, int32_t y, int32_t z) {
    return world.color(x, z, game_y_to_store_z(y));
}

// A map store seen through the query. With a lock given, every single test
// holds its read side for that test only (chunk workers and edits interleave).
class MapWorld final : public WorldQuery {
  public:
    explicit MapWorld(const Map& map, std::shared_mutex* lock = nullptr) : map_(map), lock_(lock) {}
    bool solid(int32_t x, int32_t y, int32_t z) const override;
    uint32_t color(int32_t x, int32_t y, int32_t z) const override;

  private:
    const Map& map_;
    std::shared_mutex* lock_;
};

struct World;
// The query over a World: each test holds the read side of the world's lock
// for that one test. `world` must outlive the query.
MapWorld worldquery_of(const World& world);
