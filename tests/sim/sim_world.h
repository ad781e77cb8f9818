// SPDX-License-Identifier: GPL-3.0-or-later
// A small world for the simulation tests, built in code: a floor below a given
// store depth and any extra solid or cleared cells, with the map store's edge
// rules (x and y wrap, above is air, below the bottom solid).
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include "sim/player.h"
#include "sim/worldquery.h"

class TestWorld final : public WorldQuery {
  public:
    // Every store cell with z >= floor_z is solid (64: only below the map).
    explicit TestWorld(int32_t floor_z = 64) : floor_z_(floor_z) {}

    // Game-frame cell edits (x, y up, z).
    void set(int32_t x, int32_t y, int32_t z, uint32_t color = 0x00336699) { cells_[{x, z, 63 - y}] = color; }
    void clear(int32_t x, int32_t y, int32_t z) { cells_[{x, z, 63 - y}] = AIR; }
    // A box of game cells [x0, x1] x [y0, y1] x [z0, z1].
    void fill(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, uint32_t color = 0x00336699) {
        for(int32_t x = x0; x <= x1; ++x)
            for(int32_t y = y0; y <= y1; ++y)
                for(int32_t z = z0; z <= z1; ++z)
                    set(x, y, z, color);
    }

    bool solid(int32_t x, int32_t y, int32_t z) const override { return z >= 64 || color(x, y, z) != 0; }
    uint32_t color(int32_t x, int32_t y, int32_t z) const override {
        if(z < 0 || z >= 64)
            return 0;
        x = ((x % 512) + 512) % 512;
        y = ((y % 512) + 512) % 512;
        const auto it = cells_.find({x, y, z});
        if(it != cells_.end())
            return it->second == AIR ? 0 : it->second;
        return below(z) ? FLOOR_COLOR : 0;
    }

    static constexpr uint32_t FLOOR_COLOR = 0x00204080;

  private:
    static constexpr uint32_t AIR = 0xFFFFFFFF;
    bool below(int32_t z) const { return z >= floor_z_; }
    int32_t floor_z_;
    std::map<std::tuple<int32_t, int32_t, int32_t>, uint32_t> cells_;
};

// A living, connected team-0 body at `pos` looking along `look`, long past its
// last climb: the player the movement and claim tests start from.
inline Player standing_player(Vec3 pos, Vec3 look = {1, 0, 0}) {
    Player p;
    p.connected = 1;
    p.alive = 1;
    p.team = 0;
    p.pos = pos;
    p.eye = pos;
    p.orientation = look;
    p.orientation_smooth = look;
    p.last_climb_time = -100.0F;
    return p;
}
