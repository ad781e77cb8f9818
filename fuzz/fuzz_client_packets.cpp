// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: random server packets (any id, any length) through the
// client's packet handler table and its dispatcher (minimum sizes first). The
// input is a sequence of records [id: u8][length: u16 little-endian][payload],
// so a map start, its pieces and the state data can follow each other within
// one input.
//
// Every input starts in a joined game: once per process a whole join (the map
// start, a 512 x 512 map in pieces, the state data: the file named by
// KORVID_FUZZ_JOIN) goes through the same handlers, and the records it set
// are kept and put back before each input. Decoding a whole map takes
// milliseconds, so the seeds carry the in-game packets of a join and a
// truncated download; the map decoder itself has its own target (fuzz_vxl).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/bytes.h"
#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

// The fuzzing program's client record, kept across inputs.
App& fuzz_app() {
    static App app;
    return app;
}

void dispatch_records(App& app, std::span<const uint8_t> data) {
    ByteReader r(data.data(), data.size());
    while(r.remaining() >= 3) {
        uint8_t id = r.u8();
        size_t length = r.u16();
        std::span<const uint8_t> payload = r.take(length < r.remaining() ? length : r.remaining());
        protocol_dispatch(packet_handlers, id, payload, app);
    }
}

// The records a join sets, as they were right after it.
struct JoinedGame {
    Players players;
    GameState game;
    Camera camera;
    Chat chat;
};
std::unique_ptr<JoinedGame> joined;

void reset_to_joined(App& app) {
    maptransfer_release();
    map_transfer = {};
    app.network.connected = false; // replies need a peer; the handlers test this flag
    if(joined) {
        app.players = joined->players;
        app.game = joined->game;
        app.camera = joined->camera;
        app.chat = joined->chat;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    App& app = fuzz_app();
    log_set_threshold(LogLevel::Fatal);
    map_init(app.world);
    chunk_setup(app.chunks);
    reset_to_joined(app);
    if(auto join = file_read_all(KORVID_FUZZ_JOIN)) {
        dispatch_records(app, *join);
        joined = std::make_unique<JoinedGame>(JoinedGame{app.players, app.game, app.camera, app.chat});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App& app = fuzz_app();
    reset_to_joined(app);
    dispatch_records(app, std::span<const uint8_t>(data, size));
    return 0;
}
