// The client's composition root records, in one record so that they go in a
// fixed order: the chunk workers (which read the map) end before the map.
#include "client/app.h"

#include "client/gamestate.h"
#include "client/network.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

struct App {
    GameState game;
    Network network;
    Camera camera;
    World world;
    ChunkSystem chunks; // destroyed first: joins its workers, then the map goes
};

App& app() {
    // Destroyed at exit after the exit handler stopped every thread that reads it.
    static App instance;
    return instance;
}

} // namespace

World& app_world() {
    return app().world;
}

ChunkSystem& app_chunks() {
    return app().chunks;
}

Camera& app_camera() {
    return app().camera;
}

GameState& app_game() {
    return app().game;
}

Network& app_network() {
    return app().network;
}
