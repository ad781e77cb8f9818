// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server's one record of game state: a slot's team, weapon, tool,
// life, score, inputs, ammunition, position and view live in the simulation's
// record alone. Whatever the server tells about a client or a bot (the world
// update, the announcement to a joiner, the console's status) is read from
// that record after every movement, team change, weapon change and death.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bot_fixture.h"
#include "server/server.h"

using namespace bot_test;

namespace {

// A member of that name on the connection's record would be a second copy.
#define KORVID_NO_COPY(field)                                                                                          \
    template <class T>                                                                                                 \
    concept has_##field = requires(T t) {                                                                              \
        t.field;                                                                                                       \
    };                                                                                                                 \
    static_assert(!has_##field<ServerPlayer>, "game state belongs to the simulation's record: " #field);
KORVID_NO_COPY(team)
KORVID_NO_COPY(weapon)
KORVID_NO_COPY(tool)
KORVID_NO_COPY(held_tool)
KORVID_NO_COPY(color)
KORVID_NO_COPY(kills)
KORVID_NO_COPY(score)
KORVID_NO_COPY(alive)
KORVID_NO_COPY(keys)
KORVID_NO_COPY(buttons)
KORVID_NO_COPY(pos)
KORVID_NO_COPY(orientation)
KORVID_NO_COPY(ammo)
KORVID_NO_COPY(ammo_reserve)
#undef KORVID_NO_COPY

// Every outward view of slot `id` agrees with its simulation record.
void expect_one_truth(Server& s, int id, const std::string& when) {
    SCOPED_TRACE(when);
    const ServerPlayer& p = s.players[id];
    const Player& body = s.sim.slot[id];
    ASSERT_EQ(p.state, SlotState::Playing);
    EXPECT_EQ(server_in_play(s, p), body.alive != 0);

    PacketExistingPlayer e = server_existing_player(s, p);
    EXPECT_EQ(e.team, body.team);
    EXPECT_EQ(e.weapon, body.weapon);
    EXPECT_EQ(e.tool, body.held_tool);
    EXPECT_EQ(e.kills, static_cast<uint32_t>(body.score));
    EXPECT_EQ(e.color.red, body.block_color[0]);
    EXPECT_EQ(e.color.green, body.block_color[1]);
    EXPECT_EQ(e.color.blue, body.block_color[2]);

    // The world update as an observer in slot 0 gets it (one record per id).
    std::vector<uint8_t> packet = server_world_update(s, s.players[0]);
    ASSERT_FALSE(packet.empty());
    PacketWorldUpdate u;
    ASSERT_TRUE(protocol_decode(std::span<const uint8_t>(packet).subspan(1), u));
    Vec3 wire = vec3_game_to_wire(body.pos), view = vec3_game_to_wire_dir(body.orientation);
    if(body.alive) {
        ASSERT_LT(static_cast<size_t>(id), u.players.size());
        const WorldUpdatePlayer& r = u.players[id];
        EXPECT_EQ(r.x, wire.x);
        EXPECT_EQ(r.y, wire.y);
        EXPECT_EQ(r.z, wire.z);
        EXPECT_EQ(r.ox, view.x);
        EXPECT_EQ(r.oy, view.y);
        EXPECT_EQ(r.oz, view.z);
    } else if(static_cast<size_t>(id) < u.players.size()) {
        EXPECT_EQ(u.players[id].x, 0.0F); // the dead are left out
    }

    // The console's status line of the slot.
    char want[160];
    const char* team = body.team == 0 ? "0" : body.team == 1 ? "1" : "spectator";
    const char* weapon = body.weapon == 0 ? "rifle" : body.weapon == 1 ? "smg" : "shotgun";
    std::snprintf(want, sizeof want, "#%i team=%s weapon=%s health=%i pos=%.2f,%.2f,%.2f kills=%i ", id, team, weapon,
                  body.alive ? p.health : 0, wire.x, wire.y, wire.z, body.score);
    bool found = false;
    for(const std::string& line : server_console_command(s, "status"))
        found |= line.rfind(want, 0) == 0;
    EXPECT_TRUE(found) << "no status line starting " << want;
}

// Feeds one packet to the slot's handler, as a client's connection or a bot's mind does.
template <class P>
void as_client(Server& s, int id, const P& packet) {
    std::vector<uint8_t> bytes = protocol_packet(packet);
    server_handle_packet(s, id, bytes);
}

struct Event {
    const char* name;
    std::function<void(BotServer&, int id)> apply;
    std::function<bool(const Player& before, const Player& after)> happened;
};

} // namespace

