// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server fair play: the limits a client's claims are held to beyond
// one packet. Reported positions spend a movement budget that refills with
// the time that has passed (sim/claimcheck.h); a claimed hit must lie along
// the shooter's reported view; relayed
// chat has a rate; team and weapon changes wait for the next spawn; and an
// address keeps its log limits and a connect rate across its connections.
#include <algorithm>

#include "base/log.h"
#include "server/server.h"
#include "sim/weapon.h"

namespace {

ServerFairSlot& fair_of(Server& s, const ServerPlayer& p) {
    return s.fair.slot[p.id % SERVER_MAX_PLAYERS];
}

const ServerFairSlot& fair_of(const Server& s, const ServerPlayer& p) {
    return s.fair.slot[p.id % SERVER_MAX_PLAYERS];
}

// Forgets addresses not seen for ten minutes once the table is large, and
// the longest unseen ones beyond its cap.
void forget_addresses(ServerFairPlay& f, double now) {
    if(f.addresses.size() < SERVER_ADDRESSES_MAX / 8)
        return;
    std::erase_if(f.addresses, [&](const auto& entry) { return now - entry.second.last_seen > 600.0; });
    while(f.addresses.size() >= SERVER_ADDRESSES_MAX) {
        auto oldest = std::min_element(f.addresses.begin(), f.addresses.end(), [](const auto& a, const auto& b) {
            return a.second.last_seen < b.second.last_seen;
        });
        f.addresses.erase(oldest);
    }
}

} // namespace

bool server_fair_position(Server& s, ServerPlayer& p, Vec3 reported) {
    ServerFairSlot& f = fair_of(s, p);
    const Player& m = server_sim(s, p);
    MapWorld world(s.map.world.map);
    double now = server_clock();
    MoveVerdict v = move_budget_check(f.move, world, m, reported, now);
    if(v == MoveVerdict::OK)
        return true;
    Vec3 wire = vec3_game_to_wire(reported);
    NetVec3 back = server_wire_pos(s, p);
    if(server_log_allowed(p, LogKind::Refusal))
        log_info("player #%i: position (%.2f, %.2f, %.2f) refused: %s; sent back (%.2f, %.2f, %.2f)", p.id, wire.x,
                 wire.y, wire.z, move_verdict_text(v), back.x, back.y, back.z);
    // The client goes back to where the server has it; the budget goes on from there.
    server_send(s, p, protocol_packet(PacketPositionData{back.x, back.y, back.z}));
    move_budget_correct(f.move, world, m.pos, now);
    return false;
}

bool server_fair_aim(Server& s, const ServerPlayer& shooter, uint8_t target, uint8_t part) {
    double rtt = shooter.peer ? shooter.peer->roundTripTime / 1000.0 : 0.0;
    rtt = std::clamp(rtt, 0.0, SERVER_AIM_RTT_MAX);
    // The shooter saw the target up to a round trip and a world update ago.
    auto tolerance = static_cast<float>(SERVER_AIM_BASE + PLAYER_REACH_SPEED * (rtt + SERVER_WORLD_UPDATE_INTERVAL));
    const Player& body = server_sim(s, shooter);
    float spread = part == HIT_MELEE ? 0.0F : weapon_info(body.weapon).spread;
    return claim_aim_check(body, s.sim.slot[target], part, tolerance, spread, server_sim_time(s, server_clock()));
}

bool server_fair_chat(Server& s, ServerPlayer& p) {
    ServerFairSlot& f = fair_of(s, p);
    double now = server_clock();
    if(server_log_bucket_take(f.chat, s.options.chat_limit, now)) {
        f.chat.suppressed = 0;
        return true;
    }
    if(server_log_bucket_take(f.chat_notice, SERVER_CHAT_NOTICE_LIMIT, now))
        server_send(s, p,
                    protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM,
                                                      "Chat line not sent: too many lines, wait a moment"}));
    if(server_log_allowed(p, LogKind::Chat))
        log_info("player #%i: chat line dropped (%u over the rate so far)", p.id, f.chat.suppressed);
    return false;
}

int8_t server_fair_next_team(const Server& s, const ServerPlayer& p) {
    const ServerFairSlot& f = fair_of(s, p);
    return f.next_set ? f.next_team : server_sim(s, p).team;
}

uint8_t server_fair_next_weapon(const Server& s, const ServerPlayer& p) {
    const ServerFairSlot& f = fair_of(s, p);
    return f.next_set ? f.next_weapon : server_sim(s, p).weapon;
}

void server_fair_change(Server& s, ServerPlayer& p, int8_t team, uint8_t weapon, uint8_t kill_type) {
    ServerFairSlot& f = fair_of(s, p);
    f.next_set = true;
    f.next_team = team;
    f.next_weapon = weapon;
    const Player& body = server_sim(s, p);
    if(body.alive) {
        server_kill(s, p, p, kill_type); // the usual respawn wait
        return;
    }
    if(p.respawn_at >= 0 && (body.team == 0 || body.team == 1))
        return;         // the waiting spawn takes the new choice
    server_spawn(s, p); // a spectator joins a team now
}

void server_fair_spawning(Server& s, ServerPlayer& p) {
    ServerFairSlot& f = fair_of(s, p);
    if(!f.next_set)
        return;
    // The record keeps them through the fresh body the spawn makes.
    Player& body = server_sim(s, p);
    body.team = f.next_team;
    body.weapon = f.next_weapon;
    f.next_set = false;
}

void server_fair_spawned(Server& s, ServerPlayer& p) {
    MapWorld world(s.map.world.map);
    move_budget_reset(fair_of(s, p).move, world, server_sim(s, p).pos, server_clock());
}

void server_fair_step(Server& s, const ServerPlayer& p) {
    move_budget_step(fair_of(s, p).move, server_sim(s, p), s.sim_clock);
}

bool server_fair_connect_allowed(Server& s, uint32_t address, double now) {
    forget_addresses(s.fair, now);
    ServerAddressLimits& a = s.fair.addresses[address];
    a.last_seen = now;
    return server_log_bucket_take(a.connects, s.options.connect_limit, now);
}

void server_fair_connected(Server& s, ServerPlayer& p, uint32_t address) {
    ServerFairSlot& f = fair_of(s, p);
    f = ServerFairSlot{};
    f.address = address;
    auto it = s.fair.addresses.find(address);
    if(it != s.fair.addresses.end())
        p.log_limits = it->second.log_limits;
}

void server_fair_left(Server& s, ServerPlayer& p) {
    ServerFairSlot& f = fair_of(s, p);
    auto it = f.address ? s.fair.addresses.find(f.address) : s.fair.addresses.end();
    if(it != s.fair.addresses.end()) {
        it->second.log_limits = p.log_limits;
        it->second.last_seen = server_clock();
    }
    f = ServerFairSlot{};
}
