// SPDX-License-Identifier: GPL-3.0-or-later
// Building and digging rules: damage table, placing, lines, spade, palette, sampling.
#include "sim/build.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/constants.h"
#include "world/map.h"

// Applies the client's building and digging rules to state the caller owns: the damage table, the
// player, the tool stock and the dragged line. A hit goes through block_damage_add, whose entry
// block_damage_request turns into a destroy request; block_damage_decay clears old entries.
// Placing passes build_target_check first, and a line needs build_line_press before
// build_line_release. Damage entries are found by a packed cell key, which decay unpacks again and
// colour sampling looks up, so the three must agree on its layout. Cell x 5, y 3, z 2 packs to 2
// << 20 | 5 << 8 | 3 = 2098435.
uint32_t block_damage_key(Cell c) {
    return (static_cast<uint32_t>(c.z) & 0xFFFu) << 20 | (static_cast<uint32_t>(c.x) & 0xFFFu) << 8 |
           (static_cast<uint32_t>(c.y) & 0xFFu);
}

BlockDamage& block_damage_add(BlockDamageTable& table, Cell cell, int32_t amount, float now) {
    const auto [it, fresh] = table.entries.try_emplace(block_damage_key(cell));
    BlockDamage& e = it->second;
    if(fresh) {
        // The lowest float as request time makes the first repeat test in block_damage_request
        // pass whatever the clock reads.
        e = {std::min(amount, BLOCK_DAMAGE_MAX), now, std::numeric_limits<float>::lowest()};
    } else {
        e.damage = std::min(e.damage + amount, BLOCK_DAMAGE_MAX);
        e.last_hit = now;
    }
    return e;
}

DestroyRequest block_damage_request(BlockDamage& e, Cell cell, float now) {
    DestroyRequest r;
    // Damage is capped at 100, so only a full entry qualifies. It stays full afterwards: with a
    // request at 10 s, a hit at 14 s asks for nothing, while one at 15.5 s asks again.
    if(e.damage > 99 && now - e.last_request > BLOCK_REQUEST_REPEAT) {
        e.last_request = now;
        r.requested = true;
        // At heights 0 and 1 the request time is still renewed, but nothing is to be sent.
        r.send = cell.y > 1;
    }
    return r;
}

