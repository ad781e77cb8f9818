// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server bots: joining and leaving (names, teams, weapons, the slots a
// person may take over), the goal of each decision (intel, base, territory,
// enemy), planning with the path finder, and following the path through the
// movement step's inputs: keys, view and jumps, and digging the walls a path
// goes through. Fighting is botfight.cpp's.
#include "server/bots.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "server/botmind.h"
#include "server/server.h"
#include "sim/build.h"

static_assert(BOT_SLOTS == SERVER_MAX_PLAYERS, "one bot record per slot");

namespace {

constexpr std::array<const char*, 32> BOT_NAMES = {
    "Kestrel", "Heron",  "Osprey", "Plover", "Merlin", "Curlew", "Lapwing", "Dunlin",  "Godwit",   "Avocet", "Bittern",
    "Shrike",  "Siskin", "Linnet", "Wren",   "Finch",  "Raven",  "Rook",    "Jackdaw", "Starling", "Swift",  "Martin",
    "Egret",   "Ibis",   "Crane",  "Stork",  "Tern",   "Skua",   "Gannet",  "Puffin",  "Petrel",   "Fulmar",
};
constexpr std::array<uint8_t, 5> BOT_WEAPONS = {WEAPON_RIFLE, WEAPON_SMG, WEAPON_RIFLE, WEAPON_SHOTGUN, WEAPON_SMG};
constexpr double REFILL_INTERVAL = 1.0;  // seconds between bots coming back to free slots
constexpr double STUCK_TIME = 1.0;       // seconds without progress before a new plan
constexpr float STUCK_DISTANCE = 0.5F;   // blocks that count as progress
constexpr float GOAL_MOVED = 4.0F;       // blocks a goal may move before the path is planned again
constexpr float WALK_TURN_RATE = 10.0F;  // radians per second while only walking
constexpr double DIG_GIVE_UP = 6.0;      // seconds a dig may take before the bot goes around
constexpr float FEET = 2.25F;            // wire z from the body's reference point down to its feet
constexpr double PLAN_WAIT = 0.5;        // seconds from one search of a bot to its next
constexpr double PLAN_FAILED_WAIT = 2.0; // the same after a search that found no way
constexpr float COAST = 8.5F;            // blocks a walking body slides per block/(1/32 s) of speed

bool in_game(const ServerPlayer& p) {
    return p.state == SlotState::Joining || p.state == SlotState::Playing;
}

int team_size(const Server& server, int8_t team) {
    int n = 0;
    for(const ServerPlayer& p : server.players)
        n += in_game(p) && server_sim(server, p).team == team;
    return n;
}

int8_t smaller_team(const Server& server) {
    return team_size(server, 1) < team_size(server, 0) ? 1 : 0;
}

int slot_limit(const Server& server) {
    return std::clamp(server.options.max_players, 1, SERVER_MAX_PLAYERS);
}

// Bots take the highest free slot so that people get the low ids.
int free_slot(const Server& server) {
    for(int i = slot_limit(server) - 1; i >= 0; i--)
        if(server.players[i].state == SlotState::Free)
            return i;
    return -1;
}

float flat_distance(Vec3 a, Vec3 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Vec3 net_vec(NetVec3 v) {
    return {v.x, v.y, v.z};
}

void bot_reset(ServerBot& bot, Vec3 pos, double now) {
    bot.path = BotPath{};
    bot.next_point = 0;
    bot.want_plan = true;
    bot.no_dig = false;
    bot.goal = BotGoal::None;
    bot.target = -1;
    bot.target_seen = now - 10;
    bot.burst_left = 0;
    bot.digging = false;
    bot.pin_at = -1;
    bot.weapon = WeaponState{};
    bot.progress_pos = pos;
    bot.progress_time = now;
    bot.stuck = 0;
    bot.next_grenade = now + bot_random(bot, 4.0, 12.0);
    bot.last_pos = pos;
    bot.last_steer = now;
}

// Puts a bot into a free slot through the join a client's request makes.
bool bot_join(Server& server, int slot, int8_t team) {
    ServerPlayer& p = server.players[slot];
    ServerBot& bot = server.bots.bot[slot];
    uint32_t n = server.bots.names_given++;
    p = ServerPlayer{};
    p.id = static_cast<uint8_t>(slot);
    p.state = SlotState::Joining;
    p.handshake_done = true;
    p.connect_time = server_clock();
    bot = ServerBot{};
    bot.active = true;
    bot.difficulty = server.options.bot_difficulty;
    bot.role = n % 3 == 2 ? 1 : 0;
    bot.rng.seed(static_cast<uint32_t>(server.rng()) | 1u);
    bot.spread.state = static_cast<uint32_t>(bot.rng());
    bot.next_decision = server_clock() + BOT_DECISION_INTERVAL * slot / BOT_SLOTS;
    WireColor color = team == 0 ? WireColor{200, 120, 40} : WireColor{60, 170, 60};
    std::string name = std::string(BOT_NAME_MARK) + BOT_NAMES[n % BOT_NAMES.size()];
    uint8_t weapon = BOT_WEAPONS[n % BOT_WEAPONS.size()];
    server_join(server, p, PacketExistingPlayer{p.id, team, weapon, TOOL_GUN, 0, color, name});
    return p.state == SlotState::Playing;
}

void bot_leave(Server& server, int slot) {
    server.bots.bot[slot].active = false;
    log_info("bot #%i (%s) leaves", slot, server.players[slot].name.c_str());
    server_drop_player(server, server.players[slot]);
}

// The bot to take out: of the larger team, the highest slot.
int bot_to_remove(const Server& server) {
    int8_t larger = team_size(server, 1) > team_size(server, 0) ? 1 : 0;
    int fallback = -1;
    for(int i = BOT_SLOTS - 1; i >= 0; i--) {
        if(!server_bots_is_bot(server, i))
            continue;
        if(server.sim.slot[i].team == larger)
            return i;
        if(fallback < 0)
            fallback = i;
    }
    return fallback;
}

// Once a second: bots whose slot went elsewhere are forgotten, bots sent back
// to the join (a new map) join again, and missing bots come back to free slots.
void maintain(Server& server, double now) {
    ServerBots& bs = server.bots;
    for(int i = 0; i < BOT_SLOTS; i++) {
        ServerBot& bot = bs.bot[i];
        ServerPlayer& p = server.players[i];
        if(!bot.active)
            continue;
        if(p.state == SlotState::Free || p.peer) {
            bot.active = false;
        } else if(p.state == SlotState::Joining) {
            const Player& body = server_sim(server, p);
            int8_t team = body.team == 0 || body.team == 1 ? body.team : smaller_team(server);
            server_join(
                server, p,
                PacketExistingPlayer{p.id, team, body.weapon, TOOL_GUN, 0, server_block_color(server, p), p.name});
        }
    }
    if(now < bs.next_refill)
        return;
    bs.next_refill = now + REFILL_INTERVAL;
    if(server_bots_count(server) < bs.wanted) {
        int slot = free_slot(server);
        if(slot >= 0)
            bot_join(server, slot, smaller_team(server));
    }
}

// ---- goals ----

struct GoalChoice {
    BotGoal goal = BotGoal::None;
    Vec3 pos; // wire frame
    int radius = 0;
};

bool alive_player(const Server& server, int id) {
    return id >= 0 && id < SERVER_MAX_PLAYERS && server_in_play(server, server.players[id]);
}

// The nearest point of a list (wire frame) to the bot.
bool nearest(const std::vector<Vec3>& points, Vec3 from, Vec3& out) {
    float best = 1e9F;
    for(Vec3 q : points) {
        float d = flat_distance(q, from);
        if(d < best) {
            best = d;
            out = q;
        }
    }
    return best < 1e9F;
}

std::vector<Vec3> territories(const Server& server, bool held, int8_t team) {
    std::vector<Vec3> out;
    const TcModeData& tc = server.state.tc;
    for(int k = 0; k < std::min<int>(tc.count, 16); k++)
        if((tc.territories[k].team == team) == held)
            out.push_back({tc.territories[k].x, tc.territories[k].y, tc.territories[k].z});
    return out;
}

GoalChoice ctf_goal(const BotContext& c) {
    const CtfModeData& ctf = c.server.state.ctf;
    int8_t own = c.body.team, enemy = static_cast<int8_t>(1 - own);
    Vec3 pos = net_vec(bot_pos(c));
    bool enemy_taken = ctf.intel_flags & (1u << enemy);
    bool own_taken = ctf.intel_flags & (1u << own);
    if(enemy_taken && ctf.intel[enemy].carrier == c.p.id)
        return {BotGoal::Home, net_vec(ctf.base[own]), 0};
    if(c.body.ammo + c.body.ammo_reserve == 0)
        return {BotGoal::Restock, net_vec(ctf.base[own]), 1};
    if(own_taken && alive_player(c.server, ctf.intel[own].carrier))
        return {BotGoal::Hunt, net_vec(server_wire_pos(c.server, c.server.players[ctf.intel[own].carrier])), 2};
    if(c.bot.role == 1 && !own_taken)
        return {BotGoal::OwnIntel, {ctf.intel[own].x, ctf.intel[own].y, ctf.intel[own].z}, 4};
    if(enemy_taken) { // a teammate carries it: go along home
        int carrier = ctf.intel[enemy].carrier;
        Vec3 escort =
            alive_player(c.server, carrier) ? net_vec(server_wire_pos(c.server, c.server.players[carrier])) : pos;
        return {BotGoal::Home, escort, 3};
    }
    return {BotGoal::EnemyIntel, {ctf.intel[enemy].x, ctf.intel[enemy].y, ctf.intel[enemy].z}, 0};
}

GoalChoice tc_goal(const BotContext& c) {
    Vec3 pos = net_vec(bot_pos(c)), to;
    if(c.body.ammo + c.body.ammo_reserve == 0 && nearest(territories(c.server, true, c.body.team), pos, to))
        return {BotGoal::Restock, to, 1};
    if(nearest(territories(c.server, false, c.body.team), pos, to))
        return {BotGoal::Territory, to, 2};
    if(nearest(territories(c.server, true, c.body.team), pos, to))
        return {BotGoal::Territory, to, 4};
    return {BotGoal::Wander, pos, 6};
}

GoalChoice choose_goal(const BotContext& c) {
    GoalChoice g = c.server.state.mode == GAME_MODE_TC ? tc_goal(c) : ctf_goal(c);
    // An enemy in sight is hunted by defenders when close, by attackers only
    // when very close (they fire on the way otherwise); never by a carrier.
    if(g.goal != BotGoal::Home && bot_target_visible(c) && alive_player(c.server, c.bot.target)) {
        Vec3 e = net_vec(server_wire_pos(c.server, c.server.players[c.bot.target]));
        float reach = c.bot.role == 1 ? 14.0F : 5.0F;
        if(flat_distance(e, net_vec(bot_pos(c))) < reach)
            return {BotGoal::Hunt, e, 2};
    }
    return g;
}

// ---- planning ----

int32_t column_of(float v) {
    return std::clamp(static_cast<int32_t>(std::floor(v)), 0, MAP_WIDTH - 1);
}

// The place the body stands on: its own column, or a side column when the
// body hangs over an edge.
std::optional<BotWaypoint> start_place(const BotContext& c) {
    const Map& map = c.server.map.world.map;
    int32_t feet = static_cast<int32_t>(std::floor(bot_pos(c).z + FEET)) + 1;
    int32_t x = column_of(bot_pos(c).x), y = column_of(bot_pos(c).y);
    if(auto z = botpath_stand(map, x, y, feet); z && std::abs(*z - feet) <= 2)
        return BotWaypoint{x, y, *z};
    constexpr std::array<std::array<int32_t, 2>, 4> SIDES = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    for(const auto& s : SIDES) {
        int32_t sx = column_of(bot_pos(c).x + 0.45F * static_cast<float>(s[0]));
        int32_t sy = column_of(bot_pos(c).y + 0.45F * static_cast<float>(s[1]));
        if(auto z = botpath_stand(map, sx, sy, feet); z && std::abs(*z - feet) <= 2)
            return BotWaypoint{sx, sy, *z};
    }
    if(auto z = botpath_stand(map, x, y, feet))
        return BotWaypoint{x, y, *z};
    return std::nullopt;
}

void plan_to(BotContext& c, Vec3 goal, int radius) {
    ServerBots& bs = c.server.bots;
    bs.plans_left--;
    bs.plans++;
    c.bot.want_plan = false;
    c.bot.path = BotPath{};
    c.bot.next_point = 0;
    auto start = start_place(c);
    if(!start)
        return;
    BotPathLimits limits;
    limits.goal_radius = radius;
    limits.dig = !c.bot.no_dig;
    c.bot.path = botpath_find(c.server.map.world.map, *start, column_of(goal.x), column_of(goal.y), limits, bs.scratch);
    c.bot.plan_after = c.now + (c.bot.path.points.empty() ? PLAN_FAILED_WAIT : PLAN_WAIT);
}

// A spot within `radius` columns of `around`, for holding a place or getting unstuck.
Vec3 nearby_spot(BotContext& c, Vec3 around, int radius) {
    float r = static_cast<float>(radius);
    return {around.x + static_cast<float>(bot_random(c.bot, -r, r)),
            around.y + static_cast<float>(bot_random(c.bot, -r, r)), around.z};
}

bool path_done(const ServerBot& bot) {
    return bot.next_point >= bot.path.points.size();
}

// Is the bot where the goal wants it (within the radius, in columns)?
bool at_goal(const BotContext& c) {
    int32_t dx = std::abs(column_of(bot_pos(c).x) - column_of(c.bot.goal_pos.x));
    int32_t dy = std::abs(column_of(bot_pos(c).y) - column_of(c.bot.goal_pos.y));
    return std::max(dx, dy) <= c.bot.goal_radius;
}

void check_progress(BotContext& c) {
    ServerBot& bot = c.bot;
    if(c.now - bot.progress_time < STUCK_TIME)
        return;
    Vec3 pos = net_vec(bot_pos(c));
    bool moving = !path_done(bot) && !bot.digging && bot.pin_at < 0;
    float moved = flat_distance(pos, bot.progress_pos);
    if(moving && moved < STUCK_DISTANCE) {
        bot.stuck++;
        bot.want_plan = true;
        if(bot.stuck >= 3) { // planning again has not helped: somewhere else for a while
            bot.goal = BotGoal::Wander;
            bot.goal_pos = nearby_spot(c, pos, 8);
            bot.goal_radius = 1;
            bot.wander_until = c.now + 3.0;
            bot.stuck = 0;
            bot.no_dig = false;
        }
    } else if(moved >= STUCK_DISTANCE) {
        bot.stuck = 0;
    }
    bot.progress_pos = pos;
    bot.progress_time = c.now;
}

void decide(BotContext& c) {
    ServerBot& bot = c.bot;
    bot_fight_decide(c);
    if(bot.goal != BotGoal::Wander || c.now >= bot.wander_until) {
        GoalChoice g = choose_goal(c);
        bool changed = g.goal != bot.goal || flat_distance(g.pos, bot.planned_for) > GOAL_MOVED;
        bot.goal = g.goal;
        bot.goal_pos = g.pos;
        bot.goal_radius = g.radius;
        if(changed)
            bot.want_plan = true;
    }
    check_progress(c);
    if(path_done(bot) && !bot.want_plan) {
        if(!at_goal(c))
            bot.want_plan = true; // a partial path ended, or the body slid off the goal
        else if(bot.goal_radius > 1 && c.now >= bot.wander_until)
            bot.want_plan = true; // holding a place: move about in it now and then
    }
    if(!bot.want_plan || c.server.bots.plans_left <= 0 || c.now < bot.plan_after)
        return;
    bot.planned_for = bot.goal_pos;
    if(bot.goal_radius > 1 && at_goal(c)) {
        plan_to(c, nearby_spot(c, bot.goal_pos, bot.goal_radius), 0);
        bot.wander_until = c.now + bot_random(bot, 2.0, 5.0);
    } else {
        plan_to(c, bot.goal_pos, bot.goal_radius);
    }
}

// ---- following the path ----

int32_t feet_of(int32_t z) {
    return z == MAP_DEPTH - 1 ? MAP_DEPTH : z;
}

// The next cell a dig must clear in the next column: one of the body's three.
std::optional<int32_t> dig_cell(const Map& map, const BotWaypoint& w) {
    for(int32_t z : {w.z - 2, w.z - 3, w.z - 1})
        if(z >= 0 && mapstore_is_solid(map, w.x, w.y, z))
            return z;
    return std::nullopt;
}

// The point on the face of store cell (w.x, w.y, z) that looks at the bot,
// in the game frame where the spade's ray meets cells: store cell z is game
// cell 63 - z, spanning heights 63 - z to 64 - z.
Vec3 dig_point(const BotContext& c, const BotWaypoint& w, int32_t z) {
    Vec3 p{w.x + 0.5F, static_cast<float>(store_z_to_game_y(z)) + 0.5F, w.y + 0.5F};
    float dx = bot_pos(c).x - p.x, dz = bot_pos(c).y - p.z;
    if(std::fabs(dx) > std::fabs(dz))
        p.x += dx > 0 ? 0.45F : -0.45F;
    else
        p.z += dz > 0 ? 0.45F : -0.45F;
    return p;
}

// Walks along the path: the wanted flat direction (wire frame), whether to
// jump now, and the dig aim when the next point's wall is in the way.
struct Walk {
    Vec3 dir;
    bool jump = false;
    bool dig = false;
    Vec3 dig_aim; // game frame
};

Walk follow_path(BotContext& c) {
    ServerBot& bot = c.bot;
    Walk walk;
    float feet = bot_pos(c).z + FEET;
    while(!path_done(bot)) {
        const BotWaypoint& w = bot.path.points[bot.next_point];
        bool in_column = column_of(bot_pos(c).x) == w.x && column_of(bot_pos(c).y) == w.y;
        bool last = bot.next_point + 1 == bot.path.points.size();
        float off = std::hypot(w.x + 0.5F - bot_pos(c).x, w.y + 0.5F - bot_pos(c).y);
        if(!in_column || std::fabs(feet - static_cast<float>(feet_of(w.z))) > 1.6F || (last && off > 0.3F))
            break;
        bot.next_point++;
    }
    if(path_done(bot))
        return walk;
    const BotWaypoint& w = bot.path.points[bot.next_point];
    Vec3 centre{w.x + 0.5F, w.y + 0.5F, 0};
    Vec3 d{centre.x - bot_pos(c).x, centre.y - bot_pos(c).y, 0};
    float len = std::hypot(d.x, d.y);
    if(w.move == BotMove::Dig && len < 1.6F) {
        if(auto z = dig_cell(c.server.map.world.map, w)) {
            walk.dig = true;
            bot.dig_at = w;
            walk.dig_aim = dig_point(c, w, *z);
            return walk;
        }
    }
    // Toward the last point the keys let go while the body's speed would
    // carry it there anyway: it stops on the point instead of beyond.
    Vec3 v = vec3_game_to_wire_dir(c.body.velocity);
    float closing = len > 0.0F ? (v.x * d.x + v.y * d.y) / len : 0.0F;
    bool last = bot.next_point + 1 == bot.path.points.size();
    if(len > 0.0F && !(last && len < COAST * closing))
        walk.dir = {d.x / len, d.y / len, 0};
    walk.jump = w.move == BotMove::Jump && len < 1.4F && !c.body.airborne && c.now - bot.last_jump > 0.5;
    return walk;
}

// Keys that move along a flat wire direction with the view as it is.
uint8_t keys_for(Vec3 dir, Vec3 view_game) {
    if(dir.x == 0.0F && dir.y == 0.0F)
        return 0;
    Vec3 o = vec3_game_to_wire_dir(view_game);
    float len = std::hypot(o.x, o.y);
    if(!(len > 1e-4F))
        return INPUT_FORWARD;
    Vec3 f{o.x / len, o.y / len, 0}, r{-f.y, f.x, 0};
    float a = dir.x * f.x + dir.y * f.y, b = dir.x * r.x + dir.y * r.y;
    constexpr float SECTOR = 0.38F; // cos 67.5 degrees: eight directions
    uint8_t keys = 0;
    keys |= a > SECTOR ? INPUT_FORWARD : a < -SECTOR ? INPUT_BACKWARD : 0;
    keys |= b > SECTOR ? INPUT_RIGHT : b < -SECTOR ? INPUT_LEFT : 0;
    return keys;
}

// Turns the view toward `want` (game frame, unit) by at most `rate` radians
// per second and reports it as a client's orientation packet.
void turn(BotContext& c, Vec3 want, float rate, float dt) {
    Vec3 now_dir = vec3_normalize_or(c.body.orientation, want);
    float cosine = std::clamp(vec3_dot(now_dir, want), -1.0F, 1.0F);
    float angle = std::acos(cosine);
    float step = rate * dt;
    Vec3 next = want;
    if(angle > step && angle > 1e-4F)
        next = vec3_normalize_or(now_dir + (want - now_dir) * (step / angle), want);
    if(next == c.body.orientation)
        return;
    Vec3 wire = vec3_game_to_wire_dir(next);
    bot_as_client(c, PacketOrientationData{wire.x, wire.y, wire.z});
}

void steer(BotContext& c) {
    ServerBot& bot = c.bot;
    float dt = static_cast<float>(std::clamp(c.now - bot.last_steer, 0.0, 0.1));
    bot.last_steer = c.now;
    Walk walk = follow_path(c);
    if(walk.dig && !bot.digging) {
        bot.digging = true;
        bot.dig_started = c.now;
    } else if(!walk.dig && bot.digging) {
        bot.digging = false;
        bot.damage.entries.clear();
    }
    if(bot.digging && c.now - bot.dig_started > DIG_GIVE_UP) {
        bot.digging = false;
        bot.no_dig = true;
        bot.want_plan = true;
        walk = Walk{};
    }
    Vec3 view;
    float rate = WALK_TURN_RATE;
    if(bot.digging) {
        view = bot_direction_to(c, walk.dig_aim);
    } else if(bot_fight_view(c, view)) {
        rate = bot_skill(bot.difficulty).turn_rate;
    } else if(walk.dir.x != 0.0F || walk.dir.y != 0.0F) {
        view = vec3_wire_to_game_dir(walk.dir);
    } else {
        Vec3 o = c.body.orientation;
        view = vec3_normalize_or({o.x, 0.0F, o.z}, {1.0F, 0.0F, 0.0F});
    }
    turn(c, view, bot.digging ? WALK_TURN_RATE : rate, dt);
    uint8_t keys = keys_for(walk.dir, c.body.orientation);
    if(walk.jump) {
        keys |= INPUT_JUMP;
        bot.last_jump = c.now;
    }
    if(keys != c.body.input_keys)
        bot_as_client(c, PacketInputData{c.p.id, keys});
    bot_fight_act(c, bot.digging);
}

// Quick spade strikes on the wall ahead, as the client's spade rules time
// them: a block worn down by two strikes goes through the server's handler as
// a client's destroy action. Strikes that land anywhere but the body's cells
// of the column to dig are held back.
void dig(BotContext& c) {
    ServerBot& bot = c.bot;
    if(!bot.digging || c.body.held_tool != TOOL_SPADE)
        return;
    SpadeResult r = spade_update(c.server.sim, c.p.id, c.world, c.body.orientation, c.t);
    if(r.action != SpadeAction::HIT_BLOCK)
        return;
    Vec3 wire = vec3_game_to_wire(r.hit.position);
    auto x = static_cast<int32_t>(wire.x), y = static_cast<int32_t>(wire.y), z = static_cast<int32_t>(wire.z);
    const BotWaypoint& w = bot.dig_at;
    if(x != w.x || y != w.y || z < w.z - BOTPATH_BODY - 1 || z >= w.z)
        return;
    Cell cell{static_cast<int32_t>(r.hit.position.x), static_cast<int32_t>(r.hit.position.y),
              static_cast<int32_t>(r.hit.position.z)};
    if(spade_block_strike(bot.damage, cell, c.t).send)
        bot_as_client(c, PacketBlockAction{c.p.id, BLOCK_ACTION_DESTROY, x, y, z});
}

void update_bot(Server& server, int slot, const WorldQuery& world, double now) {
    ServerBot& bot = server.bots.bot[slot];
    ServerPlayer& p = server.players[slot];
    if(!server_sim(server, p).alive) {
        bot.was_alive = false;
        return;
    }
    Vec3 pos = net_vec(server_wire_pos(server, p));
    if(!bot.was_alive || flat_distance(pos, bot.last_pos) > 4.0F)
        bot_reset(bot, pos, now); // a new life, or put elsewhere (a new map)
    bot.was_alive = true;
    BotContext c{server, bot, p, server.sim.slot[slot], world, now, server_sim_time(server, now)};
    if(now >= bot.next_decision) {
        decide(c);
        bot.next_decision += BOT_DECISION_INTERVAL;
        if(bot.next_decision <= now)
            bot.next_decision = now + BOT_DECISION_INTERVAL;
    }
    steer(c);
    dig(c);
    bot.last_pos = net_vec(server_wire_pos(server, p));
}

} // namespace

double bot_random(ServerBot& bot, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(bot.rng);
}

void server_bots_start(Server& server, int count) {
    count = std::clamp(count, 0, SERVER_MAX_PLAYERS);
    server.bots.wanted = 0;
    for(int i = 0; i < count; i++)
        if(server_bots_add(server, smaller_team(server)))
            server.bots.wanted = i + 1;
    if(count > 0)
        log_info("%i bots in play", server_bots_count(server));
}

bool server_bots_add(Server& server, int8_t team) {
    if(team != 0 && team != 1)
        return false;
    int slot = free_slot(server);
    if(slot < 0 || !bot_join(server, slot, team))
        return false;
    server.bots.wanted = std::max(server.bots.wanted, server_bots_count(server));
    return true;
}

bool server_bots_remove(Server& server) {
    return server_bots_remove_slot(server, bot_to_remove(server));
}

// One bot fewer is wanted, so no other comes back in its place.
bool server_bots_remove_slot(Server& server, int id) {
    if(!server_bots_is_bot(server, id))
        return false;
    bot_leave(server, id);
    server.bots.wanted = std::max(0, server.bots.wanted - 1);
    return true;
}

bool server_bots_make_room(Server& server) {
    if(free_slot(server) >= 0)
        return true;
    int slot = bot_to_remove(server);
    if(slot < 0)
        return false;
    bot_leave(server, slot); // the bot comes back when a slot is free again
    return true;
}

bool server_bots_is_bot(const Server& server, int id) {
    return id >= 0 && id < BOT_SLOTS && server.bots.bot[id].active && !server.players[id].peer &&
           server.players[id].state != SlotState::Free;
}

int server_bots_count(const Server& server) {
    int n = 0;
    for(int i = 0; i < BOT_SLOTS; i++)
        n += server_bots_is_bot(server, i);
    return n;
}

void server_bots_update(Server& server, double now) {
    ServerBots& bs = server.bots;
    maintain(server, now);
    // Inputs matter only to a step: steer once per clock reading that has one due.
    if(now <= bs.last_now || server.sim_clock + PLAYER_STEP > now)
        return;
    bs.last_now = now;
    bs.plans_left = BOT_PLANS_PER_UPDATE;
    MapWorld world(server.map.world.map);
    for(int i = 0; i < BOT_SLOTS; i++)
        if(bs.bot[i].active && server.players[i].state == SlotState::Playing)
            update_bot(server, i, world, now);
}