TEST(ServerPlayers, ClientAndBotKeepOneRecordThroughEveryChange) {
    BotServer w(plain());
    ASSERT_TRUE(w.ready);
    // Slot 0 watches; slot 1 is a client's (fed through the handlers); the bot takes a high slot.
    for(int id : {0, 1}) {
        ServerPlayer& p = w.player(id);
        p.id = static_cast<uint8_t>(id);
        p.state = SlotState::Joining;
        as_client(w.s(), id, PacketExistingPlayer{p.id, 0, WEAPON_RIFLE, TOOL_GUN, 0, {10, 20, 30}, "Client"});
        ASSERT_EQ(p.state, SlotState::Playing);
    }
    w.place(0, 140.5F, 140.5F, PLAIN);
    w.place(1, 200.5F, 200.5F, PLAIN);
    int bot = w.add_bot(1, 260.5F, 200.5F);
    ASSERT_GE(bot, 0);
    w.s().bots.bot[bot].role = 1;

    const std::vector<Event> events = {
        {"walks",
         [](BotServer& w, int id) {
             NetVec3 at = w.pos(id);
             as_client(w.s(), id, PacketPositionData{at.x + 1.0F, at.y, at.z});
             as_client(w.s(), id, PacketOrientationData{0.0F, 1.0F, 0.0F});
             as_client(w.s(), id, PacketInputData{static_cast<uint8_t>(id), INPUT_FORWARD});
             for(int i = 0; i < 30; i++)
                 w.step();
         },
         [](const Player& before, const Player& after) { return before.pos != after.pos; }},
        {"changes tool and colour",
         [](BotServer& w, int id) {
             as_client(w.s(), id, PacketSetTool{static_cast<uint8_t>(id), TOOL_BLOCK});
             as_client(w.s(), id, PacketSetColor{static_cast<uint8_t>(id), {1, 2, 3}});
         },
         [](const Player&, const Player& after) { return after.held_tool == TOOL_BLOCK && after.block_color[0] == 3; }},
        {"changes weapon",
         [](BotServer& w, int id) {
             as_client(w.s(), id, PacketChangeWeapon{static_cast<uint8_t>(id), WEAPON_SHOTGUN});
             w.step();
         },
         [](const Player&, const Player& after) { return after.weapon == WEAPON_SHOTGUN; }},
        {"changes team",
         [](BotServer& w, int id) {
             int8_t other = static_cast<int8_t>(1 - w.body(id).team);
             as_client(w.s(), id, PacketChangeTeam{static_cast<uint8_t>(id), other});
             w.step();
         },
         [](const Player& before, const Player& after) { return after.team != before.team; }},
        {"scores a kill",
         [](BotServer& w, int id) {
             server_kill(w.s(), w.player(0), w.player(id), 0);
             w.body(0).alive = 1; // the watcher stands again at once
         },
         [](const Player& before, const Player& after) { return after.score == before.score + 1; }},
        {"dies", [](BotServer& w, int id) { server_damage(w.s(), w.player(id), 200, 0, w.pos(id), w.player(id), 4); },
         [](const Player&, const Player& after) { return !after.alive; }},
    };
    for(int id : {1, bot}) {
        SCOPED_TRACE(id == 1 ? "client" : "bot");
        expect_one_truth(w.s(), id, "after the join");
        for(const Event& e : events) {
            Player before = w.body(id);
            e.apply(w, id);
            expect_one_truth(w.s(), id, e.name);
            EXPECT_TRUE(e.happened(before, w.body(id))) << e.name;
        }
    }
}