void block_damage_decay(BlockDamageTable& table, const WorldQuery& world, float now) {
    bool removed = false;
    for(auto it = table.entries.begin(); it != table.entries.end();) {
        const uint32_t k = it->first;
        const auto x = static_cast<int32_t>((k >> 8) & 0xFFFu), y = static_cast<int32_t>(k & 0xFFu),
                   z = static_cast<int32_t>(k >> 20);
        // Erasing yields the next iterator, so the loop advances itself only when the entry stays.
        if(now - it->second.last_hit > BLOCK_DAMAGE_DECAY || !world_solid_game(world, x, y, z)) {
            it = table.entries.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if(removed && table.entries.empty())
        table.entries = {};
}

uint8_t block_damage_alpha(const BlockDamage& e) {
    // The factor is 0.75 * 255 / 100, so full damage leaves a quarter of the colour, matching the
    // darkening in build_sample_color. One spade strike of 50 gives 95.
    return static_cast<uint8_t>(std::clamp(static_cast<float>(e.damage) * 1.9125F, 0.0F, 255.0F));
}

BuildCheck build_target_check(const std::optional<Cell>& target, Vec3 camera, float slack) {
    if(!target)
        return BuildCheck::NO_TARGET;
    if(target->y < BUILD_MIN_HEIGHT)
        return BuildCheck::TOO_LOW;
    const Vec3 d = build_cell_centre(*target) - camera;
    const float reach = std::sqrt(BUILD_REACH_SQUARED) + slack;
    if(!(vec3_dot(d, d) < reach * reach))
        return BuildCheck::TOO_FAR;
    return BuildCheck::OK;
}

BuildCheck build_cell_check(const WorldQuery& world, Cell c) {
    if(world_solid_game(world, c.x, c.y, c.z))
        return BuildCheck::CELL_TAKEN;
    constexpr int32_t steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for(const auto& s : steps)
        if(world_solid_game(world, c.x + s[0], c.y + s[1], c.z + s[2]))
            return BuildCheck::OK;
    return BuildCheck::NO_SUPPORT;
}

BuildCheck build_place_check(const std::optional<Cell>& target, Vec3 camera) {
    const BuildCheck c = build_target_check(target, camera);
    if(c != BuildCheck::OK)
        return c;
    // The camera is within reach, so its coordinates convert safely.
    const auto cx = static_cast<int32_t>(camera.x), cy = static_cast<int32_t>(camera.y),
               cz = static_cast<int32_t>(camera.z);
    // With the camera at height 10.6, cells 10 and 9 of its column are refused.
    if(target->x == cx && target->z == cz && (target->y == cy || target->y == cy - 1))
        return BuildCheck::OWN_CELL;
    return BuildCheck::OK;
}

std::optional<Cell> build_place(Player& p, ToolStock& stock, const std::optional<Cell>& target, Vec3 camera, float now,
                                bool menu_open) {
    if(!(p.input_buttons & BUTTON_PRIMARY) || p.held_tool != TOOL_BLOCK || menu_open || stock.blocks <= 0)
        return std::nullopt;
    if(now - p.last_use_time < TOOL_COOLDOWN || now - p.item_lower_time < 0.5F)
        return std::nullopt;
    if(build_place_check(target, camera) != BuildCheck::OK)
        return std::nullopt;
    // Nothing is changed until every check has passed, so a refused attempt costs neither a block
    // nor the cooldown.
    p.last_use_time = now;
    stock.blocks -= 1;
    return target;
}

std::vector<Cell> build_line_cells(Cell a, Cell b) {
    std::array<MapCell, MAP_BLOCK_LINE_MAX> out{};
    const MapCell sa = cell_game_to_store({a.x, a.y, a.z}), sb = cell_game_to_store({b.x, b.y, b.z});
    const int n = map_block_line(sa.x, sa.y, sa.z, sb.x, sb.y, sb.z, out.data());
    std::vector<Cell> cells;
    for(int i = 0; i < std::clamp(n, 0, MAP_BLOCK_LINE_MAX); ++i) {
        const MapCell g = cell_store_to_game(out[static_cast<size_t>(i)]);
        cells.push_back({g.x, g.y, g.z});
    }
    return cells;
}

int32_t build_line_count(Cell a, Cell b) {
    const MapCell sa = cell_game_to_store({a.x, a.y, a.z}), sb = cell_game_to_store({b.x, b.y, b.z});
    return map_block_line(sa.x, sa.y, sa.z, sb.x, sb.y, sb.z, nullptr);
}

bool build_line_press(BlockLine& line, const Player& p, const std::optional<Cell>& target, Vec3 camera, float now) {
    // Pressing neither takes blocks nor restarts the cooldown; both happen on release. The
    // camera's own cell is not ruled out for lines.
    if(now - p.last_use_time < TOOL_COOLDOWN || build_target_check(target, camera) != BuildCheck::OK)
        return false;
    line.dragging = true;
    line.start = *target;
    return true;
}

std::optional<LineRequest> build_line_release(BlockLine& line, Player& p, ToolStock& stock,
                                              const std::optional<Cell>& target, Vec3 camera, float now) {
    const bool was_dragging = line.dragging;
    line.dragging = false;
    if(!was_dragging || build_target_check(target, camera) != BuildCheck::OK)
        return std::nullopt;
    // Set before the stock test, so a line that is too long still starts the cooldown: 12 cells
    // with 10 blocks held returns nothing and keeps all 10.
    p.last_use_time = now;
    const int32_t n = build_line_count(line.start, *target);
    if(n > stock.blocks)
        return std::nullopt;
    stock.blocks -= n;
    return LineRequest{line.start, *target, n};
}

std::vector<CursorCell> build_cursor_cells(const BlockLine& line, bool secondary_held, Cell target, int32_t available) {
    std::vector<CursorCell> out;
    const std::vector<Cell> cells =
        line.dragging && secondary_held ? build_line_cells(line.start, target) : std::vector<Cell>{target};
    // With 3 blocks available, a 5-cell line has its last two cells red; a single target is red
    // only when no block is left.
    for(size_t i = 0; i < cells.size(); ++i)
        out.push_back({cells[i], static_cast<int64_t>(i) + 1 > available});
    return out;
}

namespace {

SpadeResult spade_primary(const Players& players, uint8_t id, const WorldQuery& w, Vec3 dir, float now) {
    SpadeResult r;
    r.hit = player_hitscan(w, players, id, dir, SPADE_RANGE, now);
    // A block hit needs a position above height 0 here, while the heavy swing in spade_update
    // needs one above 1.
    if(r.hit.type == HIT_PLAYER)
        r.action = SpadeAction::HIT_PLAYER;
    else if(r.hit.type == HIT_BLOCK && r.hit.position.y > 0.0F)
        r.action = SpadeAction::HIT_BLOCK;
    else
        r.action = SpadeAction::WOOSH;
    return r;
}

} // namespace

// `item_use_kind` is 1 for the quick strike and 2 for the heavy swing, and `item_use_time` holds
// when the last one began. When both buttons are held, the quick strike wins.
SpadeResult spade_update(Players& players, uint8_t id, const WorldQuery& w, Vec3 dir, float now) {
    Player& p = players.slot[id];
    SpadeResult r;
    if(!(p.input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))) {
        p.item_use_active = 0;
        // Releasing after a quick strike keeps its time, so tapping cannot beat the 0.2 s spacing.
        // After a heavy swing the time is zeroed, which lets the next press begin at once.
        if(p.item_use_kind == 1)
            p.item_use_kind = 0;
        else if(p.item_use_kind == 2)
            p.item_use_time = 0.0F;
        return r;
    }
    if(!p.alive || p.held_tool != TOOL_SPADE || now - p.last_use_time < TOOL_COOLDOWN)
        return r;
    if((p.input_buttons & BUTTON_PRIMARY) && now - p.item_use_time > 0.2F) {
        r = spade_primary(players, id, w, dir, now);
        p.item_use_active = 1;
        p.item_use_kind = 1;
        p.item_use_time = now;
    } else if((p.input_buttons & BUTTON_SECONDARY) && now - p.item_use_time > 1.0F) {
        // Pressed at 20 s after a release, the first pass only marks the spade active and stores
        // 20; the dig follows just after 21 s, then repeats each further second while held.
        if(p.item_use_active) { // the first second is the wind-up
            r.hit = player_hitscan(w, players, id, dir, SPADE_RANGE, now);
            r.action = r.hit.type == HIT_BLOCK && r.hit.position.y > 1.0F ? SpadeAction::DIG_THREE : SpadeAction::WOOSH;
        }
        p.item_use_active = 1;
        p.item_use_kind = 2;
        p.item_use_time = now;
    }
    return r;
}

DestroyRequest spade_block_strike(BlockDamageTable& table, Cell cell, float now) {
    // Two strikes on the same cell reach 100, so the second one produces the request.
    return block_damage_request(block_damage_add(table, cell, SPADE_DAMAGE, now), cell, now);
}

namespace {

constexpr std::array<std::array<uint8_t, 3>, 8> PALETTE_BASE = {{
    {15, 15, 15},
    {31, 0, 0},
    {31, 15, 0},
    {31, 31, 0},
    {0, 31, 0},
    {0, 31, 31},
    {0, 0, 31},
    {31, 0, 31},
}};

} // namespace

// A non-zero base channel grows with the row: 31 gives 223 in row 3 and is cut to 255 from row 4.
// A zero channel stays 0 through row 3, then rises from 31 in row 4 to 223 in row 7, fading the
// hue towards white.
Rgb palette_color(int row, int column) {
    Rgb c{};
    const auto& base = PALETTE_BASE[static_cast<size_t>(std::clamp(column, 0, 7))];
    row = std::clamp(row, 0, 7);
    for(size_t i = 0; i < 3; ++i) {
        const int v = base[i];
        int out = v;
        if(v > 0)
            out = v + 2 * row * (v + 1);
        else if(row > 3)
            out = 64 * row - 225;
        c[i] = static_cast<uint8_t>(std::min(out, 255));
    }
    return c;
}

Rgb palette_step(Rgb current, PaletteKey key) {
    for(int col = 0; col < 8; ++col) {
        for(int row = 0; row < 8; ++row) {
            if(palette_color(row, col) != current)
                continue;
            switch(key) {
            // Adding 7 modulo 8 steps back by one without going negative, so row 0 wraps to row 7.
            case PaletteKey::LEFT: return palette_color((row + 7) % 8, col);
            case PaletteKey::RIGHT: return palette_color((row + 1) % 8, col);
            case PaletteKey::UP: return palette_color(row, (col + 7) % 8);
            case PaletteKey::DOWN: return palette_color(row, (col + 1) % 8);
            }
        }
    }
    return palette_color(3, 0);
}

Rgb build_sample_color(const HitResult& hit, const WorldQuery& w, const BlockDamageTable& table, const Players& players,
                       Vec3 fog) {
    if(hit.type == HIT_PLAYER)
        return {players.slot[hit.player_id].block_color[0], players.slot[hit.player_id].block_color[1],
                players.slot[hit.player_id].block_color[2]};
    if(hit.type == HIT_BLOCK) {
        const Cell c{static_cast<int32_t>(hit.position.x), static_cast<int32_t>(hit.position.y),
                     static_cast<int32_t>(hit.position.z)};
        const uint32_t game = world_color_game(w, c.x, c.y, c.z); // red in the lowest byte
        float f = 1.0F;
        // Undamaged blocks keep their full colour; 50 damage gives 0.5 * 0.75 + 0.25 = 0.625,
        // turning a channel of 200 into 125.
        if(const auto it = table.entries.find(block_damage_key(c)); it != table.entries.end())
            f = static_cast<float>(100 - it->second.damage) / 100.0F * 0.75F + 0.25F;
        Rgb out{};
        for(size_t i = 0; i < 3; ++i)
            out[i] = static_cast<uint8_t>(static_cast<float>((game >> (8 * i)) & 0xFFu) * f);
        return out;
    }
    // Clamping before the conversion keeps out-of-range fog values within a byte.
    auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0F, 1.0F) * 255.0F); };
    return {channel(fog.x), channel(fog.y), channel(fog.z)};
}
