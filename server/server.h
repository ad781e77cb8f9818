// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server core: the ENet host, the player slots, the join sequence with
// map transfer, relaying of player state, checked block edits, chat, kicks,
// and the play state the server decides alone: movement on its own map,
// health, hits, deaths, grenades and the map edits everyone sees.
//
// The server speaks the client's protocol (protocol/protocol.h) in both
// revisions: revision 3 gets the 4-byte map start, revision 4 the size, CRC-32
// and name and then answers with PacketMapCached. The slots' positions are in
// the game frame (`Server::sim`) and go out converted (`server_wire_pos`).
// Everything runs on the thread that calls `server_service`, except the
// recompression of an edited map, which works on its own copy (mapsend.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/constants.h"
#include "protocol/protocol.h"
#include "server/admin.h"
#include "server/bots.h"
#include "server/match_state.h"
#include "sim/grenade.h"
#include "sim/player.h"
#include "world/map.h"
#include "world/mapstore.h"

inline constexpr int SERVER_MAX_PLAYERS = 32;
inline constexpr int SERVER_BLOCKS_FULL = BLOCKS_FULL;      // blocks in hand after a spawn
inline constexpr size_t SERVER_MAP_PIECE = 8192;            // bytes of compressed map per PacketMapChunk
inline constexpr double SERVER_WORLD_UPDATE_INTERVAL = 0.1; // seconds between PacketWorldUpdate
inline constexpr size_t SERVER_NAME_MAX = 15;               // characters of a player name
inline constexpr size_t SERVER_CHAT_MAX = 200;              // characters of a relayed chat line
inline constexpr double SERVER_RESPAWN_DELAY = 5.0;         // seconds from a death to the next spawn
inline constexpr int SERVER_STEPS_MAX = 30;                 // movement steps one service call catches up at most
inline constexpr float SERVER_REACH_SLACK = 1.5F;           // blocks of reach beyond the client's, for latency
inline constexpr double SERVER_SHOT_SLACK = 0.1;            // seconds a shot may come early (network jitter)
inline constexpr float SERVER_RESTOCK_RADIUS = 3.0F;        // blocks from a team's base point
inline constexpr uint8_t SERVER_SAY_SENDER = 254;           // sender id of console messages (no player holds it)
inline constexpr double SERVER_JOIN_TIMEOUT = 30.0;         // seconds one stage of the map download may take
inline constexpr double SERVER_TEAM_MENU_TIMEOUT = 300.0;   // seconds a player with the map may take to pick a team
inline constexpr int SERVER_CONNECTIONS_PER_ADDRESS = 4;    // connections at once from one IP address
inline constexpr int SERVER_PEER_HEADROOM = 8;              // ENet peers beyond max_players, to answer refusals
inline constexpr size_t SERVER_MAP_WINDOW = 128 * 1024;     // map bytes a joining peer may have unacknowledged
inline constexpr double SERVER_MAP_REFRESH_QUIET = 10.0;    // seconds without edits before the map is recompressed
inline constexpr uint64_t SERVER_MAP_REFRESH_EDITS = 1024;  // edits past the newest copy that start a recompression

// The fog and sky colour of maps without their own: a pale sky.
inline constexpr WireColor SERVER_FOG_COLOR{255, 232, 128};

// One map of the rotation: a VXL file, or a map generated from a seed when
// `path` is empty; its fog and sky colour, or none for the server's.
struct RotationEntry {
    std::string path;
    uint32_t seed = 0;
    std::optional<WireColor> fog_color;
};

// Bot skill: reaction time and aim spread.
enum class BotDifficulty : uint8_t { Easy, Normal, Hard };

