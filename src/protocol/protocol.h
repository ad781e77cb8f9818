// SPDX-License-Identifier: GPL-3.0-or-later
// Game protocol: one record per packet with its wire layout listed once (from
// which decode, encode, minimum size and name follow), the dispatch table
// shape of both receiving sides, and the wire <-> game frame and colour
// conversions. Shared by the client and korvid-server; pure data, no ENet.
//
// Framing: one game packet is one ENet packet, id byte first, then the payload.
// All integers are little-endian, floats IEEE-754 single precision, no padding.
// Wire frame = map store frame: x, y across the 512 x 512 map, z down (0 top,
// 63 bottom). Colours travel as blue, green, red bytes.
//
// Decoding: `protocol_decode(payload, record)` reads the payload (the bytes
// after the id) through ByteReader. A payload shorter than the record's layout
// is dropped: the call logs a warning and returns false, the record is left
// untouched. Extra trailing bytes are ignored.
// Encoding: `protocol_encode(record, writer)` appends the payload only;
// `protocol_payload` returns it as bytes and `protocol_packet` prefixes the id.
// Dispatch: `protocol_dispatch(table, id, payload, context...)` checks the
// id's minimum payload before its handler runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/bytes.h"
#include "base/version.h"
#include "protocol/protocol_fields.h"

inline constexpr uint16_t PROTOCOL_DEFAULT_PORT = 32887;

// Connect data of an ENet connect: the protocol revision the client speaks.
inline constexpr uint32_t PROTOCOL_REVISION_3 = 3;
inline constexpr uint32_t PROTOCOL_REVISION_4 = 4;

// Disconnect codes given as ENet disconnect data.
enum class DisconnectCode : uint32_t {
    Undefined = 0,
    Banned = 1,
    ConnectionLimit = 2,
    WrongProtocol = 3,
    ServerFull = 4,
    ServerShutdown = 5,
    Kicked = 10,
    InvalidName = 20,
};

// Protocol extension ids of packet 60 (0xC0 and above change existing packets).
inline constexpr uint8_t EXT_PLAYER_PROPERTIES = 0x00; // packet 64
inline constexpr uint8_t EXT_256_PLAYERS = 0xC0;       // all ids, 25-byte world update records
inline constexpr uint8_t EXT_MESSAGE_TYPES = 0xC1;     // chat types 3 to 6
inline constexpr uint8_t EXT_KICK_REASON = 0xC2;       // chat type 2 from id 255 before a kick
inline constexpr uint8_t EXT_PACKETLESS_FIRST = 0xC0;

// Team values (int8 on the wire).
inline constexpr int8_t TEAM_SPECTATOR = -1;
// Chat types of packet 17.
inline constexpr uint8_t CHAT_ALL = 0;
inline constexpr uint8_t CHAT_TEAM = 1;
inline constexpr uint8_t CHAT_SYSTEM = 2;
inline constexpr uint8_t CHAT_NOTICE_RED = 3;
inline constexpr uint8_t CHAT_NOTICE_WHITE = 4;
inline constexpr uint8_t CHAT_NOTICE_BEEP1 = 5;
inline constexpr uint8_t CHAT_NOTICE_BEEP2 = 6;
// Player id of messages sent by the server itself.
inline constexpr uint8_t PLAYER_ID_SERVER = 255;

// Block actions of packet 13.
inline constexpr uint8_t BLOCK_ACTION_BUILD = 0;
inline constexpr uint8_t BLOCK_ACTION_DESTROY = 1;
inline constexpr uint8_t BLOCK_ACTION_DESTROY_THREE = 2;
inline constexpr uint8_t BLOCK_ACTION_GRENADE = 3;

// Game modes of packet 15.
inline constexpr uint8_t GAME_MODE_CTF = 0;
inline constexpr uint8_t GAME_MODE_TC = 1;

// The client's packet 34: identifier 'K', the game's version (0.1.5 is
// 0, 1, 5), then the text "Korvid (Windows) " and a 7-character
// source-revision tag.
inline constexpr uint8_t PROTOCOL_CLIENT_IDENTIFIER = 'K';
inline constexpr uint8_t PROTOCOL_VERSION_MAJOR = KORVID_VERSION_MAJOR;
inline constexpr uint8_t PROTOCOL_VERSION_MINOR = KORVID_VERSION_MINOR;
inline constexpr uint8_t PROTOCOL_VERSION_REVISION = KORVID_VERSION_PATCH;
inline constexpr const char* PROTOCOL_VERSION_TEXT = "Korvid (Windows) ";
inline constexpr const char* PROTOCOL_SOURCE_TAG = "5e1f0a7";

