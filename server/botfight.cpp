// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server bots, fighting: seeing enemies (range, field of view and the
// server's own line-of-fire check), a human-like reaction time and an aim
// error that shrinks while the bot tracks the same target, bursts through the
// shared weapon rules (rate, clip, reload, spread), shots through the shared
// hitscan and hit check with the server's damage, and grenades thrown with
// the shared throw onto the server's grenade list.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "server/botmind.h"
#include "sim/grenade.h"
#include "sim/hitcheck.h"
#include "sim/hitscan.h"

namespace {

// Easy, Normal, Hard.
constexpr std::array<BotSkill, 3> SKILLS = {{
    {1.00, 0.30F, 0.100F, 1.5F, 40.0F, 3.0F, 30.0},
    {0.45, 0.12F, 0.030F, 0.8F, 64.0F, 7.0F, 16.0},
    {0.25, 0.07F, 0.012F, 0.5F, 80.0F, 12.0F, 11.0},
}};
constexpr float FOV_COSINE = -0.17F;    // about 100 degrees to each side
constexpr float NEAR_SENSE = 10.0F;     // blocks within which an enemy is noticed in any direction
constexpr double TARGET_MEMORY = 2.0;   // seconds a target out of sight is kept
constexpr float AIM_TOLERANCE = 0.35F;  // radians off the target within which a burst fires
constexpr float THROW_TOLERANCE = 0.1F; // radians off the throw within which a grenade leaves the hand
constexpr float GRENADE_SPEED = 32.0F;  // blocks per second of a unit throw velocity
constexpr float GRAVITY = 32.0F;        // blocks per second squared
constexpr double PIN_HOLD = 0.4;        // seconds the pin is held before the throw
constexpr double THROW_GIVE_UP = 2.5;   // seconds after which a throw that has not happened stops
constexpr float SAFE_THROW = 7.0F;      // blocks: the blast hurts up to 7 blocks away

bool enemy(const Server& server, const ServerPlayer& me, const ServerPlayer& q) {
    int8_t team = server_sim(server, q).team;
    return q.id != me.id && server_in_play(server, q) && (team == 0 || team == 1) &&
           team != server_sim(server, me).team;
}

// The middle of the torso (game frame): what a bot aims at.
Vec3 torso(const Player& q) {
    return {q.eye.x, q.eye.y + 0.35F, q.eye.z};
}

float angle_between(Vec3 a, Vec3 b) {
    Vec3 na = vec3_normalize_or(a, {1, 0, 0}), nb = vec3_normalize_or(b, {1, 0, 0});
    return std::acos(std::clamp(vec3_dot(na, nb), -1.0F, 1.0F));
}

float range_of(uint8_t weapon) {
    return weapon == WEAPON_SHOTGUN ? 22.0F : weapon == WEAPON_SMG ? 60.0F : WEAPON_RANGE;
}

int burst_size(ServerBot& bot, uint8_t weapon) {
    if(weapon == WEAPON_SMG)
        return static_cast<int>(bot_random(bot, 3.0, 8.0));
    if(weapon == WEAPON_RIFLE)
        return static_cast<int>(bot_random(bot, 1.0, 4.0));
    return 1;
}

double burst_rest(ServerBot& bot, uint8_t weapon) {
    return weapon == WEAPON_SMG ? bot_random(bot, 0.25, 0.6) : bot_random(bot, 0.1, 0.4);
}

ToolStock stock_of(const BotContext& c) {
    return {c.p.blocks, c.p.grenades, c.body.ammo, c.body.ammo_reserve};
}

void store_stock(BotContext& c, const ToolStock& s) {
    c.p.blocks = s.blocks;
    c.p.grenades = s.grenades;
    c.body.ammo = s.ammo;
    c.body.ammo_reserve = s.ammo_reserve;
}

// The nearest enemy in sight: within the view range, in the field of view
// (or close enough to be heard) and with a line of fire.
int visible_enemy(const BotContext& c) {
    const BotSkill& skill = bot_skill(c.bot.difficulty);
    Vec3 from = player_view_point(c.body);
    Vec3 o = c.body.orientation;
    Vec3 ahead = vec3_normalize_or({o.x, 0.0F, o.z}, {1, 0, 0});
    std::array<std::pair<float, int>, SERVER_MAX_PLAYERS> seen{};
    int n = 0;
    for(const ServerPlayer& q : c.server.players) {
        if(!enemy(c.server, c.p, q))
            continue;
        Vec3 d = torso(c.server.sim.slot[q.id]) - from;
        float dist = vec3_length(d);
        if(!(dist <= skill.view_range))
            continue;
        Vec3 flat = vec3_normalize_or({d.x, 0.0F, d.z}, ahead);
        if(dist > NEAR_SENSE && vec3_dot(flat, ahead) < FOV_COSINE)
            continue;
        // The current target first: a bot does not switch between two at the same range.
        seen[n++] = {q.id == c.bot.target ? -1.0F : dist, q.id};
    }
    std::sort(seen.begin(), seen.begin() + n);
    for(int i = 0; i < n; i++) {
        uint8_t id = static_cast<uint8_t>(seen[i].second);
        if(weapon_hit_check(c.world, c.server.sim, c.p.id, id, skill.view_range) == HitCheck::OK)
            return id;
    }
    return -1;
}

void see(BotContext& c) {
    ServerBot& bot = c.bot;
    int found = visible_enemy(c);
    if(found >= 0) {
        if(found != bot.target) {
            bot.target = found;
            bot.target_since = c.now;
            bot.error_angle = static_cast<float>(bot_random(bot, 0.0, 2.0 * std::numbers::pi));
            bot.burst_left = 0;
            bot.burst_rest_until = c.now;
        }
        bot.target_seen = c.now;
        NetVec3 q = server_wire_pos(c.server, c.server.players[found]);
        bot.target_last = {q.x, q.y, q.z};
    } else if(bot.target >= 0 && c.now - bot.target_seen > TARGET_MEMORY) {
        bot.target = -1;
        bot.burst_left = 0;
    }
}

void start_reload(BotContext& c) {
    ToolStock stock = stock_of(c);
    if(!weapon_reload_start(c.bot.weapon, c.body, stock, c.t))
        return;
    // Others hear the reload as a client's (their copy refills to the full clip).
    PacketWeaponReload r{c.p.id, static_cast<uint8_t>(c.body.ammo), static_cast<uint8_t>(c.body.ammo_reserve)};
    server_broadcast(c.server, protocol_packet(r), c.p.id);
}

// Enemies other than the target within 4 blocks of it.
int crowd_around(const BotContext& c, int target) {
    Vec3 at = c.server.sim.slot[target].pos;
    int n = 0;
    for(const ServerPlayer& q : c.server.players)
        if(q.id != target && enemy(c.server, c.p, q) && vec3_length(c.server.sim.slot[q.id].pos - at) < 4.0F)
            n++;
    return n;
}

// A grenade for a group of enemies, or for a target that has just gone behind cover.
void choose_grenade(BotContext& c) {
    ServerBot& bot = c.bot;
    if(bot.pin_at >= 0 || bot.digging || c.p.grenades <= 0 || c.now < bot.next_grenade)
        return;
    Vec3 from{bot_pos(c).x, bot_pos(c).y, bot_pos(c).z};
    bool go = false;
    Vec3 aim = bot.target_last;
    if(bot_target_visible(c)) {
        float d = std::hypot(aim.x - from.x, aim.y - from.y);
        go = d >= 8.0F && d <= 30.0F && crowd_around(c, bot.target) >= 1;
    } else if(bot.target >= 0 && c.now - bot.target_seen > 0.3) {
        float d = std::hypot(aim.x - from.x, aim.y - from.y);
        go = d >= 7.0F && d <= 30.0F;
    }
    if(!go)
        return;
    bot.pin_at = c.now;
    bot.throw_at = c.now + 10.0;                     // set when the pin is pulled
    bot.grenade_aim = {aim.x, aim.y, aim.z + 2.25F}; // the target's feet
}

// The view of a throw that lands the grenade on `aim` (wire frame): the low
// arc at the throw's speed, or 45 degrees when it is out of reach.
Vec3 throw_view(const BotContext& c, Vec3 aim) {
    Vec3 from = vec3_game_to_wire(player_view_point(c.body));
    float dx = aim.x - from.x, dy = aim.y - from.y;
    float d = std::max(std::hypot(dx, dy), 0.1F);
    float h = from.z - aim.z; // up is positive
    float v2 = GRENADE_SPEED * GRENADE_SPEED;
    float disc = v2 * v2 - GRAVITY * (GRAVITY * d * d + 2.0F * h * v2);
    float pitch = disc >= 0.0F ? std::atan((v2 - std::sqrt(disc)) / (GRAVITY * d)) : std::numbers::pi_v<float> / 4;
    Vec3 wire{dx / d * std::cos(pitch), dy / d * std::cos(pitch), -std::sin(pitch)};
    return vec3_wire_to_game_dir(wire);
}

// Aim at the target with the current error: an angle that shrinks while the
// bot tracks, in a direction that drifts from decision to decision.
Vec3 aim_view(const BotContext& c) {
    const BotSkill& skill = bot_skill(c.bot.difficulty);
    float tracked = static_cast<float>(c.now - c.bot.target_since);
    float error = skill.error_floor + (skill.error_start - skill.error_floor) * std::exp(-tracked / skill.error_tau);
    Vec3 d = bot_direction_to(c, torso(c.server.sim.slot[c.bot.target]));
    Vec3 side = vec3_normalize_or({-d.z, 0.0F, d.x}, {1, 0, 0}); // d x up
    Vec3 up{side.y * d.z - side.z * d.y, side.z * d.x - side.x * d.z, side.x * d.y - side.y * d.x};
    float k = std::tan(error);
    Vec3 off = (side * std::cos(c.bot.error_angle) + up * std::sin(c.bot.error_angle)) * k;
    return vec3_normalize_or(d + off, d);
}

void fire(BotContext& c, ToolStock& stock) {
    ServerBot& bot = c.bot;
    const WeaponInfo& w = weapon_info(c.body.weapon);
    Vec3 muzzle = player_view_point(c.body);
    for(int i = 0; i < std::clamp(w.pellets, 0, WEAPON_PELLETS_MAX); i++) {
        Vec3 dir = weapon_spread(bot.spread, c.body, c.body.orientation);
        HitResult hit = weapon_hitscan(c.world, c.server.sim, c.p.id, muzzle, dir, WEAPON_RANGE, c.t);
        if(hit.type != HIT_PLAYER ||
           weapon_hit_check(c.world, c.server.sim, c.p.id, hit.player_id, WEAPON_RANGE) != HitCheck::OK)
            continue;
        bot.hits++;
        ServerPlayer& victim = c.server.players[hit.player_id];
        uint8_t kill_type = hit.body_part == HIT_HEAD ? 1 : 0;
        server_damage(c.server, victim, server_hit_damage(c.body.weapon, hit.body_part), 1, bot_pos(c), c.p, kill_type);
    }
    stock.ammo = std::max(stock.ammo, 1) - 1;
    bot.weapon.last_shot = c.t;
    bot.shots++;
    if(bot.burst_left > 0 && --bot.burst_left == 0)
        bot.burst_rest_until = c.now + burst_rest(bot, c.body.weapon);
}

void throw_grenade(BotContext& c, ToolStock& stock) {
    GrenadeThrow g = grenade_throw(c.body, stock, c.t);
    c.bot.pin_at = -1;
    c.bot.next_grenade = c.now + bot_skill(c.bot.difficulty).grenade_every * bot_random(c.bot, 0.6, 1.4);
    if(c.server.grenades.size() >= GRENADE_MAX || !grenade_valid(g.fuse, g.position, g.velocity))
        return;
    ServerGrenade sg;
    sg.owner = c.p.id;
    sg.grenade = Grenade{g.fuse, c.t, g.position, g.velocity};
    c.server.grenades.push_back(sg);
    Vec3 wp = vec3_game_to_wire(g.position), wv = vec3_game_to_wire_dir(g.velocity);
    PacketGrenade packet{c.p.id, g.fuse, wp.x, wp.y, wp.z, wv.x, wv.y, wv.z};
    server_broadcast(c.server, protocol_packet(packet), c.p.id);
}

// No wall within the blast's reach along the throw, and the aim still far
// enough off: a bot does not throw a grenade onto itself.
bool throw_is_safe(const BotContext& c) {
    Vec3 eye = player_view_point(c.body);
    Vec3 dir = vec3_normalize_or(c.body.orientation, {1, 0, 0});
    if(auto cell = block_trace(c.world, eye, dir, TraceMode::FIRST_SOLID)) {
        auto at = ray_cell_distance(cell->cell, eye, dir);
        if(at && *at < SAFE_THROW)
            return false;
    }
    const Vec3& aim = c.bot.grenade_aim;
    return std::hypot(aim.x - bot_pos(c).x, aim.y - bot_pos(c).y) >= SAFE_THROW;
}

// Pin, hold, throw: the buttons of this update while a grenade is in hand.
uint8_t grenade_buttons(BotContext& c, ToolStock& stock) {
    ServerBot& bot = c.bot;
    if(c.now - bot.pin_at > THROW_GIVE_UP) {
        bot.pin_at = -1;
        return 0;
    }
    bool raised = c.body.held_tool == TOOL_GRENADE && weapon_grenade_release_allowed(c.body, stock, c.t);
    if(!raised)
        return 0;
    if(!(c.body.input_buttons & BUTTON_PRIMARY)) {
        weapon_primary_press(bot.weapon, c.body, stock, c.t);
        bot.throw_at = c.now + PIN_HOLD;
        return BUTTON_PRIMARY;
    }
    if(c.now >= bot.throw_at && angle_between(c.body.orientation, throw_view(c, bot.grenade_aim)) < THROW_TOLERANCE) {
        if(throw_is_safe(c))
            throw_grenade(c, stock);
        else
            bot.pin_at = -1; // the pin goes back: a wall ahead or the enemy too close
        return 0;
    }
    return BUTTON_PRIMARY;
}

uint8_t gun_buttons(BotContext& c) {
    ServerBot& bot = c.bot;
    if(c.body.held_tool != TOOL_GUN || bot.weapon.reloading || bot.burst_left <= 0 || !bot_target_visible(c) ||
       !(c.now - bot.target_since >= bot_skill(bot.difficulty).reaction))
        return 0;
    Vec3 to = torso(c.server.sim.slot[bot.target]) - player_view_point(c.body);
    if(vec3_length(to) > range_of(c.body.weapon) || angle_between(c.body.orientation, to) > AIM_TOLERANCE)
        return 0;
    return BUTTON_PRIMARY;
}

} // namespace