struct ServerOptions {
    uint16_t port = PROTOCOL_DEFAULT_PORT;
    std::string bind_address; // empty: every local address
    std::string map_path;     // --map FILE.vxl; empty: generate from `seed`
    uint32_t seed = 0;
    bool seed_given = false;
    uint8_t mode = GAME_MODE_CTF;
    std::string name = "Korvid LAN server";
    int max_players = SERVER_MAX_PLAYERS;
    // The maps played in turn; empty: the one map of `map_path` or `seed`.
    std::vector<RotationEntry> rotation;
    int capture_limit = 10;                     // captures of the intel that win a round (1..255)
    double respawn_time = SERVER_RESPAWN_DELAY; // seconds from a death to the next spawn
    double time_limit = 0;                      // seconds of a round; 0: no limit
    std::string motd;                           // chat line sent to a player on join; empty: none
    WireColor fog_color = SERVER_FOG_COLOR;     // fog and sky of maps whose rotation entry names none
    int bots = 0;                               // bots that join at start-up, spread over both teams
    BotDifficulty bot_difficulty = BotDifficulty::Normal;
    std::string admin_password; // empty: nobody can log in as admin from chat
    // Connections with a peer at once from one IP address (loopback too); 0: no cap.
    int max_per_address = SERVER_CONNECTIONS_PER_ADDRESS;
    // Seconds a connection may stay in one stage of the join sequence
    // (handshake, map start, map pieces), and in the team menu with the map.
    double join_timeout = SERVER_JOIN_TIMEOUT;
    double team_menu_timeout = SERVER_TEAM_MENU_TIMEOUT;
    // LAN discovery answers every sender, not only private, loopback and link-local ones.
    bool discovery_public = false;

    // Test options: behaviours a well-run server never shows, for the
    // client's whole-program tests.
    int refuse_revision = -1;         // refuse this connect data with code 3
    double kick_after = -1;           // kick every player this many seconds after connecting
    std::string kick_reason;          // announced as chat type 2 from id 255 before the kick
    bool send_unknown_packet = false; // one packet with an unassigned id after the game state
    bool map_bomb = false;            // send a zlib stream inflating past any possible map
    // The benchmark's baseline: the range coder on every datagram and every
    // map piece queued at once.
    bool map_send_unpaced = false;

    std::string record_dir;         // --record DIR: a demo of every map played (record.h); empty: none
    int record_file_limit = 256;    // MiB of one demo
    int record_folder_limit = 4096; // MiB of every demo in the folder, the oldest removed first
};

// Kinds of per-player log lines, each limited on its own: chat lines, refused
// actions (blocks, hits, grenades, positions, joins), and odd packets (short,
// unknown, malformed or informational ones a client may repeat at will).
enum class LogKind : uint8_t { Chat, Refusal, Packet };
inline constexpr size_t LOG_KINDS = 3;

// A token bucket: up to `burst` lines at once, then `per_second` lines a second.
struct LogLimit {
    double burst;
    double per_second;
};
inline constexpr std::array<LogLimit, LOG_KINDS> SERVER_LOG_LIMITS{{{10, 1}, {10, 2}, {5, 1}}};

struct LogBucket {
    double used = 0;         // lines written and not yet refilled
    double last = 0;         // server clock of the last refill
    uint32_t suppressed = 0; // lines dropped since the last written one
};

enum class SlotState : uint8_t {
    Free,
    AwaitHandshake,  // connected, challenge sent, waiting for its echo before the map
    AwaitCacheReply, // revision 4: map announced, waiting for PacketMapCached
    SendingMap,      // map pieces going out, a window at a time; the game state follows
    Joining,         // has the map and the game state, not yet spawned
    Playing,         // spawned (or a spectator)
};

// One compressed copy of the map, as it was after `edits` edits.
struct MapStream {
    std::vector<uint8_t> compressed; // zlib stream of the VXL bytes
    uint32_t crc32 = 0;              // CRC-32 of the VXL bytes
    size_t vxl_size = 0;
    uint64_t edits = 0;    // edits the copy includes (ServerMapData::edits when it was taken)
    uint64_t snapshot = 0; // ServerMapData::snapshots when it was taken
};

// An edit every client applies itself (block action, block line, grenade
// blast), kept as sent for players whose map copy is older. A build takes the
// builder's colour as the client knows it, so the colour at the time goes
// with it.
struct MapEdit {
    uint64_t seq = 0; // 1 for the first edit of the server's run
    std::vector<uint8_t> packet;
    int builder = -1; // the player whose colour the blocks take; -1: no blocks placed
    WireColor color;  // that player's colour when the edit was made
};