// ---- Packet records (fields in wire order) ----
//
// Each record has its packet `id`, its `record_name` (for log lines) and its layout
// in `fields`. The letters after the id say who sends it: S the server, C the
// client. `ServerPackets` and `ClientPackets` below list them by sender.

// A point, direction or velocity (wire or game frame, as the caller states).
struct NetVec3 {
    float x = 0, y = 0, z = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.x, p.y, p.z); }
};
// A block cell (wire or game frame).
struct NetCell {
    int32_t x = 0, y = 0, z = 0;
};
// A colour as it travels: blue, green, red bytes.
struct WireColor {
    uint8_t blue = 0, green = 0, red = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.blue, p.green, p.red); }
    bool operator==(const WireColor&) const = default;
};

struct PacketPositionData { // 0, S and C: a point, wire frame
    static constexpr uint8_t id = 0;
    static constexpr const char* record_name = "PacketPositionData";
    float x = 0, y = 0, z = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.x, p.y, p.z); }
};

struct PacketOrientationData { // 1, S and C: a direction, wire frame
    static constexpr uint8_t id = 1;
    static constexpr const char* record_name = "PacketOrientationData";
    float x = 0, y = 0, z = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.x, p.y, p.z); }
};

// One player record of packet 2 (wire frame).
struct WorldUpdatePlayer {
    uint8_t player_id = 0;        // the record index in the 24-byte form
    float x = 0, y = 0, z = 0;    // position
    float ox = 0, oy = 0, oz = 0; // orientation
    // Without player_id: the run of records carries it (see RecordRun).
    static constexpr void fields(auto& p, auto& v) { v(p.x, p.y, p.z, p.ox, p.oy, p.oz); }
};

struct PacketWorldUpdate { // 2, S: 24 x n (record i = player i) or 25 x n bytes
    static constexpr uint8_t id = 2;
    static constexpr const char* record_name = "PacketWorldUpdate";
    static constexpr size_t record_size_short = 24;
    static constexpr size_t record_size_long = 25;
    bool long_form = false; // 25-byte records that carry the player id
    std::vector<WorldUpdatePlayer> players;
    static constexpr void fields(auto& p, auto& v) { v(RecordRun(p.players, p.long_form)); }
};

struct PacketInputData { // 3, S and C
    static constexpr uint8_t id = 3;
    static constexpr const char* record_name = "PacketInputData";
    uint8_t player_id = 0;
    uint8_t keys = 0; // bit 0 forward, 1 backward, 2 left, 3 right, 4 jump, 5 crouch, 6 sneak, 7 sprint
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.keys); }
};

struct PacketWeaponInput { // 4, S and C
    static constexpr uint8_t id = 4;
    static constexpr const char* record_name = "PacketWeaponInput";
    uint8_t player_id = 0;
    uint8_t buttons = 0; // bit 0 primary, bit 1 secondary
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.buttons); }
};

struct PacketSetHP { // 5, S
    static constexpr uint8_t id = 5;
    static constexpr const char* record_name = "PacketSetHP";
    uint8_t health = 0;
    uint8_t damage_type = 0;                        // 1 = weapon hit, other = fall
    float source_x = 0, source_y = 0, source_z = 0; // wire frame
    static constexpr void fields(auto& p, auto& v) { v(p.health, p.damage_type, p.source_x, p.source_y, p.source_z); }
};

struct PacketHit { // 5, C
    static constexpr uint8_t id = 5;
    static constexpr const char* record_name = "PacketHit";
    uint8_t player_id = 0; // the player that was hit
    uint8_t hit_type = 0;  // 0 torso, 1 head, 2 arms, 3 legs, 4 melee
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.hit_type); }
};

