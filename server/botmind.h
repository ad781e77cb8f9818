// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server bots, internal: the context one bot's update works in, the
// skill table of the difficulty levels, and the steps shared between the
// movement half (bots.cpp) and the fighting half (botfight.cpp).
#pragma once

#include <array>
#include <vector>

#include "protocol/protocol.h"
#include "server/bots.h"
#include "server/server.h"
#include "sim/worldquery.h"

// Reaction time and aim of one difficulty level. Aim errors are angles
// (radians) off the line to the target; the error shrinks from `error_start`
// toward `error_floor` with time constant `error_tau` while the bot keeps the
// same target in sight.
struct BotSkill {
    double reaction;      // seconds from first sight to the first shot
    float error_start;    // radians
    float error_floor;    // radians
    float error_tau;      // seconds
    float view_range;     // blocks
    float turn_rate;      // radians per second while fighting
    double grenade_every; // seconds between grenades, on average
};
const BotSkill& bot_skill(BotDifficulty difficulty);

// Everything one bot's update reads and changes.
struct BotContext {
    Server& server;
    ServerBot& bot;
    ServerPlayer& p; // the slot's connection side (stock, timers)
    Player& body;    // its game state (game frame): server_sim(server, p)
    const WorldQuery& world;
    double now; // server clock
    float t;    // simulation time of `now`
};

// Feeds one packet to the server's handlers as if the bot's client had sent it.
template <class P>
void bot_as_client(BotContext& c, const P& packet) {
    std::vector<uint8_t> bytes = protocol_packet(packet);
    server_handle_packet(c.server, c.p.id, bytes);
}

// The bot's position in the wire frame.
inline NetVec3 bot_pos(const BotContext& c) {
    return server_wire_pos(c.server, c.p);
}

// A uniform draw in [lo, hi).
double bot_random(ServerBot& bot, double lo, double hi);

// Fighting (botfight.cpp), per decision: the target in sight, bursts,
// reloads and the choice to throw a grenade.
void bot_fight_decide(BotContext& c);
// Per update: the view wanted for the fight (false when there is none), and
// the tool, buttons, shots, reloads and throws of this update.
bool bot_fight_view(BotContext& c, Vec3& view);
void bot_fight_act(BotContext& c, bool digging);
// True while the target was seen in this decision.
bool bot_target_visible(const BotContext& c);
// The unit direction (game frame) from the bot's view point to a point.
Vec3 bot_direction_to(const BotContext& c, Vec3 game_point);
// Changes the held tool as a client does: the packet, then the lowering.
void bot_set_tool(BotContext& c, uint8_t tool);
// Sets the buttons (primary, secondary) when they differ from what the
// server holds.
void bot_set_buttons(BotContext& c, uint8_t buttons);