struct ServerPlayer {
    SlotState state = SlotState::Free;
    ENetPeer* peer = nullptr; // null for players fed in without a connection (fuzzing)
    uint8_t id = 0;
    uint32_t revision = 0;
    double connect_time = 0;
    SlotState timed_state = SlotState::Free; // the join stage the timeout last saw
    double timed_since = 0;                  // server clock at which that stage began
    bool kicked = false;
    std::array<uint8_t, 4> challenge{};
    bool handshake_done = false;
    bool ext_256_players = false;       // announced 0xC0: 25-byte world update records
    bool ext_kick_reason = false;       // announced 0xC2: chat type 2 from id 255 is a kick reason
    bool ext_player_properties = false; // announced 0x00: understands PacketPlayerProperties
    std::string version_text;
    std::array<LogBucket, LOG_KINDS> log_limits{};
    std::shared_ptr<const MapStream> map_stream; // the copy announced in the map start, until the join state
    size_t map_sent = 0;                         // bytes of it sent as pieces

    // The server's own part of the player. Everything a client or the game
    // sees of it (team, weapon, held tool, block colour, score, life, keys,
    // buttons, ammunition, position, view) lives in the simulation's record
    // of the same id: `server_sim(server, player)`. Health, blocks and
    // grenades are the server's alone (clients only hear of them).
    std::string name; // cleaned and unique (server_player_name)
    int blocks = SERVER_BLOCKS_FULL;
    int health = HEALTH_FULL;
    int grenades = GRENADES_FULL;
    double respawn_at = -1;   // server clock of the next spawn; -1 when none is due
    double last_position = 0; // server clock of the last position the client reported
    double shot_ready = 0;    // server clock from which the next shot may count
    double shot_time = -1;    // server clock of the last counted shot
    int shot_pellets = 0;     // pellet hits counted for that shot
    double reload_done = 0;   // server clock at which a started reload has filled the clip
    AdminLogin login;         // admin rights from /login and the wrong tries of this connection
};

// A grenade on the server's clock, with its thrower for the kill.
struct ServerGrenade {
    Grenade grenade; // game frame
    uint8_t owner = 0;
};

// The map and its compressed copies. Recompression runs on a worker that
// owns a copy of the store; the service thread only swaps in the result. A
// joiner gets the newest copy at once and then the journal's edits past it,
// so a copy is made only when that journal grows long or the map rests.
struct ServerMapData {
    World world;                                 // the authoritative map (world.map: store frame = wire frame)
    std::string name;                            // announced in PacketMapStart and the LAN answer
    WireColor fog_color = SERVER_FOG_COLOR;      // its fog and sky colour, sent in the game state
    std::shared_ptr<const MapStream> stream;     // the newest finished copy
    bool dirty = true;                           // edited since the newest copy (or running job) was taken
    uint64_t edits = 0;                          // edits so far (seq of the newest)
    uint64_t snapshots = 0;                      // copies taken so far
    std::deque<MapEdit> journal;                 // edits newer than the newest copy or one still being sent
    double last_edit = 0;                        // server clock of the last edit
    double stream_time = 0;                      // server clock at which the newest copy was taken
    double job_time = 0;                         // server clock at which the running job took its copy
    std::future<std::shared_ptr<MapStream>> job; // the recompression running, if valid

    // When a recompression starts: this many edits past the newest copy, or
    // this many seconds without an edit.
    uint64_t refresh_edits = SERVER_MAP_REFRESH_EDITS;
    double refresh_quiet = SERVER_MAP_REFRESH_QUIET;
};

// Deleter for the ENet host.
struct EnetHostDeleter {
    void operator()(ENetHost* host) const;
};

struct ServerRecorder; // record.cpp

struct Server {
    ServerOptions options;
    std::unique_ptr<ENetHost, EnetHostDeleter> host;
    std::array<ServerPlayer, SERVER_MAX_PLAYERS> players{};
    ServerMapData map;
    PacketStateData state; // game state as sent to a joining player (player id filled per send)
    std::mt19937 rng;      // game choices (spawn points); seeded from --seed when given
    double start_time = 0;
    double last_world_update = 0;
    std::vector<uint8_t> bomb; // the map bomb stream, made at start-up when asked for
    uint16_t bound_port = 0;   // the port the host listens on
    // The game state of every slot (ids 0..31 used), game frame: the one
    // record the movement step, the handlers, the match and the bots read.
    Players sim;
    double sim_clock = 0; // server clock up to which the movement has been stepped
    std::vector<ServerGrenade> grenades;
    ServerBots bots;         // the server-side players' minds (bots.cpp)
    AdminState admin;        // bans and wrong admin password tries per address
    ServerMatch match;       // objectives, rounds and the rotation (match.cpp)
    LogBucket discovery_log; // refused discovery requests (kind Packet's limit)
    LogBucket refusal_log;   // refused connects (kind Refusal's limit)
    // --record: the demo being written (record.h).
    std::shared_ptr<ServerRecorder> recorder;
};