struct PacketGrenade { // 6, S and C
    static constexpr uint8_t id = 6;
    static constexpr const char* record_name = "PacketGrenade";
    uint8_t player_id = 0;
    float fuse = 0;               // seconds until it explodes
    float x = 0, y = 0, z = 0;    // position, wire frame
    float vx = 0, vy = 0, vz = 0; // velocity, wire frame
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.fuse, p.x, p.y, p.z, p.vx, p.vy, p.vz); }
};

struct PacketSetTool { // 7, S and C
    static constexpr uint8_t id = 7;
    static constexpr const char* record_name = "PacketSetTool";
    uint8_t player_id = 0;
    uint8_t tool = 0; // 0 spade, 1 block, 2 gun, 3 grenade
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.tool); }
};

struct PacketSetColor { // 8, S and C
    static constexpr uint8_t id = 8;
    static constexpr const char* record_name = "PacketSetColor";
    uint8_t player_id = 0;
    WireColor color;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.color); }
};

struct PacketExistingPlayer { // 9, S and C: 11 bytes + NUL-terminated name
    static constexpr uint8_t id = 9;
    static constexpr const char* record_name = "PacketExistingPlayer";
    uint8_t player_id = 0;
    int8_t team = 0;
    uint8_t weapon = 0;
    uint8_t tool = 0;
    uint32_t kills = 0;
    WireColor color;
    std::string name; // a missing terminator takes the name to the end
    static constexpr void fields(auto& p, auto& v) {
        v(p.player_id, p.team, p.weapon, p.tool, p.kills, p.color, TextTail(p.name));
    }
};

struct PacketShortPlayerData { // 10, S: payload not read
    static constexpr uint8_t id = 10;
    static constexpr const char* record_name = "PacketShortPlayerData";
    static constexpr void fields(auto&, auto&) {}
};

struct PacketMoveObject { // 11, S
    static constexpr uint8_t id = 11;
    static constexpr const char* record_name = "PacketMoveObject";
    uint8_t object_id = 0; // mode 0: 0/1 intel of team 0/1, 2/3 base; mode 1: territory
    uint8_t team = 0;
    float x = 0, y = 0, z = 0; // wire frame
    static constexpr void fields(auto& p, auto& v) { v(p.object_id, p.team, p.x, p.y, p.z); }
};

struct PacketCreatePlayer { // 12, S: 15 bytes + NUL-terminated name
    static constexpr uint8_t id = 12;
    static constexpr const char* record_name = "PacketCreatePlayer";
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    int8_t team = 0;
    float x = 0, y = 0, z = 0; // wire frame
    std::string name;
    static constexpr void fields(auto& p, auto& v) {
        v(p.player_id, p.weapon, p.team, p.x, p.y, p.z, TextTail(p.name));
    }
};

struct PacketBlockAction { // 13, S and C
    static constexpr uint8_t id = 13;
    static constexpr const char* record_name = "PacketBlockAction";
    uint8_t player_id = 0;
    uint8_t action = 0;          // BLOCK_ACTION_*
    int32_t x = 0, y = 0, z = 0; // block cell, wire frame
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.action, p.x, p.y, p.z); }
};

struct PacketBlockLine { // 14, S and C
    static constexpr uint8_t id = 14;
    static constexpr const char* record_name = "PacketBlockLine";
    uint8_t player_id = 0;
    int32_t start_x = 0, start_y = 0, start_z = 0; // wire frame
    int32_t end_x = 0, end_y = 0, end_z = 0;
    static constexpr void fields(auto& p, auto& v) {
        v(p.player_id, p.start_x, p.start_y, p.start_z, p.end_x, p.end_y, p.end_z);
    }
};

// The 12 bytes of one intel in the capture-the-intel data: while carried the
// carrier's id and 11 unused bytes, otherwise its position (wire frame).
struct CtfIntel {
    uint8_t carrier = 0;       // meaningful while carried
    float x = 0, y = 0, z = 0; // meaningful while not carried
};

// Mode 0 data of packet 15 (52 bytes).
struct CtfModeData {
    std::array<uint8_t, 2> scores{};
    uint8_t capture_limit = 0;
    uint8_t intel_flags = 0; // bit t set while team t's intel is carried
    std::array<CtfIntel, 2> intel{};
    std::array<NetVec3, 2> base{}; // wire frame
    static constexpr void fields(auto& p, auto& v) {
        v(p.scores, p.capture_limit, p.intel_flags);
        for(int t = 0; t < 2; t++) {
            if(p.intel_flags & (1u << t))
                v(p.intel[t].carrier, Unused{11});
            else
                v(p.intel[t].x, p.intel[t].y, p.intel[t].z);
        }
        v(p.base);
    }
};

