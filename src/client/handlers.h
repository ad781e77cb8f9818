// Packet handlers: the 256-entry table indexed by packet id and the handlers
// that bring the client into a game (handshake, version, extensions, map
// start, map pieces, state data, the server's kick reason and notices).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/protocol.h"

// Handler per server packet id; an empty entry is an invalid id. A handler
// takes the payload: the bytes after the id.
using PacketHandlers = PacketTable<PacketSource::Server>;
using PacketHandler = PacketHandlers::Handler;
extern PacketHandlers packet_handlers;

// Fills packet_handlers (called by network_init).
void handlers_init();

// 18: announces the map (size; with revision 4 also CRC-32 and name) and
// answers with PacketMapCached after the cache lookup.
void read_PacketMapStart(std::span<const uint8_t> payload);
// 19: the next piece of the compressed map.
void read_PacketMapChunk(std::span<const uint8_t> payload);
// 15: teams, mode data and local counters, then the downloaded or cached map
// goes into the map store.
void read_PacketStateData(std::span<const uint8_t> payload);
// 31: echoes the challenge.
void read_PacketHandshakeInit(std::span<const uint8_t> payload);
// 33: answers with the client's version.
void read_PacketVersionGet(std::span<const uint8_t> payload);
// 60: logs the server's extensions and answers with the client's own.
void read_PacketExtInfo(std::span<const uint8_t> payload);
// 17: the kick reason announced by the server and the notice types; player
// chat lines come with the chat module.
void read_PacketChatMessage(std::span<const uint8_t> payload);

// Puts a VXL map into the map store (a failed read keeps the old map) and
// queues every chunk for meshing. True when the map was replaced.
bool handlers_install_map(std::span<const uint8_t> vxl);