// A slot's game state: the simulation's record of the same id.
inline Player& server_sim(Server& server, const ServerPlayer& player) {
    return server.sim.slot[player.id];
}
inline const Player& server_sim(const Server& server, const ServerPlayer& player) {
    return server.sim.slot[player.id];
}
// Alive in the game (a spectator never is).
inline bool server_in_play(const Server& server, const ServerPlayer& player) {
    return player.state == SlotState::Playing && server_sim(server, player).alive;
}
// Its position and view direction in the wire frame, as world updates send them.
inline NetVec3 server_wire_pos(const Server& server, const ServerPlayer& player) {
    Vec3 w = vec3_game_to_wire(server_sim(server, player).pos);
    return {w.x, w.y, w.z};
}
inline NetVec3 server_wire_orientation(const Server& server, const ServerPlayer& player) {
    Vec3 w = vec3_game_to_wire_dir(server_sim(server, player).orientation);
    return {w.x, w.y, w.z};
}
// Its block colour as the wire carries it (the record keeps red, green, blue).
WireColor server_block_color(const Server& server, const ServerPlayer& player);
void server_set_block_color(Server& server, const ServerPlayer& player, WireColor color);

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

// The extensions the server announces in packet 60.
const PacketExtInfo& server_extensions();
// Sends one packet (id + payload) reliably to the player, if it has a peer.
void server_send(Server& server, ServerPlayer& player, std::span<const uint8_t> packet);
// Sends to every player in the Joining or Playing state except `except` (-1: none).
void server_broadcast(Server& server, std::span<const uint8_t> packet, int except = -1);
// Sends to every Playing player of one team except `except`.
void server_broadcast_team(Server& server, std::span<const uint8_t> packet, int8_t team, int except = -1);

// The map start after the handshake echo (revision 4 then waits for the cache
// answer; revision 3 gets the map and the game state at once).
void server_send_map_start(Server& server, ServerPlayer& player);
// How a player in the game is announced to a joining one.
PacketExistingPlayer server_existing_player(const Server& server, const ServerPlayer& player);
// The join sequence after the map: game state, then every player in the game.
void server_send_game_state(Server& server, ServerPlayer& player);
// Starts the compressed map in pieces (or the bomb, when asked for), a window
// at a time from `server_service`; the game state and the edits made since
// the copy follow the last piece.
void server_send_map_pieces(Server& server, ServerPlayer& player);
// After the map: the game state, then the edits newer than the player's copy
// (each build after its builder's colour of the time; the colours of now last).
void server_finish_map(Server& server, ServerPlayer& player);
// An edit of the map every client applies: relayed to players in the game
// and kept in the journal for players that load a copy older than it.
void server_map_edit(Server& server, std::span<const uint8_t> packet);
// Per service call: swaps in a finished copy, starts a recompression when the
// journal past the newest copy grows long or the edited map rests, sends the
// next window of pieces.
void server_map_update(Server& server, double now);
// Installs the compressor that skips datagrams of map pieces (range coder otherwise).
void server_map_compressor_install(Server& server);
// The map bomb stream (a zlib stream inflating to 256 MiB), made on first use.
const std::vector<uint8_t>& server_map_bomb(Server& server);
// A client's PacketExistingPlayer: checks name, team and weapon, spawns the player.
void server_join(Server& server, ServerPlayer& player, const PacketExistingPlayer& request);
// A fresh game record for the slot (not alive, not stepped) keeping the
// join's choices (team, weapon, block colour) and the score.
void server_reset_body(Server& server, const ServerPlayer& player);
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

// Play (play.cpp): the fixed 1/60 s steps of movement, fall damage, respawns,
// restocks and grenades, run from `server_service`.
void server_play_update(Server& server, double now);
// The simulation time of the server clock reading `now` (seconds since start).
float server_sim_time(const Server& server, double now);
// Health loss from any source: PacketSetHP to the victim, or the kill when
// health runs out. `source` is the wire point the damage came from.
void server_damage(Server& server, ServerPlayer& victim, int amount, uint8_t damage_type, NetVec3 source,
                   ServerPlayer& killer, uint8_t kill_type);