struct TcTerritory {
    float x = 0, y = 0, z = 0; // wire frame
    uint8_t team = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.x, p.y, p.z, p.team); }
};

// Mode 1 data of packet 15 (209 bytes: the count and all 16 slots).
struct TcModeData {
    static constexpr size_t max_territories = 16;
    uint8_t count = 0;
    std::array<TcTerritory, 16> territories{};
    static constexpr void fields(auto& p, auto& v) { v(p.count, p.territories); }
};

struct PacketStateData { // 15, S: 31 bytes + mode data (52 or 209)
    static constexpr uint8_t id = 15;
    static constexpr const char* record_name = "PacketStateData";
    static constexpr size_t team_name_size = 10;
    uint8_t player_id = 0; // the local player
    WireColor fog_color;
    std::array<WireColor, 2> team_colors{};
    // NUL-padded; a 10-character name has no terminator.
    std::array<std::array<char, 10>, 2> team_names{};
    uint8_t mode = 0; // GAME_MODE_CTF or GAME_MODE_TC; another value carries no mode data
    CtfModeData ctf;  // valid in mode 0
    TcModeData tc;    // valid in mode 1
    static constexpr void fields(auto& p, auto& v) {
        v(p.player_id, p.fog_color, p.team_colors, p.team_names, p.mode);
        v(OptionalPart(p.mode == GAME_MODE_CTF, [&] { v(p.ctf); }));
        v(OptionalPart(p.mode == GAME_MODE_TC, [&] { v(p.tc); }));
    }
};

struct PacketKillAction { // 16, S
    static constexpr uint8_t id = 16;
    static constexpr const char* record_name = "PacketKillAction";
    uint8_t player_id = 0; // victim
    uint8_t killer_id = 0;
    uint8_t kill_type = 0;    // 0 weapon, 1 headshot, 2 spade, 3 grenade, 4 fall, 5 team change, 6 weapon change
    uint8_t respawn_time = 0; // seconds
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.killer_id, p.kill_type, p.respawn_time); }
};

struct PacketChatMessage { // 17, S and C: 2 bytes + NUL-terminated text
    static constexpr uint8_t id = 17;
    static constexpr const char* record_name = "PacketChatMessage";
    uint8_t player_id = 0;
    uint8_t chat_type = 0; // CHAT_*
    std::string message;   // a missing terminator takes the text to the end
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.chat_type, TextTail(p.message)); }
};

// 18, S: 4 bytes (revision 3) or 8 + NUL-terminated name. A payload of 5 to
// 7 bytes is too short for the CRC and is dropped.
struct PacketMapStart {
    static constexpr uint8_t id = 18;
    static constexpr const char* record_name = "PacketMapStart";
    uint32_t map_size = 0; // compressed bytes that follow in packets 19
    bool has_crc = false;  // false for the 4-byte form; the CRC and name follow otherwise
    uint32_t crc32 = 0;    // CRC-32 of the decompressed VXL bytes
    std::string map_name;
    static constexpr void fields(auto& p, auto& v) {
        v(p.map_size, TrailingPart(p.has_crc, [&] { v(p.crc32, TextTail(p.map_name)); }));
    }
};

struct PacketMapChunk { // 19, S: the whole payload is the next compressed piece
    static constexpr uint8_t id = 19;
    static constexpr const char* record_name = "PacketMapChunk";
    std::span<const uint8_t> data; // a view of the decoded payload
    static constexpr void fields(auto& p, auto& v) { v(BytesTail(p.data)); }
};

struct PacketPlayerLeft { // 20, S
    static constexpr uint8_t id = 20;
    static constexpr const char* record_name = "PacketPlayerLeft";
    uint8_t player_id = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id); }
};

struct PacketTerritoryCapture { // 21, S
    static constexpr uint8_t id = 21;
    static constexpr const char* record_name = "PacketTerritoryCapture";
    uint8_t territory = 0;
    uint8_t winning = 0;
    uint8_t team = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.territory, p.winning, p.team); }
};

