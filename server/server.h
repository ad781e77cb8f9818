// korvid-server core: the ENet host, the player slots, the join sequence with
// map transfer, relaying of player state, checked block edits, chat, kicks.
//
// The server speaks the client's protocol (net/protocol.h) in both revisions:
// revision 3 gets the 4-byte map start, revision 4 the size, CRC-32 and name
// and then answers with PacketMapCached. Positions are kept in the wire frame.
// Everything runs on the thread that calls `server_service`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/constants.h"
#include "protocol/protocol.h"
#include "world/mapstore.h"

inline constexpr int SERVER_MAX_PLAYERS = 32;
inline constexpr int SERVER_BLOCKS_FULL = BLOCKS_FULL; // blocks in hand after a spawn
inline constexpr size_t SERVER_MAP_PIECE = 8192;   // bytes of compressed map per PacketMapChunk
inline constexpr double SERVER_WORLD_UPDATE_INTERVAL = 0.1; // seconds between PacketWorldUpdate
inline constexpr size_t SERVER_NAME_MAX = 15;      // characters of a player name
inline constexpr size_t SERVER_CHAT_MAX = 200;     // characters of a relayed chat line

struct ServerOptions {
    uint16_t port = PROTOCOL_DEFAULT_PORT;
    std::string bind_address;    // empty: every local address
    std::string map_path;        // --map FILE.vxl; empty: generate from `seed`
    uint32_t seed = 0;
    bool seed_given = false;
    uint8_t mode = GAME_MODE_CTF;
    std::string name = "Korvid LAN server";
    int max_players = SERVER_MAX_PLAYERS;

    // Test options: behaviours a well-run server never shows, for the
    // client's whole-program tests.
    int refuse_revision = -1;    // refuse this connect data with code 3
    double kick_after = -1;      // kick every player this many seconds after connecting
    std::string kick_reason;     // announced as chat type 2 from id 255 before the kick
    bool send_unknown_packet = false; // one packet with an unassigned id after the game state
    bool map_bomb = false;       // send a zlib stream inflating past any possible map
};

enum class SlotState : uint8_t {
    Free,
    AwaitCacheReply, // revision 4: map announced, waiting for PacketMapCached
    Joining,         // has the map and the game state, not yet spawned
    Playing,         // spawned (or a spectator)
};

struct ServerPlayer {
    SlotState state = SlotState::Free;
    ENetPeer* peer = nullptr; // null for players fed in without a connection (fuzzing)
    uint8_t id = 0;
    uint32_t revision = 0;
    double connect_time = 0;
    bool kicked = false;
    std::array<uint8_t, 4> challenge{};
    bool handshake_done = false;
    bool ext_256_players = false; // announced 0xC0: 25-byte world update records
    std::string version_text;

    std::string name;
    int8_t team = TEAM_SPECTATOR;
    uint8_t weapon = 0;
    uint8_t tool = 2;
    WireColor color{111, 111, 111};
    uint32_t kills = 0;
    bool alive = false;
    int blocks = SERVER_BLOCKS_FULL;
    uint8_t keys = 0;
    uint8_t buttons = 0;
    NetVec3 pos;         // wire frame
    NetVec3 orientation; // wire frame
};

struct ServerMapData {
    Map map;                        // the authoritative map, store frame = wire frame
    std::string name;               // announced in PacketMapStart and the LAN answer
    std::vector<uint8_t> compressed; // zlib stream of the current map
    uint32_t crc32 = 0;             // CRC-32 of the VXL bytes behind `compressed`
    size_t vxl_size = 0;
    bool dirty = true;              // edited since `compressed` was made
};

// Deleter for the ENet host.
struct EnetHostDeleter {
    void operator()(ENetHost* host) const;
};

struct Server {
    ServerOptions options;
    std::unique_ptr<ENetHost, EnetHostDeleter> host;
    std::array<ServerPlayer, SERVER_MAX_PLAYERS> players{};
    ServerMapData map;
    PacketStateData state;          // game state as sent to a joining player (player id filled per send)
    std::mt19937 rng;
    double start_time = 0;
    double last_world_update = 0;
    std::vector<uint8_t> bomb;      // the map bomb stream, made at start-up when asked for
    uint16_t bound_port = 0;        // the port the host listens on
};

// Seconds since an arbitrary start (steady clock).
double server_clock();

// Loads or generates the map and fills the game state; no network. False (logged)
// when the map file cannot be read.
bool server_prepare(Server& server, const ServerOptions& options);

// Creates the ENet host (range coder, one channel) and installs the discovery
// hook. False (logged) when the port cannot be bound.
bool server_listen(Server& server);

// Services the host for up to `timeout_ms` once: connects, packets, disconnects,
// then the periodic world update and kicks.
void server_service(Server& server, uint32_t timeout_ms);

// Disconnects every player (code 5, server shutdown), flushes and destroys the host.
void server_shutdown(Server& server);

// Runs one received packet (id byte + payload) from the player in `slot`.
void server_handle_packet(Server& server, int slot, std::span<const uint8_t> packet);

// ---- Internal to the server modules ----

// Sends one packet (id + payload) reliably to the player, if it has a peer.
void server_send(Server& server, ServerPlayer& player, std::span<const uint8_t> packet);
// Sends to every player in the Joining or Playing state except `except` (-1: none).
void server_broadcast(Server& server, std::span<const uint8_t> packet, int except = -1);
// Sends to every Playing player of one team except `except`.
void server_broadcast_team(Server& server, std::span<const uint8_t> packet, int8_t team, int except = -1);

// The join sequence after the map: game state, then every player in the game.
void server_send_game_state(Server& server, ServerPlayer& player);
// The compressed map in pieces (or the bomb, when asked for).
void server_send_map_pieces(Server& server, ServerPlayer& player);
// A client's PacketExistingPlayer: checks name, team and weapon, spawns the player.
void server_join(Server& server, ServerPlayer& player, const PacketExistingPlayer& request);
// Puts an alive player at a fresh spawn point of its team and broadcasts PacketCreatePlayer.
void server_spawn(Server& server, ServerPlayer& player);
// A spawn point on the team's side of the map, standing on the top of a column (wire frame).
NetVec3 server_spawn_point(Server& server, int8_t team);
// The cleaned, unique form of a requested name ("Deuce" for an empty one).
std::string server_player_name(const Server& server, const std::string& requested, int self);
// Drops a player from its slot; announces PacketPlayerLeft if others knew it.
void server_drop_player(Server& server, ServerPlayer& player);
// Kicks with a reason announced first as chat type 2 from id 255, then code 10.
void server_kick(Server& server, ServerPlayer& player, const std::string& reason);
// The PacketWorldUpdate for one player (empty when no one else is in play).
std::vector<uint8_t> server_world_update(const Server& server, const ServerPlayer& to);
// Slots in use (connecting, joining or playing).
int server_player_count(const Server& server);

// Map helpers (servermap.cpp).
bool server_map_load(Server& server);
// Recompresses the map if it changed since the last compression.
void server_map_refresh(Server& server);
// The first solid z of column (x, y), wire frame (63 for a column with only the floor).
int server_map_top(const Server& server, int x, int y);
void server_map_fill_state(Server& server);

// Discovery answers on the game port (discovery.cpp).
void server_discovery_install(Server& server);
void server_discovery_remove(Server& server);
std::string server_lan_answer(const Server& server);
