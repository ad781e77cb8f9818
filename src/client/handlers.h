// SPDX-License-Identifier: GPL-3.0-or-later
// Packet handlers: the 256-entry table indexed by packet id and one handler
// per server packet the client reads (ids 0-28, 30, 31, 33, 60, 64). This
// file and handlers.cpp bring the client into a game (handshake, version,
// extensions, map start, map pieces, state data, chat, the kick reason and
// notices); handlers_players.cpp feeds the player records, handlers_world.cpp
// the map and the game mode. The table (a constant, like the server's)
// decodes and checks a record before its handler runs; the handlers take the
// client record and the decoded record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/protocol.h"
#include "protocol/protocol_range.h"

struct App;

// Handler per server packet id; an empty entry is an invalid id. An entry
// takes the client record and the payload (the bytes after the id), decodes
// the record and checks every float in it (protocol_floats_check: a
// non-finite or out-of-range value drops the packet with a WARN), then calls
// the packet's read_ handler with the record. A few entries read the payload
// itself (map pieces, the challenge, the properties' length).
using PacketHandlers = PacketTable<PacketSource::Server, App>;
using PacketHandler = PacketHandlers::Handler;
extern const PacketHandlers packet_handlers;

// The WARN lines of dropped packets: at most HANDLERS_WARNINGS_PER_SECOND a
// second; the count of those left out is logged with the next line.
inline constexpr int32_t HANDLERS_WARNINGS_PER_SECOND = 10;
struct HandlerWarnings {
    float window_start = -1.0F; // seconds of the window clock
    int32_t lines = 0;          // logged in this second
    int32_t left_out = 0;       // not logged in this second
};

// True when one more WARN line may be logged at `now` (and counts it).
bool handlers_warning_allowed(HandlerWarnings& warnings, float now);

// 18: announces the map (size; with revision 4 also CRC-32 and name) and
// answers with PacketMapCached after the cache lookup.
void read_PacketMapStart(App& app, const PacketMapStart& packet);
// 19: the next piece of the compressed map.
void read_PacketMapChunk(App& app, std::span<const uint8_t> payload);
// 15: teams, mode data and local counters, then the downloaded or cached map
// goes into the map store.
void read_PacketStateData(App& app, const PacketStateData& packet);
// 31: echoes the challenge.
void read_PacketHandshakeInit(App& app, std::span<const uint8_t> payload);
// 33: answers with the client's version.
void read_PacketVersionGet(App& app, std::span<const uint8_t> payload);
// 60: logs the server's extensions and answers with the client's own.
void read_PacketExtInfo(App& app, const PacketExtInfo& packet);
// 17: player chat lines into the message history, the kick reason announced
// by the server and the notice types.
void read_PacketChatMessage(App& app, const PacketChatMessage& packet);

// Player records (handlers_players.cpp).
void read_PacketPositionData(App& app, const PacketPositionData& packet);       // 0
void read_PacketOrientationData(App& app, const PacketOrientationData& packet); // 1
void read_PacketWorldUpdate(App& app, const PacketWorldUpdate& packet);         // 2
void read_PacketInputData(App& app, const PacketInputData& packet);             // 3
void read_PacketWeaponInput(App& app, const PacketWeaponInput& packet);         // 4
void read_PacketSetHP(App& app, const PacketSetHP& packet);                     // 5
void read_PacketSetTool(App& app, const PacketSetTool& packet);                 // 7
void read_PacketSetColor(App& app, const PacketSetColor& packet);               // 8
void read_PacketExistingPlayer(App& app, const PacketExistingPlayer& packet);   // 9
void read_PacketShortPlayerData(App& app, std::span<const uint8_t> payload);    // 10
void read_PacketCreatePlayer(App& app, const PacketCreatePlayer& packet);       // 12
void read_PacketKillAction(App& app, const PacketKillAction& packet);           // 16
void read_PacketPlayerLeft(App& app, const PacketPlayerLeft& packet);           // 20
void read_PacketWeaponReload(App& app, const PacketWeaponReload& packet);       // 28
void read_PacketChangeWeapon(App& app, const PacketChangeWeapon& packet);       // 30
void read_PacketPlayerProperties(App& app, std::span<const uint8_t> payload);   // 64

// Map and game mode (handlers_world.cpp).
void read_PacketGrenade(App& app, const PacketGrenade& packet);                   // 6
void read_PacketMoveObject(App& app, const PacketMoveObject& packet);             // 11
void read_PacketBlockAction(App& app, const PacketBlockAction& packet);           // 13
void read_PacketBlockLine(App& app, const PacketBlockLine& packet);               // 14
void read_PacketTerritoryCapture(App& app, const PacketTerritoryCapture& packet); // 21
void read_PacketProgressBar(App& app, const PacketProgressBar& packet);           // 22
void read_PacketIntelCapture(App& app, const PacketIntelCapture& packet);         // 23
void read_PacketIntelPickup(App& app, const PacketIntelPickup& packet);           // 24
void read_PacketIntelDrop(App& app, const PacketIntelDrop& packet);               // 25
void read_PacketRestock(App& app, std::span<const uint8_t> payload);              // 26
void read_PacketFogColor(App& app, const PacketFogColor& packet);                 // 27

// True for a record whose floats passed protocol_floats_check; otherwise logs
// a WARN naming the packet ("<name> dropped: a value is not finite", "<name>
// dropped: a value is out of range"; rate-limited) and returns false. The
// table runs it before every handler of a record.
bool handlers_floats_valid(App& app, const char* record_name, FloatCheck check);

struct Player;
// The kill feed text of a kill type 0..6 ("%s killed %s (Rifle)" ...).
void handlers_kill_text(uint8_t kill_type, const Player& killer, const Player& victim, char* out, size_t size);
// The kill feed colour: red when the local player killed or died, else the
// killer's team colour; false (no line) for a killer on neither team.
bool handlers_kill_color(App& app, uint8_t killer_id, uint8_t victim_id, uint32_t& color);
// The message-history line of a chat message of type 0, 1, 2 (not from the
// server) or above 6 into `out` (256 bytes), with its colour as the result.
uint32_t handlers_chat_line(App& app, const PacketChatMessage& message, char (&out)[256]);

// Puts a VXL map into the map store (a failed read keeps the old map) and
// queues every chunk for meshing. True when the map was replaced.
bool handlers_install_map(App& app, std::span<const uint8_t> vxl);