struct PacketProgressBar { // 22, S
    static constexpr uint8_t id = 22;
    static constexpr const char* record_name = "PacketProgressBar";
    uint8_t territory = 0;
    uint8_t capturing_team = 0;
    int8_t rate = 0;
    float progress = 0; // 0 to 1
    static constexpr void fields(auto& p, auto& v) { v(p.territory, p.capturing_team, p.rate, p.progress); }
};

struct PacketIntelCapture { // 23, S
    static constexpr uint8_t id = 23;
    static constexpr const char* record_name = "PacketIntelCapture";
    uint8_t player_id = 0;
    uint8_t winning = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.winning); }
};

struct PacketIntelPickup { // 24, S
    static constexpr uint8_t id = 24;
    static constexpr const char* record_name = "PacketIntelPickup";
    uint8_t player_id = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id); }
};

struct PacketIntelDrop { // 25, S
    static constexpr uint8_t id = 25;
    static constexpr const char* record_name = "PacketIntelDrop";
    uint8_t player_id = 0;
    float x = 0, y = 0, z = 0; // wire frame
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.x, p.y, p.z); }
};

struct PacketRestock { // 26, S
    static constexpr uint8_t id = 26;
    static constexpr const char* record_name = "PacketRestock";
    uint8_t player_id = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id); }
};

struct PacketFogColor { // 27, S: byte 0 unused, then blue, green, red
    static constexpr uint8_t id = 27;
    static constexpr const char* record_name = "PacketFogColor";
    uint8_t unused = 0;
    WireColor color;
    static constexpr void fields(auto& p, auto& v) { v(p.unused, p.color); }
};

struct PacketWeaponReload { // 28, S and C
    static constexpr uint8_t id = 28;
    static constexpr const char* record_name = "PacketWeaponReload";
    uint8_t player_id = 0;
    uint8_t clip = 0;
    uint8_t reserve = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.clip, p.reserve); }
};

struct PacketChangeTeam { // 29, C
    static constexpr uint8_t id = 29;
    static constexpr const char* record_name = "PacketChangeTeam";
    uint8_t player_id = 0;
    int8_t team = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.team); }
};

struct PacketChangeWeapon { // 30, S and C
    static constexpr uint8_t id = 30;
    static constexpr const char* record_name = "PacketChangeWeapon";
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.player_id, p.weapon); }
};

struct PacketHandshakeInit { // 31, S: an opaque challenge of any length
    static constexpr uint8_t id = 31;
    static constexpr const char* record_name = "PacketHandshakeInit";
    std::vector<uint8_t> challenge;
    static constexpr void fields(auto& p, auto& v) { v(BytesTail(p.challenge)); }
};

struct PacketMapCached { // 31, C
    static constexpr uint8_t id = 31;
    static constexpr const char* record_name = "PacketMapCached";
    uint8_t cached = 0; // 1 when the announced map was found in the cache
    static constexpr void fields(auto& p, auto& v) { v(p.cached); }
};

struct PacketHandshakeReturn { // 32, C: the challenge, byte for byte
    static constexpr uint8_t id = 32;
    static constexpr const char* record_name = "PacketHandshakeReturn";
    std::vector<uint8_t> challenge;
    static constexpr void fields(auto& p, auto& v) { v(BytesTail(p.challenge)); }
};

struct PacketVersionGet { // 33, S: no payload
    static constexpr uint8_t id = 33;
    static constexpr const char* record_name = "PacketVersionGet";
    static constexpr void fields(auto&, auto&) {}
};

struct PacketVersionSend { // 34, C: 4 bytes + text to the end, no terminator
    static constexpr uint8_t id = 34;
    static constexpr const char* record_name = "PacketVersionSend";
    uint8_t client = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t revision = 0;
    std::string text; // on receipt a NUL (from some other client) ends it early
    static constexpr void fields(auto& p, auto& v) {
        v(p.client, p.major, p.minor, p.revision, TextTail(p.text, false));
    }
};

struct ExtensionEntry {
    uint8_t id = 0;
    uint8_t version = 0;
    static constexpr void fields(auto& p, auto& v) { v(p.id, p.version); }
};