const BotSkill& bot_skill(BotDifficulty difficulty) {
    return SKILLS[std::min<size_t>(static_cast<size_t>(difficulty), SKILLS.size() - 1)];
}

bool bot_target_visible(const BotContext& c) {
    return c.bot.target >= 0 && c.now - c.bot.target_seen < BOT_DECISION_INTERVAL * 1.5;
}

Vec3 bot_direction_to(const BotContext& c, Vec3 game_point) {
    return vec3_normalize_or(game_point - player_view_point(c.body), c.body.orientation);
}

void bot_set_tool(BotContext& c, uint8_t tool) {
    bot_as_client(c, PacketSetTool{c.p.id, tool});
    tool_change_effects(c.body, c.t);
}

void bot_set_buttons(BotContext& c, uint8_t buttons) {
    if((c.body.input_buttons & 3u) == buttons)
        return;
    bot_as_client(c, PacketWeaponInput{c.p.id, buttons});
}

void bot_fight_decide(BotContext& c) {
    ServerBot& bot = c.bot;
    see(c);
    bool visible = bot_target_visible(c);
    double reaction = bot_skill(bot.difficulty).reaction;
    if(visible && c.now - bot.target_since >= reaction && bot.burst_left == 0 && c.now >= bot.burst_rest_until)
        bot.burst_left = burst_size(bot, c.body.weapon);
    const WeaponInfo& w = weapon_info(c.body.weapon);
    bool idle = !visible && c.now - bot.target_seen > TARGET_MEMORY;
    if(!bot.weapon.reloading && c.body.ammo_reserve > 0 &&
       (c.body.ammo == 0 || (idle && c.body.ammo < w.clip_size / 2)))
        start_reload(c);
    choose_grenade(c);
    bot.error_angle += static_cast<float>(bot_random(bot, -0.6, 0.6));
}

