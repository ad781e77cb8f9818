// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: random packets (any id, any length) through korvid-server's
// handler table, from players in every slot state, against a generated map.
// Input: a sequence of records [slot byte][length byte][packet bytes...].
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/log.h"
#include "server/server.h"

namespace {

Server& fuzz_server() {
    static Server* server = [] {
        log_set_threshold(LogLevel::Fatal);
        static Server s;
        ServerOptions o;
        o.seed = 1;
        o.seed_given = true;
        if(!server_prepare(s, o))
            __builtin_trap();
        return &s;
    }();
    return *server;
}

// The same cast of players before every input: two in play on each team, a
// spectator, one joining, one waiting for its cache answer, the rest free.
void reset_players(Server& s) {
    const SlotState states[] = {SlotState::Playing, SlotState::Playing, SlotState::Playing, SlotState::Joining,
                                SlotState::AwaitCacheReply};
    const int8_t teams[] = {0, 1, TEAM_SPECTATOR, 0, 0};
    // Every input starts from the same play state: movement records and
    // grenades of an earlier input are dropped with the slots.
    s.sim = Players{};
    s.grenades = {};
    for(int i = 0; i < SERVER_MAX_PLAYERS; i++) {
        ServerPlayer& p = s.players[i];
        p = ServerPlayer{};
        p.id = static_cast<uint8_t>(i);
        if(i < 5) {
            p.state = states[i];
            Player& body = server_sim(s, p);
            body.team = teams[i];
            body.alive = p.state == SlotState::Playing && body.team != TEAM_SPECTATOR;
            p.name = "P" + std::to_string(i);
            p.revision = PROTOCOL_REVISION_4;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Server& s = fuzz_server();
    reset_players(s);
    std::span<const uint8_t> in(data, size);
    while(in.size() >= 2) {
        int slot = in[0] % 6; // slot 5 is free
        size_t length = std::min<size_t>(in[1], in.size() - 2);
        server_handle_packet(s, slot, in.subspan(2, length));
        in = in.subspan(2 + length);
    }
    return 0;
}