struct PacketExtInfo { // 60, S and C: count, then (id, version) pairs
    static constexpr uint8_t id = 60;
    static constexpr const char* record_name = "PacketExtInfo";
    std::vector<ExtensionEntry> extensions;
    static constexpr void fields(auto& p, auto& v) { v(CountedList(p.extensions)); }
};

struct PacketPlayerProperties { // 64, S (extension 0x00); the sub-id is not checked here
    static constexpr uint8_t id = 64;
    static constexpr const char* record_name = "PacketPlayerProperties";
    uint8_t sub_id = 0; // only 0 is understood
    uint8_t player_id = 0;
    uint8_t health = 0;
    uint8_t blocks = 0;
    uint8_t grenades = 0;
    uint8_t clip = 0;
    uint8_t reserve = 0;
    uint32_t score = 0;
    static constexpr void fields(auto& p, auto& v) {
        v(p.sub_id, p.player_id, p.health, p.blocks, p.grenades, p.clip, p.reserve, p.score);
    }
};

// Who sends which packet. A packet id names one record per sender.
template <class... Packets>
struct PacketList {};

using ServerPackets =
    PacketList<PacketPositionData, PacketOrientationData, PacketWorldUpdate, PacketInputData, PacketWeaponInput,
               PacketSetHP, PacketGrenade, PacketSetTool, PacketSetColor, PacketExistingPlayer, PacketShortPlayerData,
               PacketMoveObject, PacketCreatePlayer, PacketBlockAction, PacketBlockLine, PacketStateData,
               PacketKillAction, PacketChatMessage, PacketMapStart, PacketMapChunk, PacketPlayerLeft,
               PacketTerritoryCapture, PacketProgressBar, PacketIntelCapture, PacketIntelPickup, PacketIntelDrop,
               PacketRestock, PacketFogColor, PacketWeaponReload, PacketChangeWeapon, PacketHandshakeInit,
               PacketVersionGet, PacketExtInfo, PacketPlayerProperties>;

using ClientPackets =
    PacketList<PacketPositionData, PacketOrientationData, PacketInputData, PacketWeaponInput, PacketHit, PacketGrenade,
               PacketSetTool, PacketSetColor, PacketExistingPlayer, PacketBlockAction, PacketBlockLine,
               PacketChatMessage, PacketWeaponReload, PacketChangeTeam, PacketChangeWeapon, PacketMapCached,
               PacketHandshakeReturn, PacketVersionSend, PacketExtInfo>;

// The 24- and 25-byte records of packet 2 follow from WorldUpdatePlayer.
static_assert(protocol_fields_size<WorldUpdatePlayer>() == PacketWorldUpdate::record_size_short);
static_assert(PacketWorldUpdate::record_size_long == PacketWorldUpdate::record_size_short + 1);

// ---- Decode and encode ----

// Reads the payload (the bytes after the id) into `out`. A payload shorter
// than the layout is dropped: one warning is logged, false is returned and
// `out` is left untouched. Extra trailing bytes are ignored. Packet 2 takes
// its form from the length and ignores other lengths without a log line.
template <PacketRecord P>
bool protocol_decode(std::span<const uint8_t> payload, P& out) {
    const PacketLayout& layout = protocol_layout<P>();
    if(payload.size() < layout.min_size) {
        protocol_log_short(P::record_name, P::id, payload.size(), layout.min_size);
        return false;
    }
    PacketFieldReader reader{ByteReader(payload)};
    if(layout.in_place) {
        P::fields(out, reader);
        return !reader.refused;
    }
    P record;
    P::fields(record, reader);
    if(reader.refused)
        return false;
    if(!reader.in.ok()) {
        protocol_log_short(P::record_name, P::id, payload.size(), reader.need);
        return false;
    }
    out = std::move(record);
    return true;
}

// Appends the payload (no id).
template <PacketRecord P>
void protocol_encode(const P& in, ByteWriter& out) {
    PacketFieldWriter writer{out};
    P::fields(in, writer);
}

// ---- Dispatch ----

// Who sent the packets a table reads: the client reads server packets,
// korvid-server reads client packets.
enum class PacketSource : uint8_t { Server, Client };

// The record name and the minimum payload of packet `id` as sent by `from`
// (an id that `from` never sends falls back to the other side's record), or
// {nullptr, 0} for an unknown id.
struct PacketInfo {
    const char* name = nullptr;
    size_t min_size = 0;
};
const PacketInfo& protocol_packet_info(PacketSource from, uint8_t id);

