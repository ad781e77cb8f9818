// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server bots: server-side players without a connection that pick a
// goal, find a way along the map's surface, and drive the shared movement
// step and weapon rules through the same inputs a client reports.
//
// A bot is an ordinary slot (peer == nullptr, so nothing is sent to it) whose
// keys, view, tool, buttons and block actions go through the server's own
// packet handlers, so every other player hears of them exactly as of a
// client's. Its shots use the shared spread, hitscan and hit check on the
// server's map; its grenades the shared throw and the server's grenade list.
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "server/botpath.h"
#include "sim/build.h"
#include "sim/vec3.h"
#include "sim/weapon.h"

struct Server;
enum class BotDifficulty : uint8_t;

inline constexpr int BOT_SLOTS = 32;                 // one record per server slot
inline constexpr double BOT_DECISION_INTERVAL = 0.1; // seconds between a bot's decisions
inline constexpr int BOT_PLANS_PER_UPDATE = 2;       // path searches one update may run
inline constexpr const char* BOT_NAME_MARK = "[B] "; // starts every bot's name

// What a bot is heading for.
enum class BotGoal : uint8_t {
    None,
    EnemyIntel, // the other team's intel where it lies
    Home,       // the own base, carrying the enemy intel
    OwnIntel,   // guarding the own intel
    Territory,  // a territory the own team does not hold, or one to hold
    Hunt,       // an enemy: the carrier of the own intel, or one close by
    Restock,    // the own base or a held territory, out of ammunition
    Wander,     // somewhere near, when nothing else calls
};

struct ServerBot {
    bool active = false;
    BotDifficulty difficulty{};
    uint8_t role = 0; // 0 attacks, 1 defends
    std::minstd_rand rng;
    double next_decision = 0;
    double last_steer = 0;
    bool was_alive = false;
    Vec3 last_pos; // wire frame, at the last steering

    // Goal and path (wire frame points, store frame places).
    BotGoal goal = BotGoal::None;
    Vec3 goal_pos;
    int goal_radius = 0;
    Vec3 planned_for; // the goal point the path was planned for
    BotPath path;
    size_t next_point = 0;
    bool want_plan = true;
    bool no_dig = false;   // the last dig failed: plan around walls
    double plan_after = 0; // no search before this (a failed one waits longer)
    double wander_until = 0;

    // Progress: a bot that should move but has not for a second re-plans.
    Vec3 progress_pos;
    double progress_time = 0;
    int stuck = 0;
    double last_jump = 0;

    // Fighting.
    int target = -1;          // player id, -1 for none
    double target_since = 0;  // when the target was first seen (reaction time runs from here)
    double target_seen = -10; // when it was last seen
    Vec3 target_last;         // where it was last seen (wire frame)
    float error_angle = 0;    // direction of the aim error across the view, radians
    int burst_left = 0;       // shots left in the current burst
    double burst_rest_until = 0;

    // Digging through the next path point's wall.
    bool digging = false;
    double dig_started = 0;
    BotWaypoint dig_at;      // the place whose wall is dug
    BlockDamageTable damage; // the strikes on its blocks, as a client keeps them

    // A grenade in hand: pin pulled at `pin_at` (server clock), thrown at `throw_at`.
    double next_grenade = 0;
    double pin_at = -1;
    double throw_at = 0;
    Vec3 grenade_aim; // wire frame

    // The shared weapon rules' state, as a client keeps it.
    WeaponState weapon;
    SpreadRng spread;

    int shots = 0; // shots fired since joining
    int hits = 0;  // of them, player hits that passed the hit check
};

struct ServerBots {
    std::array<ServerBot, BOT_SLOTS> bot{};
    int wanted = 0;       // bots the server keeps in play while slots allow
    int plans_left = 0;   // searches left in this update
    double last_now = -1; // clock of the last update that steered
    double next_refill = 0;
    int64_t plans = 0; // searches run since start
    uint32_t names_given = 0;
    BotPathScratch scratch;
};

// Adds `count` bots at start-up, alternating the teams.
void server_bots_start(Server& server, int count);
// Adds one bot to `team` (0 or 1). False when no slot is free.
bool server_bots_add(Server& server, int8_t team);
// Removes one bot (from the larger team). False when there is none.
bool server_bots_remove(Server& server);
// Removes the bot in slot `id` (an admin's kick). False when it holds none.
bool server_bots_remove_slot(Server& server, int id);
// The bots' decisions for this service, run before the movement steps.
void server_bots_update(Server& server, double now);
// A person connects to a full server: one bot (from the larger team) leaves
// and its slot is free. False when every slot is a person's.
bool server_bots_make_room(Server& server);
// True when slot `id` holds a bot.
bool server_bots_is_bot(const Server& server, int id);
// Bots in play.
int server_bots_count(const Server& server);
