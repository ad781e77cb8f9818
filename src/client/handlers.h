// SPDX-License-Identifier: GPL-3.0-or-later
// Packet handlers: the 256-entry table indexed by packet id and one handler
// per server packet the client reads (ids 0-28, 30, 31, 33, 60, 64). This
// file and handlers.cpp bring the client into a game (handshake, version,
// extensions, map start, map pieces, state data, chat, the kick reason and
// notices); handlers_players.cpp feeds the player records, handlers_world.cpp
// the map and the game mode. Each handler takes the payload (the bytes after
// the id), already known to hold its layout's minimum size when it comes
// through the table; a handler called directly checks again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "protocol/protocol.h"

struct App;

// Handler per server packet id; an empty entry is an invalid id. A handler
// takes the payload: the bytes after the id.
using PacketHandlers = PacketTable<PacketSource::Server, App>;
using PacketHandler = PacketHandlers::Handler;
extern PacketHandlers packet_handlers;

// Fills packet_handlers (called by network_init).
void handlers_init();

// 18: announces the map (size; with revision 4 also CRC-32 and name) and
// answers with PacketMapCached after the cache lookup.
void read_PacketMapStart(App& app, std::span<const uint8_t> payload);
// 19: the next piece of the compressed map.
void read_PacketMapChunk(App& app, std::span<const uint8_t> payload);
// 15: teams, mode data and local counters, then the downloaded or cached map
// goes into the map store.
void read_PacketStateData(App& app, std::span<const uint8_t> payload);
// 31: echoes the challenge.
void read_PacketHandshakeInit(App& app, std::span<const uint8_t> payload);
// 33: answers with the client's version.
void read_PacketVersionGet(App& app, std::span<const uint8_t> payload);
// 60: logs the server's extensions and answers with the client's own.
void read_PacketExtInfo(App& app, std::span<const uint8_t> payload);
// 17: player chat lines into the message history, the kick reason announced
// by the server and the notice types.
void read_PacketChatMessage(App& app, std::span<const uint8_t> payload);

// Player records (handlers_players.cpp).
void read_PacketPositionData(App& app, std::span<const uint8_t> payload);     // 0
void read_PacketOrientationData(App& app, std::span<const uint8_t> payload);  // 1
void read_PacketWorldUpdate(App& app, std::span<const uint8_t> payload);      // 2
void read_PacketInputData(App& app, std::span<const uint8_t> payload);        // 3
void read_PacketWeaponInput(App& app, std::span<const uint8_t> payload);      // 4
void read_PacketSetHP(App& app, std::span<const uint8_t> payload);            // 5
void read_PacketSetTool(App& app, std::span<const uint8_t> payload);          // 7
void read_PacketSetColor(App& app, std::span<const uint8_t> payload);         // 8
void read_PacketExistingPlayer(App& app, std::span<const uint8_t> payload);   // 9
void read_PacketShortPlayerData(App& app, std::span<const uint8_t> payload);  // 10
void read_PacketCreatePlayer(App& app, std::span<const uint8_t> payload);     // 12
void read_PacketKillAction(App& app, std::span<const uint8_t> payload);       // 16
void read_PacketPlayerLeft(App& app, std::span<const uint8_t> payload);       // 20
void read_PacketWeaponReload(App& app, std::span<const uint8_t> payload);     // 28
void read_PacketChangeWeapon(App& app, std::span<const uint8_t> payload);     // 30
void read_PacketPlayerProperties(App& app, std::span<const uint8_t> payload); // 64

// Map and game mode (handlers_world.cpp).
void read_PacketGrenade(App& app, std::span<const uint8_t> payload);          // 6
void read_PacketMoveObject(App& app, std::span<const uint8_t> payload);       // 11
void read_PacketBlockAction(App& app, std::span<const uint8_t> payload);      // 13
void read_PacketBlockLine(App& app, std::span<const uint8_t> payload);        // 14
void read_PacketTerritoryCapture(App& app, std::span<const uint8_t> payload); // 21
void read_PacketProgressBar(App& app, std::span<const uint8_t> payload);      // 22
void read_PacketIntelCapture(App& app, std::span<const uint8_t> payload);     // 23
void read_PacketIntelPickup(App& app, std::span<const uint8_t> payload);      // 24
void read_PacketIntelDrop(App& app, std::span<const uint8_t> payload);        // 25
void read_PacketRestock(App& app, std::span<const uint8_t> payload);          // 26
void read_PacketFogColor(App& app, std::span<const uint8_t> payload);         // 27

// True when every value is finite; otherwise logs a WARN naming the packet
// ("<name> dropped: a value is not finite") and returns false.
bool handlers_finite(const char* packet_name, std::initializer_list<float> values);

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