// The handler per packet id of one receiving side; an empty entry is an
// unknown id. A handler takes the side's context records, then the payload.
template <PacketSource From, class... Context>
struct PacketTable {
    using Handler = void (*)(Context&..., std::span<const uint8_t> payload);
    std::array<Handler, 256> handlers{};

    constexpr Handler& operator[](uint8_t id) { return handlers[id]; }
    constexpr const Handler& operator[](uint8_t id) const { return handlers[id]; }
};

enum class PacketDispatch : uint8_t {
    Handled, // the handler ran
    Unknown, // no handler for the id: the caller logs it in its own words
    Dropped, // shorter than the id's minimum payload: logged, the handler did not run
};

// True when `payload` holds the minimum payload of `id` from `from`;
// otherwise logs the drop as protocol_decode does and returns false.
bool protocol_payload_fits(PacketSource from, uint8_t id, std::span<const uint8_t> payload);

// Runs the handler of `id` on `payload` (the bytes after the id) once its
// minimum size is there.
template <PacketSource From, class... Context>
PacketDispatch protocol_dispatch(const PacketTable<From, Context...>& table, uint8_t id,
                                 std::span<const uint8_t> payload, std::type_identity_t<Context>&... context) {
    auto handler = table.handlers[id];
    if(!handler)
        return PacketDispatch::Unknown;
    if(!protocol_payload_fits(From, id, payload))
        return PacketDispatch::Dropped;
    handler(context..., payload);
    return PacketDispatch::Handled;
}

// The payload bytes of a record (what `network_send` takes).
template <PacketRecord P>
std::vector<uint8_t> protocol_payload(const P& packet) {
    ByteWriter w;
    protocol_encode(packet, w);
    return std::move(w.bytes);
}

// The whole packet: id byte, then the payload.
template <PacketRecord P>
std::vector<uint8_t> protocol_packet(const P& packet) {
    ByteWriter w;
    w.u8(P::id);
    protocol_encode(packet, w);
    return std::move(w.bytes);
}

// The client's own packets: packet 34 for this build (4 + 24 text bytes of
// payload) and packet 60 announcing 0x00, 0xC0, 0xC1, 0xC2 at version 1.
PacketVersionSend protocol_client_version();
PacketExtInfo protocol_client_extensions();

// The record name of a packet id in the given direction ("PacketSetHP" for 5
// from the server, "PacketHit" from the client), or nullptr for an unknown id.
// The same as protocol_packet_info(...).name.
const char* protocol_packet_name(uint8_t id, bool from_server);

// A team name field as text: at most 10 characters, up to the first NUL.
std::string protocol_team_name(const std::array<char, 10>& field);
// Fills a team name field: the first 10 bytes of `name`, NUL-padded.
std::array<char, 10> protocol_team_name_field(const std::string& name);

// ---- Frame conversions (wire: z down; game: y up) ----

// Point (player, grenade, intel): wire (x, y, z) -> game (x, 63 - z, y).
NetVec3 protocol_point_to_game(NetVec3 wire);
// Point: game (x, y, z) -> wire (x, z, 63 - y).
NetVec3 protocol_point_to_wire(NetVec3 game);
// Direction or velocity: wire (x, y, z) -> game (x, -z, y).
NetVec3 protocol_dir_to_game(NetVec3 wire);
// Direction or velocity: game (x, y, z) -> wire (x, z, -y).
NetVec3 protocol_dir_to_wire(NetVec3 game);
// Block cell: wire (x, y, z) -> game (x, 63 - z, y), and back.
NetCell protocol_cell_to_game(NetCell wire);
NetCell protocol_cell_to_wire(NetCell game);

// ---- Colours ----

// Wire bytes -> game colour word 0x00BBGGRR (red in the lowest byte).
uint32_t protocol_color_to_word(WireColor c);
// Game colour word 0x00BBGGRR -> wire bytes (the top byte is ignored).
WireColor protocol_color_from_word(uint32_t word);
// Wire bytes <-> map store colour 0x00RRGGBB (blue in the lowest byte).
uint32_t protocol_color_to_store(WireColor c);
WireColor protocol_color_from_store(uint32_t store);
