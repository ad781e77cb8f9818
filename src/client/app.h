// The client's composition root: the one instance of each shared state record
// that the client's own modules reach. main.cpp wires them at start-up (the
// World's listener marks the chunks); pure code gets them as arguments.
#pragma once

struct Camera;
struct ChunkSystem;
struct GameState;
struct Network;
struct World;

// The map the client plays on, with its lock and the chunk-marking listener.
World& app_world();

// The client's chunk bookkeeping and meshing workers over app_world().
ChunkSystem& app_chunks();

// The one viewpoint of the client: where the world is seen from and where the
// listener stands.
Camera& app_camera();

// What the server told the client about the game: teams, mode, local counters, notice.
GameState& app_game();

// The connection to the server.
Network& app_network();