bool bot_fight_view(BotContext& c, Vec3& view) {
    if(c.bot.pin_at >= 0 && c.body.held_tool == TOOL_GRENADE) {
        view = throw_view(c, c.bot.grenade_aim);
        return true;
    }
    if(!bot_target_visible(c))
        return false;
    view = aim_view(c);
    return true;
}

void bot_fight_act(BotContext& c, bool digging) {
    ServerBot& bot = c.bot;
    ToolStock stock = stock_of(c);
    if(bot.weapon.reloading)
        weapon_reload_advance(bot.weapon, c.body, stock, c.t);
    uint8_t tool = digging                               ? TOOL_SPADE
                   : bot.pin_at >= 0                     ? TOOL_GRENADE
                   : stock.ammo + stock.ammo_reserve > 0 ? TOOL_GUN
                                                         : TOOL_SPADE;
    if(c.body.held_tool != tool)
        bot_set_tool(c, tool);
    tool_item_frame(c.body, c.t);
    bool raised = c.t - c.body.item_lower_time >= 0.5F;
    uint8_t buttons = 0;
    if(digging)
        buttons = raised && c.body.held_tool == TOOL_SPADE ? BUTTON_PRIMARY : 0;
    else if(bot.pin_at >= 0)
        buttons = grenade_buttons(c, stock);
    else
        buttons = gun_buttons(c);
    bot_set_buttons(c, buttons);
    if(c.body.held_tool == TOOL_GUN && weapon_fire_ready(bot.weapon, c.body, stock, c.t, false))
        fire(c, stock);
    store_stock(c, stock);
}