// A death: PacketKillAction to everyone, the score and the respawn timer
// (`respawn_delay` seconds; negative: the configured respawn time).
void server_kill(Server& server, ServerPlayer& victim, ServerPlayer& killer, uint8_t kill_type,
                 double respawn_delay = -1);
// Full health, blocks, grenades and ammunition (spawn and restock).
void server_fill_stock(Server& server, ServerPlayer& player);
// PacketPlayerProperties of `player` to every player in the game that
// understands it: clip, reserve and score for all, and to the player itself
// its health, blocks and grenades too (others get zeros there).
void server_send_properties(Server& server, const ServerPlayer& player);

// Combat (combat.cpp).
// Damage of one hit: weapon 0..2 with body part 0 torso, 1 head, 2 arms, 3 legs;
// part 4 (melee) gives the spade's damage whatever the weapon.
int server_hit_damage(uint8_t weapon, uint8_t part);
// A client's PacketHit, checked before any damage.
void server_hit(Server& server, ServerPlayer& shooter, const PacketHit& hit);
// Grenade damage at distance `d` blocks from the explosion.
int server_grenade_damage(float d);
// An exploded grenade: block removal, broadcast and damage around `at` (game frame).
void server_grenade_explode(Server& server, uint8_t owner, Vec3 at);
// Removes the cell (store frame) from the server's map and the floating
// structures the removal cut off. False when it was air.
bool server_remove_block(Server& server, int32_t x, int32_t y, int32_t z);

// Log limits (lograte.cpp). True when a line of this kind from the player may
// be written at server clock `now`; before it, a summary of the lines
// suppressed since the last one is written.
bool server_log_allowed(ServerPlayer& player, LogKind kind, double now);
// The same at the current server clock.
bool server_log_allowed(ServerPlayer& player, LogKind kind);
// The bucket alone: true when a line within `limit` may be written at `now`
// (counts what it refuses in `bucket.suppressed`, resets it on a true).
bool server_log_bucket_take(LogBucket& bucket, const LogLimit& limit, double now);
// Writes the summaries still pending (when the player leaves).
void server_log_flush(ServerPlayer& player);

// Console (console.cpp): one admin command line; the reply lines.
std::vector<std::string> server_console_command(Server& server, const std::string& line);

// Lines typed or piped on a file descriptor (standard input), read without
// blocking the service loop; at the end of input the reader closes.
struct ConsoleInput {
    int fd = 0;
    bool open = true;
    std::string pending; // bytes after the last full line
};
// Reads what is available now and returns the complete lines (without the
// line end; at the end of input a last unterminated line counts too).
std::vector<std::string> console_poll(ConsoleInput& input);

// Map helpers (servermap.cpp).
bool server_map_load(Server& server);
// Loads one rotation entry in place of the current map, which stays when the
// entry cannot be loaded (logged, false).
bool server_map_load_entry(Server& server, const RotationEntry& entry);
// Recompresses the map now, on the calling thread, if it changed since the
// newest copy (a running recompression is waited for and replaced).
void server_map_refresh(Server& server);
// A compressed copy of the map (encoding, CRC-32, zlib); runs on any thread.
std::shared_ptr<MapStream> server_map_stream_make(Map& map, uint64_t edits, uint64_t snapshot);
// Makes `stream` (taken at server clock `taken`) the newest copy and drops
// the edits every copy still in use includes.
void server_map_stream_swap(Server& server, std::shared_ptr<const MapStream> stream, double taken);
// The first solid z of column (x, y), wire frame (63 for a column with only the floor).
int server_map_top(const Server& server, int x, int y);
void server_map_fill_state(Server& server);

// Discovery answers on the game port (discovery.cpp).
// True when a discovery request from this IPv4 address (host byte order,
// a.b.c.d = a << 24 | ...) gets an answer: private (10/8, 172.16/12,
// 192.168/16), loopback (127/8) and link-local (169.254/16) senders, or any
// sender with `discovery_public`.
bool server_discovery_answers(const ServerOptions& options, uint32_t address);
void server_discovery_install(Server& server);
void server_discovery_remove(Server& server);
std::string server_lan_answer(const Server& server);
